#pragma once
// The board API's numbered names: the parameter and capability ids the program reads and
// writes, the bits of the AutoDMA flags word, of the board's option mask and of the AUX I/O
// mode word, and the DSP module types. Each number is written once here, as data, and every use
// spells its name; what a number means to the board is the board API's, and the comment beside
// it says only what the program uses it for.

#include <cstdint>

// clang-format off
// Board parameters, X(name, id).
#define QVX_PARAMETER_IDS(X)                                                                                           \
    X(dual_edge_sampling, 0x10000047)          /* per channel: 1 samples on both clock edges */                       \
    X(pack_mode, 0x10000072)                   /* how samples are packed into the transfer */                          \
    X(temperature, 0x10000080)                 /* the board's temperature in degrees Celsius */                        \
    X(api_trace, 0x10000090)                   /* the board API's call trace: 1 on, 0 off (set for the board) */       \
    X(api_log_clear, 0x10000102)               /* 1: the board API lets go of its call log, so that it can be emptied */ \
    X(aux_in_buffers_per_trigger, 0x10000097)  /* buffers per AUX-input trigger, 0xFFFFFFFF for all */

// Board capabilities, X(name, id).
#define QVX_CAPABILITY_IDS(X)                                                                                          \
    X(pcie_link_speed, 0x10000030)                                                                                     \
    X(pcie_link_width, 0x10000031)                                                                                     \
    X(board_features, 0x10000037)              /* bit 6: the board has the alternate input ranges */

// Bits of the AutoDMA flags word, X(name, bit). 0x1000 means sample interleave to the
// time-domain transfer and raw data plus FFT to the on-board FFT transfer.
#define QVX_TRANSFER_FLAGS(X)                                                                                          \
    X(base, 0x1)                               /* set on every transfer the program starts */                          \
    X(record_headers, 0x8)                                                                                             \
    X(allocate_buffers, 0x20)                                                                                          \
    X(fifo_only_streaming, 0x800)                                                                                      \
    X(sample_interleave, 0x1000)                                                                                       \
    X(get_processed_data, 0x2000)              /* the benchmarks' DSP transfers */                                     \
    X(fft_transfer, 0x4000)                    /* set on every on-board FFT transfer */                                \
    X(record_footers, 0x10000)                 /* NPT footers */                                                       \
    X(parallel_dma, 0x20000)

// DSP module types, X(name, type).
#define QVX_DSP_MODULE_TYPES(X)                                                                                        \
    X(fft, 0x10000)
// clang-format on

namespace qvxapi {

#define QVXAPI_NUMBERED_NAME(name, value) inline constexpr uint32_t name = value;
namespace parameter {
QVX_PARAMETER_IDS(QVXAPI_NUMBERED_NAME)
}
namespace capability {
QVX_CAPABILITY_IDS(QVXAPI_NUMBERED_NAME)
}
namespace transfer_flag {
QVX_TRANSFER_FLAGS(QVXAPI_NUMBERED_NAME)
// The on-board FFT transfer's name for sample_interleave.
inline constexpr uint32_t raw_plus_fft = sample_interleave;
} // namespace transfer_flag
namespace board_option {
// Bits of the low half of a board's option mask that the program looks for.
inline constexpr uint32_t dual_edge_sampling = 1u << 9;
} // namespace board_option
namespace board_feature {
// Bits of the capability board_features.
inline constexpr uint32_t alternate_input_ranges = 1u << 6;
} // namespace board_feature
namespace aux_io_flag {
// Added to the AUX I/O mode word: the AUX input also takes software triggers.
inline constexpr uint32_t software_trigger_enable = 0x10;
} // namespace aux_io_flag
namespace dsp_module {
QVX_DSP_MODULE_TYPES(QVXAPI_NUMBERED_NAME)
}
#undef QVXAPI_NUMBERED_NAME

} // namespace qvxapi
