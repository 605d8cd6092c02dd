// The input channel pages.

#include "config/input_channel_conf_widget.h"

#include "board/input_ranges.h"
#include "board/supported_settings.h"
#include "board/value_checks.h"
#include "config/form_parts.h"
#include "config/hub_subscription.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The shown text of a setting, or its number when the board layer has no name for it.
template <class T> QString channel_value_text(T value) {
    // set_config passes values from a configuration, which may have no name; the number keeps them
    // reportable instead of letting the exception escape.
    try {
        return to_display_text(value);
    } catch (const std::ios_base::failure&) {
        return QString::number(static_cast<int64_t>(value));
    }
}

constexpr auto ohm_50 = qvx::impedance_t{2};
constexpr auto coupling_dc = qvx::coupling_t{2};
constexpr auto coupling_ac = qvx::coupling_t{1};
constexpr auto range_400mv = qvx::input_range_t{7};
// Upper limit for the probe index in set_config; it must match the number of entries the
// constructor adds to the probe list.
constexpr int probe_choices = 3; // 1x, 10x, 100x

} // namespace

std::vector<qvx::impedance_t> ChannelDomain::supported_impedances() const {
    return qvu::supported_impedances(board.kind);
}

std::set<qvx::coupling_t> ChannelDomain::supported_couplings() const {
    return qvu::supported_couplings(board.kind, board.board_revision);
}

qvx::impedance_t ChannelDomain::default_impedance() const {
    const auto list = supported_impedances();
    // 50 ohm wins when it is offered, and it is also the answer for an empty list, which keeps
    // front() below from being called on one.
    if (std::find(list.begin(), list.end(), ohm_50) != list.end() || list.empty())
        return ohm_50;
    return list.front();
}

qvx::coupling_t ChannelDomain::default_coupling() const {
    // DC is preferred when this board kind and revision support it; AC is returned otherwise
    // without a check of its own.
    return qvu::supports_coupling(board.kind, coupling_dc, board.board_revision) ? coupling_dc : coupling_ac;
}

std::vector<qvx::input_range_t> ChannelDomain::supported_input_ranges() const {
    // The ranges are those for the default impedance. The page reads them once, so choosing
    // another impedance does not change the list.
    return qvu::supported_input_ranges(board.kind, default_impedance(), false, board.board_revision);
}

qvx::input_range_t ChannelDomain::default_input_range() const {
    // The 400 mV range is preferred, then the first supported one. With an empty list 400 mV is
    // still returned, so the caller gets a value that the list does not contain.
    if (qvu::supports_input_range(board.kind, range_400mv, default_impedance(), false, board.board_revision))
        return range_400mv;
    const auto list = supported_input_ranges();
    return list.empty() ? range_400mv : list.front();
}

uint32_t ChannelDomain::channel_number() const {
    // A negative channel count is raised to 0 before the cast, which would otherwise turn it into
    // a huge unsigned number. With 4 channels per board, the channel at position 2 of board 2 gets
    // (2 - 1) * 4 + 2 + 1 = 7.
    const auto per_board = static_cast<uint32_t>(std::max<int32_t>(qvu::channel_count(board.kind), 0));
    return (board.board_id - 1) * per_board + static_cast<uint32_t>(qvx::channel_index(channel)) + 1;
}

InputChannelConfWidget::InputChannelConfWidget(ChannelDomain domain, QWidget* parent)
    : QWidget(parent), m_domain(std::move(domain)) {
    // The number has to be known before build_form, which puts it into the page's label.
    m_number = m_domain.channel_number();
    m_ranges = m_domain.supported_input_ranges();
    build_form();

    // While the channel is disabled its other controls are greyed out; the Disable box stays
    // usable so that the channel can be switched on again.
    for (QWidget* w : std::initializer_list<QWidget*>{inputImpedanceComboBox, inputCouplingComboBox, inputRangeComboBox,
                                                      probeAttenuationComboBox, rangeFromScaleCheckBox})
        connect(disableChanCheckBox, &QCheckBox::toggled, w, &QWidget::setDisabled);
    connect(disableChanCheckBox, &QCheckBox::toggled, this, &InputChannelConfWidget::on_enabled_channel_changed);

    for (qvx::impedance_t i : m_domain.supported_impedances())
        inputImpedanceComboBox->addItem(to_display_text(i));
    for (qvx::coupling_t c : m_domain.supported_couplings())
        inputCouplingComboBox->addItem(to_display_text(c));
    for (qvx::input_range_t r : m_ranges)
        inputRangeComboBox->addItem(to_display_text(r));
    // The order matters: attenuation() uses the entry's index as a power of ten, so index 0 is 1x,
    // 1 is 10x and 2 is 100x.
    for (const char* probe : {"1x", "10x", "100x"})
        probeAttenuationComboBox->addItem(probe);

    disableChanCheckBox->setChecked(!m_domain.default_enabled());
    select_text(inputImpedanceComboBox, to_display_text(m_domain.default_impedance()));
    select_text(inputCouplingComboBox, to_display_text(m_domain.default_coupling()));
    select_text(inputRangeComboBox, to_display_text(m_domain.default_input_range()));
    // A new check box is already unchecked, so setting the default above emits no toggled signal;
    // the initial state has to be published explicitly.
    publish_enabled(!is_disabled());

    // With the option on, the range follows the graph's vertical scale and the list is locked. The
    // range is recomputed at once, without waiting for the next graph view update.
    connect(rangeFromScaleCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        inputRangeComboBox->setEnabled(!checked);
        if (checked)
            update_range_from_scale();
    });
    hub::subscribe<notification_t::clock_channel_restriction>(
        this, &InputChannelConfWidget::on_clock_channel_restriction, system_id(), 0);
}

InputChannelConfWidget::~InputChannelConfWidget() = default;

void InputChannelConfWidget::build_form() {
    setObjectName("InputChannelConfWidget");
    setWindowTitle(tr("Form"));
    auto* grid = named(new QGridLayout(this), "gridLayout");
    disableChanCheckBox = named(new QCheckBox(tr("Disable")), "disableChanCheckBox");
    grid->addWidget(named(new QLabel(tr("Channel %1").arg(m_number)), "channelLabel"), 0, 0);
    grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Expanding), 0, 1);
    grid->addWidget(disableChanCheckBox, 0, 2);

    auto* form = named(new QFormLayout, "formLayout_2");
    form->setHorizontalSpacing(30);
    inputImpedanceComboBox = named(new QComboBox, "inputImpedanceComboBox");
    inputImpedanceComboBox->setMinimumSize(110, 14);
    inputCouplingComboBox = named(new QComboBox, "inputCouplingComboBox");
    inputRangeComboBox = named(new QComboBox, "inputRangeComboBox");
    probeAttenuationComboBox = named(new QComboBox, "probeAttenuationComboBox");
    form->addRow(named(new QLabel(tr("Input impedance")), "label_5"), inputImpedanceComboBox);
    form->addRow(named(new QLabel(tr("Input coupling")), "label_6"), inputCouplingComboBox);
    form->addRow(named(new QLabel(tr("Input range")), "label_7"), inputRangeComboBox);
    form->addRow(new QLabel(tr("Probe attenuation")), probeAttenuationComboBox);
    grid->addItem(new QSpacerItem(0, 10), 1, 0);
    grid->addLayout(form, 2, 0, 1, 3);
    grid->addItem(new QSpacerItem(0, 10), 3, 0);
    rangeFromScaleCheckBox = named(new QCheckBox(tr("Set input range from vertical scale")), "rangeFromScaleCheckBox");
    grid->addWidget(rangeFromScaleCheckBox, 4, 0, 1, 3);
    problemLabel = problem_label(this);
    grid->addWidget(problemLabel, 5, 0, 1, 3);
}

bool InputChannelConfWidget::is_disabled() const {
    return disableChanCheckBox->isChecked();
}

// The check box emits toggled only on a real change, so setting the present state again publishes
// nothing.
void InputChannelConfWidget::set_disabled(bool disabled) {
    disableChanCheckBox->setChecked(disabled);
}

void InputChannelConfWidget::on_enabled_channel_changed(bool disabled) {
    publish_enabled(!disabled);
}

void InputChannelConfWidget::publish_enabled(bool enabled) const {
    if (enabled)
        hub::publish<event_channel_enabled>(m_number, system_id(), 0);
    else
        hub::publish<event_channel_disabled>(m_number, system_id(), 0);
}

double InputChannelConfWidget::attenuation() const {
    // A list without a selection has index -1, which is raised to 0 and gives 1x; index 2 gives
    // 100.
    return std::pow(10.0, std::max(0, probeAttenuationComboBox->currentIndex()));
}

// Loads a configuration into the controls and collects every value that cannot be shown exactly,
// so one bad value does not stop the others from loading. The collected messages end up in the
// page's problem label.
void InputChannelConfWidget::set_config(const Channel_configuration& c) {
    QStringList problems;
    // If this changes the box, the toggled handlers run at once: the controls are switched and the
    // hub is told, before the remaining values are loaded.
    disableChanCheckBox->setChecked(!c.enable);
    const auto show = [&problems](QComboBox* list, const QString& text, const QString& what) {
        if (!select_text(list, text))
            problems << tr("%1 \"%2\" is not offered by this channel.").arg(what, text);
    };
    // A value without a name (a value-initialised record, a damaged file) is reported by its number.
    show(inputImpedanceComboBox, channel_value_text(c.impedance), tr("Impedance"));
    show(inputCouplingComboBox, channel_value_text(c.coupling), tr("Coupling"));
    show(inputRangeComboBox, channel_value_text(c.range), tr("Input range"));
    // The nearest decade on the logarithmic scale; 0, negative or not a number never reach log10.
    const double p = c.probe_attenuation;
    if (std::isfinite(p) && p > 0) {
        const double decade = std::log10(p);
        // Rounds to the nearest power of ten and clamps to the list: 20 has a logarithm of about
        // 1.3 and becomes 10x, 1000 gives 3 and is held at index 2, 100x. Both differ from the
        // shown value, so both are reported below.
        const int index = std::clamp(static_cast<int>(std::lround(decade)), 0, probe_choices - 1);
        probeAttenuationComboBox->setCurrentIndex(index);
        if (std::pow(10.0, index) != p)
            problems << tr("Probe attenuation %1 is shown as %2.").arg(p).arg(probeAttenuationComboBox->currentText());
    } else {
        problems << tr("Probe attenuation %1 is not a positive number: %2 is kept.")
                        .arg(p)
                        .arg(probeAttenuationComboBox->currentText());
    }
    // This comes after the range and the probe: switching the option on recomputes the range using
    // the probe attenuation just selected, and may replace the range loaded above.
    rangeFromScaleCheckBox->setChecked(c.range_from_scale);
    show_problem(problemLabel, problems.join('\n'));
}

// Reading the page is not free of side effects: it can publish a notice about the channel's state,
// which is why the method is not const.
Channel_configuration InputChannelConfWidget::get_config() {
    Channel_configuration c;
    const bool disabled = is_disabled();
    c.enable = !disabled;
    // The first call publishes in any case, since there is no earlier state to compare with; later
    // calls publish only when the state differs from the one last sent.
    if (!published || disabled != last_published_disabled) {
        disable_channel_t notice;
        notice.channel = m_domain.channel; // the board channel: the sidebar finds its page by board and letter
        notice.disabled = disabled;
        notice.system_id = system_id();
        notice.board_id = board_id();
        hub::publish<notification_t::config_channel_disabled>(notice, 0, 0);
    }
    last_published_disabled = disabled;
    published = true;
    // The lists store only texts, so the settings are recovered by parsing the selected entry. The
    // texts must therefore stay those made by to_display_text.
    c.coupling = static_cast<qvx::coupling_t>(from_display_text<qvx::coupling_t>(inputCouplingComboBox->currentText()));
    c.impedance =
        static_cast<qvx::impedance_t>(from_display_text<qvx::impedance_t>(inputImpedanceComboBox->currentText()));
    c.range = static_cast<qvx::input_range_t>(from_display_text<qvx::input_range_t>(inputRangeComboBox->currentText()));
    c.probe_attenuation = attenuation();
    c.range_from_scale = rangeFromScaleCheckBox->isChecked();
    return c;
}

// Selects the widest supported range that does not exceed the vertical scale. Runs when the option
// is switched on and on graph view updates while it is on.
void InputChannelConfWidget::update_range_from_scale() {
    // Cleared on each run, so the flag tells only whether the latest run moved the selection.
    range_changed = false;
    if (m_ranges.empty())
        return;
    // The scale is divided by the probe factor to get the span at the board's input: a scaling of
    // 8 with a 10x probe gives a target of 0.8.
    const double target = graph_view.vertical[static_cast<uint8_t>(m_number)].scaling / attenuation();
    qvx::input_range_t best = m_ranges.front();
    for (size_t i = 1; i < m_ranges.size(); ++i) {
        const double span = qvx::get_input_range_pkpk(m_ranges[i]);
        // A range must fit within the target and be wider than the best so far. With spans 0.4,
        // 0.8 and 2 and a target of 0.8, the result is 0.8. If no later range qualifies, the first
        // entry stays, even when the target is below its span.
        if (target >= span && span > qvx::get_input_range_pkpk(best))
            best = m_ranges[i];
    }
    const QString text = to_display_text(best);
    if (inputRangeComboBox->currentText() != text) {
        select_text(inputRangeComboBox, text);
        range_changed = true;
    }
}

void InputChannelConfWidget::on_updated_graph_view(QVariant value) {
    const auto update = value.value<update_graph_view_t>();
    // Only graph type 0 replaces the stored view. Other types still lead to a recomputation from
    // the old view below, which also clears range_changed if the selection stays.
    if (update.graph_type == 0)
        graph_view = update.view;
    if (rangeFromScaleCheckBox->isChecked())
        update_range_from_scale();
}

bool InputChannelConfWidget::range_from_scale_enabled() const {
    // True only if the option is on and its latest run picked a different range, not merely
    // because the option is checked.
    return rangeFromScaleCheckBox->isChecked() && range_changed;
}

void InputChannelConfWidget::on_clock_channel_restriction(bool one_channel) {
    // With the restriction on, the page whose channel bit is 1 is enabled and the others are
    // disabled. When it is lifted nothing is restored: the pages keep their present state.
    if (one_channel)
        set_disabled(m_domain.channel != qvx::channel_t{1});
}

ChannelsConfWidget::ChannelsConfWidget(QWidget* parent) : ConfigurationSectionWidget(parent) {
    setWindowTitle(tr("Configure Channels"));
    auto* top = new QGridLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    tabs = named(new QTabWidget, "channelTabs");
    applyToAllCheckBox = named(new QCheckBox(tr("Apply options to all channels")), "applyToAllCheckBox");
    top->addWidget(new QLabel(tr("Input Channels")), 0, 0);
    top->addWidget(tabs, 1, 0);
    top->addWidget(applyToAllCheckBox, 2, 0);
    top->addLayout(buttonsLayout, 3, 0);
    hub::subscribe<notification_t::menu_channel_disabled>(this, &ChannelsConfWidget::on_menu_channel_disabled, 0, 0);
}

ChannelsConfWidget::~ChannelsConfWidget() {
    // The pages belong to the main window's page tree, not to the tabs.
    while (tabs->count() > 0) {
        QWidget* page = tabs->widget(0);
        tabs->removeTab(0);
        // removeTab leaves the page a child of the tab widget's internals, so without clearing the
        // parent the page would be deleted together with this dialog.
        page->setParent(nullptr);
    }
}

// Replaces the tabs with the given pages without taking lasting ownership: the old pages are
// released first and not deleted. The pages must outlive their stay here, because the raw pointers
// are kept. Tabs are labelled by position, from 1.
void ChannelsConfWidget::set_channel_pages(std::vector<InputChannelConfWidget*> new_pages) {
    while (tabs->count() > 0) {
        QWidget* page = tabs->widget(0);
        tabs->removeTab(0);
        page->setParent(nullptr);
    }
    pages = std::move(new_pages);
    for (size_t i = 0; i < pages.size(); ++i)
        tabs->addTab(pages[i], QString::number(i + 1));
}

// The index counts tabs from 0, while the labels start at 1; QTabWidget ignores an index out of
// range.
void ChannelsConfWidget::setCurrentChannel(int index) {
    tabs->setCurrentIndex(index);
}

void ChannelsConfWidget::copy_to_all_channels() {
    auto* current = qobject_cast<InputChannelConfWidget*>(tabs->currentWidget());
    // With no tabs there is no current page and nothing to copy from.
    if (!current)
        return;
    for (InputChannelConfWidget* page : pages)
        if (page != current)
            page->set_config(current->get_config());
}

void ChannelsConfWidget::onApplyConfig() {
    // The copy comes before the signal, so that a receiver reading the pages gets the copied
    // values.
    if (applyToAllCheckBox->isChecked())
        copy_to_all_channels();
    emit configApply();
    onConfigChanged();
}

void ChannelsConfWidget::onOkConfig() {
    if (applyToAllCheckBox->isChecked())
        copy_to_all_channels();
    emit configOk();
    onConfigChanged();
    // Closing comes last, after the signal and the update of the dialog's own state.
    close();
}

void ChannelsConfWidget::on_menu_channel_disabled(const disable_channel_t& notice) {
    for (InputChannelConfWidget* page : pages) {
        // A page already in the requested state is skipped, so a repeated notice does not apply
        // the configuration again.
        if (page->channel_number() == static_cast<uint32_t>(notice.channel) && page->board_id() == notice.board_id &&
            page->system_id() == notice.system_id && page->is_disabled() != notice.disabled) {
            page->set_disabled(notice.disabled);
            // Applied as if the user had pressed Apply, so the change made through the menu takes
            // effect without the dialog being used.
            onApplyConfig();
        }
    }
}

#include "moc_input_channel_conf_widget.cpp"
