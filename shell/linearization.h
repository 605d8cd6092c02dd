#pragma once
// The linearization function of the GPU NUFFT processing, generated from one k-clock record of
// the current board: the record is acquired synchronously at the board's highest internal rate,
// its samples centred on 0, handed to the GPU NUFFT library, and the result written to
// "Linearization.bin" in the working folder (N little-endian 32-bit floats, no header).

#include "model/data_layout.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

// A generation that cannot go on; the message says why.
class linearization_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// N = record_length × max_rate ÷ internal_clock, truncated: the k-clock record spans at the
// highest rate the time the configured record spans at the configured rate. An internal clock of
// 0, and an N of 0 or one that does not fit 32 bits, raise linearization_error.
uint32_t kclock_record_length(uint32_t record_length, uint64_t max_rate_hz, uint64_t internal_clock_hz);

// A k-clock sample as the library takes it: unsigned 8-bit − 128, unsigned 16-bit − 32768; any
// other sample type raises std::runtime_error "invalid data type".
float kclock_sample_value(uint32_t raw, layout_data_type_t type);

// Samples 0 … n−1 of record 0 of the layout's output of channel A, converted as above.
std::vector<float> kclock_samples(const data_layout_t& layout, const uint8_t* data, uint32_t n);

// The file the GPU page is pointed at: "Linearization.bin" in the working folder.
std::filesystem::path linearization_file();

// Writes the values whole to the file (through a temporary name, so that a failed write leaves
// the previous file as it was); false when it cannot be written.
bool write_linearization_file(const std::filesystem::path& file, const std::vector<float>& values);
