#pragma once
// What the 1-D plot routines share about the records of one channel output in a frame: where the
// output lies (its descriptor, and the record of its buffer that holds each frame record), the
// walk over a run of frame records, and the walk that picks every factor-th sample across the
// records laid end to end, as a record file shown whole is thinned. None needs a window.

#include "graphs/plot_support.h"
#include "model/frame.h"

#include <cstdint>
#include <limits>
#include <memory>

// How the output of a channel is found in a layout.
enum class output_lookup_t {
    raw, // the plain channel selector, as time-domain layouts use
    fft, // the FFT output naming the channel (find_channel_output)
};

// The output of channel index `channel_id` in a layout, found as `lookup` says; "selected output not
// in layout" when there is none.
layout_output_t find_output_of(const data_layout_t& layout, int32_t channel_id, output_lookup_t lookup);

// Where the records of one channel output of a frame lie.
struct output_records_t {
    layout_output_t output;  // from the buffer of the first record shown
    size_t output_count = 0; // outputs of that buffer's layout
    layout_interleave_t interleave = layout_interleave_t::none;
    // In a buffer shared by the outputs of a channel, the records of the outputs before this one.
    uint32_t record_offset = 0;

    // The record of its buffer that holds frame record q.
    int32_t buffer_record(uint64_t q) const { return int32_t((q + record_offset) % uint64_t(output.records)); }
};

// The output `output` (from 1) of channel `channel`, looked up in the layout of the buffer that
// holds `record` (record 0 for -1, every record). Throws what the frame and the lookup throw, and
// "invalid record index" for an output without records.
output_records_t locate_output(const Frame& frame, uint32_t channel, uint32_t output, int32_t record,
                               output_lookup_t lookup);

// Calls f(k, buffer, record) for the k-th of `count` frame records from `first`, with the buffer
// that holds it and the record of that buffer. Returns the buffer of the last record (null for
// none).
template <typename F>
std::shared_ptr<Buffer> for_each_record(const Frame& frame, uint32_t channel, uint32_t output,
                                        const output_records_t& where, uint32_t first, uint64_t count, F&& f) {
    std::shared_ptr<Buffer> used;
    for (uint64_t k = 0; k < count; ++k) {
        const uint32_t q = uint32_t(first + k);
        used = frame.buffer(channel, output, q);
        f(k, *used, where.buffer_record(q));
    }
    return used;
}

// Fills `points` values of `destination` with every factor-th sample of the output from the start
// of frame record `first`: point i is sample p = first × spr + i × factor of the records laid end to
// end (64-bit positions: a file holds more than 2^32 samples), read from the buffer that holds
// record p / spr and multiplied by `code_scale`. Each buffer is looked up once for its run of
// points. Returns the buffer of the last point (null for no points).
template <typename T>
std::shared_ptr<Buffer> thin_records(const Frame& frame, uint32_t channel, uint32_t output,
                                     const output_records_t& where, int32_t spr, uint32_t first, uint64_t factor,
                                     int32_t points, T code_scale, T* destination) {
    std::shared_ptr<Buffer> used;
    const output_selector_t& selector = where.output.selector;
    uint64_t current_q = std::numeric_limits<uint64_t>::max();
    const uint8_t* data = nullptr;
    const data_layout_t* layout = nullptr;
    for (int32_t i = 0; i < points; ++i) {
        const uint64_t p = uint64_t(first) * uint64_t(spr) + uint64_t(i) * factor;
        const uint64_t q = p / uint64_t(spr);
        if (q != current_q) {
            used = frame.buffer(channel, output, uint32_t(q));
            data = used->data();
            layout = &used->data_layout();
            current_q = q;
        }
        destination[i] =
            T(layout->sample<T>(data, int32_t(p % uint64_t(spr)), where.buffer_record(q), selector) * code_scale);
    }
    return used;
}
