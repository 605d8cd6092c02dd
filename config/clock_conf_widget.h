#pragma once
// The clock page: clock type, internal rate, external or reference-derived frequency,
// decimation, edge or dual-edge sampling, external level and the ignore-bad-clock set-up of one
// board system, offering only what the board kind accepts. Ok and Apply first tell the channel
// pages whether the chosen clock allows one channel per board only.

#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class ClockConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    ClockConfWidget(TriggerDomain domain, QWidget* parent = nullptr);
    ~ClockConfWidget() override;

    void set_config(const Clock_configuration& config);
    Clock_configuration get_config();

    // The frequency entry's text as hertz: absent for text that is not a number from 0 to 2^64 - 1
    // (negative, "nan", "inf", too large); a fraction is dropped.
    static std::optional<uint64_t> frequency_from_text(const QString& text);

  public slots:
    void onOkConfig() override;
    void onApplyConfig() override;

  private slots:
    void on_clockTypeComboBox_currentIndexChanged();
    void on_externalLevelCheckBox_clicked();
    void on_externalFreqLineEdit_editingFinished();

  private:
    void build_form();
    void fill_lists();
    int current_type() const;
    QString dual_edge_text() const;
    void clamp_reference_frequency();
    void publish_channel_restriction();
    uint64_t entry_frequency();
    void report(const QString& text);

    Board board;
    bool sync_system = false;

    QGroupBox* clockSourceGroupBox = nullptr;
    QLabel* internalClockFreqLabel = nullptr;
    QLabel* externalFreqLabel = nullptr;
    QLabel* externalDecimationLabel = nullptr;
    QLabel* externalEdgeLabel = nullptr;
    QComboBox* clockTypeComboBox = nullptr;
    QComboBox* internalClockFreqComboBox = nullptr;
    QLineEdit* externalFreqLineEdit = nullptr;
    QSpinBox* externalDecimationSpinBox = nullptr;
    QComboBox* externalEdgeComboBox = nullptr;
    QCheckBox* externalLevelCheckBox = nullptr;
    QSpinBox* externalLevelSpinBox = nullptr;
    QGroupBox* ignoreBadClockGroupBox = nullptr;
    QComboBox* triggerEdgeComboBox = nullptr;
    QLineEdit* goodClockDurationLineEdit = nullptr;
    QLineEdit* badClockDurationLineEdit = nullptr;
    QCheckBox* enableAuxIoOutputCheckBox = nullptr;
    QLabel* problemLabel = nullptr;
};
