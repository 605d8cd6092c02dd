#pragma once
// The spectral-metrics dialog: the metric table of one record of one channel output of the frame
// the display shows. The user picks the channel, the output and the record, and how many bins
// around DC, the fundamental and each harmonic belong to them, and how many harmonics count.
//
// The display manager hands it every frame it shows while the dialog is visible (set_frame) and
// clears it with the displays (clear_frame); the record index has one owner, the record-index
// section of the heads-up display, which the dialog follows (on_record_idx_changed) and asks for
// another record (record_idx_changed).
//
// The dialog copies the record it analyses out of the frame when the frame arrives (or when the
// selection changes while it holds the frame), so that the display may give the frame's buffers
// back to the acquisition at once; a hidden dialog keeps no frame. The transform runs on a
// worker thread of the dialog; only the table is drawn on the GUI thread. A newer record replaces
// one still waiting, and a result never replaces a newer one on screen.

#include <QDialog>
#include <QPointer>
#include <QTextTable>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_manager/fft_metrics.h"
#include "model/frame.h"

class QComboBox;
class QSpinBox;
class QTextDocument;
class QTextEdit;

class SpectrumInformation : public QDialog {
    Q_OBJECT

  public:
    explicit SpectrumInformation(QWidget* parent = nullptr);
    ~SpectrumInformation() override;

    // Frames the buffers and analyses them. An empty vector, or buffers that do not make a frame,
    // leave the dialog without a frame ("No signal").
    void set_frame(std::vector<std::shared_ptr<Buffer>> buffers);
    void clear_frame();

    // Blocks until the worker has drawn the last record handed to it (tests and benchmarks).
    void wait_computed();

    QComboBox* channel_box() const { return m_channel_box; }
    QSpinBox* output_box() const { return m_output_box; }
    QSpinBox* record_box() const { return m_record_box; }
    QSpinBox* dc_box() const { return m_dc_box; }
    QSpinBox* fundamental_box() const { return m_fundamental_box; }
    QSpinBox* harmonics_box() const { return m_harmonics_box; }
    QSpinBox* maximum_harmonics_box() const { return m_maximum_box; }
    QTextEdit* text_box() const { return m_text; }
    QTextDocument* text_document() const { return document; }

    Frame frame;
    unsigned int channel = 1;
    int output = 1;
    int record = 1;
    int dc_leakage = 10;
    int fundamental_leakage = 8;
    int harmonics_leakage = 8;
    int maximum_harmonics = 5;
    std::map<uint32_t, Channel_configuration> channel_settings;
    std::vector<std::string> metric_keys;
    std::map<std::string, spectral_metric_t> metrics;

  signals:
    // The Record box's value, from 1.
    void record_idx_changed(int record);
    // A computation's outcome is on screen (its table or message).
    void computation_shown();

  public slots:
    // A record index from 0: shown in the Record box (clamped there) and kept unclamped, without
    // signal or computation.
    void on_record_idx_changed(int index);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct job_t {
        uint64_t generation = 0;
        std::shared_ptr<const spectral_record_t> record;
        spectral_settings_t settings;
    };
    struct selection_t {
        uint32_t channel = 0;
        uint32_t output = 0;
        uint32_t record = 0;
        friend bool operator==(const selection_t&, const selection_t&) = default;
    };

    void update_channels();
    void compute();
    void reset_metrics();
    void show_table();
    void show_message(const QString& message);
    void fit_text_box();
    void show_result(uint64_t generation, spectral_result_t result);
    void worker_loop();

    QComboBox* m_channel_box = nullptr;
    QSpinBox* m_output_box = nullptr;
    QSpinBox* m_record_box = nullptr;
    QSpinBox* m_dc_box = nullptr;
    QSpinBox* m_fundamental_box = nullptr;
    QSpinBox* m_harmonics_box = nullptr;
    QSpinBox* m_maximum_box = nullptr;
    QTextEdit* m_text = nullptr;
    QTextDocument* document = nullptr;
    // The table on screen (null while a message or nothing is shown) and its rows' texts.
    QPointer<QTextTable> m_table;
    std::vector<std::string> m_table_labels, m_table_values;

    // The record last copied out of the frame, and which one it is; reused while the selection
    // stays (a change of the analysis settings).
    std::optional<selection_t> m_taken_selection;
    std::shared_ptr<spectral_record_t> m_taken;
    // Storage of the records taken: the one shown, the worker's and the waiting one at most.
    std::vector<std::shared_ptr<spectral_record_t>> m_records;

    // The worker and the jobs it is given (GUI thread writes, worker reads under m_mutex).
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<job_t> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    uint64_t m_generation = 0;             // of the last job or message (GUI thread)
    uint64_t m_shown_generation = 0;       // of what is on screen (GUI thread)
    std::unique_ptr<spectrum_plan> m_plan; // the worker's
    std::thread m_worker;
};
