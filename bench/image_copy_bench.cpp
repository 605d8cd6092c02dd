// The image widget's pass over a frame of 4096 records of 4096 U16 FFT bins (four buffers of
// 1024 records, one output per buffer): the copy into the display pool and the hand-over,
// against one memcpy of the same bytes in the same run, printed as a ratio (goal: at least
// 0.5x).
#include "bench/bench_timing.h"
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "graphs/buffer_2d_graph_widget.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });

    constexpr int32_t buffers = 4, records = 1024, bins = 4096;
    SystemNode config;
    config.acquire.mode = Acquisition_mode::fpga_fft;
    config.acquire.records_per_buffer = records;
    config.boards[1].channels[1].enable = true;
    layout_output_t o;
    o.samples_per_record = o.raw_samples = bins;
    o.records = records;
    o.data_type = layout_data_type_t::u16;
    o.selector = fft_output_t{1};
    const data_layout_t layout({o}, layout_interleave_t::none, std::nullopt);
    Board board = Board::simulated(qvx::board_type_t(56), std::nullopt);
    board.board_id = 1;
    board.system_id = 1;

    const size_t buffer_bytes = size_t(records) * bins * sizeof(uint16_t);
    std::vector<uint8_t> samples(buffer_bytes);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 131);
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int32_t b = 0; b < buffers; ++b)
        frame.push_back(Buffer::from_bytes(samples.data(), buffer_bytes, config, layout, board, 1));

    Buffer_2d_graph_widget image(0, 1, rendererBackend::CPU, 0, nullptr);
    image.display_buffer(frame, 1); // the pool is allocated once
    int skipped = 0;
    const double pass = bench::median_seconds(15, [&] {
        image.display_buffer(frame, 1);
        skipped += !image.data_copied();
    });
    const size_t bytes = buffer_bytes * buffers;
    std::vector<uint8_t> source(bytes), target(bytes);
    for (size_t i = 0; i < bytes; ++i)
        source[i] = uint8_t(i * 131);
    const double copy = bench::median_seconds(15, [&] { std::memcpy(target.data(), source.data(), bytes); });
    std::printf("image of 4096 x 4096 U16 bins: display_buffer %.2f ms, memcpy %.2f ms, ratio %.2fx (goal 0.5x)%s\n",
                pass * 1e3, copy * 1e3, copy / pass, skipped ? " (a pass found the display busy)" : "");
}
