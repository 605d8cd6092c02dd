#pragma once
// MAT-files (Level 5, uncompressed, little-endian): the records of a saved frame gathered per
// channel, domain and output number, each group one matrix variable of one column per record
// and one row per sample, with the time or frequency axis and a "metadata" struct.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/buffer.h"
#include "records/record_common.h"
#include "records/save_selection.h"

// Data types and array classes of the format.
enum class mat_type_t : uint32_t {
    int8 = 1,
    uint8 = 2,
    int16 = 3,
    uint16 = 4,
    int32 = 5,
    uint32 = 6,
    single = 7,
    double_ = 9,
    int64 = 12,
    uint64 = 13,
    matrix = 14,
};
enum class mat_class_t : uint32_t {
    struct_ = 2,
    char_ = 4,
    double_ = 6,
    single = 7,
    int8 = 8,
    uint8 = 9,
    int16 = 10,
    uint16 = 11,
    int32 = 12,
    uint32 = 13,
    int64 = 14,
    uint64 = 15,
};

// The 128-byte file header.
std::string mat_header();
// Appends a tagged element (tag, data, zero bytes up to a multiple of 8).
void mat_append_element(std::string& out, mat_type_t type, const void* data, uint64_t bytes);
// Complete elements.
std::string mat_matrix_element(const std::string& name, mat_class_t array_class, mat_type_t type, uint32_t rows,
                               uint32_t columns, const std::string& data);
std::string mat_scalar_element(double value);
std::string mat_char_element(const std::string& text);
// Field names longer than 31 bytes are cut, so that each keeps its NUL in its 32-byte slot.
std::string mat_struct_element(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields);

struct mat_group_key_t {
    int32_t output = -1; // -1 without an output number
    int32_t processed = 0;
    int32_t channel = 0;
    friend bool operator<(const mat_group_key_t& a, const mat_group_key_t& b) {
        return std::tie(a.channel, a.processed, a.output) < std::tie(b.channel, b.processed, b.output);
    }
};

struct mat_record_t {
    std::shared_ptr<Buffer> buffer;
    uint32_t record_index = 0;
    uint32_t record_number = 0;
};

struct mat_group_t {
    uint32_t channel = 0;
    std::optional<int32_t> output;
    output_selector_t selector;
    bool time_domain = true;
    std::vector<mat_record_t> records;
};

class mat_record_saver_t {
  public:
    explicit mat_record_saver_t(const Save_selection& selection);

    void add_record(std::shared_ptr<Buffer> buffer, uint32_t record_index, uint32_t record_number,
                    const output_selector_t& selector, uint32_t channel, std::optional<int32_t> output);
    uint64_t record_count() const;
    // D/N + "_volts" or "_samples" + ".mat" with merged channels, else one file per channel,
    // D/N + "_Ch" + letter + units + ".mat".
    void save(const std::string& directory, const std::string& name, save_report_t& report, save_progress_t& progress);
    void write_file(const std::string& path, const std::vector<const mat_group_t*>& groups, save_report_t& report,
                    save_progress_t& progress);

    uint32_t format = uint32_t(Save_records_format::mat_volts);
    std::optional<uint32_t> first_sample;
    std::optional<uint32_t> last_sample;
    std::vector<uint32_t> channels;
    bool merged_channels = true;
    std::map<mat_group_key_t, mat_group_t> groups;

  private:
    // The rows (samples) of the group's variable and the sample range they come from.
    sample_range_t group_rows(const mat_group_t& group) const;
    // Writes the group's samples, column after column, as T (samples) or as double volts.
    template <class T>
    void variable_data(record_file_t& file, const mat_group_t& group, bool volts, sample_range_t rows,
                       save_progress_t& progress);
};
