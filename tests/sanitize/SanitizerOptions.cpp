// Linked into the test binaries of the sanitized build only. The sanitizer runtimes read these before
// main; the environment variables of the same names still add to them or override them.

extern "C" {

const char* __asan_default_options();
const char* __ubsan_default_options();
const char* __lsan_default_options();

const char* __asan_default_options() {
    return "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:"
           "strict_init_order=1:detect_invalid_pointer_pairs=0";
}

const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

// Leaks are reported only in the project's own code: the file names a few libraries of the system that
// keep allocations of their own until the process ends.
const char* __lsan_default_options() { return "suppressions=" ZORV_LSAN_SUPPRESSIONS ":print_suppressions=0"; }
}
