/*
 * Replays a kernel launch on the CPU by calling the shared cuda_body functions once per grid
 * thread, with arguments unpacked from the launch's array of untyped pointers. run_on_host walks
 * the thread indices and run_item_on_host picks the body; for a sampled kernel it first splits the
 * id into a family and a sample type. Nothing checks the arguments, so the positions and types
 * read here have to match what the render pass passed for that kernel. No state is kept between
 * calls: results land in the buffers the arguments point to.
 */
#pragma once
// A device on the host for the fake CUDA runtime: a launched kernel runs its body for every
// thread of its grid, with the arguments the render pass passed. Device memory of the fake
// is host memory, so the passes' pictures can be read back directly. Surface kernels are
// not run (the fake has no textures).

#include "display/backends/cuda/cuda_api.h"
#include "display/backends/cuda/cuda_kernel_bodies.h"

#include <cstdint>

namespace cuda_test {

// Each entry of args points to an argument's value and is not the value itself. A buffer argument
// therefore needs the pointer type as T: kernel_arg<int*>(a, 1) reads the int* stored where a[1]
// points. T has to have the parameter's exact type, since a wrong width reads the wrong bytes.
template <typename T> T& kernel_arg(void** args, int i) {
    return *static_cast<T*>(args[i]);
}

template <typename T> void run_sampled_on_host(cuda::sampled family, int idx, void** a) {
    switch (family) {
    case cuda::sampled::dataToImage_line:
    case cuda::sampled::dataToImage_marker: {
        // Lines and markers take the same argument list, so the placement, arguments 3 to 9, is
        // unpacked once for both.
        const cuda_body::trace_placement p{kernel_arg<int>(a, 3),   kernel_arg<int>(a, 4),   kernel_arg<int>(a, 5),
                                           kernel_arg<int>(a, 6),   kernel_arg<float>(a, 7), kernel_arg<float>(a, 8),
                                           kernel_arg<int>(a, 9)};
        const T* data = kernel_arg<const T*>(a, 0);
        int* hits = kernel_arg<int*>(a, 1);
        if (family == cuda::sampled::dataToImage_line)
            cuda_body::data_to_image_line(data, hits, kernel_arg<int32_t>(a, 2), p, kernel_arg<int>(a, 10), idx);
        else
            cuda_body::data_to_image_marker(data, hits, kernel_arg<int32_t>(a, 2), p, kernel_arg<int>(a, 10), idx);
        return;
    }
    case cuda::sampled::dataTo2DImage: {
        // The shape's fields do not lie together in the list: sizes and strides are 2 to 5, the
        // rotation is 8, and width and height are 10 and 11. Between them come the two colour
        // limits (6, 7) and the colour map (9).
        const cuda_body::image_shape s{kernel_arg<int32_t>(a, 2), kernel_arg<int32_t>(a, 3), kernel_arg<int32_t>(a, 4),
                                       kernel_arg<int32_t>(a, 5), kernel_arg<int>(a, 8),     kernel_arg<int>(a, 10),
                                       kernel_arg<int>(a, 11)};
        cuda_body::data_to_2d_image(kernel_arg<const T*>(a, 0), kernel_arg<unsigned char*>(a, 1), s,
                                    kernel_arg<double>(a, 6), kernel_arg<double>(a, 7), kernel_arg<const double*>(a, 9),
                                    idx);
        return;
    }
    case cuda::sampled::stridedBuffer_1d:
        cuda_body::strided_1d(kernel_arg<const T*>(a, 0), kernel_arg<T*>(a, 1), kernel_arg<int32_t>(a, 2),
                              kernel_arg<int>(a, 3), idx);
        return;
    case cuda::sampled::stridedBuffer_2d:
        cuda_body::strided_2d(kernel_arg<const T*>(a, 0), kernel_arg<T*>(a, 1), kernel_arg<int32_t>(a, 2),
                              kernel_arg<int32_t>(a, 3), kernel_arg<int>(a, 4), kernel_arg<int>(a, 5), idx);
        return;
    case cuda::sampled::dataTo2DImage_d3d11_sharing: return;
    }
}

template <typename T> void run_value_fill_on_host(int idx, void** a) {
    // The positions differ from dataTo2DImage: a colour table (7) and its bias (8) replace limits
    // and map, so the rotation moves to 6 and width and height to 9 and 10. The bias belongs to
    // the sample type, for example 128 for signed char and 0 for unsigned char.
    const cuda_body::image_shape s{kernel_arg<int32_t>(a, 2), kernel_arg<int32_t>(a, 3), kernel_arg<int32_t>(a, 4),
                                   kernel_arg<int32_t>(a, 5), kernel_arg<int>(a, 6),     kernel_arg<int>(a, 9),
                                   kernel_arg<int>(a, 10)};
    cuda_body::value_to_2d_image(kernel_arg<const T*>(a, 0), kernel_arg<unsigned*>(a, 1), s,
                                 kernel_arg<const unsigned*>(a, 7), kernel_arg<int>(a, 8), idx);
}

// Runs one item of the kernel.
inline void run_item_on_host(cuda::kernel which, int idx, void** a) {
    switch (which) {
    case cuda::kernel::scalarMultiply_char:
        // The factor is read in the buffer's element type. Reading an int for the char kernel
        // would go beyond a one-byte argument.
        cuda_body::scalar_multiply(kernel_arg<char*>(a, 0), kernel_arg<int>(a, 1), kernel_arg<char>(a, 2), idx);
        return;
    case cuda::kernel::scalarMultiply_int:
        cuda_body::scalar_multiply(kernel_arg<int*>(a, 0), kernel_arg<int>(a, 1), kernel_arg<int>(a, 2), idx);
        return;
    case cuda::kernel::scalarMultiply_float:
        cuda_body::scalar_multiply(kernel_arg<float*>(a, 0), kernel_arg<int>(a, 1), kernel_arg<float>(a, 2), idx);
        return;
    case cuda::kernel::updateIntensityChannel:
        cuda_body::update_intensity_channel(kernel_arg<float*>(a, 0), kernel_arg<int*>(a, 1), kernel_arg<int>(a, 2),
                                            kernel_arg<int>(a, 3), kernel_arg<double>(a, 4), idx);
        return;
    case cuda::kernel::intensityChannelToImage:
        cuda_body::intensity_channel_to_image(kernel_arg<float*>(a, 0), kernel_arg<float*>(a, 1),
                                              kernel_arg<double*>(a, 2), kernel_arg<int>(a, 3), kernel_arg<int>(a, 4),
                                              kernel_arg<float>(a, 5), kernel_arg<float>(a, 6),
                                              kernel_arg<float>(a, 7), idx);
        return;
    case cuda::kernel::convertToU8:
        cuda_body::convert_to_u8(kernel_arg<float*>(a, 0), kernel_arg<unsigned char*>(a, 1), kernel_arg<int>(a, 2),
                                 kernel_arg<int>(a, 3), idx);
        return;
    case cuda::kernel::traceIntoFrame:
        cuda_body::trace_into_frame(kernel_arg<int*>(a, 0), kernel_arg<float*>(a, 1), kernel_arg<float*>(a, 2),
                                    kernel_arg<unsigned char*>(a, 3), kernel_arg<double*>(a, 4), kernel_arg<int>(a, 5),
                                    kernel_arg<int>(a, 6), kernel_arg<float>(a, 7), kernel_arg<double>(a, 8),
                                    kernel_arg<float>(a, 9), kernel_arg<float>(a, 10), kernel_arg<float>(a, 11),
                                    kernel_arg<int>(a, 12), idx);
        return;
    // These four ids each name their sample type, so the template argument is written out; the
    // sampled kernels below get theirs by arithmetic.
    case cuda::kernel::valueTo2DImage_U8: run_value_fill_on_host<unsigned char>(idx, a); return;
    case cuda::kernel::valueTo2DImage_U16: run_value_fill_on_host<unsigned short>(idx, a); return;
    case cuda::kernel::valueTo2DImage_S8: run_value_fill_on_host<signed char>(idx, a); return;
    case cuda::kernel::valueTo2DImage_S16: run_value_fill_on_host<short>(idx, a); return;
    case cuda::kernel::scalarMultiply_surfaceObject_uchar:
    case cuda::kernel::convertToU8_d3d11_sharing:
    // first_sampled is itself a real kernel, family 0 with sample type 0, so it has to leave the
    // switch and reach the arithmetic below.
    case cuda::kernel::first_sampled: break;
    }
    // Sampled ids are laid out family by family, with one id per sample type: first_sampled +
    // sample_type_count + 2 is family 1, type 2.
    const int index = int(which) - int(cuda::kernel::first_sampled);
    // An id outside the sampled range does nothing, so it never becomes a family that does not
    // exist.
    if (index < 0 || index >= cuda::sampled_family_count * cuda::sample_type_count)
        return;
    const auto family = cuda::sampled(index / cuda::sample_type_count);
    // The remainder is compared with bufferDataType values, so that enum's numbering has to agree
    // with the order of types within a family.
    switch (index % cuda::sample_type_count) {
#define PELORIN_CUDA_HOST_CASE(code, type)                                                                         \
    case int(bufferDataType::code): run_sampled_on_host<type>(family, idx, a); return;
        // Expands to one case for each sample type in the list, so a type added there is handled
        // here too.
        PELORIN_CUDA_SAMPLE_TYPES(PELORIN_CUDA_HOST_CASE)
#undef PELORIN_CUDA_HOST_CASE
    }
}

// Every thread of a one-dimensional grid (the passes' flat launches).
inline void run_on_host(cuda::kernel which, cuda::launch_shape grid, cuda::launch_shape block, void** args) {
    // Only x counts: 4 blocks of 256 threads give the indices 0 to 1023. Launches come in whole
    // blocks, so the last indices can lie past the data and the bodies have to ignore them.
    const int items = int(grid.x * block.x);
    // Items run one after another in rising order, so threads never overlap here as they can on a
    // device.
    for (int idx = 0; idx < items; ++idx)
        run_item_on_host(which, idx, args);
}

} // namespace cuda_test
