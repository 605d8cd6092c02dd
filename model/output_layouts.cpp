// The layout builders of the three acquisition modes and the footer facts by board kind.
#include "model/output_layouts.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "board/capabilities.h"
#include "board/qvxapi_wrappers.h"
#include "platform/api/return_codes.h"

namespace sqvx {
namespace {

// Being `[[noreturn]]` lets the value-returning helpers here end in a call to it after their
// switch, without a dummy return value.
[[noreturn]] void layout_error(const std::string& text) {
    throw std::runtime_error(text);
}

int32_t kind_number(qvx::board_type_t kind) {
    return static_cast<int32_t>(kind);
}

// The option sets hold transfer flags as separate elements, so a flag is found by membership and
// not by masking bits.
bool has(const option_set_t& options, int32_t flag) {
    return options.count(flag) != 0;
}

// Counts as the layout records them; a count beyond the signed range becomes -1, which the
// layout refuses as an invalid record size.
int32_t count(uint64_t value) {
    // The comparison is made in 64 bits before narrowing. A plain cast would turn 4294967297 into
    // 1, a believable but false count; here it becomes -1. Values up to 2147483647 pass unchanged.
    return value > uint64_t(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(value);
}

int32_t channel_value(qvx::channel_t channel) {
    return static_cast<int32_t>(channel);
}

// The builders call this before they walk the channels or divide a footer by the channel count, so
// the code after it can rely on at least one channel.
void require_channels(const channel_set_t& channels) {
    if (channels.empty())
        layout_error("no channel selected");
}

// The sample type a pack mode gives the board's samples.
layout_data_type_t packed_type(qvx::pack_mode_t pack_mode, qvx::board_type_t kind) {
    // There is no default case: a value outside the three enumerators leaves the switch and
    // reaches the throw below. With default packing the board's own sample width decides, two
    // bytes giving U16 and any other width U8.
    switch (pack_mode) {
    case qvx::pack_mode_t::pack_default:
        return qvu::bytes_per_sample(kind) == 2 ? layout_data_type_t::u16 : layout_data_type_t::u8;
    case qvx::pack_mode_t::pack_8_bits: return layout_data_type_t::u8;
    case qvx::pack_mode_t::pack_12_bits: return layout_data_type_t::u12_packed;
    }
    layout_error("invalid pack mode");
}

// The samples a footer of `bytes` takes from a record of `type`, rounded up, in single precision
// as the boards' firmware counts them.
int32_t footer_samples(int32_t bytes, layout_data_type_t type) {
    // The division is done in floating point because a packed 12-bit sample takes 1.5 bytes. A
    // 16-byte footer thus takes 16 samples of U8, 8 of U16, and 11 of packed 12-bit data (10.67
    // rounded up), so the footer never overlaps a sample that is still counted.
    const float bytes_per_sample = static_cast<float>(bits_per_sample(type)) / 8.0f;
    return static_cast<int32_t>(std::ceil(static_cast<float>(bytes) / bytes_per_sample));
}

// The footer of a record: the whole footer, or its share of one channel when it is split.
int32_t footer_share(const layout_footer_t& footer, size_t channels) {
    // With embedding 0 and four channels, a 16-byte footer costs each channel's record 4 bytes.
    // With the other embeddings each record gives up all 16, whatever the number of channels.
    return footer.embedding == 0 ? footer.bytes / static_cast<int32_t>(channels) : footer.bytes;
}

// Several codes share a case because the layout needs just the storage type of a sample, not what
// the output means. A code missing from the table is refused, since its sample size would be
// unknown.
layout_data_type_t fft_data_type(uint32_t code) {
    switch (code) {
    case 0x0: return layout_data_type_t::u32;
    case 0x1:
    case 0xc:
    case 0x101: return layout_data_type_t::u16;
    case 0x2:
    case 0x102: return layout_data_type_t::u8;
    case 0x3:
    case 0x4:
    case 0x400:
    case 0x401:
    case 0x402: return layout_data_type_t::s32;
    case 0xa:
    case 0xb:
    case 0x40d:
    case 0x40e:
    case 0x40f: return layout_data_type_t::float32;
    case 0x403:
    case 0x404:
    case 0x405:
    case 0x406:
    case 0x407:
    case 0x410:
    case 0x411:
    case 0x412: return layout_data_type_t::s16;
    case 0x408:
    case 0x409:
    case 0x40a:
    case 0x40b:
    case 0x40c: return layout_data_type_t::s8;
    }
    layout_error("unsupported output format");
}

// The GPU output indices that a set of output flags asks for, ascending.
std::set<int32_t> output_indices(const std::set<int>& flags, std::initializer_list<std::pair<int, int32_t>> table) {
    // Collecting into a set sorts the indices and merges flags that share one: OCT flags 0x1 and
    // 0x2 together give the single index 2. Flags absent from the table are skipped without an
    // error, which is how 0x400, handled apart in gpu_layout, passes through.
    std::set<int32_t> indices;
    for (const int flag : flags)
        for (const auto& [known, index] : table)
            if (flag == known)
                indices.insert(index);
    return indices;
}

} // namespace

int32_t bits_per_sample(layout_data_type_t type) {
    return layout_bits_per_sample(type);
}

int32_t footer_size(qvx::board_type_t kind, int32_t domain) {
    switch (domain) {
    case time_domain:
    case gpu_domain: return 16;
    // The inner switch returns for every kind, so control reaches the throw below only for a
    // domain outside the three known ones.
    case fpga_fft_domain:
        switch (kind_number(kind)) {
        case 14:
        case 18: return 64;
        case 35:
        case 44: return 32;
        default: return 128;
        }
    }
    layout_error(fmt::format("Data domain {} is invalid", domain));
}

int32_t footer_type(qvx::board_type_t kind) {
    const int32_t n = kind_number(kind);
    // This test must come before the range test below: 35 and 44 also lie within 1 to 47 and would
    // otherwise be given format 0.
    if (n == 35 || n == 44)
        return 1;
    if ((n >= 1 && n <= 47) || n == 52 || n == 53 || n == 56)
        return 0;
    // Kinds that came with footers later: the footers the acquisition options offer on them are
    // the plain format.
    constexpr qvx::version_t newest{std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max()};
    // The highest possible version is passed so that the answer depends on the kind alone and not
    // on the firmware a given board runs.
    if (qvu::supports_npt_footers(kind, newest))
        return 0;
    layout_error("Error: invalid board type");
}

int32_t footer_embedding(qvx::board_type_t kind, bool fifo_only_streaming, int32_t domain, qvx::pack_mode_t pack_mode) {
    // Domain and packing are tested before the kind, so they override it: kind 35 gives 2 with
    // 12-bit packing even without FIFO-only streaming, where the switch below would give 1.
    if (domain == fpga_fft_domain || pack_mode == qvx::pack_mode_t::pack_12_bits)
        return 2;
    switch (kind_number(kind)) {
    case 30:
    case 34:
    case 53:
    case 56: return 2;
    case 35:
    case 44: return fifo_only_streaming ? 2 : 1;
    default: return 0;
    }
}

int32_t gpu_record_multiplier(qvx::board_type_t kind) {
    return qvu::records_per_trigger(kind);
}

int32_t data_domain(const data_layout_t& layout) {
    // The flags are gathered over all outputs before they are judged, so a forbidden mix is found
    // in whatever order the outputs stand. Time-domain outputs set neither flag: raw records
    // beside GPU outputs still give the GPU domain. A valueless selector has the index
    // `variant_npos` and lands in the default case.
    bool fpga = false, gpu = false;
    for (const auto& output : layout.outputs) {
        switch (output.selector.index()) {
        case 0: break;
        case 1: fpga = true; break;
        case 2:
        case 3: gpu = true; break;
        default: throw std::bad_variant_access();
        }
    }
    if (fpga && gpu)
        layout_error("invalid outputs: cannot have fpga data and gpu data simultaneously");
    return gpu ? gpu_domain : fpga ? fpga_fft_domain : time_domain;
}

bool has_raw_plus_fft(const data_layout_t& layout) {
    bool raw = false, fft = false;
    for (const auto& output : layout.outputs) {
        raw = raw || output.selector.index() == 0;
        fft = fft || output.selector.index() == 1;
    }
    return raw && fft;
}

int32_t active_channel_count(const data_layout_t& layout) {
    // The set counts a channel once however many outputs name it: raw plus FFT on two channels
    // makes four outputs but a count of 2. A pair output adds both of its channels.
    std::set<int32_t> channels;
    for (const auto& output : layout.outputs)
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, gpu_pair_output_t>) {
                    channels.insert(s.first_channel);
                    channels.insert(s.second_channel);
                } else {
                    channels.insert(s.channel);
                }
            },
            output.selector);
    return static_cast<int32_t>(channels.size());
}

layout_output_t plain_output(int32_t samples, int32_t records, layout_data_type_t type, output_selector_t selector) {
    layout_output_t output;
    output.samples_per_record = samples;
    output.records = records;
    output.data_type = type;
    output.selector = std::move(selector);
    // Starts equal to the record length; output_with_footer lowers both values for time-domain
    // records, and gpu_layout then sets this one separately.
    output.raw_samples = samples;
    return output;
}

layout_output_t output_with_header(int32_t samples, int32_t records, layout_data_type_t type,
                                   output_selector_t selector) {
    // Selector index 0 is the time-domain record. Unlike a footer, the header takes no samples
    // away: `samples` goes on unchanged and the 16 bytes are recorded beside it.
    if (selector.index() != 0)
        layout_error("specified output cannot contain headers");
    if (type == layout_data_type_t::u12_packed)
        layout_error("Record headers are not supported with 12-bit data packing");
    auto output = plain_output(samples, records, type, std::move(selector));
    output.header_bytes = 16;
    return output;
}

layout_output_t output_with_footer(int32_t samples, int32_t records, layout_data_type_t type,
                                   output_selector_t selector, int32_t footer_bytes) {
    // Taken before the selector is moved into the output below, and used again afterwards to
    // choose the sample rule.
    const auto alternative = selector.index();
    if (alternative != 0 && alternative != 1)
        layout_error("specified output cannot contain footers");
    auto output = plain_output(samples, records, type, std::move(selector));
    // A time-domain footer lies inside the requested record length, so its samples are subtracted:
    // 1024 U16 samples with a 16-byte footer leave 1016. With an 8-byte share, two channels
    // splitting it, 1020 are left. For an FFT output the length stays as requested and just the
    // footer size is noted.
    if (alternative == 0) {
        output.samples_per_record = samples - footer_samples(footer_bytes, type);
        output.raw_samples = output.samples_per_record;
    }
    output.footer_bytes = footer_bytes;
    return output;
}

data_layout_t td_layout(const channel_set_t& channels, uint32_t samples_per_record, uint32_t records_per_buffer,
                        qvx::adma_mode_t mode, qvx::board_type_t kind, const option_set_t& options,
                        qvx::pack_mode_t pack_mode) {
    const bool headers = has(options, flag::record_headers);
    const bool footers = has(options, flag::record_footers);
    const bool fifo_only = has(options, flag::fifo_only_streaming);
    // Headers need traditional mode and footers need NPT mode, so past these two checks at most
    // one of them is set, and the order of the branches in the channel loop below does not matter.
    if (headers && mode != qvx::adma_mode_t::traditional)
        layout_error("record headers can only be present in traditional autoDMA acquisitions");
    if (footers && mode != qvx::adma_mode_t::npt)
        layout_error("record footers can only be present in npt autoDMA acquisitions");
    const layout_data_type_t type = packed_type(pack_mode, kind);
    require_channels(channels);
    const int32_t samples = count(samples_per_record), records = count(records_per_buffer);

    std::vector<layout_output_t> outputs;
    std::optional<layout_footer_t> footer;
    // Worked out once for the whole layout, so the share taken from each channel's record and the
    // footer description handed to the layout come from the same embedding and size.
    if (footers)
        footer = layout_footer_t{footer_embedding(kind, fifo_only, time_domain, pack_mode),
                                 footer_size(kind, time_domain), footer_type(kind)};
    for (const auto channel : channels) {
        const raw_output_t selector{channel_value(channel)};
        if (footer)
            outputs.push_back(
                output_with_footer(samples, records, type, selector, footer_share(*footer, channels.size())));
        else if (headers)
            outputs.push_back(output_with_header(samples, records, type, selector));
        else
            outputs.push_back(plain_output(samples, records, type, selector));
    }

    // Parallel DMA gives each channel a buffer of its own.
    layout_interleave_t interleave = layout_interleave_t::none;
    // The order of these tests is the rule: parallel DMA wins over everything, then generation 2
    // or FIFO-only streaming selects sample interleave even in traditional mode. What is left is
    // record interleave for traditional mode and none for the other modes.
    if (has(options, flag::parallel_dma))
        interleave = layout_interleave_t::none;
    else if (qvu::get_generation(kind, qvx::version_t{5, 0}) == 2 || fifo_only)
        interleave = layout_interleave_t::sample;
    else if (mode == qvx::adma_mode_t::traditional)
        interleave = layout_interleave_t::record;
    return data_layout_t(std::move(outputs), interleave, footer);
}

data_layout_t fpga_fft_layout(const channel_set_t& channels, uint32_t fft_samples_per_record,
                              uint32_t records_per_buffer, uint32_t format_code, qvx::board_type_t kind,
                              const option_set_t& options, std::optional<uint32_t> raw_samples_per_record,
                              bool footers) {
    const bool raw_plus_fft = has(options, flag::raw_plus_fft);
    // Checked up front because the loop below dereferences the optional for every channel when the
    // option is set.
    if (raw_plus_fft && !raw_samples_per_record)
        layout_error("must specify number of samples per raw record with raw plus fft option");
    const layout_data_type_t type = fft_data_type(format_code);
    require_channels(channels);
    std::optional<layout_footer_t> footer;
    // Embedding 2 is what footer_embedding gives for the FFT domain on every kind. The footer is
    // therefore not split, and each FFT output below receives all of `footer->bytes`.
    if (footers)
        footer = layout_footer_t{2, footer_size(kind, fpga_fft_domain), footer_type(kind)};
    const int32_t records = count(records_per_buffer), samples = count(fft_samples_per_record);

    std::vector<layout_output_t> outputs;
    for (const auto channel : channels) {
        // The raw record is pushed just before the FFT output of the same channel, so two channels
        // give raw, FFT, raw, FFT. It is always S16 and carries no footer, even when the FFT
        // outputs do.
        if (raw_plus_fft)
            outputs.push_back(plain_output(count(*raw_samples_per_record), records, layout_data_type_t::s16,
                                           raw_output_t{channel_value(channel)}));
        const fft_output_t selector{channel_value(channel)};
        if (footer)
            outputs.push_back(output_with_footer(samples, records, type, selector, footer->bytes));
        else
            outputs.push_back(plain_output(samples, records, type, selector));
    }
    return data_layout_t(std::move(outputs), layout_interleave_t::record, footer);
}

data_layout_t gpu_layout(const channel_set_t& channels, uint32_t processed_samples_per_record,
                         uint32_t records_per_buffer, qvx::board_type_t kind, const std::set<int>& oct_flags,
                         const std::set<int>& psoct_flags, qvx::pack_mode_t pack_mode, const option_set_t& options,
                         std::optional<uint32_t> raw_samples_per_record) {
    const bool headers = has(options, flag::record_headers);
    const bool footers = has(options, flag::record_footers);
    if (headers && footers)
        layout_error("cannot have record headers and record footer simultaneously");
    // Flag 0x400 asks for the raw records and has no entry in the index table below; it is handled
    // on its own because it needs the raw record length.
    const bool raw_output = oct_flags.count(0x400) != 0;
    if (raw_output && !raw_samples_per_record)
        layout_error("must specify number of samples per raw record with raw output option");
    require_channels(channels);
    const auto oct = output_indices(oct_flags, {{0x8, 0}, {0x10, 1}, {0x1, 2}, {0x2, 2}, {0x200, 2}, {0x4, 3}});
    const auto psoct = output_indices(psoct_flags, {{0x20, 0}, {0x40, 0}, {0x80, 1}, {0x100, 2}});
    // The product is formed in 64 bits: 2147483648 records times 2 would wrap to 0 in 32 bits and
    // look like an empty buffer, whereas here it reaches count() whole and becomes -1.
    const int32_t records = count(uint64_t{records_per_buffer} * uint64_t(gpu_record_multiplier(kind)));
    const int32_t processed = count(processed_samples_per_record);

    std::optional<layout_footer_t> footer;
    if (footers)
        footer = layout_footer_t{footer_embedding(kind, has(options, flag::fifo_only_streaming), gpu_domain, pack_mode),
                                 footer_size(kind, gpu_domain), footer_type(kind)};

    std::vector<layout_output_t> outputs;
    if (raw_output) {
        const int32_t raw = count(*raw_samples_per_record);
        for (const auto channel : channels) {
            const raw_output_t selector{channel_value(channel)};
            if (footer) {
                const int32_t share = footer_share(*footer, channels.size());
                // The record is stored as U16 while the board may pack its samples differently, so
                // the two lengths can differ. With 12-bit packing, 1024 samples and a 16-byte
                // share, `samples_per_record` is 1024 - 8 = 1016, but `raw_samples`, replaced
                // below, is 1024 - 11 = 1013.
                auto output = output_with_footer(raw, records, layout_data_type_t::u16, selector, share);
                // What the board delivers: the footer counted in the board's own packed samples.
                output.raw_samples = raw - footer_samples(share, packed_type(pack_mode, kind));
                outputs.push_back(output);
            } else if (headers) {
                outputs.push_back(output_with_header(raw, records, layout_data_type_t::u16, selector));
            } else {
                outputs.push_back(plain_output(raw, records, layout_data_type_t::u16, selector));
            }
        }
    }
    // The index is the outer loop: indices 0 and 2 on two channels give (0, first), (0, second),
    // (2, first), (2, second). Changing the nesting would change the order of the outputs in the
    // layout.
    for (const int32_t index : oct)
        for (const auto channel : channels)
            outputs.push_back(plain_output(processed, records, layout_data_type_t::float32,
                                           gpu_output_t{channel_value(channel), index}));
    // One output per index, not per channel. The pair is fixed to channels 1 and 2 whatever
    // `channels` holds, so active_channel_count counts both as soon as one such output exists.
    for (const int32_t index : psoct)
        outputs.push_back(
            plain_output(processed, records, layout_data_type_t::float32, gpu_pair_output_t{1, 2, index}));
    // Processed outputs are made without footer bytes; the footer description is still passed on
    // whenever the footer option is set, also when no raw records were asked for.
    return data_layout_t(std::move(outputs), layout_interleave_t::none, footer);
}

} // namespace sqvx

sqvx_exception::sqvx_exception(int32_t code_, const std::string& text) : code(code_) {
    // The layer's own codes are offset from the board API's: adding the API's success code gives
    // the return code to look up. A null text is replaced by an empty one, because fmt does not
    // accept a null C string.
    const char* board_text = KorvelErrorToText(static_cast<RETURN_CODE>(code_ + qvxapi::code::success));
    message = fmt::format("{}: {}", board_text ? board_text : "", text);
}

sqvx_exception::~sqvx_exception() = default;

const char* sqvx_exception::what() const noexcept {
    // The text is built in the constructor, so nothing here can throw; the pointer stays valid as
    // long as the exception lives and `message` is not changed.
    return message.c_str();
}
