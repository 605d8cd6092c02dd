#pragma once
// CSV record files: the records of a saved frame gathered per domain (time domain or processed
// output) and record number, one file per group with a column per channel, or one file per
// group and channel. Lines end with CR LF; numbers are written the same whatever the user's
// language.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/buffer.h"
#include "records/record_common.h"
#include "records/save_selection.h"

struct csv_record_key_t {
    bool processed = false;
    uint32_t record_number = 0;
    friend auto operator<=>(const csv_record_key_t&, const csv_record_key_t&) = default;
};

struct csv_channel_record_t {
    uint32_t channel = 0;
    std::optional<int32_t> output;
    output_selector_t selector;
    std::shared_ptr<Buffer> buffer;
    uint32_t record_index = 0;
};

struct csv_record_group_t {
    bool time_domain = true;
    uint32_t record_number = 0;
    std::vector<csv_channel_record_t> records;
};

// The label of a column: "Ch", the channel's letter, and "_Out" with the output number.
std::string csv_channel_label(uint32_t channel, std::optional<int32_t> output);

class csv_record_saver_t {
  public:
    explicit csv_record_saver_t(const Save_selection& selection);

    // Keeps the record when the channel list is empty or holds its channel.
    void add_record(std::shared_ptr<Buffer> buffer, uint32_t record_index, uint32_t record_number,
                    const output_selector_t& selector, uint32_t channel, std::optional<int32_t> output);
    // The records held, for the progress of save.
    uint64_t record_count() const;
    // Writes every file: D/N + "_TD" or "_DSP" + "_MD_R" or "_R" + the zero-padded record number
    // (+ "_" + label with separate channels) + "_volts" or "_samples" + ".csv".
    void save(const std::string& directory, const std::string& name, save_report_t& report, save_progress_t& progress);
    // One file with these columns; none for 12-bit packed data; a set of columns of different
    // sample types is reported and not written.
    void write_file(const std::string& path, const csv_record_group_t& group,
                    const std::vector<const csv_channel_record_t*>& columns, save_report_t& report);

    uint32_t format = uint32_t(Save_records_format::csv_volts);
    std::optional<uint32_t> first_sample;
    std::optional<uint32_t> last_sample;
    std::vector<uint32_t> channels;
    bool merged_channels = true;
    bool metadata_header = false;
    std::map<csv_record_key_t, csv_record_group_t> groups;

  private:
    template <class T>
    void write_csv(record_file_t& file, const csv_record_group_t& group,
                   const std::vector<const csv_channel_record_t*>& columns);
};
