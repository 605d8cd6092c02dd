#pragma once
// The input channel pages: one InputChannelConfWidget per input channel of every board (enable,
// impedance, coupling, range, probe attenuation, range from the vertical scale), and the
// ChannelsConfWidget dialog that shows those of the selected system in tabs.

#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"
#include "model/display_config.h"
#include "model/notifier.h"

#include <QVariant>
#include <QWidget>

#include <set>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;

// The input of one channel page: the channel's board, copied, and the channel (one bit).
struct ChannelDomain {
    Board board;
    // 0 is no channel: a page without a domain shows nothing.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::channel_t channel{};

    std::vector<qvx::impedance_t> supported_impedances() const;
    std::set<qvx::coupling_t> supported_couplings() const;
    qvx::impedance_t default_impedance() const;
    qvx::coupling_t default_coupling() const;
    std::vector<qvx::input_range_t> supported_input_ranges() const;
    qvx::input_range_t default_input_range() const;
    bool default_enabled() const { return true; }
    // 1-based within the system: (board id - 1) x channels per board + position of the channel + 1.
    uint32_t channel_number() const;
};

class InputChannelConfWidget : public QWidget {
    Q_OBJECT

  public:
    InputChannelConfWidget(ChannelDomain domain, QWidget* parent = nullptr);
    ~InputChannelConfWidget() override;

    void set_config(const Channel_configuration& config);
    Channel_configuration get_config();

    void on_updated_graph_view(QVariant value);
    bool range_from_scale_enabled() const;
    void on_clock_channel_restriction(bool one_channel);

    uint32_t channel_number() const { return m_number; }
    uint32_t system_id() const { return m_domain.board.system_id; }
    uint32_t board_id() const { return m_domain.board.board_id; }
    bool is_disabled() const;
    void set_disabled(bool disabled);

  public slots:
    void on_enabled_channel_changed(bool disabled);

  private:
    void build_form();
    void update_range_from_scale();
    // Tells the acquire page of the system that the channel is on or off.
    void publish_enabled(bool enabled) const;
    double attenuation() const;

    ChannelDomain m_domain;
    uint32_t m_number = 0;
    std::vector<qvx::input_range_t> m_ranges;
    graph_view_t graph_view;
    bool range_changed = false;
    bool last_published_disabled = false;
    bool published = false;

    QCheckBox* disableChanCheckBox = nullptr;
    QComboBox* inputImpedanceComboBox = nullptr;
    QComboBox* inputCouplingComboBox = nullptr;
    QComboBox* inputRangeComboBox = nullptr;
    QComboBox* probeAttenuationComboBox = nullptr;
    QCheckBox* rangeFromScaleCheckBox = nullptr;
    QLabel* problemLabel = nullptr;
};

class ChannelsConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    explicit ChannelsConfWidget(QWidget* parent = nullptr);
    ~ChannelsConfWidget() override;

    void set_channel_pages(std::vector<InputChannelConfWidget*> pages);
    void setCurrentChannel(int index);

  public slots:
    void onOkConfig() override;
    void onApplyConfig() override;

  private:
    void copy_to_all_channels();
    void on_menu_channel_disabled(const disable_channel_t& notice);

    std::vector<InputChannelConfWidget*> pages;
    QTabWidget* tabs = nullptr;
    QCheckBox* applyToAllCheckBox = nullptr;
};
