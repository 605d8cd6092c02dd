#pragma once
// What the program knows about each board kind without asking the board: sample width, bus,
// generation, PCIe link, alignments, memory sizes, on-board FFT and NPT limits, the numbers of a
// simulated board's serial number, and the yes/no capabilities (packing, dual-edge sampling,
// streaming modes, headers, footers, parallel DMA and others).
//
// Every function is a pure function of the board kind and, where a fact changed with firmware or
// hardware, of a version: it keeps no state, allocates nothing and never calls the board API, so
// any thread may call it. A kind without a table row (0, or above 61, as read from a file) takes
// the documented default for every value outside the list; the few functions documented to fail
// for such a kind raise std::runtime_error naming the kind by its model name or, when it has
// none, by its number.

#include <array>
#include <cstdint>
#include <optional>

#include "board/board_kinds.h"
#include "board/board_options.h"
#include "board/enums.h"
#include "board/versions.h"

namespace qvu {

// Versions are compared as the pair {major, minor} (qvx::version_t's own ordering), never as the
// 64-bit number they travel in with major in the low half: 6.99 is before 7.0.

int32_t bits_per_sample(qvx::board_type_t kind);
// (bits per sample + 7) / 8: 1 for 8-bit kinds, 2 for 10 to 16 bits, 0 for kinds without samples.
int32_t bytes_per_sample(qvx::board_type_t kind);
qvx::bus_type_t get_bus_type(qvx::board_type_t kind);

// 0 to 4. Throws std::runtime_error "Invalid board type in qvu::get_generation" for kind 60 and
// every value outside 1 to 61.
int32_t get_generation(qvx::board_type_t kind, qvx::version_t fpga_version);

// PCIe generation and lane count, 0 for PCI kinds. Throw std::runtime_error
// "Invalid board type in qvu::pcie_link_speed_gen: <kind>" (likewise ..._width) for kinds
// without a known link.
int32_t pcie_link_speed_gen(qvx::board_type_t kind);
int32_t pcie_link_width(qvx::board_type_t kind);

// Pre-trigger sample counts and record lengths must be multiples of these. Throw
// std::runtime_error "Invalid board type in qvu::<function>: <kind>" for kinds without one.
int32_t pre_trigger_alignment_samples(qvx::board_type_t kind);
int32_t record_alignment_samples(qvx::board_type_t kind);

// The memory sizes a kind is built with, in bytes; the first `count` of `sizes` are valid, the
// rest 0. A simulated board takes the first (which is 0 for two kinds).
struct memory_size_options_t {
    int32_t count = 0;
    std::array<uint64_t, 4> sizes{};
};
memory_size_options_t memory_size_options(qvx::board_type_t kind);

int32_t min_fft_length(qvx::board_type_t kind);

// Largest pre-trigger sample count the NPT AutoDMA mode accepts; 0 means none.
uint32_t max_npt_pre_trigger_samples(qvx::board_type_t kind, qvx::version_t fpga_version);

// The digits of a simulated board's serial number; 0 for kinds that have none.
int32_t simulated_serial_number(qvx::board_type_t kind);
// 'S' for PCI and PCIe, 'T' Thunderbolt, 'U' USB, 'C' OCuLink; none for any other bus.
std::optional<char> serial_number_letter(qvx::bus_type_t bus);

bool supports_12bit_packing(qvx::board_type_t kind, qvx::version_t fpga_version);
bool supports_8bit_packing(qvx::board_type_t kind, qvx::version_t fpga_version);
// Whether the clock settings offer dual-edge sampling.
bool supports_dual_edge_sampling(qvx::board_type_t kind, qvx::board_options_t options, qvx::version_t board_revision);
// Whether the board set-up may switch dual-edge sampling on through the board API (library 5.9.20
// or later; major, minor and revision compared in that order, the text ignored).
bool api_supports_dual_edge_sampling(qvx::board_type_t kind, const qvx::software_version_t& api_version);
bool supports_fifo_only_streaming(qvx::board_type_t kind);
bool supports_sample_interleave(qvx::board_type_t kind);
bool supports_triggered_streaming(qvx::board_type_t kind);
bool supports_record_headers(qvx::board_type_t kind);
bool supports_oct_ignore_bad_clock(qvx::board_type_t kind);
// Generation 1 to 4; throws as get_generation for the kinds it has no generation for.
bool supports_npt(qvx::board_type_t kind, qvx::version_t fpga_version);
// Generation 1, 3 or 4; throws as get_generation for the kinds it has no generation for.
bool supports_traditional_mode(qvx::board_type_t kind, qvx::version_t fpga_version);
// Parallel DMA offered; where it is also required it is always on.
bool supports_parallel_dma(qvx::board_type_t kind, qvx::version_t fpga_version);
bool requires_parallel_dma(qvx::board_type_t kind, qvx::version_t fpga_version);
// Record footers offered in the acquisition options.
bool supports_npt_footers(qvx::board_type_t kind, qvx::version_t fpga_version);
// The records a board delivers for every trigger: 2 for the kind that delivers two outputs per
// trigger (49), 1 for every other. Its buffers, records per acquisition and GPU records per
// buffer are counted that many times over, and with parallel DMA it fills that many buffers per
// channel.
int32_t records_per_trigger(qvx::board_type_t kind);
// Whether the acquisition start sends the board-wide AUX-input parameter.
bool supports_aux_in_parameter(qvx::board_type_t kind, qvx::version_t fpga_version);

} // namespace qvu
