// Shared pieces of the record writers.
#include "records/record_common.h"

#include <algorithm>
#include <sstream>

#include "board/enums.h"
#include "board/input_ranges.h"

// Small helpers without shared state that answer questions about channels, rates, selectors,
// layouts and sample ranges, and the counting behind progress reports. A progress object needs
// set_total before advance, since it reports nothing while its total is zero.
std::string channel_to_string(uint32_t channel) {
    std::ostringstream text;
    text << static_cast<qvx::channel_t>(channel);
    return text ? text.str() : std::string();
}

double record_sample_rate_hz(const Buffer& buffer) {
    const Clock_configuration& clock = buffer.config.clock;
    const auto source = static_cast<qvx::clock_source_t>(clock.clock_type);
    const bool internal_rate = source == qvx::clock_source_t::internal ||
                               source == qvx::clock_source_t::external_10mhz_ref ||
                               source == qvx::clock_source_t::internal_10mhz_ref;
    const double rate = double(internal_rate ? clock.internal_clock_freq_hz : clock.external_clock_freq_hz);
    return clock.dual_edge_sampling ? 2 * rate : rate;
}

// For example, 7 with width 3 gives "007", while 1234 with width 3 stays whole, as nothing is ever
// cut.
std::string zero_padded(uint64_t number, size_t width) {
    std::string text = std::to_string(number);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

uint32_t selector_channel(const output_selector_t& selector) {
    return std::visit(
        [](const auto& output) -> uint32_t {
            // Decided at compile time for each alternative of the selector: one without a member
            // `channel` must have `first_channel`, or this does not compile.
            if constexpr (requires { output.channel; })
                return uint32_t(output.channel);
            else
                return uint32_t(output.first_channel);
        },
        selector);
}

bool is_time_domain(const output_selector_t& selector) {
    // Depends on the order of the variant's alternatives; another type placed first would change
    // the answer.
    return selector.index() == 0;
}

size_t sample_stride(const data_layout_t& layout) {
    // The minimum of 1 keeps a layout without outputs from giving a stride of 0.
    return layout.interleave == layout_interleave_t::sample ? std::max<size_t>(1, layout.outputs.size()) : 1;
}

uint64_t buffer_data_bytes(const Buffer& buffer) {
    // A buffer over a mapped record file owns no memory of its own: its layout gives its size.
    return buffer.mapped_file ? buffer.layout.buffer_bytes() : buffer.dma.memory.size;
}

// Both bounds are inclusive. With 100 samples, first 80 and last 20 are swapped and give first 20,
// count 61; first 150 alone is clamped to 99 and gives one sample.
sample_range_t sample_range(int64_t samples, std::optional<int64_t> first, std::optional<int64_t> last) {
    if (samples <= 0)
        return {};
    const int64_t end = samples - 1;
    int64_t a = std::clamp<int64_t>(first.value_or(0), 0, end);
    int64_t b = std::clamp<int64_t>(last.value_or(end), 0, end);
    if (b < a)
        std::swap(a, b);
    return {uint32_t(a), uint32_t(b - a + 1)};
}

std::optional<uint32_t> sample_bound(std::optional<int32_t> bound) {
    if (!bound)
        return std::nullopt;
    // Clamped before the cast, since -1 would otherwise become 4294967295.
    return uint32_t(std::max(0, *bound));
}

bool channel_selected(const std::vector<uint32_t>& channels, uint32_t channel) {
    return channels.empty() || std::find(channels.begin(), channels.end(), channel) != channels.end();
}

channel_volts_t channel_volts(const Channel_configuration& channel) {
    return {channel.probe_attenuation * qvx::get_input_range_pkpk(channel.range),
            channel.probe_attenuation * qvx::get_input_range_offset(channel.range)};
}

void save_progress_t::set_total(uint64_t total) {
    m_total = total;
    m_done = 0;
    // No percentage equals -1, so the first advance reports even when it is still at 0.
    m_last = -1;
}

void save_progress_t::advance(uint64_t units) {
    m_done += units;
    if (!m_report || m_total == 0)
        return;
    // Rounded down and capped at 100, should more units arrive than announced. With a total of
    // 1000, unit 1 reports 0, units 2 to 9 are silent and unit 10 reports 1.
    const int percent = int(std::min<uint64_t>(100, m_done * 100 / m_total));
    if (percent != m_last) {
        m_last = percent;
        m_report(percent);
    }
}
