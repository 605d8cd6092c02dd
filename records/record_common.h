#pragma once
// What every record writer shares: channel names, the sample rate of a record, the sample range
// of a request within a record, the sample types with their conversion to volts, and the
// progress of a request. The files themselves are written whole or not at all
// (platform/os/atomic_file.h), with the report of what was written and what failed.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/buffer.h"
#include "model/data_layout.h"
#include "platform/os/atomic_file.h"

// The channel's letter ("A" for 1 to "P" for 0x8000); empty for a value without one.
std::string channel_to_string(uint32_t channel);

// The sample rate of the buffer's records in Hz: the internal clock's frequency for the internal
// clock and the two 10 MHz reference sources (whose rate is the internal one, as the heads-up
// display shows it), the external frequency for every other source, doubled with dual-edge
// sampling.
double record_sample_rate_hz(const Buffer& buffer);

// The decimal text of the number, left-padded with "0" to `width` characters.
std::string zero_padded(uint64_t number, size_t width);

// The channel of an output (the first integer of its selector) and whether it is a channel's
// time-domain record (the selector's first alternative) rather than a processed output.
uint32_t selector_channel(const output_selector_t& selector);
bool is_time_domain(const output_selector_t& selector);

// Elements between two samples of one output: the output count when the outputs' samples
// alternate, else 1.
size_t sample_stride(const data_layout_t& layout);

// The bytes of the buffer's data block.
uint64_t buffer_data_bytes(const Buffer& buffer);

// The samples of a record of `samples` samples that a request with these optional bounds
// writes: bounds beyond the record end at its last sample, bounds given backwards are swapped.
struct sample_range_t {
    uint32_t first = 0;
    uint32_t count = 0; // 0 for a record without samples
};
sample_range_t sample_range(int64_t samples, std::optional<int64_t> first, std::optional<int64_t> last);

// A sample bound of a selection as the writers take it: negative bounds count from 0.
std::optional<uint32_t> sample_bound(std::optional<int32_t> bound);
// True when the list is empty (every channel) or holds the channel.
bool channel_selected(const std::vector<uint32_t>& channels, uint32_t channel);
// The records held in a saver's groups.
template <class Groups> uint64_t records_held(const Groups& groups) {
    uint64_t n = 0;
    for (const auto& [key, group] : groups)
        n += group.records.size();
    return n;
}

// Calls f.template operator()<T>() with the C++ type of a sample type; false (and no call) for
// 12-bit packed data and unknown codes, which no record writer writes.
template <class F> bool with_sample_type(layout_data_type_t type, F&& f) {
    switch (type) {
    case layout_data_type_t::u8: f.template operator()<uint8_t>(); return true;
    case layout_data_type_t::u16: f.template operator()<uint16_t>(); return true;
    case layout_data_type_t::u32: f.template operator()<uint32_t>(); return true;
    case layout_data_type_t::u64: f.template operator()<uint64_t>(); return true;
    case layout_data_type_t::s8: f.template operator()<int8_t>(); return true;
    case layout_data_type_t::s16: f.template operator()<int16_t>(); return true;
    case layout_data_type_t::s32: f.template operator()<int32_t>(); return true;
    case layout_data_type_t::s64: f.template operator()<int64_t>(); return true;
    case layout_data_type_t::float32: f.template operator()<float>(); return true;
    case layout_data_type_t::float64: f.template operator()<double>(); return true;
    case layout_data_type_t::u12_packed: return false;
    }
    return false;
}

// Volts of an integer code: the code range maps linearly onto centre - span/2 to centre + span/2.
struct volts_scale_t {
    double gain = 1;
    double offset = 0;
    double operator()(double code) const { return code * gain + offset; }
};
template <class T> volts_scale_t volts_scale(double span, double centre) {
    const double low = double(std::numeric_limits<T>::min());
    const double high = double(std::numeric_limits<T>::max());
    return {span / (high - low), centre - span * (high + low) / (2 * (high - low))};
}

// The span and centre in volts of a channel's input range, scaled by its probe.
struct channel_volts_t {
    double span = 0;
    double centre = 0;
};
channel_volts_t channel_volts(const Channel_configuration& channel);

// Progress of a request in work units (records or buffers), reported in percent whenever the
// percentage changes.
class save_progress_t {
  public:
    save_progress_t() = default;
    explicit save_progress_t(std::function<void(int)> report) : m_report(std::move(report)) {}
    void set_total(uint64_t total);
    void advance(uint64_t units = 1);

  private:
    std::function<void(int)> m_report;
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    int m_last = -1;
};
