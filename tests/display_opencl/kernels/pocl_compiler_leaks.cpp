// The leak check's settings for the executables that run kernels on the OpenCL runtime's CPU
// device.
//
// The leaks it leaves out: the device compiles a kernel's work-group function on its worker
// thread the first time the kernel is launched; its compiler keeps one allocation per
// compilation, with the compiler's state hanging from it, until the process ends. Matched by
// module name: nothing of ours is allocated in either.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpocl.so\nleak:libLLVM-15.so\n";
}

#if defined(__SANITIZE_ADDRESS__)
// The thread-local blocks of modules loaded at run time (the runtime's, its compiler's) are not
// followed through the C library's lookup of them. The sanitizer's run-time library takes a
// block that starts 16 bytes past a 4 KiB boundary for one with a header in front, as C
// libraries of old made them, and reads its bounds from the 16 bytes before it; with this C
// library those are the heap's own bookkeeping, and the leak check then scanned from a low
// address and crashed (dynamic_tls_leak_check_test.cpp places such a block). The check still
// scans every thread's stack, registers and static thread-local storage, and the globals: what
// it leaves out are those modules' own thread-local blocks, whose allocations are left out
// above anyway.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
