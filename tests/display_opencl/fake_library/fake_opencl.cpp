// A stand-in OpenCL library for the binding tests: every entry of the run-time binding,
// each answering success with nothing found and no object made. Its variants leave entries
// out.
#include "display/opencl_runtime.h"

#include <type_traits>

using namespace ocl;

#define PELORIN_FAKE_OPENCL_ENTRY(name, result, parameters)                                                            \
    extern "C" __attribute__((visibility("default"))) result name parameters { return std::decay_t<result>{}; }
PELORIN_OPENCL_ENTRIES(PELORIN_FAKE_OPENCL_ENTRY)
#undef PELORIN_FAKE_OPENCL_ENTRY
