// Buffer_2d_graph_widget: construction, the image copy and the hand-over to the display.
#include "graphs/buffer_2d_graph_widget.h"

#include "graphs/plot_support.h"
#include "graphs/record_copy.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

std::runtime_error translated_error(const char* text) {
    return std::runtime_error(QObject::tr(text).toStdString());
}

// The display's code for an image's samples. 12-bit packed samples have none: the display
// reads whole elements only.
bufferDataType image_data_type(layout_data_type_t type) {
    if (type == layout_data_type_t::u12_packed || layout_bits_per_sample(type) == 0)
        throw translated_error("Invalid data type");
    return plot_type_of(type, false).code;
}

int32_t checked_int(uint64_t value) {
    if (value > uint64_t(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error(std::string("Type ") + "int" + " cannot be used to fit value " +
                                 std::to_string(value));
    return int32_t(value);
}

// The channel keeps buffers of its own (parallel DMA); GPU frames keep every channel in each
// buffer even then, as the frame's own grouping says.
bool separate_buffers(const Buffer& first) {
    const Acquisition_configuration& a = first.acquisition_configuration();
    return a.parallel_dma && a.mode != Acquisition_mode::gpu;
}

// The place of a channel among the enabled channels of the buffer's system, lowest first;
// nothing when the channel is not enabled.
std::optional<size_t> channel_position(const Buffer& first, uint32_t channel_id) {
    const auto channels = first.enabled_channels();
    const auto it = channels.find(int(channel_id));
    if (it == channels.end())
        return std::nullopt;
    return size_t(std::distance(channels.begin(), it));
}

// Copies the `records` records of `output` in one buffer to `to` as packed lines of
// `line_bytes` bytes. Records that lie as one block (the usual one output per buffer) go in
// one copy; records with headers, footers or other outputs between them go record by record,
// and samples interleaved with other outputs' samples gathered from between them, always
// through the layout's own sample addresses, so that no other output's bytes reach the image.
// Every record copied is counted with the time-domain graph's copies (record_copy.h).
void copy_records(const Buffer& buffer, const layout_output_t& output, uint8_t* to, uint64_t line_bytes) {
    const data_layout_t& layout = buffer.data_layout();
    const uint8_t* data = buffer.data();
    const int32_t spr = output.samples_per_record, records = output.records;
    if (spr <= 0 || records <= 0)
        return;
    const uint8_t* buffer_end = data + layout.buffer_bytes();
    with_sample_type(output.data_type, [&]<typename T>(T) {
        const auto at = [&](int32_t sample, int32_t record) {
            return reinterpret_cast<const uint8_t*>(layout.sample_ptr<T>(data, sample, record, output.selector));
        };
        const uint8_t* first = at(0, 0);
        const uint64_t block = uint64_t(records) * line_bytes;
        if (uint64_t(at(spr - 1, records - 1) - first) + sizeof(T) == block) {
            const uint64_t bytes = std::min<uint64_t>(block, uint64_t(buffer_end - first));
            std::memcpy(to, first, bytes);
            record_copy::count_copy(bytes, bytes, uint64_t(records));
            return;
        }
        for (int32_t r = 0; r < records; ++r) {
            uint8_t* line = to + uint64_t(r) * line_bytes;
            const uint8_t* start = at(0, r);
            const ptrdiff_t step = spr > 1 ? at(1, r) - start : ptrdiff_t(sizeof(T));
            if (step > 0 && step % ptrdiff_t(sizeof(T)) == 0) {
                record_copy::gather(line, start, uint64_t(spr), sizeof(T), uint64_t(step) / sizeof(T));
                continue;
            }
            for (int32_t s = 0; s < spr; ++s)
                std::memcpy(line + uint64_t(s) * sizeof(T), start + ptrdiff_t(s) * step, sizeof(T));
            record_copy::count_copy(line_bytes, uint64_t((spr - 1) * step) + sizeof(T));
        }
    });
}

} // namespace

Buffer_2d_graph_widget::Buffer_2d_graph_widget(uint64_t window_id, int channel, rendererBackend backend,
                                               unsigned device_index, QWidget* parent)
    : QKDWindow_DX11(window_id, backend, device_index, parent),
      m_display_buffers([this](void* data) { wait_consumed(data); }) {
    setDisplayType(displayType::TWO_DIMENSIONAL);
    m_channel = channel;
    m_graph_type = Graph_type::image;
    m_records_title = QObject::tr("Records").toStdString();
    m_samples_title = QObject::tr("Samples in record").toStdString();

    DisplayConfig_2d config = getDisplayConfig_2d();
    config.colormap = colormapId::VIRIDIS;
    config.aspectRatio = aspect_ratio::square;
    legend_set_state(true);
    setDisplayConfig(config);
}

Buffer_2d_graph_widget::~Buffer_2d_graph_widget() {
    try {
        // The pool waits for each of its buffers; this makes the wait short.
        paintSynchronize();
    } catch (const std::exception& error) {
        report_window_step_failure(error, false);
    }
    m_display_buffers.release();
}

void Buffer_2d_graph_widget::set_pixel_size(double height, double width) {
    const auto differs = [](double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; };
    if (differs(height, m_pixel_height) || differs(width, m_pixel_width))
        m_view_update_pending = true;
    m_pixel_height = height;
    m_pixel_width = width;
}

void Buffer_2d_graph_widget::wait_consumed(void* data) {
    flush_paints();
    for (unsigned spins = 0; !data_consumed(data); ++spins)
        if (spins > 1024)
            std::this_thread::yield();
}

void Buffer_2d_graph_widget::display_buffer(std::vector<std::shared_ptr<Buffer>> frame, uint32_t channel_id) {
    if (!is_init() || frame.empty() || !frame.front())
        return;

    // The buffers that hold the channel: every buffer, or with parallel DMA one buffer per
    // enabled channel in each group, in channel order.
    std::vector<const Buffer*> sources;
    if (separate_buffers(*frame.front())) {
        const size_t n = frame.front()->enabled_channel_count();
        const std::optional<size_t> p = channel_position(*frame.front(), channel_id);
        for (size_t g = 0; p && n > 0 && g < frame.size() / n; ++g)
            sources.push_back(frame[g * n + *p].get());
    } else {
        for (const auto& buffer : frame)
            sources.push_back(buffer.get());
    }
    for (const Buffer* source : sources)
        if (!source)
            throw std::runtime_error("buffer pointer not set");

    layout_output_t output;
    try {
        if (sources.empty())
            throw std::runtime_error("selected output not in layout");
        output = find_channel_output(sources.front()->data_layout().outputs, int32_t(channel_id));
    } catch (const std::runtime_error&) {
        // Only "selected output not in layout" comes from here: the channel shows nothing.
        clearBuffer();
        return;
    }
    const Buffer& first = *sources.front();
    const int32_t spr = output.samples_per_record;
    const uint64_t records = uint64_t(std::max(output.records, 0));
    const int32_t bits = layout_bits_per_sample(output.data_type);

    // Lines are packed in the display buffer: spr samples each, whatever lies between the
    // records in the frame. 12-bit packed data keeps the byte span of its record.
    uint64_t line_bytes = 0;
    if (output.data_type == layout_data_type_t::u12_packed) {
        const data_layout_t& layout = first.data_layout();
        const auto* a = layout.sample_ptr<std::byte>(first.data(), 0, 0, output.selector);
        const auto* b = layout.sample_ptr<std::byte>(first.data(), spr - 1, 0, output.selector);
        line_bytes = uint64_t(bits / 8) * uint64_t(b - a + 1);
    } else {
        if (spr > 0)
            first.data_layout().sample_ptr<std::byte>(first.data(), 0, 0, output.selector); // the layout's checks
        line_bytes = uint64_t(std::max(spr, 0)) * uint64_t(bits / 8);
    }

    const int32_t line_count = checked_int(uint64_t(sources.size()) * records);
    // The display draws no image side longer than this; say so here rather than on every paint.
    if (line_count > max_image_side || spr > max_image_side)
        throw std::runtime_error(
            QObject::tr("An image of %1 records of %2 samples is larger than the display shows (%3 at most)")
                .arg(line_count)
                .arg(spr)
                .arg(max_image_side)
                .toStdString());

    m_display_buffers.resize(uint64_t(sources.size()) * records * line_bytes, m_renderer_backend, m_device_index);
    if (m_display_buffers.buffers.empty())
        return; // an image without samples: nothing to show
    if (!data_consumed(m_display_buffers.buffers.front())) {
        m_data_copied = false;
        return;
    }

    auto* to = static_cast<uint8_t*>(m_display_buffers.buffers.front());
    for (size_t k = 0; k < sources.size(); ++k) {
        uint8_t* block = to + k * records * line_bytes;
        if (output.data_type == layout_data_type_t::u12_packed) {
            const Buffer& source = *sources[k];
            const uint8_t* from = reinterpret_cast<const uint8_t*>(
                source.data_layout().sample_ptr<std::byte>(source.data(), 0, 0, output.selector));
            const uint64_t left = uint64_t(source.data() + source.data_layout().buffer_bytes() - from);
            const uint64_t bytes = std::min(records * line_bytes, left);
            std::memcpy(block, from, bytes);
            record_copy::count_copy(bytes, bytes, records);
        } else {
            copy_records(*sources[k], sources[k]->data_layout().find_output(output.selector), block, line_bytes);
        }
    }
    m_data_copied = true;
    m_display_buffers.rotate();

    paintBuffer_2d image{};
    image.data = m_display_buffers.buffers.back();
    image.dataType = image_data_type(output.data_type);
    image.dataLocation = 0;
    image.lineCount = line_count;
    image.samplesPerLine = spr;
    image.lineStride = checked_int(line_bytes / uint64_t(bits / 8));
    image.sampleStride = 1;
    image.pixelHeight = m_pixel_height;
    image.pixelWidth = m_pixel_width;
    hand_over(image);

    if (line_count != m_last_line_count || spr != m_last_samples_per_line) {
        m_last_line_count = line_count;
        m_last_samples_per_line = spr;
        m_view_update_pending = true;
    }
    if (m_view_update_pending) {
        update_image_view();
        m_view_update_pending = false;
    }
}

#include "moc_buffer_2d_graph_widget.cpp"
