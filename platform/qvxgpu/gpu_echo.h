#pragma once
// What the echo build of the GPU stand-ins reports to tests: the last call, argument by argument.
//
// The echo variant (the stand-in linked with gpu_echo_variant.cpp) does nothing but record each
// call and answer a fixed value per result type, so that a test can pass any bit pattern through a wrapper and see
// what arrived, and with which width.

#include <cstdint>

struct qvx_gpu_echo_call {
    char entry[64]; // the entry's name
    uint32_t argument_count;
    uint32_t widths[16];      // the width in bits of each argument (576 for a record)
    uint64_t values[16];      // each argument's bits, zero-extended (a record: its first 8 bytes)
    unsigned char record[72]; // the last record passed by value
};

// The answers of the echo variant, by result type.
inline constexpr uint32_t qvx_gpu_echo_return_code = 0x7E57;
inline constexpr int32_t qvx_gpu_echo_truth = 0x7E58;
inline constexpr uintptr_t qvx_gpu_echo_pointer = 0x7E57'0000'0000'7E59;

// The extra export of the echo variant: copies the last call into *call.
using qvx_gpu_echo_last_call_t = void (*)(qvx_gpu_echo_call* call);
inline constexpr const char* qvx_gpu_echo_last_call_name = "qvx_gpu_echo_last_call";
