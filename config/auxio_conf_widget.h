#pragma once
// The AUX I/O page: the connector's direction, the signal it carries, the pacer divider or the
// trigger-enable slope, software trigger enable and the buffers per trigger enable of one
// system; "Force" asks the running acquisition for a trigger enable on every board.

#include "config/acquire_conf_widget.h"
#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class AuxioConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    AuxioConfWidget(AcquireDomain domain, QWidget* parent = nullptr);
    ~AuxioConfWidget() override;

    void set_config(const Auxio_configuration& config);
    Auxio_configuration get_config() const;

  signals:
    void force_trigger_enable();

  public slots:
    void on_outputRadioButton_clicked();
    void on_inputRadioButton_clicked();
    void update_trigEnableGroupBox();

  private:
    void build_form();
    void show_direction(bool output);

    Board board;

    QRadioButton* outputRadioButton = nullptr;
    QRadioButton* inputRadioButton = nullptr;
    QGroupBox* outputSignalGroupBox = nullptr;
    QGroupBox* inputSignalGroupBox = nullptr;
    // The option of each mode 0 to 15, by mode; mode 8 has none.
    std::array<QRadioButton*, 16> options{};
    QSpinBox* outPacerDividerSpinBox = nullptr;
    QCheckBox* disableResetCheckBox = nullptr;
    QCheckBox* softwareTriggerEnableCheckBox = nullptr;
    QComboBox* inTrigEnableEdgeComboBox = nullptr;
    QGroupBox* trigEnableGroupBox = nullptr;
    QSpinBox* buffersPerTriggerEnableSpinBox = nullptr;
    QPushButton* forceButton = nullptr;
    QLabel* problemLabel = nullptr;
};
