// Where a channel output's records lie in a frame, for the plot routines.
#include "graphs/plot_walk.h"

#include <stdexcept>

layout_output_t find_output_of(const data_layout_t& layout, int32_t channel_id, output_lookup_t lookup) {
    switch (lookup) {
    case output_lookup_t::raw: return layout.find_output(raw_output_t{channel_id});
    case output_lookup_t::fft: return find_channel_output(layout.outputs, channel_id);
    }
    throw std::logic_error("unknown output lookup");
}

output_records_t locate_output(const Frame& frame, uint32_t channel, uint32_t output, int32_t record,
                               output_lookup_t lookup) {
    const int32_t channel_id = int32_t(frame.channel_id(channel));
    output_records_t where;
    {
        const std::shared_ptr<Buffer> b = frame.buffer(channel, output, record == -1 ? 0 : uint32_t(record));
        const data_layout_t& layout = b->data_layout();
        where.output = find_output_of(layout, channel_id, lookup);
        where.output_count = layout.outputs.size();
        where.interleave = layout.interleave;
    }
    if (where.output.records <= 0)
        throw std::runtime_error("invalid record index"); // no record to reduce a frame record to
    // The outputs of a channel follow one another inside a shared buffer.
    if (!separate_channel_buffers(frame))
        where.record_offset = (output - 1) * frame.buffers.front()->acquisition_configuration().records_per_buffer;
    return where;
}
