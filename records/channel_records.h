#pragma once
// Per-channel record files: one record of one output per file, as text (one value a line) or as
// the raw samples.

#include <cstdint>
#include <optional>
#include <string>

#include "model/buffer.h"
#include "records/record_common.h"
#include "records/save_selection.h"

// The path of a record's file without extension: D/N, "_TD_Ch" or "_DSP_Ch", the channel's
// letter, "_Out" and the output number when the record has one, "_R" and the record number.
std::string channel_record_path(const std::string& directory, const std::string& name,
                                const output_selector_t& selector, std::optional<int32_t> output,
                                uint32_t record_number);

// Writes the record's samples within the bounds to path + ".txt" (format txt) or ".bin" (bin).
// Text holds each sample converted to a 32-bit float in general notation with six significant
// digits, one a line, lines ending with a line feed; binary holds the samples' own bytes. No
// file for 12-bit packed data.
void write_channel_record(Buffer& buffer, uint32_t record_index, Save_records_format format, const std::string& path,
                          const output_selector_t& selector, std::optional<uint32_t> first_sample,
                          std::optional<uint32_t> last_sample, save_report_t& report);

// One writer per sample type: `count` samples from `samples` on, `stride` elements apart.
template <class T>
void write_record_file(Save_records_format format, const std::string& path, const T* samples, uint32_t count,
                       size_t stride, save_report_t& report);
