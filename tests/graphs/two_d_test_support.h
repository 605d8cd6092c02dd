#pragma once
// What the image-widget tests share: a widget whose hand-overs are recorded and whose display
// consumption the test may hold back, and frames of FFT outputs built from known bytes.

#include "graphs/buffer_2d_graph_widget.h"
#include "model/buffer.h"
#include "model/data_layout.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace two_d_test {

class recorded_image : public Buffer_2d_graph_widget {
  public:
    explicit recorded_image(int channel = 1, uint64_t window_id = 0, QWidget* parent = nullptr)
        : Buffer_2d_graph_widget(window_id, channel, rendererBackend::CPU, 0, parent) {}

    // The widget's own state, for the tests to inspect and prepare.
    using Buffer_2d_graph_widget::m_data_copied;
    using Buffer_2d_graph_widget::m_display_buffers;
    using Buffer_2d_graph_widget::m_last_line_count;
    using Buffer_2d_graph_widget::m_last_samples_per_line;
    using Buffer_2d_graph_widget::m_pixel_height;
    using Buffer_2d_graph_widget::m_pixel_width;
    using Buffer_2d_graph_widget::m_records_title;
    using Buffer_2d_graph_widget::m_samples_title;
    using Buffer_2d_graph_widget::m_view_update_pending;

    struct handed_t {
        paintBuffer_2d image;
        std::vector<uint8_t> bytes; // lineCount × lineStride elements, copied at hand-over
    };
    std::vector<handed_t> handed;
    std::atomic<bool> hold_consumption{false};
    std::atomic<uint64_t> consumption_queries{0};

    // As before the display exists.
    void drop_display() { m_display.reset(); }

  protected:
    void hand_over(const paintBuffer_2d& image) override {
        const size_t bytes = size_t(image.lineCount) * size_t(image.lineStride) * element_bytes(image.dataType);
        const auto* p = static_cast<const uint8_t*>(image.data);
        handed.push_back({image, std::vector<uint8_t>(p, p + bytes)});
        Buffer_2d_graph_widget::hand_over(image);
    }
    bool data_consumed(void* data) override {
        ++consumption_queries;
        return !hold_consumption && Buffer_2d_graph_widget::data_consumed(data);
    }

  private:
    static size_t element_bytes(bufferDataType t) {
        switch (t) {
        case bufferDataType::U8:
        case bufferDataType::S8: return 1;
        case bufferDataType::U16:
        case bufferDataType::S16: return 2;
        case bufferDataType::U32:
        case bufferDataType::S32:
        case bufferDataType::FLOAT: return 4;
        default: return 8;
        }
    }
};

// One board's system with the given channels (qvx::channel_t values) enabled.
inline SystemNode system_of(const std::set<int>& channels, bool parallel_dma, uint32_t records_per_buffer,
                            Acquisition_mode mode = Acquisition_mode::fpga_fft) {
    SystemNode config;
    config.acquire.mode = mode;
    config.acquire.records_per_buffer = records_per_buffer;
    config.acquire.parallel_dma = parallel_dma;
    for (int key : channels)
        config.boards[1].channels[key].enable = true;
    return config;
}

inline layout_output_t output_of(int32_t spr, int32_t records, layout_data_type_t type, output_selector_t selector) {
    layout_output_t o;
    o.samples_per_record = o.raw_samples = spr;
    o.records = records;
    o.data_type = type;
    o.selector = selector;
    return o;
}

// One FFT output per channel, `records` records of `spr` samples of `type`, one after another.
inline data_layout_t fft_layout_of(const std::vector<int>& channels, int32_t spr, int32_t records,
                                   layout_data_type_t type) {
    std::vector<layout_output_t> outputs;
    for (int c : channels)
        outputs.push_back(output_of(spr, records, type, fft_output_t{c}));
    return data_layout_t(outputs, layout_interleave_t::none, std::nullopt);
}

// A buffer of the layout holding `bytes` (padded with zeros to the layout's size, unless
// `exact` keeps them as given).
inline std::shared_ptr<Buffer> buffer_of(const SystemNode& config, const data_layout_t& layout,
                                         std::vector<uint8_t> bytes, bool exact = false) {
    if (!exact)
        bytes.resize(std::max<size_t>(bytes.size(), layout.buffer_bytes()));
    Board board = Board::simulated(qvx::board_type_t(56), std::nullopt);
    board.board_id = 1;
    board.system_id = 1;
    return Buffer::from_bytes(bytes.data(), bytes.size(), config, layout, board, 1);
}

} // namespace two_d_test
