#pragma once
// The data layouts of the three acquisition modes: where the time-domain records, the on-board
// FFT outputs and the GPU outputs of one buffer lie, computed from the acquisition settings
// before any buffer is allocated. The acquisition back ends size their buffers from them and
// record loading rebuilds the layout of saved records with the same builders. Beside them: the
// NPT footer facts by board kind, the queries on a finished layout that footer extraction uses,
// and sqvx_exception, the exception of the acquisition-configuration layer.

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "board/board_kinds.h"
#include "board/enums.h"
#include "model/data_layout.h"
#include "platform/api/board_parameters.h"

namespace sqvx {

// The AutoDMA flag values the builders test in their option sets. Raw data plus FFT for the
// on-board FFT builder is the value the time-domain back end passes for sample interleave, which
// the time-domain builder does not test.
namespace flag = qvxapi::transfer_flag;

// The data domain of a layout or of a footer size.
inline constexpr int32_t time_domain = 0;
inline constexpr int32_t fpga_fft_domain = 1;
inline constexpr int32_t gpu_domain = 2;

using channel_set_t = std::set<qvx::channel_t>; // outputs are made in ascending channel value
using option_set_t = std::set<int32_t>;

// Every builder throws std::runtime_error with the rule it found broken, and "no channel
// selected" for an empty channel set; nothing is returned then.

// Time-domain records, one output per channel (selector alternative 0).
data_layout_t td_layout(const channel_set_t& channels, uint32_t samples_per_record, uint32_t records_per_buffer,
                        qvx::adma_mode_t mode, qvx::board_type_t kind, const option_set_t& options,
                        qvx::pack_mode_t pack_mode);

// The board's FFT outputs (alternative 1), each after its raw record (alternative 0) when the
// options hold the raw-plus-FFT transfer flag; record interleave. `format_code` is the board API's output
// format code.
data_layout_t fpga_fft_layout(const channel_set_t& channels, uint32_t fft_samples_per_record,
                              uint32_t records_per_buffer, uint32_t format_code, qvx::board_type_t kind,
                              const option_set_t& options, std::optional<uint32_t> raw_samples_per_record,
                              bool footers);

// The GPU outputs: raw U16 records per channel when the OCT flags hold 0x400, then the float
// OCT outputs per (index, channel) (alternative 2), then the PS-OCT outputs (alternative 3, on
// channels A and B); no interleave.
data_layout_t gpu_layout(const channel_set_t& channels, uint32_t processed_samples_per_record,
                         uint32_t records_per_buffer, qvx::board_type_t kind, const std::set<int>& oct_flags,
                         const std::set<int>& psoct_flags, qvx::pack_mode_t pack_mode, const option_set_t& options,
                         std::optional<uint32_t> raw_samples_per_record);

// Bits of one sample: 8, 12, 16, 32, 64, or 0 for an unknown code.
int32_t bits_per_sample(layout_data_type_t type);

// The NPT footer of a record in bytes: 16 in the time and GPU domains; in the on-board FFT domain
// 64 for kinds 14 and 18, 32 for kinds 35 and 44, 128 for the others. Any other domain throws
// std::runtime_error "Data domain <n> is invalid".
int32_t footer_size(qvx::board_type_t kind, int32_t domain);
// The footer record format of the kind: 1 for kinds 35 and 44, 0 for every other kind that has
// footers (every kind that qvu::supports_npt_footers offers them on, at any firmware); any other
// kind throws std::runtime_error "Error: invalid board type".
int32_t footer_type(qvx::board_type_t kind);
// How footers are placed: 2 (raw buffer embedding) in the FFT domain and with 12-bit packing;
// else 2 for kinds 30, 34, 53 and 56, 1 (2 with FIFO-only streaming) for kinds 35 and 44, and 0
// (split over the channels) for the others.
int32_t footer_embedding(qvx::board_type_t kind, bool fifo_only_streaming, int32_t domain, qvx::pack_mode_t pack_mode);
// Records of a GPU buffer per record of the board: 2 for kind 49, else 1.
int32_t gpu_record_multiplier(qvx::board_type_t kind);

// 0 when every output is a time-domain record, 1 with on-board FFT outputs, 2 with GPU outputs;
// std::runtime_error "invalid outputs: cannot have fpga data and gpu data simultaneously" with
// both, std::bad_variant_access for a valueless selector. An empty layout is 0.
int32_t data_domain(const data_layout_t& layout);
// True when the layout holds both time-domain records and on-board FFT outputs.
bool has_raw_plus_fft(const data_layout_t& layout);
// The number of distinct channels the selectors name.
int32_t active_channel_count(const data_layout_t& layout);

// The output records the builders make.
layout_output_t plain_output(int32_t samples, int32_t records, layout_data_type_t type, output_selector_t selector);
// With a 16-byte header; only time-domain records carry one ("specified output cannot contain
// headers"), and never 12-bit packed ones ("Record headers are not supported with 12-bit data
// packing").
layout_output_t output_with_header(int32_t samples, int32_t records, layout_data_type_t type,
                                   output_selector_t selector);
// With a footer of `footer_bytes`: a time-domain record gives up the samples the footer takes
// (rounded up), an FFT output keeps its samples, GPU outputs throw "specified output cannot
// contain footers".
layout_output_t output_with_footer(int32_t samples, int32_t records, layout_data_type_t type,
                                   output_selector_t selector, int32_t footer_bytes);

} // namespace sqvx

// The exception of the acquisition-configuration layer: a code and the message "<board API text
// of return code (code + 512)>: <text>".
class sqvx_exception : public std::exception {
  public:
    sqvx_exception(int32_t code, const std::string& text);
    ~sqvx_exception() override;
    const char* what() const noexcept override;

    int32_t code = 0;
    std::string message;
};
