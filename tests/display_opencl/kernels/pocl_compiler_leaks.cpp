// The leak check's suppressions for the executables that run kernels on the OpenCL runtime's CPU
// device (its scan of run-time modules' thread-local blocks: runtime_module_tls.cpp).
//
// The leaks it leaves out: the device compiles a kernel's work-group function on its worker
// thread the first time the kernel is launched; its compiler keeps one allocation per
// compilation, with the compiler's state hanging from it, until the process ends. Matched by
// module name: nothing of ours is allocated in either.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpocl.so\nleak:libLLVM-15.so\n";
}
