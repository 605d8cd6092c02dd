// The leak check's scan of thread-local storage, for the test executables whose cases run on the
// OpenCL runtime's CPU device (the runtime, the device and its compiler are modules loaded at run time).
//
// The thread-local blocks of modules loaded at run time are not followed through the C library's
// lookup of them. The sanitizer's run-time library takes a block that starts 16 bytes past a
// 4 KiB boundary for one with a header in front, as C libraries of old made them, and reads its
// bounds from the 16 bytes before it; with this C library those are the heap's own bookkeeping,
// and the leak check then scanned from a low address and crashed ("Tracer caught signal 11" after
// every case had passed; dynamic_tls_leak_check_test.cpp places such a block). Where the block
// lands depends on everything the executable loads, so each of them sets this, not only those
// where it has landed so far (scripts/test sets the same for every process it starts; this keeps
// a direct run of these executables from crashing too). The check still scans every thread's stack, registers and static
// thread-local storage, and the globals: what it leaves out are those modules' own thread-local
// blocks, which hold nothing of ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
