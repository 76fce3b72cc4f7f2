// Built into every program of a sanitizer build (-DSORVANTA_SANITIZE=ON),
// so the options hold however a program is started: by CTest, by an
// end-to-end test that launches the player, or by hand. The environment
// (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) still overrides them.
//
// Leak suppressions: only for memory that libraries outside this project
// allocate once and keep until exit. LeakSanitizer drops a leak when any frame
// of the allocating stack lies in a listed library, so only libraries this
// project never calls directly are listed (what they allocate is theirs);
// each entry was added for a leak actually reported, with the reason beside it.

extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:"
           "check_initialization_order=1:"
           "strict_init_order=1:"
           "detect_stack_use_after_return=0:"  // fibers and stack switching in libraries confuse it
           "print_suppressions=0:"
           "abort_on_error=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_options() { return "print_suppressions=0"; }

const char* __lsan_default_suppressions() {
    return
        // Qt's xcb platform plugin connects to the session bus for its
        // accessibility bridge; libdbus keeps that connection's buffers until
        // exit. Seen in every program that opens an X display.
        "leak:libdbus-1.so\n"
        // Qt's Wayland platform plugin leaves a few of libwayland-client's
        // protocol objects (7, 560 bytes) alive at exit. Seen in every run
        // under a Wayland compositor.
        "leak:libwayland-client.so\n";
}

}  // extern "C"
