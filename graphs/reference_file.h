#pragma once
// The file of one reference trace: a JSON object with the trace's horizontal scale, its length
// and its values as Base64 of little-endian doubles.
//
//     {
//         "reference_samples_per_horizontal_display_unit": 1000000000.0,
//         "record_length": 3.0,
//         "data": "AAAAAAAA8D8AAAAAAAAAQAAAAAAAAAhA"
//     }

#include <filesystem>
#include <optional>
#include <vector>

struct reference_trace_t {
    double samples_per_unit = 0; // horizontal scale: samples per horizontal display unit
    std::vector<double> values;  // in the graph's vertical display unit
};

// Writes the file through a temporary name beside it, creating its folder when missing, so that
// a failed write leaves any earlier file as it was. False when it could not be written.
bool write_reference_file(const std::filesystem::path& path, const reference_trace_t& trace);

// The trace of a file, or nothing when the file is missing or unreadable, is no JSON object,
// lacks a member, or its "record_length" is not a whole count (NaN, negative, too large) that
// matches the decoded data.
std::optional<reference_trace_t> read_reference_file(const std::filesystem::path& path);
