#pragma once
// Where every output of one buffer lies in the buffer's bytes, and typed access to its samples.
//
// A data_layout_t lists the outputs of a buffer (a channel's time-domain record, its on-board
// FFT output, or a GPU output) with their records, samples, sample type, optional record header
// and footer, and how the outputs share the buffer: one after another, record by record, or
// sample by sample. The layout never owns sample memory: every accessor takes the first byte of
// the buffer it reads.
//
// A layout is built once and then only read, from several threads at once: the constructor
// computes every output's byte count up front so that no read path writes anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// The sample types an output's samples are read as, once: X(code name, code, C++ type, bits, what
// the wrong-type message calls the type). The enumeration, the accessors' type rule, the sample
// widths and the accessors' instantiations are all generated from it.
// clang-format off
#define PELORIN_LAYOUT_SAMPLE_TYPES(X) \
    X(u8, 1, uint8_t, 8, "unsigned char") \
    X(u16, 3, uint16_t, 16, "unsigned short") \
    X(u32, 4, uint32_t, 32, "unsigned int") \
    X(u64, 5, uint64_t, 64, "unsigned long long int") \
    X(s8, 6, int8_t, 8, "signed char") \
    X(s16, 7, int16_t, 16, "signed short") \
    X(s32, 8, int32_t, 32, "signed int") \
    X(s64, 9, int64_t, 64, "signed long long int") \
    X(float32, 10, float, 32, "32-bit floating point precision") \
    X(float64, 11, double, 64, "64-bit floating point precision")
// clang-format on

// The sample type of an output: one of the list, or 12-bit packed samples. Any other code has no
// sample width and is refused by the accessors.
enum class layout_data_type_t : int32_t {
    u12_packed = 2, // two 12-bit samples in three bytes, read through data_layout_t::sample only
#define PELORIN_LAYOUT_TYPE_CODE(name, code, type, bits, text) name = code,
    PELORIN_LAYOUT_SAMPLE_TYPES(PELORIN_LAYOUT_TYPE_CODE)
#undef PELORIN_LAYOUT_TYPE_CODE
};

// Bits of one sample of the type: 8, 12, 16, 32 or 64; 0 for a code outside the list.
int32_t layout_bits_per_sample(layout_data_type_t type);

// The names of an output. The alternative says what kind of output it is (its index in
// output_selector_t is part of files and of the GPU library's conventions), the integers which
// one. Channels are qvx::channel_t values (A = 1, B = 2, C = 4, ...).
struct raw_output_t { // alternative 0: a channel's time-domain record
    int32_t channel = 0;
    friend bool operator==(const raw_output_t&, const raw_output_t&) = default;
};
struct fft_output_t { // alternative 1: a channel's on-board FFT output
    int32_t channel = 0;
    friend bool operator==(const fft_output_t&, const fft_output_t&) = default;
};
struct gpu_output_t { // alternative 2: a GPU output of one channel
    int32_t channel = 0;
    int32_t index = 0;
    friend bool operator==(const gpu_output_t&, const gpu_output_t&) = default;
};
struct gpu_pair_output_t { // alternative 3: a GPU output of a pair of channels
    int32_t first_channel = 0;
    int32_t second_channel = 0;
    int32_t index = 0;
    friend bool operator==(const gpu_pair_output_t&, const gpu_pair_output_t&) = default;
};
// Equal when both hold the same alternative with equal integers, or both are valueless.
using output_selector_t = std::variant<raw_output_t, fft_output_t, gpu_output_t, gpu_pair_output_t>;

// One output of a layout.
struct layout_output_t {
    int32_t samples_per_record = 0; // samples a reader may address (footer samples not counted)
    int32_t records = 0;            // records of this output in one buffer
    // 0 is the board's code outside the list (no sample type).
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    layout_data_type_t data_type{};
    output_selector_t selector;
    std::optional<int32_t> header_bytes; // in front of every record
    std::optional<int32_t> footer_bytes; // behind every record
    int32_t raw_samples = 0;             // the record's sample count as acquired; not compared
    // The value of bytes_per_record(), filled when a data_layout_t is built; not compared.
    std::optional<int32_t> bytes_per_record_cache;

    // Bytes of one record, header and footer included: the samples taken up to whole bytes, the
    // footer taken up to whole samples (a 16-byte footer of 12-bit samples takes 11 samples,
    // 16.5 bytes), truncated toward zero. 1024 S16 samples with a 16-byte header take 2064.
    // Returns the cached value when there is one; computing it writes nothing.
    int32_t bytes_per_record() const;
    // The same computed in 64 bits, never truncated to 32; what the layout checks against.
    int64_t bytes_per_record_64() const;

    // Compares samples, records, type, selector, header and footer.
    friend bool operator==(const layout_output_t& a, const layout_output_t& b);
};

// How the outputs share one buffer.
enum class layout_interleave_t : int32_t {
    sample = 0, // sample 0 of every output, then sample 1 of every output, ...
    record = 1, // record 0 of every output, then record 1 of every output, ...
    none = 2,   // all records of output 0, then all records of output 1, ...
};

// The NPT footer settings of a whole layout.
struct layout_footer_t {
    int32_t embedding = 0; // 0 split over the channels, 1 whole at each record's end, 2 raw buffer embedding
    int32_t bytes = 0;
    int32_t format = 0; // 0 or 1
    friend bool operator==(const layout_footer_t&, const layout_footer_t&) = default;
};

struct data_layout_t {
    // An empty layout: no outputs, no interleaving, no footers.
    data_layout_t() = default;
    // Checks the outputs against the interleaving and the footer settings and throws
    // std::runtime_error on a violation: "cannot have sample interleaving with multiple
    // different outputs", "cannot have record interleaving if outputs have different number of
    // records", "12-bit packed data only supports raw buffer footer embedding", and "invalid
    // record size" for an output with negative counts or a record of more than 2^31 - 1 bytes.
    data_layout_t(std::vector<layout_output_t> outputs, layout_interleave_t interleave,
                  std::optional<layout_footer_t> footer);

    // The first output with that selector; std::runtime_error "selected output not in layout".
    const layout_output_t& find_output(const output_selector_t& selector) const;
    // The position of the first output equal to `output`; "selected output not in layout".
    size_t output_index(const layout_output_t& output) const;

    // Bytes of one whole buffer of this layout: every record of every output, in 64 bits.
    uint64_t buffer_bytes() const;

    // A pointer to sample `sample` of record `record` of the selected output, in the buffer whose
    // first byte is `data`. T is one of the ten sample types (uint8_t ... double) or std::byte;
    // std::byte skips the type check and counts positions in bytes. Throws std::runtime_error,
    // checking in this order: "buffer pointer not set"; "selected output not in layout";
    // "invalid record index" and "invalid sample index" (negative indices included); "unsupported
    // data type", "cannot return reference of 12-bit packed data" or "wrong data type. Use ..."
    // (naming the type to use); "unsupported interleave type".
    template <class T> T* sample_ptr(uint8_t* data, int32_t sample, int32_t record, output_selector_t selector) const;
    template <class T>
    const T* sample_ptr(const uint8_t* data, int32_t sample, int32_t record, output_selector_t selector) const {
        return sample_ptr<T>(const_cast<uint8_t*>(data), sample, record, std::move(selector));
    }
    // The value of the same sample; a 12-bit packed output is read as uint16_t, unpacked to 0..4095.
    template <class T> T sample(const uint8_t* data, int32_t sample, int32_t record, output_selector_t selector) const;

    std::vector<layout_output_t> outputs;
    layout_interleave_t interleave = layout_interleave_t::none;
    std::optional<layout_footer_t> footer;

    friend bool operator==(const data_layout_t&, const data_layout_t&) = default;
};
