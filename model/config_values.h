#pragma once
// The checks, conversions and defaults of an acquisition request's values. A request is written
// in engineering units and small codes (channel bits, millivolts, ohms, hertz, 0-based codes);
// before it becomes a board configuration every value is checked and converted to the board
// layer's enumerations here, and every value left out is given a default the board kind offers.
//
// Every failure is an sqvx_exception with code 62, so its message is the board API's text for
// return code 574, ": " and the text given with each function.

#include "board/board_kinds.h"
#include "board/enums.h"
#include "board/input_ranges.h"
#include "board/sample_rates.h"
#include "board/versions.h"

#include <cstdint>
#include <set>

namespace sqvx {

// The code of every failure here.
inline constexpr int32_t invalid_value_code = 62;

// One of the sixteen single-bit channel values 0x1 (A) ... 0x8000 (P), unchanged.
// "<channel> is not a valid input channel".
qvx::channel_t check_input_channel(uint32_t channel);

// Input coupling codes: 0 AC, 1 DC. "Invalid input coupling".
qvx::coupling_t to_coupling(int32_t code);

// 50, 75, 100, 300 or 1000000 Ohm. "<ohms> Ohm is not a valid impedance".
qvx::impedance_t to_impedance(uint32_t ohms);

// A full-scale (peak-to-peak) input range in millivolts; 400 mV is the +-200 mV range.
// "<millivolts> mV is not a valid input range".
qvx::input_range_t to_input_range(uint32_t millivolts);

// An internal sample rate given exactly in hertz. "<hz> Hz is not a valid internal sample rate".
qvx::sample_rate_t to_sample_rate(uint64_t hz);

// Trigger coupling codes, the other way round from the input's: 0 DC, 1 AC.
// "sqvx trigger coupling is not recognized".
qvx::coupling_t to_trigger_coupling(int32_t code);

// Trigger range codes: 0 5 V into 50 Ohm, 1 1 V, 2 2.5 V, 3 TTL. "Unrecognized sqvx trigger
// range\n".
qvx::ext_trigger_range_t to_trigger_range(int32_t code);

// Trigger slope codes: 0 positive, 1 negative. "QVX trigger slope not recognized.\n".
qvx::trigger_slope_t to_trigger_slope(int32_t code);

// Trigger source codes: 0 external, 1 ... 16 channels A ... P. "Unrecognized QVX trigger source".
qvx::trigger_source_t to_trigger_source(int32_t code);

// Data options: 1 record headers, 2 record footers, 4 eight-bit packing, 8 twelve-bit packing.
// Gives the AutoDMA flags of the first two (0x8 and 0x10000); any other option is dropped (the
// packing options are read by the board configuration).
std::set<int32_t> to_adma_flags(const std::set<int32_t>& data_options);

// Defaults by board kind, from the kind's capability lists in a fixed order of preference. A
// kind without a list, or whose list holds none of the preferred values, fails with the text
// given.

// In ohms: 50, else 1000000, 75, 300, 100. "Could not determine default impedance".
uint32_t default_impedance(qvx::board_type_t kind);

// A coupling code: DC (1), else AC (0). "Could not determine default coupling".
int32_t default_coupling(qvx::board_type_t kind, qvx::version_t board_revision);

// In millivolts, among the ranges of the impedance (given in ohms, checked as by
// to_impedance): 800, else 2000, 1000, 1120, 400, 2500. "Could not determine default input
// range".
uint32_t default_input_range(qvx::board_type_t kind, uint32_t impedance_ohms, bool alternate_ranges,
                             qvx::version_t board_revision);

// A trigger range code: TTL (3), else 5 V into 50 or 300 Ohm (0), 1 V (1), 2.5 V (2).
// "Could not determine default trigger range".
int32_t default_trigger_range(qvx::board_type_t kind, qvx::version_t fpga_version, qvx::version_t cpld_version);

// The clock source of the first of the kind's external clocks whose frequency range holds the
// frequency (bounds included). "Invalid expected frequency : <hz> Hz".
qvx::clock_source_t external_clock_for_frequency(uint64_t hz, qvx::board_type_t kind);

} // namespace sqvx
