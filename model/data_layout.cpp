// Layout checks, record byte counts, and the position arithmetic of the sample accessors.
//
// Every position is computed in 64 bits: a buffer of many records easily passes 2^31 bytes, and
// a wrapped 32-bit sum would point into another record without any error.
#include "model/data_layout.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace {

// Describes how the samples of several outputs lie in one acquisition buffer and finds any one of
// them by output, record and sample index. The data_layout_t constructor refuses combinations the
// position arithmetic cannot express and then caches each output's record size, which the later
// calculations use. An accessor first runs checked_output, then check_type, and then either
// element_position, which counts in units of the sample type, or unpacked_sample for 12-bit packed
// data. A single macro list of sample types generates the type codes, bit widths, error texts and
// template instantiations, so these stay in step.
[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(text);
}

// The sample type that reads each code.
template <class T> inline constexpr layout_data_type_t code_of = layout_data_type_t{0};
// Expanded once for each entry of the sample type list, tying the C++ type to its layout code. A
// type outside the list keeps the placeholder code 0 from the primary template.
#define PELORIN_LAYOUT_CODE_OF(name, code, type, bits, text)                                                           \
    template <> inline constexpr layout_data_type_t code_of<type> = layout_data_type_t::name;
PELORIN_LAYOUT_SAMPLE_TYPES(PELORIN_LAYOUT_CODE_OF)
#undef PELORIN_LAYOUT_CODE_OF

// What a reader of the wrong type is told to use instead.
const char* wrong_type_message(layout_data_type_t type) {
    switch (type) {
    // Packed data has its own case because it has no C++ type of its own; it is read as unsigned
    // short through sample<T>. Adding it to the macro list as well would give a duplicate case
    // label and not compile.
    case layout_data_type_t::u12_packed: return "wrong data type. Use unsigned short";
#define PELORIN_LAYOUT_WRONG_TYPE(name, code, type, bits, text)                                                        \
    case layout_data_type_t::name: return "wrong data type. Use " text;
        PELORIN_LAYOUT_SAMPLE_TYPES(PELORIN_LAYOUT_WRONG_TYPE)
#undef PELORIN_LAYOUT_WRONG_TYPE
    }
    return "unsupported data type";
}

// Relies on layout_bits_per_sample giving 0 for a code it does not know, so no real type may have
// a width of 0.
bool is_known(layout_data_type_t type) {
    return layout_bits_per_sample(type) != 0;
}

// The type rule of the accessors; `by_value` is true for sample<T>, which alone reads 12-bit data.
template <class T> void check_type(layout_data_type_t type, bool by_value) {
    // Raw bytes carry no sample type to compare, so a byte pointer is accepted for any data type,
    // 12-bit packed included.
    if constexpr (std::is_same_v<T, std::byte>) {
        return;
    } else {
        if (!is_known(type))
            fail("unsupported data type");
        if (type == layout_data_type_t::u12_packed) {
            // A packed sample starts or ends in the middle of a byte, so no pointer can refer to
            // it.
            if (!by_value)
                fail("cannot return reference of 12-bit packed data");
            if (std::is_same_v<T, uint16_t>)
                return;
        }
        // Packed data read by value as anything but uint16_t also ends here and is told to use
        // unsigned short.
        if (type != code_of<T>)
            fail(wrong_type_message(type));
    }
}

// The selector is left out on purpose of the comparison, since sample-interleaved outputs differ
// in it. An unset header or footer size is not equal to one set to 0.
bool same_shape(const layout_output_t& a, const layout_output_t& b) {
    return a.samples_per_record == b.samples_per_record && a.records == b.records && a.data_type == b.data_type &&
           a.header_bytes == b.header_bytes && a.footer_bytes == b.footer_bytes;
}

// Negative sizes are refused before the byte count is computed. The count must then fit in
// int32_t, because the constructor narrows it into the cache.
bool valid_sizes(const layout_output_t& output) {
    const auto non_negative = [](const std::optional<int32_t>& bytes) { return !bytes || *bytes >= 0; };
    if (output.samples_per_record < 0 || output.records < 0 || !non_negative(output.header_bytes) ||
        !non_negative(output.footer_bytes))
        return false;
    return output.bytes_per_record_64() <= std::numeric_limits<int32_t>::max();
}

} // namespace

int32_t layout_bits_per_sample(layout_data_type_t type) {
    switch (type) {
    case layout_data_type_t::u12_packed: return 12;
#define PELORIN_LAYOUT_BITS(name, code, type, bits, text)                                                              \
    case layout_data_type_t::name: return bits;
        PELORIN_LAYOUT_SAMPLE_TYPES(PELORIN_LAYOUT_BITS)
#undef PELORIN_LAYOUT_BITS
    }
    return 0;
}

// Samples are rounded up to whole bytes and the footer up to whole samples. Five 12-bit samples
// take 60 bits, rounded to 64; a 16-byte footer is 128 bits, rounded to 11 samples or 132 bits.
// Without a header that makes 196 bits, so 24 bytes.
int64_t layout_output_t::bytes_per_record_64() const {
    const int64_t bits = layout_bits_per_sample(data_type);
    // Everything in bits, so that a 12-bit footer's half byte is kept until the final truncation.
    const int64_t sample_bits = (int64_t{samples_per_record} * bits + 7) / 8 * 8;
    const int64_t header_bits = int64_t{header_bytes.value_or(0)} * 8;
    int64_t footer_bits = 0;
    // An unknown data type has 0 bits, and the check keeps it from causing a division by zero.
    if (footer_bytes && bits > 0)
        footer_bits = (int64_t{*footer_bytes} * 8 + bits - 1) / bits * bits;
    return (sample_bits + header_bits + footer_bits) / 8;
}

// The cached count takes precedence and is not recomputed, so changing an output's sizes after the
// layout was built does not change the result. An output that was never part of a layout has its
// count computed here, without the range check.
int32_t layout_output_t::bytes_per_record() const {
    if (bytes_per_record_cache)
        return *bytes_per_record_cache;
    return static_cast<int32_t>(bytes_per_record_64());
}

// The cached byte count is not compared, so an output taken from a layout still equals the one it
// was built from.
bool operator==(const layout_output_t& a, const layout_output_t& b) {
    return same_shape(a, b) && a.selector == b.selector;
}

data_layout_t::data_layout_t(std::vector<layout_output_t> outputs_, layout_interleave_t interleave_,
                             std::optional<layout_footer_t> footer_)
    : outputs(std::move(outputs_)), interleave(interleave_), footer(footer_) {
    // Sample interleaving places one output's samples between another's at a fixed step, and the
    // position is computed from a single record size. That holds only if the outputs have the same
    // shape.
    if (interleave == layout_interleave_t::sample)
        for (size_t i = 1; i < outputs.size(); ++i)
            if (!same_shape(outputs[i], outputs[0]))
                fail("cannot have sample interleaving with multiple different outputs");
    // Each group in the buffer holds one record of every output, so the outputs must have equal
    // record counts, though their record sizes may differ.
    if (interleave == layout_interleave_t::record)
        for (size_t i = 1; i < outputs.size(); ++i)
            if (outputs[i].records != outputs[0].records)
                fail("cannot have record interleaving if outputs have different number of records");
    if (footer && !outputs.empty() && outputs[0].data_type == layout_data_type_t::u12_packed && footer->embedding != 2)
        fail("12-bit packed data only supports raw buffer footer embedding");
    for (auto& output : outputs) {
        if (!valid_sizes(output))
            fail("invalid record size");
        // The narrowing loses nothing because valid_sizes has just checked the range.
        output.bytes_per_record_cache = static_cast<int32_t>(output.bytes_per_record_64());
    }
}

// Returns a reference into outputs, not a copy; checked_output depends on this to work out the
// index. If two outputs share a selector, the first is found.
const layout_output_t& data_layout_t::find_output(const output_selector_t& selector) const {
    for (const auto& output : outputs)
        if (output.selector == selector)
            return output;
    fail("selected output not in layout");
}

// Compares by value, so a copy of an output can be looked up as well.
size_t data_layout_t::output_index(const layout_output_t& output) const {
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] == output)
            return i;
    fail("selected output not in layout");
}

uint64_t data_layout_t::buffer_bytes() const {
    uint64_t total = 0;
    for (const auto& output : outputs)
        total += static_cast<uint64_t>(output.bytes_per_record()) * static_cast<uint64_t>(output.records);
    return total;
}

namespace {

// The checks every accessor makes before it computes a position; returns the output's index.
size_t checked_output(const data_layout_t& layout, const uint8_t* data, int32_t sample, int32_t record,
                      const output_selector_t& selector) {
    if (!data)
        fail("buffer pointer not set");
    const auto& output = layout.find_output(selector);
    // Subtracting the start of the vector from the element's address gives its index without a
    // second search.
    const auto index = static_cast<size_t>(&output - layout.outputs.data());
    // Indices are checked against the layout alone. The caller must supply a buffer large enough
    // for it, since just a pointer is passed.
    if (record < 0 || record >= output.records)
        fail("invalid record index");
    if (sample < 0 || sample >= output.samples_per_record)
        fail("invalid sample index");
    return index;
}

// Position of the sample in units of `unit` bytes from the buffer's start. Byte counts are
// divided by the unit before they are combined, as the readers of every sample type expect.
int64_t element_position(const data_layout_t& layout, size_t g, int64_t unit, int64_t sample, int64_t record) {
    // Take two headerless outputs with two records of four 16-bit samples, and ask for output 0,
    // record 1, sample 2. Without interleaving the position is 4 + 2 = 6; with record interleaving
    // it is 8 + 2 = 10, as a group is 8 units; with sample interleaving it is 2 * (4 + 2) = 12.
    const auto& outputs = layout.outputs;
    const auto& output = outputs[g];
    const int64_t record_units = output.bytes_per_record() / unit;
    const int64_t header_units = output.header_bytes.value_or(0) / unit;
    switch (layout.interleave) {
    case layout_interleave_t::none: {
        int64_t before = 0;
        for (size_t j = 0; j < g; ++j)
            before += int64_t{outputs[j].bytes_per_record()} * outputs[j].records / unit;
        return before + record_units * record + header_units + sample;
    }
    case layout_interleave_t::record: {
        int64_t group = 0, before = 0;
        for (size_t j = 0; j < outputs.size(); ++j) {
            const int64_t units = outputs[j].bytes_per_record() / unit;
            // The group takes in all outputs, since it is the step from one record to the next,
            // while before stops at the outputs ahead of g.
            group += units;
            if (j < g)
                before += units;
        }
        return record * group + before + header_units + sample;
    }
    case layout_interleave_t::sample:
        // Headers are interleaved like samples, so the header units are multiplied by the number
        // of outputs too.
        return static_cast<int64_t>(outputs.size()) * (record_units * record + header_units + sample) +
               static_cast<int64_t>(g);
    }
    fail("unsupported interleave type");
}

// A 12-bit packed sample: two samples in three bytes, the first in the low 12 bits.
uint16_t unpacked_sample(const data_layout_t& layout, size_t g, const uint8_t* data, int64_t sample, int64_t record) {
    const auto& outputs = layout.outputs;
    const int64_t record_bytes = outputs[g].bytes_per_record();
    // start is the byte where a packed run begins, and k is the index of the wanted sample within
    // that run.
    int64_t start = 0, k = sample;
    switch (layout.interleave) {
    case layout_interleave_t::none:
        for (size_t j = 0; j < g; ++j)
            start += int64_t{outputs[j].bytes_per_record()} * outputs[j].records;
        start += record_bytes * record;
        break;
    case layout_interleave_t::record: {
        int64_t group = 0, before = 0;
        for (size_t j = 0; j < outputs.size(); ++j) {
            group += outputs[j].bytes_per_record();
            if (j < g)
                before += outputs[j].bytes_per_record();
        }
        start = record * group + before;
        break;
    }
    case layout_interleave_t::sample: {
        const auto n = static_cast<int64_t>(outputs.size());
        start = record * record_bytes * n;
        // The outputs share one packed run, so the index counts the samples of all of them: with
        // two outputs, sample 3 of output 1 is k = 7.
        k = n * sample + static_cast<int64_t>(g);
        break;
    }
    default: fail("unsupported interleave type");
    }
    // Each sample takes one and a half bytes, rounded down: k = 2 starts at byte 3 and k = 3 at
    // byte 4, sharing that byte with its neighbour.
    const uint8_t* p = data + start + k * 3 / 2;
    // For the bytes AB CD EF (hex), the even sample is DAB, with the low half of the second byte
    // on top. The odd sample is EFC, with the high half of the second byte at the bottom.
    if (k % 2 == 0)
        return static_cast<uint16_t>(p[0] | (p[1] & 0x0F) << 8);
    return static_cast<uint16_t>(p[0] >> 4 | p[1] << 4);
}

} // namespace

template <class T>
T* data_layout_t::sample_ptr(uint8_t* data, int32_t sample, int32_t record, output_selector_t selector) const {
    // Must come first, as it yields the index that the type check and the position need.
    const size_t g = checked_output(*this, data, sample, record, selector);
    check_type<T>(outputs[g].data_type, false);
    const int64_t unit = sizeof(T);
    // The offset is a multiple of sizeof(T), so the pointer is aligned for T if the buffer's start
    // is. With sample interleaving the next element belongs to the next output, so a caller must
    // step by the number of outputs.
    return reinterpret_cast<T*>(data + element_position(*this, g, unit, sample, record) * unit);
}

template <class T>
T data_layout_t::sample(const uint8_t* data, int32_t sample, int32_t record, output_selector_t selector) const {
    const size_t g = checked_output(*this, data, sample, record, selector);
    check_type<T>(outputs[g].data_type, true);
    // Resolved at compile time, so the unpacking exists just for uint16_t; check_type has already
    // refused packed data for the other types.
    if constexpr (std::is_same_v<T, uint16_t>)
        if (outputs[g].data_type == layout_data_type_t::u12_packed)
            return unpacked_sample(*this, g, data, sample, record);
    const int64_t unit = sizeof(T);
    T value;
    // Copying the bytes puts no alignment demand on the buffer, unlike reading through a T
    // pointer.
    std::memcpy(&value, data + element_position(*this, g, unit, sample, record) * unit, sizeof(T));
    return value;
}

// The template bodies live in this source file, so other files can link only to the types
// instantiated here. A new sample type gets both accessors by joining the macro list, while
// std::byte gets just sample_ptr.
#define PELORIN_LAYOUT_ACCESSORS(T)                                                                                    \
    template T* data_layout_t::sample_ptr<T>(uint8_t*, int32_t, int32_t, output_selector_t) const;                     \
    template T data_layout_t::sample<T>(const uint8_t*, int32_t, int32_t, output_selector_t) const;
#define PELORIN_LAYOUT_TYPE_ACCESSORS(name, code, type, bits, text) PELORIN_LAYOUT_ACCESSORS(type)
PELORIN_LAYOUT_SAMPLE_TYPES(PELORIN_LAYOUT_TYPE_ACCESSORS)
#undef PELORIN_LAYOUT_TYPE_ACCESSORS
#undef PELORIN_LAYOUT_ACCESSORS
template std::byte* data_layout_t::sample_ptr<std::byte>(uint8_t*, int32_t, int32_t, output_selector_t) const;
