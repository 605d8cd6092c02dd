#pragma once
// The save dialog: the window in which the user chooses how the records of one frame are saved
// (file name, folder, format, records, samples, channels and two options). It hands each
// request, with the frame, to its worker on a thread of its own and asks the main window to
// show a progress dialog until the worker is done.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QThread>
#include <QWidget>

#include "model/buffer.h"
#include "records/save_records_manager.h"
#include "records/save_selection.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

class Save_records_widget : public QWidget {
    Q_OBJECT

  public:
    explicit Save_records_widget(QWidget* parent = nullptr);
    ~Save_records_widget() override;

    // Saves the frame as raw data without showing the window.
    void save_frame_binary(std::vector<std::shared_ptr<Buffer>> frame, std::string file_name, std::string directory);

    // The selection the window shows now, as Save would send it.
    Save_selection selection() const;

    // Why a record name is refused, or an empty text for a name that may be used: an empty name
    // (the files would be hidden, ".json" and ".bin") and a name that reaches another folder
    // ('/', '\\' or ".."), which would write outside the chosen one and name a data file that
    // Load Data refuses. Acquire to file asks the same of its name.
    static QString name_refusal(const QString& name);

    // Asks for a folder; returns an empty text when the user cancels. A file dialog unless a
    // test puts its own answer here.
    std::function<QString(QWidget* parent, const QString& title)> choose_directory;

    // The form, by the names the window's slots are bound to.
    struct form_t {
        QLineEdit* nameLineEdit = nullptr;
        QLineEdit* pathLineEdit = nullptr;
        QPushButton* selectPathPushButton = nullptr;
        QComboBox* formatComboBox = nullptr;
        QRadioButton* allRecordsRadioButton = nullptr;
        QRadioButton* rangeRecordsRadioButton = nullptr;
        QSpinBox* rangeFromSpinBox = nullptr;
        QSpinBox* rangeToSpinBox = nullptr;
        QRadioButton* allSamplesRadioButton = nullptr;
        QRadioButton* rangeSamplesRadioButton = nullptr;
        QSpinBox* samplesFromSpinBox = nullptr;
        QSpinBox* samplesToSpinBox = nullptr;
        QGroupBox* channelsGroupBox = nullptr;
        QVBoxLayout* channelsLayout = nullptr;
        QCheckBox* separateChannelsCheckBox = nullptr;
        QCheckBox* metadataHeaderCheckBox = nullptr;
        QPushButton* savePushButton = nullptr;
        QPushButton* cancelPushButton = nullptr;
    };
    const form_t& form() const { return m_form; }
    const std::vector<std::pair<uint32_t, QCheckBox*>>& channel_boxes() const { return m_channel_boxes; }

  signals:
    void showProgressDialog(QString label, int maximum = 0, bool closable = false);
    void hideProgressDialog(QString title);
    void saveRecords(std::string file_name, std::string directory, Save_selection selection,
                     std::vector<std::shared_ptr<Buffer>> frame);
    // The progress of a running save, for the progress dialog.
    void updateProgressDialog(int value, int maximum);

  public slots:
    void onSaveRecords(std::vector<std::shared_ptr<Buffer>> frame);
    void onSaveRecordsDone();
    void on_selectPathPushButton_clicked();
    void on_savePushButton_clicked();
    void on_cancelPushButton_clicked();

  private slots:
    void onSaveRecordsFailed(QString message);
    void onSaveRecordsProgress(int percent);

  private:
    void build_form();
    void apply_format_rule();

    form_t m_form;
    std::vector<std::shared_ptr<Buffer>> m_frame;
    std::string m_file_name;
    std::string m_directory;
    std::vector<std::pair<uint32_t, QCheckBox*>> m_channel_boxes;
    QString m_failure; // of the request that ends next
    Save_records_manager m_manager;
    QThread m_thread;
};
