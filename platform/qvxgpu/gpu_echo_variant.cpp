// Linked beside a GPU stand-in's objects, makes it the echo variant: every entry records its call
// and answers the fixed values of gpu_echo.h, and the last call can be read back.
#include "platform/qvxgpu/gpu_echo.h"

extern "C" __attribute__((visibility("hidden"))) const int pelorin_gpu_echo_variant = 1;

void qvx_gpu_echo_copy_last_call(qvx_gpu_echo_call* call);

extern "C" __attribute__((visibility("default"))) void qvx_gpu_echo_last_call(qvx_gpu_echo_call* call) {
    qvx_gpu_echo_copy_last_call(call);
}
