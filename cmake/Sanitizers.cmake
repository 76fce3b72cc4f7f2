# Sanitizer builds: every executable of the project gets the sanitizer
# defaults (options and leak suppressions, see SanitizerDefaults.cpp), so
# tests, benchmarks and the player itself run with the same settings however
# they are started. Included at the end of the top-level CMakeLists.txt,
# once every target exists.

function(sorvanta_add_sanitizer_defaults dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SanitizerDefaults.cpp)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    sorvanta_add_sanitizer_defaults(${sub})
  endforeach()
endfunction()

sorvanta_add_sanitizer_defaults(${PROJECT_SOURCE_DIR})
