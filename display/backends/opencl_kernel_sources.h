#pragma once
// The OpenCL C programs of the OpenCL back end, compiled on the device at run time: the main
// program (sample converters, scalar multipliers, intensity kernels, trace kernels and the
// 8-bit converters) and the 2-D program (the two colour-mapped image kernels).
//
// The kernels are looked up by name, so their names are the interface between these texts
// and the host. Both texts enable cl_khr_fp64; the marker kernel needs the 32-bit global
// atomics.

#include <array>
#include <string>

// Initialised at start-up from the constant texts; tests may replace them before an engine
// is built (a source that does not compile).
extern std::string kernel_source_main;
extern std::string kernel_source_2d;

// The constant texts themselves.
const char* opencl_program_text_main();
const char* opencl_program_text_2d();
