#pragma once
// The trigger page: how engines J and K combine, the trigger delay, each engine's source, slope
// and level, and the external trigger input of one board system. It also carries the system's
// trigger mode, which the main menu sets (event 14) and every get_config reports back (event 13).

#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"
#include "model/trigger_mode.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TriggerConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    TriggerConfWidget(TriggerDomain domain, QWidget* parent = nullptr);
    ~TriggerConfWidget() override;

    // Shows the record. One without engine 0 or 1 is refused (std::out_of_range) before any
    // control changes.
    void set_config(Trigger_configuration config);
    Trigger_configuration get_config();

    // The shown text of a trigger source, also of code 256, which only kind 26 offers.
    static QString source_text(uint32_t source);

  private slots:
    void on_triggerOperationComboBox_currentTextChanged(const QString& text);
    void on_engineJSourceComboBox_currentTextChanged();
    void on_engineKSourceComboBox_currentTextChanged();

  private:
    void build_form();
    void setup_lists();
    void fill_source_list(QComboBox* list);
    void update_external_group();
    void on_trigger_mode_changed(trig_mode_t mode);
    void report(const QString& text);

    Board board;
    bool sync_system = false;
    trig_mode_t trigger_mode = trig_mode_t::automatic;

    QComboBox* triggerOperationComboBox = nullptr;
    QSpinBox* triggerDelaySpinBox = nullptr;
    QGroupBox* engineJGroupBox = nullptr;
    QComboBox* engineJSourceComboBox = nullptr;
    QComboBox* engineJSlopeComboBox = nullptr;
    QSpinBox* engineJLevelSpinBox = nullptr;
    QLineEdit* engineJLevelLineEdit = nullptr;
    QGroupBox* engineKGroupBox = nullptr;
    QComboBox* engineKSourceComboBox = nullptr;
    QComboBox* engineKSlopeComboBox = nullptr;
    QSpinBox* engineKLevelSpinBox = nullptr;
    QLineEdit* engineKLevelLineEdit = nullptr;
    QGroupBox* externalGroupBox = nullptr;
    QComboBox* externalRangeComboBox = nullptr;
    QComboBox* externalCouplingComboBox = nullptr;
    QLabel* problemLabel = nullptr;
};
