// The raw data pair.
#include "records/raw_records.h"

#include <filesystem>
#include <system_error>

#include <QObject>

#include "model/frame_description.h"

void save_raw_pair(const std::string& directory, const std::string& name,
                   const std::vector<std::shared_ptr<Buffer>>& frame, save_report_t& report,
                   save_progress_t& progress) {
    if (frame.empty())
        return;
    const std::string stem = directory + "/" + name;
    record_file_t description_file(stem + ".json", true);
    record_file_t data_file(stem + ".bin", true);
    if (!description_file.open(report) || !data_file.open(report))
        return;

    frame_config description = describe_buffer(*frame.front(), name + ".bin");
    description.buffer_count = frame.size();
    description_file.write(frame_description_text(description));

    progress.set_total(frame.size());
    for (const auto& buffer : frame) {
        data_file.write(buffer->data(), buffer_data_bytes(*buffer));
        progress.advance();
    }
    if (!data_file.commit(report))
        return; // the description stays unwritten, the older pair untouched
    if (!description_file.commit(report) && !report.whole_set) {
        // The data file is new: an older description beside it would not describe it. (In a
        // set, neither file is placed and the older pair stays whole.)
        std::error_code ignored;
        std::filesystem::remove(stem + ".json", ignored);
    }
}
