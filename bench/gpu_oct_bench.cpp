// OCT A-scans per second through the GPU stand-in's host processing against a bare FFTW batch
// FFT of the same size, count and precision, in the same run, printed as a ratio.
//
// One emulated board of kind 53 in free pace, 2 channels, records of 2048 samples, 1024 records
// per buffer, an FFT of 2048 points over a Hann window: every buffer is 2048 A-scans, each record
// really transformed. The stand-in's figure is a whole QVX_GPU_GetBuffer (the board's DMA fill of
// the records, their conversion and window, the batch transform, the output form) and the
// re-post; the baseline is one FFTW single-precision batch plan of 1024 transforms of 2048 points,
// made once and executed twice (the two channels) on the same records. Goal: at least 0.7 x.
// Two more rows give |X|^2 from records of 8-bit and 12-bit packing (the samples unpacked on the
// way into the transform) against the same baseline.
#include "board/gpu_bindings.h"
#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"
#include "platform/os/library_loader.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "bench/bench_timing.h"

namespace {

constexpr uint32_t samples = 2048, fft_length = 2048, records = 1024, channels = 2;
constexpr int runs = 15;

struct pipeline_setup {
    std::vector<float> real, imag;
    gpu_output_entry entry{};
};

bool set_up(HANDLE board, uint32_t options, int32_t pack_mode, pipeline_setup& p) {
    qvx::set_parameter(board, qvx::parameter_t{qvxapi::parameter::pack_mode}, pack_mode);
    if (QVX_GPU_Setup(board, 0x3, 0, samples, records, 0x7FFFFFFF, 0x200 | 0x1, 0) != 512)
        return false;
    p.real.resize(samples);
    p.imag.assign(samples, 0.0f);
    for (uint32_t n = 0; n < samples; ++n)
        p.real[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / samples));
    p.entry = {gpu_output_processed, 0x3, options, 0, 0, 0};
    _KERNEL kernels[2]{};
    kernels[0].kind = 3;
    kernels[0].marker[0] = -1;
    kernels[0].samples_per_record = samples;
    kernels[0].fft_length = fft_length;
    kernels[0].records_per_buffer = records;
    kernels[0].channel_mask = 0x3;
    kernels[0].output_options = int32_t(options);
    kernels[0].window_length = samples;
    kernels[0].window_real = p.real.data();
    kernels[0].window_imag = p.imag.data();
    kernels[1].kind = 4;
    kernels[1].array = &p.entry;
    kernels[1].array_size = 1;
    kernels[1].fft_length = fft_length;
    uint32_t result = 0;
    return QVX_GPU_SetProcessingPipeline(board, kernels, 2, &result) == 512;
}

} // namespace

int main() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_SYSTEMS", "53", 1);
    if (!os::load_module("QVXApi.dll")) {
        std::fprintf(stderr, "no emulated board API library\n");
        return 1;
    }
    HANDLE board = qvx::get_board_by_system_id(1, 1);
    if (!board) {
        std::fprintf(stderr, "no emulated board\n");
        return 1;
    }

    // The baseline: one batch plan of the same records, made once.
    const size_t n = size_t(fft_length) * records;
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* out = fftwf_alloc_complex(n);
    for (size_t i = 0; i < n; ++i) {
        in[i][0] = float(32768 + 3000 * std::sin(0.01 * double(i % fft_length)));
        in[i][1] = 0;
    }
    const int size[1] = {int(fft_length)};
    fftwf_plan plan = fftwf_plan_many_dft(1, size, int(records), in, nullptr, 1, int(fft_length), out, nullptr, 1,
                                          int(fft_length), FFTW_FORWARD, FFTW_ESTIMATE);
    const auto baseline = [&] {
        for (uint32_t c = 0; c < channels; ++c)
            fftwf_execute(plan);
    };

    struct bench_row {
        uint32_t options;
        int32_t pack_mode;
        const char* name;
    };
    const bench_row rows[] = {
        {2, 0, "|X|^2"}, {1, 0, "10 log10 |X|^2"}, {2, 1, "|X|^2, 8-bit packing"}, {2, 2, "|X|^2, 12-bit packing"}};
    for (const bench_row& row : rows) {
        const uint32_t options = row.options;
        pipeline_setup p;
        if (!set_up(board, options, row.pack_mode, p)) {
            std::fprintf(stderr, "the GPU stand-in refused the pipeline\n");
            return 1;
        }
        const uint32_t bytes = uint32_t(channels) * records * (fft_length / 2) * 4;
        void* streams[2]{};
        void* buffers[2] = {QVX_GPU_AllocBuffer(board, bytes, &streams[0]),
                            QVX_GPU_AllocBuffer(board, bytes, &streams[1])};
        if (!buffers[0] || !buffers[1] || QVX_GPU_PostBuffer(board, buffers[0], bytes) != 512 ||
            QVX_GPU_PostBuffer(board, buffers[1], bytes) != 512 || QVX_GPU_StartCapture(board) != 512) {
            std::fprintf(stderr, "the GPU capture did not start\n");
            return 1;
        }
        int next = 0;
        bool failed = false;
        const auto standin = [&] {
            void* stream = nullptr;
            if (QVX_GPU_GetBuffer(board, buffers[next], 1000, &stream) != 512 ||
                QVX_GPU_PostBuffer(board, buffers[next], bytes) != 512)
                failed = true;
            next ^= 1;
        };
        standin(); // warm up both
        baseline();
        const auto t = bench::interleaved_median_seconds(runs, standin, baseline);
        if (failed) {
            std::fprintf(stderr, "a GPU buffer failed\n");
            return 1;
        }
        const double ascans = double(records) * channels;
        std::printf("GPU OCT (%s): stand-in %.0f A-scans/s, bare FFTW batch %.0f A-scans/s, ratio %.2f x "
                    "(goal >= 0.7)\n",
                    row.name, ascans / t.first, ascans / t.second, t.second / t.first);
        QVX_GPU_AbortCapture(board);
        QVX_GPU_FreeBuffer(board, buffers[0]);
        QVX_GPU_FreeBuffer(board, buffers[1]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return 0;
}
