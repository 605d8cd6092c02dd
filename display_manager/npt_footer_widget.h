#pragma once
// The NPT footer viewer: a small dialog, "NPT Footers", that shows the footer of the record the
// display shows next to that of the record before it, with the time between their triggers,
// lets the user step through the records of the frame, and saves every footer of the frame as a
// CSV file.
//
// The display manager creates one per window, hands it the footers of each frame it shows (or
// tells it that the frame has none) and keeps its record index in step with the record-index
// section of the heads-up display: the viewer follows onRecordIdxChanged (0-based) with its
// signals blocked and announces a record the user picked with recordIdxChanged (1-based), so
// that the two never answer each other in a loop.
//
// GUI thread only.

#include "model/npt_footers.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The dialog's controls, built in code; the texts are translated in the "nptfooterwidget" context.
struct Ui_nptfooterwidget {
    QPushButton* prevRecordButton = nullptr;
    QPushButton* nextRecordButton = nullptr;
    QPushButton* saveButton = nullptr;
    QSpinBox* prevRecordIndexSpinBox = nullptr;
    QSpinBox* recordIndexSpinBox = nullptr;
    QLabel* timestampClocksLabel = nullptr;
    QLabel* recordNumberLabel = nullptr;
    QLabel* frameCountLabel = nullptr;
    QLabel* auxInStateLabel = nullptr;
    QLabel* analogValueLabel = nullptr;
    QLabel* timeDifference = nullptr;
    // One field per row of footer values, for the previous (0) and the current (1) record.
    struct column_t {
        QLineEdit* record_number = nullptr;
        QLineEdit* timestamp_clocks = nullptr;
        QLineEdit* timestamp_seconds = nullptr;
        QLineEdit* frame_count = nullptr;
        QLineEdit* aux_in_state = nullptr;
        QLineEdit* analog_value = nullptr;
    };
    column_t previous;
    column_t current;

    void setupUi(QDialog* dialog);
};

// A duration in seconds with at most three significant digits and an SI prefix from pico to
// mega: "1.5 µs", "12.3 ms", "2 Ms", "0 ps".
std::string format_seconds(double seconds);

// The CSV text of the footers under the given column titles (four, or five with the analog value
// of format 1): the header ending in ",\n ", one row per footer ending in ", \n", and one line
// feed more. An empty list gives an empty text.
std::string npt_footer_csv(const npt_footers_t& footers, const std::string& timestamp_title,
                           const std::string& record_title, const std::string& frame_title,
                           const std::string& aux_title, const std::string& analog_title);

class NptFooterWidget : public QDialog {
    Q_OBJECT

  public:
    explicit NptFooterWidget(QWidget* parent);
    ~NptFooterWidget() override;

    void set_sample_rate(uint64_t rate) { sample_rate = rate; }

    const Ui_nptfooterwidget& ui() const { return *form; }
    const npt_footers_t& footers() const { return npt_footer; }
    uint32_t current_index() const { return record_idx; }
    uint32_t displayed_count() const { return record_count; }

    // Asks for the CSV file's name (parent, caption, folder, filter); the file dialog by default.
    // A test puts its own chooser here.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> choose_save_file;

  signals:
    // The user moved to another record here; 1-based.
    void recordIdxChanged(uint32_t record_idx);

  public slots:
    void onNptFooterDisabled();
    void onUpdateNptFooter_Widget(npt_footers_t npt_footer);
    // The display's record, 0-based.
    void onRecordIdxChanged(uint32_t record_idx);

  private slots:
    void on_prevRecordButton_clicked();
    void on_nextRecordButton_clicked();
    void on_recordIndexSpinBox_valueChanged(int record_idx);
    void on_saveButton_clicked();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void display();
    void clear_previous();
    void clear_current();
    template <class Footer> void show_footer(const Footer& footer, const Ui_nptfooterwidget::column_t& column);

    std::unique_ptr<Ui_nptfooterwidget> form;
    npt_footers_t npt_footer;
    uint32_t record_idx = 0;
    uint32_t record_count = 0;
    uint64_t sample_rate = 0;
    // The widget shows no footer, as onNptFooterDisabled leaves it, and nothing it shows or holds
    // changed since (every change of the list, of the record shown or of the index box clears it).
    bool m_shows_no_footer = false;
};
