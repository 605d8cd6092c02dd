// The record saving worker.
#include "records/save_records_manager.h"

#include <algorithm>
#include <map>

#include <QStringList>

#include "board/capabilities.h"
#include "records/channel_records.h"
#include "records/csv_records.h"
#include "records/footer_files.h"
#include "records/mat_records.h"
#include "records/raw_records.h"

namespace {

// Saves the records of a list of Buffers in the selected format and reports the outcome through
// signals. The slot onSaveRecords calls save_records, which passes JSON requests to save_raw_pair
// and the rest to save_records_by_record. There records are numbered and filtered by range, which
// applies only when both bounds are set. CSV and MAT records go to a saver whose save runs after
// the last record, while other formats are written one by one. Writers share one report, which
// save_records completes by placing the set.
bool in_range(const Save_selection& selection, uint64_t number) {
    if (!selection.first_record || !selection.last_record)
        return true;
    return int64_t(number) >= *selection.first_record && int64_t(number) <= *selection.last_record;
}

void save_records_by_record(const std::string& directory, const std::string& name, const Save_selection& selection,
                            const std::vector<std::shared_ptr<Buffer>>& frame, save_report_t& report,
                            save_progress_t& progress) {
    const Save_records_format format = selection.format;
    const bool csv = format == Save_records_format::csv_volts || format == Save_records_format::csv_samples;
    const bool mat = format == Save_records_format::mat_volts || format == Save_records_format::mat_samples;
    csv_record_saver_t csv_saver(selection);
    mat_record_saver_t mat_saver(selection);

    uint64_t total = 0;
    // A negative record count is taken as 0, matching the loop below, which would not run for it.
    for (const auto& buffer : frame)
        for (const auto& output : buffer->data_layout().outputs)
            total += uint64_t(std::max(0, output.records));
    // The CSV and MAT savers are given the progress object in their own save call, so no total is
    // set for them here.
    if (!csv && !mat)
        progress.set_total(total);

    // Numbers run from 1 across all buffers, separately for each channel and output: if two
    // buffers hold 100 records each of one channel, the second buffer starts at 101.
    std::map<record_key, uint32_t> counter;
    for (size_t position = 0; position < frame.size(); ++position) {
        const std::shared_ptr<Buffer>& buffer = frame[position];
        const Acquisition_configuration& acquire = buffer->acquisition_configuration();
        const bool two_outputs = qvu::records_per_trigger(buffer->board.kind) == 2;
        for (const layout_output_t& output : buffer->data_layout().outputs) {
            const uint32_t channel = selector_channel(output.selector);
            for (int32_t r = 0; r < output.records; ++r) {
                std::optional<int32_t> output_number;
                if (two_outputs) {
                    // Outside GPU mode, parallel DMA makes whole buffers alternate between the
                    // outputs: positions 0, 1, 2 give outputs 0, 1, 0. The order of the list
                    // therefore matters.
                    if (acquire.parallel_dma && acquire.mode != Acquisition_mode::gpu)
                        output_number = int32_t(position % 2);
                    else // a layout of records holds the records of both outputs one block after the other
                        output_number = acquire.records_per_buffer == 0 ? 0 : int32_t(r / acquire.records_per_buffer);
                }
                // Counted before the range test, so a record keeps the same number whatever range
                // is selected.
                const uint32_t number = ++counter[{channel, output_number}];
                if (!in_range(selection, number)) {
                    // Skipped records are part of the total, so they must advance the progress too
                    // or it would never reach the end.
                    if (!csv && !mat)
                        progress.advance();
                    continue;
                }
                if (csv) {
                    csv_saver.add_record(buffer, uint32_t(r), number, output.selector, channel, output_number);
                } else if (mat) {
                    mat_saver.add_record(buffer, uint32_t(r), number, output.selector, channel, output_number);
                } else {
                    // The channel filter is applied here only for single-record files; the savers
                    // received the selection when they were built.
                    if (channel_selected(selection.channels, channel))
                        write_channel_record(
                            *buffer, uint32_t(r), format,
                            channel_record_path(directory, name, output.selector, output_number, number),
                            output.selector, sample_bound(selection.first_sample), sample_bound(selection.last_sample),
                            report);
                    progress.advance();
                }
            }
        }
    }
    if (csv)
        csv_saver.save(directory, name, report, progress);
    if (mat)
        mat_saver.save(directory, name, report, progress);
    // Runs for each format handled here, after the records, and with the same range bounds.
    write_footer_files(directory, name, frame, selection.first_record, selection.last_record, report);
}

} // namespace

save_report_t save_records(const std::string& directory, const std::string& name, const Save_selection& selection,
                           const std::vector<std::shared_ptr<Buffer>>& frame, save_progress_t& progress) {
    save_report_t report;
    // Returns before the folder is touched, so not even old temporaries are removed.
    if (frame.empty())
        return report;
    // The request's files are kept all together or not at all.
    report.whole_set = true;
    // A save of this name that died (a kill, a crash) left its temporaries: they go now.
    remove_dead_temporaries(directory, name);
    try {
        if (selection.format == Save_records_format::json)
            save_raw_pair(directory, name, frame, report, progress);
        else
            save_records_by_record(directory, name, selection, frame, report, progress);
    } catch (const std::exception& error) {
        // Turned into a report entry instead of leaving the function, so that place_set still runs
        // after a failure.
        report.failed(error.what());
    } catch (...) {
        report.failed("unknown error");
    }
    report.place_set();
    return report;
}

Save_records_manager::Save_records_manager(QObject* parent) : QObject(parent) {}

void Save_records_manager::onSaveRecords(std::string file_name, std::string directory, Save_selection selection,
                                         std::vector<std::shared_ptr<Buffer>> frame) {
    // Nothing may leave a slot: whatever happens, the request ends with saveRecordsDone, so that
    // the progress dialog waiting for it always closes.
    try {
        save_progress_t progress([this](int percent) { emit saveRecordsProgress(percent); });
        const save_report_t report = save_records(directory, file_name, selection, frame, progress);
        frame.clear(); // the buffers go back to their other holders before the dialog hears of the end
        // A folder that cannot be written fails every file alike: the first failures say enough.
        constexpr size_t shown = 10;
        QStringList lines;
        // With 25 errors, ten are shown, followed by a line counting the other 15.
        for (size_t i = 0; i < std::min(shown, report.errors.size()); ++i)
            lines << QString::fromStdString(report.errors[i]);
        if (report.errors.size() > shown)
            lines << tr("... and %1 more.").arg(qulonglong(report.errors.size() - shown));
        // Only said when there is no error to show, as an error already explains why nothing was
        // written.
        if (report.files_written == 0 && lines.isEmpty())
            lines << tr("No file was written: no record matches the selection.");
        if (!lines.isEmpty())
            emit saveRecordsFailed(lines.join('\n'));
    } catch (...) {
        emit saveRecordsFailed(tr("The records could not be saved."));
    }
    // Stands after the try block so that it is sent on both paths, and after any failure message.
    emit saveRecordsDone();
}

#include "moc_save_records_manager.cpp"
