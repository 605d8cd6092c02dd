#pragma once
// The GPU processing page "Configure QVX-GPU": FFT length, window and padding, window type, the
// OCT output (plus the raw samples), the dispersion-compensation file, NUFFT with its
// linearization (from the K-clock or from a function file) and the compute device.

#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <QString>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class GpuConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    // The page input is the system's board 1 (in the acquire page's form).
    GpuConfWidget(const Board& domain, QWidget* parent, uint64_t window_id);
    ~GpuConfWidget() override;

    void set_config(const Gpu_configuration& config);
    Gpu_configuration get_config() const;

    // After the main window wrote "Linearization.bin" into the working folder.
    void set_linearization_file_default();

    // Hub event 0.
    void on_record_length_changed(uint32_t record_length);

    // Where the page learns about the GPU libraries; tests replace them. The device calls answer
    // the board-API style codes (512 success).
    struct gpu_libraries_t {
        int32_t (*device_count)(uint32_t* count);
        int32_t (*device_name)(int32_t index, char* name, int32_t size);
        bool (*cuda_nufft_available)();
        bool (*gpu_nufft_available)();
    };
    static gpu_libraries_t& libraries();
    static void reset_libraries();

  signals:
    void generate_linearization_function();

  public slots:
    void onConfigChanged() override;

  private slots:
    void on_lenSamplesSpinBox_editingFinished();
    void on_kclockGroupBox_toggled(bool checked);
    void on_linFuncGroupBox_toggled(bool checked);
    void on_dispComFuncFilePushButton_pressed();
    void on_getLinpushButton_pressed();
    void on_linFuncFilePushButton_pressed();

  private:
    void build_form();
    void init_from_board();
    void fill_devices();
    void update_padding();
    void update_generate_tool_tip();

    Board m_board;
    QComboBox* deviceComboBox = nullptr;
    QSpinBox* lenSamplesSpinBox = nullptr;
    QLineEdit* windowLenLineEdit = nullptr;
    QLineEdit* paddingLenLineEdit = nullptr;
    QComboBox* windowsComboBox = nullptr;
    QComboBox* formatComboBox = nullptr;
    QCheckBox* rawPlusFftCheckBox = nullptr;
    QGroupBox* dispComFuncGroupBox = nullptr;
    QLineEdit* dispComFuncFileLineEdit = nullptr;
    QPushButton* dispComFuncFilePushButton = nullptr;
    QGroupBox* nufftGroupBox = nullptr;
    QGroupBox* kclockGroupBox = nullptr;
    QComboBox* kclockChannelComboBox = nullptr;
    QGroupBox* linFuncGroupBox = nullptr;
    QLineEdit* linFuncFileLineEdit = nullptr;
    QPushButton* linFuncFilePushButton = nullptr;
    QPushButton* getLinpushButton = nullptr;
};
