// Locating NPT footers through a data layout, gathering their pieces and decoding them.
#include "model/npt_footers.h"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "model/output_layouts.h"

namespace sqvx {
namespace {

[[noreturn]] void footer_error(const std::string& text) {
    throw std::runtime_error(text);
}

// An offset that may come out negative for a record too short to hold its footer: such a piece
// is placed past any buffer, where the gathering refuses it.
uint64_t offset_of(int64_t position) {
    return position < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(position);
}

// Puts the first byte in the lowest bits, whatever the host's byte order: 0x34, 0x12 gives 0x1234.
// The result has 32 bits, so `bytes` must not exceed 4.
uint32_t little_endian(std::span<const uint8_t, raw_footer_bytes> raw, size_t at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= uint32_t{raw[at + i]} << (8 * i);
    return value;
}

// The type byte is checked before any field is filled. Two fields are split: the timestamp takes
// its upper 32 bits from bytes 4 to 7 and its lower 16 from bytes 2 and 3 (1 and 5 give 65541),
// and the frame count has byte 14 above bytes 12 and 13.
template <class Footer> void decode_common(std::span<const uint8_t, raw_footer_bytes> raw, uint8_t format, Footer& f) {
    if (raw[15] != format)
        footer_error(fmt::format("Error: Footer type {} is not the value expected", raw[15]));
    f.aux_in_state = (raw[0] & 1) != 0;
    f.trigger_timestamp = uint64_t{little_endian(raw, 4, 4)} * 65536 + little_endian(raw, 2, 2);
    f.record_number = little_endian(raw, 8, 4);
    f.frame_count = uint32_t{raw[14]} * 65536 + little_endian(raw, 12, 2);
}

// Declared without a body: the two specialisations let extract_footers pick the decoder from its
// destination's element type.
template <class Footer> Footer decode(std::span<const uint8_t, raw_footer_bytes> raw);
template <> qvx_footer_type_0 decode(std::span<const uint8_t, raw_footer_bytes> raw) {
    return decode_footer_0(raw);
}
template <> qvx_footer_type_1 decode(std::span<const uint8_t, raw_footer_bytes> raw) {
    return decode_footer_1(raw);
}

} // namespace

qvx_footer_type_0 decode_footer_0(std::span<const uint8_t, raw_footer_bytes> raw) {
    qvx_footer_type_0 footer;
    decode_common(raw, 0, footer);
    return footer;
}

qvx_footer_type_1 decode_footer_1(std::span<const uint8_t, raw_footer_bytes> raw) {
    qvx_footer_type_1 footer;
    decode_common(raw, 1, footer);
    // The low four bits are masked off because this word shares byte 0 with the aux input state in
    // bit 0: 0x1231 gives the value 0x1230 and a set state.
    footer.analog_value = static_cast<uint16_t>(little_endian(raw, 0, 2) & 0xFFF0);
    return footer;
}

std::vector<footer_location_t> footer_locations(const data_layout_t& layout, size_t n) {
    // In the GPU domain the first outputs, one for each active channel, must all be time-domain
    // data with footers, since the offsets below are worked out from the first output alone.
    if (data_domain(layout) == gpu_domain) {
        const auto channels = static_cast<size_t>(active_channel_count(layout));
        for (size_t i = 0; i < channels; ++i) {
            if (i >= layout.outputs.size() || layout.outputs[i].selector.index() != 0)
                footer_error("Cannot extract footers, Time Domain data not present in buffer");
            if (!layout.outputs[i].footer_bytes)
                footer_error("Cannot extract footers, Time Domain data does not contain footers");
        }
    }
    if (!layout.footer)
        footer_error("data layout does not contain footers");
    const int64_t F = layout.footer->bytes;
    const int32_t embedding = layout.footer->embedding;
    if (layout.outputs.empty())
        footer_error("Error: record size is 0");
    const auto& first = layout.outputs[0];
    const int64_t d = bits_per_sample(first.data_type) / 8;
    const int64_t R = first.bytes_per_record();
    if (R == 0)
        footer_error("Error: record size is 0");
    const int64_t e = first.records;
    if (e == 0)
        footer_error("Error: records per buffer is 0");
    const int64_t g = active_channel_count(layout);
    if (g == 0)
        footer_error("Error: active channel count is 0");
    // A sample type narrower than one byte comes out as 0 bytes above and must be refused before
    // the division by d.
    if (d == 0)
        footer_error("unsupported data type");
    const int64_t S = R / d;

    // The bytes of one channel's record slot. With raw data plus FFT a channel's slot is its raw
    // record and its FFT output together: the summed output sizes of every channel divided by the
    // channel count. This differs on purpose from taking one output's size times the number of
    // outputs, which with several channels places the footer past the end of the buffer.
    int64_t f = R;
    if (has_raw_plus_fft(layout)) {
        int64_t all = 0;
        for (const auto& output : layout.outputs)
            all += output.bytes_per_record();
        // Two channels with 2048 raw and 1024 FFT bytes each give 6144 / 2 = 3072. S still counts
        // the samples of the raw record only.
        f = all / g;
    }
    if (f == 0)
        footer_error("Error: Record size is 0");
    // B is the size of one whole buffer: every channel's slot for each of its e records.
    const int64_t B = g * f * e;

    // Byte steps: m between samples of one channel, c between channels, s between records. For g =
    // 2, d = 2, f = 2048 and e = 10 they are 4, 2, 4096 by sample; 2, 2048, 4096 by record; and 2,
    // 20480, 2048 without interleave. A single channel needs no case, as its samples and records
    // simply follow one another.
    int64_t m = d, c = d, s = f;
    if (g >= 2) {
        switch (layout.interleave) {
        case layout_interleave_t::sample: m = g * d, c = d, s = g * f; break;
        case layout_interleave_t::record: m = d, c = f, s = g * f; break;
        case layout_interleave_t::none: m = d, c = f * e, s = f; break;
        default: footer_error(fmt::format("Error: unsupported interleave {}", static_cast<int32_t>(layout.interleave)));
        }
    }

    // Refusing other values here is what lets the default branch of the switch below stand for
    // embedding 2.
    if (embedding < 0 || embedding > 2)
        footer_error(fmt::format("Error: unsupported footer embedding {}", embedding));
    // A footer split over the channels must give every channel whole samples of it; otherwise
    // part of it would never be read.
    constexpr int64_t footer = raw_footer_bytes;
    // With 2-byte samples a 16-byte footer is 8 samples: two channels take 4 each, while three are
    // refused because 8 does not divide by 3.
    if (embedding == 0 && (footer % d != 0 || (footer / d) % g != 0))
        footer_error(fmt::format("Error: a footer of {} bytes cannot be split over {} channels", F, g));

    std::vector<footer_location_t> locations(n);
    for (size_t k = 0; k < n; ++k) {
        // q is the buffer and r the record within it: with e = 10, footer 23 is record 3 of buffer
        // 2.
        const int64_t q = static_cast<int64_t>(k) / e, r = static_cast<int64_t>(k) % e;
        auto& pieces = locations[k];
        // Adds one piece for each sample, because the samples of one channel may lie apart. The
        // order of the pieces matters: extract_footers joins them as they stand.
        const auto add_run = [&](int64_t start, int64_t count) {
            for (int64_t p = 0; p < count; ++p)
                pieces.push_back({offset_of(start + p * m), static_cast<uint64_t>(d)});
        };
        switch (embedding) {
        case 0:
            // Each channel holds its share in its last raw samples, channel 0 the first part. With
            // S = 1024, F = 16, d = 2 and g = 2 each run starts at sample 1020.
            for (int64_t j = 0; j < g; ++j)
                add_run(q * B + r * s + j * c + (S - F / g / d) * m, footer / d / g);
            break;
        // The whole footer sits in the first channel's last samples, from sample 1016 with the
        // same figures, so no channel step is added.
        case 1: add_run(q * B + r * s + (S - F / d) * m, footer / d); break;
        default: {
            // Here the footer is one unbroken piece at the end of the slot: the first channel's
            // own slot without interleave, otherwise the end of the record across all channels. As
            // f includes any FFT output, the piece then lies behind that too.
            const int64_t end = layout.interleave == layout_interleave_t::none ? (r + 1) * f : (r + 1) * g * f;
            pieces.push_back({offset_of(q * B + end - F), raw_footer_bytes});
        }
        }
    }
    return locations;
}

template <class Footer>
void extract_footers(std::span<const uint8_t> buffer, data_layout_t layout, std::span<Footer> destination) {
    // The destination's size sets how many footers are read. The layout is checked before the
    // buffer, so its errors come first.
    const auto locations = footer_locations(layout, destination.size());
    if (buffer.empty())
        footer_error("Error: data buffer size is 0");
    if (!buffer.data())
        footer_error("Error: NULL data buffer");
    for (size_t k = 0; k < locations.size(); ++k) {
        std::array<uint8_t, raw_footer_bytes> raw{};
        uint64_t gathered = 0;
        for (const auto& piece : locations[k]) {
            // The offset is tested first so that the subtraction after it cannot wrap around. The
            // last test keeps the pieces within the raw array.
            if (piece.offset > buffer.size() || piece.length > buffer.size() - piece.offset ||
                piece.length > raw.size() - gathered)
                footer_error(fmt::format("Error: footer of record {} lies outside the data buffer", k));
            std::memcpy(raw.data() + gathered, buffer.data() + piece.offset, piece.length);
            gathered += piece.length;
        }
        // Footers are stored as they are decoded, so when a later record throws, the earlier
        // elements are already overwritten.
        destination[k] = decode<Footer>(raw);
    }
}

// The template's body is in this source file, so other files can link only to the footer types
// instantiated here.
template void extract_footers<qvx_footer_type_0>(std::span<const uint8_t>, data_layout_t, std::span<qvx_footer_type_0>);
template void extract_footers<qvx_footer_type_1>(std::span<const uint8_t>, data_layout_t, std::span<qvx_footer_type_1>);

} // namespace sqvx

// Qt needs these names registered before a queued connection can carry the types as signal
// arguments.
void register_footer_metatypes() {
    qRegisterMetaType<qvx_footer_type_0>("qvx_footer_type_0");
    qRegisterMetaType<qvx_footer_type_1>("qvx_footer_type_1");
    qRegisterMetaType<std::vector<qvx_footer_type_0>>("std::vector<qvx_footer_type_0>");
    qRegisterMetaType<std::vector<qvx_footer_type_1>>("std::vector<qvx_footer_type_1>");
    qRegisterMetaType<npt_footers_t>("npt_footers_t");
}
