# The fuzz targets over the program's own parsers and rules, declared once.
# fuzz/ builds each as a libFuzzer program (-DSORVANTA_FUZZ=ON, clang;
# fuzz/run.sh TARGET SECONDS), tests/robustness as a replay program that runs
# it over its seed inputs and past findings with any compiler (make test).
#
#   smf        Standard MIDI File checker (media/SmfParser)
#   smf_synth  files the checker accepts, played by FluidSynth's player
#   filemask   mask matching, folding and ordering (controls/FileMask)
#   dirrows    directory list rows (controls/DirectoryRows)
#   filenames  lossless name decoding and encoding (platform/FileNames)
#   fileext    ExtractFileExt, and every listed name is of a known kind (media/MediaKinds)
#
# A target is its fuzz/ source and the libraries it links; the MIDI checker
# is compiled in from its source alone, so it does not wait for the rest of
# the media library.

set(SORVANTA_FUZZ_TARGETS smf smf_synth filemask dirrows filenames fileext)

set(_fuzz ${CMAKE_CURRENT_LIST_DIR}/../fuzz)
set(_smf_parser ${CMAKE_CURRENT_LIST_DIR}/../media/SmfParser.cpp ${CMAKE_CURRENT_LIST_DIR}/../media/SmfParser.h)
set(SORVANTA_FUZZ_smf_SOURCES ${_fuzz}/SmfFuzz.cpp ${_smf_parser})
set(SORVANTA_FUZZ_smf_LIBS sorvanta_platform)
set(SORVANTA_FUZZ_smf_synth_SOURCES ${_fuzz}/SmfSynthFuzz.cpp ${_smf_parser})
set(SORVANTA_FUZZ_smf_synth_LIBS sorvanta_platform PkgConfig::FLUIDSYNTH)
set(SORVANTA_FUZZ_filemask_SOURCES ${_fuzz}/FileMaskFuzz.cpp)
set(SORVANTA_FUZZ_filemask_LIBS sorvanta_controls)
set(SORVANTA_FUZZ_dirrows_SOURCES ${_fuzz}/DirectoryRowsFuzz.cpp)
set(SORVANTA_FUZZ_dirrows_LIBS sorvanta_controls)
set(SORVANTA_FUZZ_filenames_SOURCES ${_fuzz}/FileNamesFuzz.cpp)
set(SORVANTA_FUZZ_filenames_LIBS sorvanta_controls)
set(SORVANTA_FUZZ_fileext_SOURCES ${_fuzz}/ExtractFileExtFuzz.cpp)
set(SORVANTA_FUZZ_fileext_LIBS sorvanta_forms)

# sorvanta_add_fuzz_executables(PREFIX [SOURCES...]): one executable
# PREFIX<target> for every target, from the target's own sources and SOURCES.
function(sorvanta_add_fuzz_executables prefix)
  get_filename_component(fuzz_dir ${_fuzz} ABSOLUTE)
  foreach(target IN LISTS SORVANTA_FUZZ_TARGETS)
    add_executable(${prefix}${target} ${SORVANTA_FUZZ_${target}_SOURCES} ${fuzz_dir}/FuzzSupport.h ${ARGN})
    target_include_directories(${prefix}${target} PRIVATE ${fuzz_dir} ${PROJECT_SOURCE_DIR}/media)
    target_link_libraries(${prefix}${target} PRIVATE ${SORVANTA_FUZZ_${target}_LIBS})
  endforeach()
endfunction()
