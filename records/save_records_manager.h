#pragma once
// The record saving worker: carries out one save request of the save dialog on the dialog's
// saving thread. The raw data pair for the json format; for every other format it walks the
// frame record by record, numbers the records per channel and output, applies the record range
// and hands each record to the format's writer, then writes the footer files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "model/buffer.h"
#include "records/record_common.h"
#include "records/save_selection.h"

// The key under which records are numbered: their channel and output number.
struct record_key {
    uint32_t channel = 0;
    std::optional<int32_t> output;
    friend auto operator<=>(const record_key&, const record_key&) = default;
};

// Carries out a whole request outside Qt: what onSaveRecords runs. Errors of the data model
// raised while writing end the request and are reported with the files written so far.
save_report_t save_records(const std::string& directory, const std::string& name, const Save_selection& selection,
                           const std::vector<std::shared_ptr<Buffer>>& frame, save_progress_t& progress);

class Save_records_manager : public QObject {
    Q_OBJECT

  public:
    explicit Save_records_manager(QObject* parent = nullptr);

  signals:
    // Emitted once at the end of every request, after saveRecordsFailed when something failed.
    void saveRecordsDone();
    // What went wrong, one failure a line; also when no file was written at all.
    void saveRecordsFailed(QString message);
    // Percent of the request done, whenever it changes.
    void saveRecordsProgress(int percent);

  public slots:
    void onSaveRecords(std::string file_name, std::string directory, Save_selection selection,
                       std::vector<std::shared_ptr<Buffer>> frame);
};
