#pragma once
// The on-board FFT page "Configure On-FPGA FFT": one board's FFT engine (length, window and
// padding, output format, raw samples, window type, the side files, the datapath-1 custom
// scaling and the custom gain and offset), with the module and datapath versions, the largest
// trigger rate for the chosen length and a picture of the output formula.

#include "config/configuration_section_widget.h"
#include "config/fft_domain.h"
#include "model/config_tree.h"

#include <QPixmap>
#include <QString>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The picture of the formula by which the datapath turns an FFT result into output words, for
// the first component and sample type of a format; std::runtime_error for combinations the
// datapath has no picture of.
std::string fft_formula_image_name(uint32_t datapath, int32_t component, int32_t type);
// ":/res/<name>.png", scaled into 300 x 60 keeping its aspect; null when there is no such image.
QPixmap fft_formula_pixmap(const std::string& name);

class FftConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    FftConfWidget(FFTDomain domain, QWidget* parent, uint64_t window_id);
    ~FftConfWidget() override;

    // Shows a record. The window length is held at the length and the padding recomputed, so
    // an inconsistent stored triple is never handed on; stored slice and scale are kept while
    // custom scaling is off (the defaults follow the format only on the user's later edits).
    void set_config(const Fft_configuration& config);
    Fft_configuration get_config() const;

    // Hub event 0.
    void on_record_length_changed(uint32_t record_length);

    // Where file choosers come from; tests replace it. Arguments: parent, caption, filter.
    using file_chooser_t = QString (*)(QWidget*, const QString&, const QString&);
    static file_chooser_t& file_chooser();

  public slots:
    void onConfigChanged() override;

  private slots:
    void on_lenSamplesComboBox_currentIndexChanged(int);
    void on_windowLenSpinBox_editingFinished();
    void on_dispComFuncFilePushButton_pressed();
    void on_backgroundSubtractionFilePushButton_pressed();

  private:
    // Connected explicitly; plain functions.
    void on_custom_scale_enable_changed(bool checked);
    void on_custom_gain_enable_changed(bool checked);
    void build_form();
    void init_from_board();
    void connect_changes();
    void clamp_window_length();
    void update_padding();
    void update_max_trigger_rate();
    uint32_t selected_length() const;
    void show_formula_help();

    FFTDomain m_domain;
    bool m_showing_record = false;

    QComboBox* lenSamplesComboBox = nullptr;
    QComboBox* formatComboBox = nullptr;
    QCheckBox* rawPlusFftCheckBox = nullptr;
    QComboBox* windowsComboBox = nullptr;
    QSpinBox* windowLenSpinBox = nullptr;
    QLineEdit* paddingLenLineEdit = nullptr;
    QGroupBox* dispComFuncGroupBox = nullptr;
    QLineEdit* dispComFuncFileLineEdit = nullptr;
    QPushButton* dispComFuncFilePushButton = nullptr;
    QGroupBox* backgroundGroupBox = nullptr;
    QLineEdit* backgroundLineEdit = nullptr;
    QPushButton* backgroundSubtractionFilePushButton = nullptr;
    QGroupBox* customScaleGroupBox = nullptr;
    QSpinBox* customSliceSpinBox = nullptr;
    QDoubleSpinBox* customScaleDoubleSpinBox = nullptr;
    QGroupBox* customGainGroupBox = nullptr;
    QDoubleSpinBox* customGainDoubleSpinBox = nullptr;
    QDoubleSpinBox* customOffsetDoubleSpinBox = nullptr;
    QLabel* outputFormulaLabel = nullptr;
    QPushButton* outputFormulaHelpButton = nullptr;
    QLineEdit* onFpgaFftVerLineEdit = nullptr;
    QLineEdit* maxTriggerRateLineEdit = nullptr;
    QLineEdit* datapathVerLineEdit = nullptr;
};
