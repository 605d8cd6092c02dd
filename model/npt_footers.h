#pragma once
// NPT record footers: the 16 bytes a board appends to every record in NPT acquisitions with
// footers on, found in a buffer through its data layout and decoded.
//
// A footer does not lie in one piece: depending on the layout's footer embedding it is split
// over the channels' records (embedding 0), ends each record (1), or is the last bytes of each
// record slot (2), and the interleaving spreads its pieces further. The locations are computed
// from the layout alone, then every piece is checked against the buffer before it is read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <QMetaType>

#include "model/data_layout.h"

// Footer record format 0.
struct qvx_footer_type_0 {
    uint64_t trigger_timestamp = 0; // sample clocks: high word x 65536 + low half-word
    uint32_t record_number = 0;
    uint32_t frame_count = 0; // 24 significant bits
    bool aux_in_state = false;

    friend bool operator==(const qvx_footer_type_0&, const qvx_footer_type_0&) = default;
};

// Footer record format 1: format 0 and the analog value.
struct qvx_footer_type_1 {
    uint64_t trigger_timestamp = 0;
    uint32_t record_number = 0;
    uint32_t frame_count = 0;
    bool aux_in_state = false;
    uint16_t analog_value = 0; // the 16-bit word with its low four bits cleared

    friend bool operator==(const qvx_footer_type_1&, const qvx_footer_type_1&) = default;
};

using npt_footers_t = std::variant<std::vector<qvx_footer_type_0>, std::vector<qvx_footer_type_1>>;

namespace sqvx {

// The bytes of a raw footer.
inline constexpr size_t raw_footer_bytes = 16;

// One piece of a footer: `length` bytes at `offset` from the buffer's first byte.
struct footer_piece_t {
    uint64_t offset = 0;
    uint64_t length = 0;
    friend bool operator==(const footer_piece_t&, const footer_piece_t&) = default;
};
// The pieces of one footer; concatenated in order they make its 16 bytes.
using footer_location_t = std::vector<footer_piece_t>;

// Where the footers of records 0 to n - 1 lie. Throws std::runtime_error when the layout cannot
// hold footers: "Cannot extract footers, Time Domain data not present in buffer" and "Cannot
// extract footers, Time Domain data does not contain footers" (GPU layouts), "data layout does
// not contain footers", "Error: record size is 0", "Error: records per buffer is 0", "Error:
// active channel count is 0", "Error: Record size is 0", "Error: unsupported interleave <n>",
// "unsupported data type", and "Error: a footer of <F> bytes cannot be split over <g> channels"
// when split footers do not divide evenly into the channels' samples.
std::vector<footer_location_t> footer_locations(const data_layout_t& layout, size_t n);

// Fills `destination` with the footers of records 0 to destination.size() - 1 of `buffer`,
// decoded as format 0 or 1 (the layout's footer format says which one to use). Throws
// std::runtime_error for the layout as footer_locations does, then "Error: data buffer size is 0",
// "Error: NULL data buffer", "Error: footer of record <k> lies outside the data buffer" (nothing
// is read past the buffer), and "Error: Footer type <b> is not the value expected" for a footer
// of the other format; the records decoded before the failure keep their values.
template <class Footer>
void extract_footers(std::span<const uint8_t> buffer, data_layout_t layout, std::span<Footer> destination);

// Decodes one raw footer; throws the footer-type error when its format byte is not the record's.
qvx_footer_type_0 decode_footer_0(std::span<const uint8_t, raw_footer_bytes> raw);
qvx_footer_type_1 decode_footer_1(std::span<const uint8_t, raw_footer_bytes> raw);

} // namespace sqvx

// Registers the footer records, their vectors and npt_footers_t for queued signals.
void register_footer_metatypes();

Q_DECLARE_METATYPE(qvx_footer_type_0)
Q_DECLARE_METATYPE(qvx_footer_type_1)
Q_DECLARE_METATYPE(std::vector<qvx_footer_type_0>)
Q_DECLARE_METATYPE(std::vector<qvx_footer_type_1>)
Q_DECLARE_METATYPE(npt_footers_t)
