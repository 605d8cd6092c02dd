// The header of QVF data files: a 192-byte header, one 40-byte record per channel, then the
// sample data from the header's data offset to the end of the file. Little-endian throughout.
#include "records/record_loading.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>

#include "board/input_ranges.h"
#include "model/output_layouts.h"

namespace {

// Reads the fixed header and the channel records behind it from a stream, and turns them into a
// data layout and a frame configuration. Fields are copied out of byte blocks at fixed offsets,
// and each channel's span is matched to a board input range. The header has to come first because
// it holds the number of channel records that follow. A value that fails a check ends in a
// std::runtime_error with a text for the user. The caller's layout and frame are assigned only
// after the last check, so a refused file leaves both as they were.
constexpr std::streamoff qvf_header_bytes = 192;
constexpr std::streamoff qvf_channel_record_bytes = 40;
constexpr int32_t qvf_max_channels = 16;

std::string qvf_tr(const char* text) { return QCoreApplication::translate("Orvane", text).toStdString(); }

[[noreturn]] void qvf_refuse(const std::string& text) { throw std::runtime_error(text); }

// Copies with memcpy because a field may lie at an address unaligned for T. The bytes are taken in
// the host's order without swapping, and the caller must keep offset + sizeof(T) within the block.
template <class T> T qvf_field(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The input ranges in the order they are matched against a span: the bipolar range of a span
// comes before the unipolar ones of the same width.
std::vector<uint32_t> qvf_range_codes() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 1; c <= 18; ++c)
        codes.push_back(c);
    for (const uint32_t c : {32u, 33u, 37u, 40u})
        codes.push_back(c);
    for (uint32_t c = 48; c <= 89; ++c)
        codes.push_back(c);
    for (const uint32_t c : {96u, 97u, 98u})
        codes.push_back(c);
    return codes;
}

// Finds the range by exact comparison of doubles, without tolerance, and the first code in list
// order wins when several have the same width. The list is built once, on the first call. A span
// that matches no code refuses the whole file.
qvx::input_range_t qvf_range_of_span(double span) {
    static const std::vector<uint32_t> codes = qvf_range_codes();
    for (const uint32_t code : codes) {
        double pkpk = 0;
        try {
            pkpk = qvx::get_input_range_pkpk(qvx::input_range_t(code));
        } catch (const std::exception&) {
            continue; // a code without volts
        }
        if (pkpk == span)
            return qvx::input_range_t(code);
    }
    qvf_refuse(qvf_tr("Error loading file: Invalid input range."));
}

// A read that delivers fewer bytes than asked for puts the stream in a failed state, so a
// truncated file is refused here instead of being parsed from partly filled bytes.
void qvf_read(std::istream& file, uint8_t* into, std::streamoff bytes, const char* what) {
    if (!file.read(reinterpret_cast<char*>(into), std::streamsize(bytes)))
        qvf_refuse(qvf_tr("Error loading file: The file is too short for its ") + qvf_tr(what) + ".");
}

} // namespace

int32_t read_qvf_header(std::istream& file, frame_config& frame, std::shared_ptr<data_layout_t>& layout) {
    // The size is taken from the end position, for the later check of the data offset; the stream
    // must then return to the start, where the header is read. A failed tellg gives -1, which the
    // check below catches.
    file.seekg(0, std::ios::end);
    const std::streamoff file_size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (file_size < 0)
        qvf_refuse(qvf_tr("Error loading file: The file cannot be read."));

    std::array<uint8_t, qvf_header_bytes> header{};
    qvf_read(file, header.data(), qvf_header_bytes, "header");
    const auto packing = qvf_field<int32_t>(header.data(), 12);
    const auto samples = qvf_field<int32_t>(header.data(), 16);
    const auto rate = qvf_field<double>(header.data(), 24);
    const auto pre_trigger = qvf_field<int32_t>(header.data(), 44);
    const auto records = qvf_field<int32_t>(header.data(), 48);
    const auto buffers = qvf_field<int32_t>(header.data(), 52);
    const auto channel_count = qvf_field<int32_t>(header.data(), 56);
    const auto flags_a = qvf_field<uint32_t>(header.data(), 124);
    const auto data_offset = qvf_field<int32_t>(header.data(), 128);
    const auto flags_b = qvf_field<uint32_t>(header.data(), 132);

    // More channel records than a board has would be read for nothing (or without end).
    if (channel_count <= 0 || channel_count > qvf_max_channels)
        qvf_refuse(qvf_tr("Error loading file: Invalid number of channels."));

    SystemNode config;
    std::vector<int32_t> enabled; // channel bits in ascending order
    for (int32_t i = 0; i < channel_count; ++i) {
        std::array<uint8_t, qvf_channel_record_bytes> record{};
        qvf_read(file, record.data(), qvf_channel_record_bytes, "channel records");
        Channel_configuration channel;
        // A zero in the first byte means the channel is on. A disabled channel is still stored in
        // the configuration, and its span must still match a range.
        channel.enable = record[0] == 0;
        channel.impedance = qvx::impedance_t{2};
        channel.coupling = qvx::coupling_t{2};
        channel.range = qvf_range_of_span(qvf_field<double>(record.data(), 8));
        channel.range_from_scale = false;
        channel.probe_attenuation = qvf_field<double>(record.data(), 16);
        // Channel numbers are single bits: record 0 gives 1, record 2 gives 4 and record 15 gives
        // 0x8000. The limit of 16 channels keeps the shift within the int32_t.
        const int32_t bit = int32_t(1) << i;
        config.boards[1].channels[bit] = channel;
        if (channel.enable)
            enabled.push_back(bit);
    }

    int32_t kind = 0;
    // The earlier check only bounds the count to 1 to 16; here just 2, 4 and 16 pass, so a file
    // with 3 channels is refused after its records have been read.
    switch (channel_count) {
    case 2: kind = 29; break;
    case 4: kind = 16; break;
    case 16: kind = 30; break;
    default: qvf_refuse(qvf_tr("Error loading file: Invalid number of channels."));
    }

    // These signed fields are cast to unsigned types further down, where a negative value would
    // turn into a huge count.
    if (samples < 0 || records < 0 || buffers < 0 || pre_trigger < 0)
        qvf_refuse(qvf_tr("Error loading file: Invalid record or buffer count."));
    // NaN would pass both comparisons, hence the isfinite test. The upper limit is 2^64, the first
    // value that the cast to uint64_t below could not hold.
    if (!std::isfinite(rate) || rate < 0 || rate >= 18446744073709551616.0)
        qvf_refuse(qvf_tr("Error loading file: Invalid sample rate."));
    // With 4 channels the records end at 192 + 40 * 4 = 352, the lowest offset accepted. An offset
    // equal to the file size also passes and means no sample data.
    const std::streamoff records_end = qvf_header_bytes + qvf_channel_record_bytes * channel_count;
    if (data_offset < records_end || data_offset > file_size)
        qvf_refuse(qvf_tr("Error loading file: Invalid data offset."));

    // Sample type and pack mode.
    int32_t pack_mode = 0;
    auto type = layout_data_type_t::u16;
    // Bits 28 and 29 of flags_b give the mode: 0x20000000 yields 2, thus 12-bit packed samples.
    // Modes 0 and 3 keep 16-bit samples, as does a file that fails this condition.
    if ((flags_a & 4) && packing > 0) {
        pack_mode = int32_t((flags_b >> 28) & 3);
        type = pack_mode == 1 ? layout_data_type_t::u8
               : pack_mode == 2 ? layout_data_type_t::u12_packed
                                : layout_data_type_t::u16;
    }
    // Interleaving.
    int32_t interleave = 0;
    // With bit 2 of flags_a set, flags_b decides: bit 0 set and bit 4 clear gives 1, or 2 if bit 1
    // is set too, and other combinations stay at 0. Otherwise bit 0 of flags_a alone chooses
    // between 0 and 1.
    if (flags_a & 4) {
        if ((flags_b & 1) && !(flags_b & 16))
            interleave = (flags_b & 2) ? 2 : 1;
    } else {
        interleave = (flags_a & 1) ? 0 : 1;
    }
    // Record headers.
    const bool header_16 = (flags_b & 4) != 0;
    // The 16-byte header takes precedence, so at most one of the two kinds applies.
    const bool header_8 = !header_16 && !(flags_a & 4) && !(flags_a & 2);
    std::vector<layout_output_t> outputs;
    // Only enabled channels get an output, in ascending bit order. With none enabled the body
    // never runs, so the division by their number below cannot divide by zero.
    for (size_t k = 0; k < enabled.size(); ++k) {
        layout_output_t output = sqvx::plain_output(samples, records, type, raw_output_t{enabled[k]});
        output.raw_samples = samples;
        if (header_16) {
            if (type == layout_data_type_t::u12_packed)
                qvf_refuse("Record headers are not supported with 12-bit data packing");
            output.header_bytes = 16;
        } else if (header_8) {
            // With interleave 0 the 8 bytes are shared out, 4 to each of two enabled channels;
            // otherwise the first output carries all 8 and the others none.
            output.header_bytes = interleave == 0 ? int32_t(8 / enabled.size()) : (k == 0 ? 8 : 0);
        }
        outputs.push_back(output);
    }
    layout = std::make_shared<data_layout_t>(outputs, layout_interleave_t(interleave), std::nullopt);

    frame = frame_config{};
    frame.board_type = kind;
    frame.buffer_count = uint64_t(buffers);
    frame.boards_in_system = 1;
    config.clock.clock_type = qvx::clock_source_t::internal;
    config.clock.internal_clock_freq_hz = uint64_t(rate);
    config.clock.external_clock_freq_hz = 0;
    config.clock.decimation = 1;
    Acquisition_configuration& acquire = config.acquire;
    acquire.mode = Acquisition_mode::time_domain;
    acquire.adma_mode = qvx::adma_mode_t::npt;
    acquire.record_length = uint32_t(samples);
    acquire.pre_trigger_samples = uint32_t(pre_trigger);
    acquire.records_per_buffer = uint32_t(records);
    acquire.infinite_acquisition = false;
    acquire.buffers_per_acquisition = uint32_t(buffers);
    acquire.sample_interleave = interleave == 0;
    acquire.pack_mode = qvx::pack_mode_t(pack_mode);
    frame.config = std::move(config);
    // The stream is left behind the channel records, not at the samples; the caller gets their
    // position from this value.
    return data_offset;
}
