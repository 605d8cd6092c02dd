// The trigger page.

#include "config/trigger_conf_widget.h"

#include "board/name_tables.h"
#include "board/supported_settings.h"
#include "config/form_parts.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <climits>
#include <exception>
#include <stdexcept>

namespace {

// Builds the trigger form of one board, fills its lists with what that board offers, and converts
// between the controls and a Trigger_configuration. Choices travel as display text: set_config
// selects the text of a code and get_config parses the shown text back, so list positions carry no
// meaning. The form has to be built before signals are connected and lists are filled, because the
// slots touch its controls. The trigger mode has no control here; it lives in a member that the
// hub callback, setup_lists and set_config write and get_config hands out.
constexpr uint32_t source_external = 2;
constexpr uint32_t source_disabled = 3;
// Kind 26 offers one more trigger source, which the board layer's name table does not list.
constexpr uint32_t source_extra = 256;
constexpr uint32_t kind_with_extra_source = 26;

// Channels A and B are sources 0 and 1; 2 and 3 are External and Disabled, so C onwards are i + 2.
uint32_t channel_source(int32_t channel) {
    // Four channels give the codes 0, 1, 4 and 5: channel 2 becomes 2 + 2 = 4, which steps over
    // the two codes that are not channels.
    return channel <= 1 ? static_cast<uint32_t>(channel) : static_cast<uint32_t>(channel) + 2;
}

// Parses a shown text into the code of enum T. A text that the parser rejects with a
// std::exception yields 0, so get_config always completes, but 0 can then mean either a real code
// 0 or an unreadable text.
template <class T> int32_t read_back(const QString& text) {
    try {
        return from_display_text<T>(text);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

QString TriggerConfWidget::source_text(uint32_t source) {
    // Answered before the table lookup, as the table has no entry for this code. get_config
    // compares against this same translated text to recognise the code again.
    if (source == source_extra)
        return tr("Source 256");
    return to_display_text(static_cast<qvx::trigger_source_t>(source));
}

TriggerConfWidget::TriggerConfWidget(TriggerDomain domain, QWidget* parent)
    : ConfigurationSectionWidget(parent), board(domain), sync_system(domain.flag()) {
    build_form();
    // Connected before setup_lists on purpose: the first item added to an empty combo box becomes
    // current and emits currentTextChanged, so filling the lists already brings the enabled state
    // of the groups in line.
    connect(triggerOperationComboBox, &QComboBox::currentTextChanged, this,
            &TriggerConfWidget::on_triggerOperationComboBox_currentTextChanged);
    connect(engineJSourceComboBox, &QComboBox::currentTextChanged, this,
            &TriggerConfWidget::on_engineJSourceComboBox_currentTextChanged);
    connect(engineKSourceComboBox, &QComboBox::currentTextChanged, this,
            &TriggerConfWidget::on_engineKSourceComboBox_currentTextChanged);
    hub::subscribe<notification_t::trigger_mode_changed>(this, &TriggerConfWidget::on_trigger_mode_changed,
                                                         board.system_id, 0);
    setup_lists();
}

TriggerConfWidget::~TriggerConfWidget() = default;

void TriggerConfWidget::build_form() {
    setObjectName("TriggerConfWidget");
    setWindowTitle(tr("Configure Trigger"));
    auto* top = named(new QGridLayout(this), "gridLayout");
    // The window follows the size hint of its layout and cannot be resized by the user.
    top->setSizeConstraint(QLayout::SetFixedSize);

    auto* form = named(new QFormLayout, "formLayout");
    triggerOperationComboBox = named(new QComboBox, "triggerOperationComboBox");
    triggerDelaySpinBox = named(new QSpinBox, "triggerDelaySpinBox");
    // The board takes any 32-bit delay; a spin box holds up to INT_MAX of it.
    triggerDelaySpinBox->setRange(0, INT_MAX);
    form->addRow(named(new QLabel(tr("Trigger Engine")), "label_2"), triggerOperationComboBox);
    form->addRow(named(new QLabel(tr("Trigger delay (samples)")), "label_13"), triggerDelaySpinBox);

    // Creates the same four rows for either engine. The controls come back through the pointer
    // references, so the members are set by this call; both name arrays must keep the order
    // source, slope, level, volts.
    const auto engine = [this](const QString& title, const char* box_name, const char* form_name, QComboBox*& source,
                               QComboBox*& slope, QSpinBox*& level, QLineEdit*& volts, const char* names[4],
                               const char* labels[4]) {
        auto* box = named(new QGroupBox(title, this), box_name);
        auto* layout = named(new QFormLayout(box), form_name);
        source = named(new QComboBox, names[0]);
        slope = named(new QComboBox, names[1]);
        level = named(new QSpinBox, names[2]);
        // The level is stored as a uint8_t, so this range is what keeps the cast in get_config
        // from cutting off bits.
        level->setRange(0, 255);
        volts = named(new QLineEdit, names[3]);
        volts->setEnabled(false);
        layout->addRow(named(new QLabel(tr("Source")), labels[0]), source);
        layout->addRow(named(new QLabel(tr("Slope")), labels[1]), slope);
        layout->addRow(named(new QLabel(tr("Level")), labels[2]), level);
        layout->addRow(named(new QLabel(tr("Level (V)")), labels[3]), volts);
        return box;
    };
    const char* j_names[4] = {"engineJSourceComboBox", "engineJSlopeComboBox", "engineJLevelSpinBox",
                              "engineJLevelLineEdit"};
    const char* j_labels[4] = {"label_3", "label_4", "label_5", "label_6"};
    const char* k_names[4] = {"engineKSourceComboBox", "engineKSlopeComboBox", "engineKLevelSpinBox",
                              "engineKLevelLineEdit"};
    const char* k_labels[4] = {"label_7", "label_8", "label_9", "label_10"};
    engineJGroupBox = engine(tr("Engine J"), "engineJGroupBox", "formLayout_2", engineJSourceComboBox,
                             engineJSlopeComboBox, engineJLevelSpinBox, engineJLevelLineEdit, j_names, j_labels);
    engineKGroupBox = engine(tr("Engine K"), "engineKGroupBox", "formLayout_3", engineKSourceComboBox,
                             engineKSlopeComboBox, engineKLevelSpinBox, engineKLevelLineEdit, k_names, k_labels);

    externalGroupBox = named(new QGroupBox(tr("External"), this), "externalGroupBox");
    auto* external = named(new QFormLayout(externalGroupBox), "formLayout_4");
    externalRangeComboBox = named(new QComboBox, "externalRangeComboBox");
    externalCouplingComboBox = named(new QComboBox, "externalCouplingComboBox");
    external->addRow(named(new QLabel(tr("Range")), "label_11"), externalRangeComboBox);
    external->addRow(named(new QLabel(tr("Coupling")), "label_12"), externalCouplingComboBox);

    problemLabel = problem_label(this);
    // The form layout and its controls were created without a parent; adding the layout here hands
    // them to this widget, which then deletes them.
    top->addLayout(form, 0, 0);
    top->addWidget(engineJGroupBox, 1, 0);
    top->addWidget(engineKGroupBox, 2, 0);
    top->addWidget(externalGroupBox, 3, 0);
    top->addWidget(problemLabel, 4, 0);
    top->addLayout(buttonsLayout, 5, 0);
}

void TriggerConfWidget::setup_lists() {
    for (qvx::trigger_operation_t op : qvx::values<qvx::trigger_operation_t>())
        triggerOperationComboBox->addItem(to_display_text(op));
    for (QComboBox* source : {engineJSourceComboBox, engineKSourceComboBox})
        fill_source_list(source);
    for (QComboBox* slope : {engineJSlopeComboBox, engineKSlopeComboBox})
        for (qvx::trigger_slope_t s : qvx::values<qvx::trigger_slope_t>())
            slope->addItem(to_display_text(s));
    // One try covers both lists: if the range lookup throws, the coupling list stays empty too.
    // The lists filled above are kept, and the page still opens with the reason shown.
    try {
        for (qvx::ext_trigger_range_t range :
             qvu::supported_external_trigger_ranges(board.kind, board.fpga_version, board.cpld_version))
            externalRangeComboBox->addItem(to_display_text(range));
        for (qvx::coupling_t coupling : qvu::supported_couplings(board.kind, board.board_revision))
            externalCouplingComboBox->addItem(to_display_text(coupling));
    } catch (const std::exception& e) {
        report(QString::fromStdString(e.what()));
    }
    engineJLevelSpinBox->setValue(140);
    engineKLevelSpinBox->setValue(140);
    // Index -1 means no selection, the only valid choice when the board offers no range or the
    // lookup failed.
    externalRangeComboBox->setCurrentIndex(externalRangeComboBox->count() > 0 ? 0 : -1);
    // Selected by text, since the position of this coupling depends on which couplings the board
    // supports.
    select_text(externalCouplingComboBox, to_display_text(qvx::coupling_t{2}));
    trigger_mode = trig_mode_t::automatic;
    update_external_group();
}

void TriggerConfWidget::fill_source_list(QComboBox* list) {
    // A synchronised system can only be offered the external source; the channels belong to single
    // boards.
    if (sync_system) {
        list->addItem(source_text(source_external));
    } else {
        // With four channels the codes run 0, 1, 4, 5, then 2, then 256 on kind 26 alone, and 3
        // last. The order is for reading only and does not follow the codes.
        const int32_t channels = qvu::channel_count(board.kind);
        for (int32_t i = 0; i < channels; ++i)
            list->addItem(source_text(channel_source(i)));
        list->addItem(source_text(source_external));
        if (static_cast<uint32_t>(board.kind) == kind_with_extra_source)
            list->addItem(source_text(source_extra));
        list->addItem(source_text(source_disabled));
    }
    select_text(list, source_text(0));
}

void TriggerConfWidget::report(const QString& text) {
    show_problem(problemLabel, text);
}

void TriggerConfWidget::on_triggerOperationComboBox_currentTextChanged(const QString& text) {
    // Only the operation that uses J alone disables K, and the reverse; every other operation
    // leaves both groups enabled. Disabling does not clear anything: get_config still reads the
    // controls of a disabled group.
    engineKGroupBox->setEnabled(text != to_display_text(qvx::trigger_operation_t::j));
    engineJGroupBox->setEnabled(text != to_display_text(qvx::trigger_operation_t::k));
}

void TriggerConfWidget::on_engineJSourceComboBox_currentTextChanged() {
    update_external_group();
}

void TriggerConfWidget::on_engineKSourceComboBox_currentTextChanged() {
    update_external_group();
}

void TriggerConfWidget::update_external_group() {
    const QString external = source_text(source_external);
    // One engine on External is enough. Both sources are looked at whether or not the operation
    // has disabled their group.
    externalGroupBox->setEnabled(engineJSourceComboBox->currentText() == external ||
                                 engineKSourceComboBox->currentText() == external);
}

void TriggerConfWidget::on_trigger_mode_changed(trig_mode_t mode) {
    // Stored before applying, because get_config takes the mode from this member; the other way
    // round a configuration read while applying would carry the old mode.
    trigger_mode = mode;
    onApplyConfig();
}

void TriggerConfWidget::set_config(Trigger_configuration c) {
    // Checked first, so that a record without both engines changes nothing on the page.
    if (!c.engines.contains(0) || !c.engines.contains(1))
        throw std::out_of_range("trigger configuration without engine J and K");
    QStringList problems;
    // Collects a line for each value missing from its list instead of stopping, so the remaining
    // controls are still set and the user sees all mismatches at once.
    const auto show = [&problems](QComboBox* list, const QString& text, const QString& what) {
        if (!select_text(list, text))
            problems << tr("%1 \"%2\" is not offered by this board.").arg(what, text);
    };
    trigger_mode = c.trig_mode;
    show(triggerOperationComboBox, to_display_text(c.operation), tr("Trigger operation"));
    // The spin box cannot hold the upper half of the 32-bit range. A delay of 3000000000 is shown
    // as 2147483647, and a later get_config returns that smaller number, hence the message.
    if (c.delay_samples > static_cast<uint32_t>(INT_MAX))
        problems << tr("Trigger delay %1 is shown as %2.").arg(c.delay_samples).arg(INT_MAX);
    triggerDelaySpinBox->setValue(static_cast<int>(std::min<uint32_t>(c.delay_samples, INT_MAX)));
    const auto engine = [&](const Trigger_engine_configuration& e, QComboBox* source, QComboBox* slope,
                            QSpinBox* level) {
        show(source, source_text(static_cast<uint32_t>(e.source)), tr("Trigger source"));
        show(slope, to_display_text(e.slope), tr("Trigger slope"));
        level->setValue(e.level);
    };
    engine(c.engines.at(0), engineJSourceComboBox, engineJSlopeComboBox, engineJLevelSpinBox);
    engine(c.engines.at(1), engineKSourceComboBox, engineKSlopeComboBox, engineKLevelSpinBox);
    show(externalRangeComboBox, to_display_text(c.external_configuration.range), tr("External trigger range"));
    show(externalCouplingComboBox, to_display_text(c.external_configuration.coupling), tr("External coupling"));
    // The slots run only when a source text really changes, so the group is updated once more for
    // a record that leaves both sources as they were.
    update_external_group();
    // Called with an empty text as well when nothing went wrong, so that a message from an earlier
    // record does not stay.
    report(problems.join('\n'));
}

// Reading has a side effect: each call publishes the current trigger mode for this system before
// the controls are read. Engine J is returned as entry 0 and engine K as entry 1, the same keys
// set_config demands.
Trigger_configuration TriggerConfWidget::get_config() {
    Trigger_configuration c;
    c.trig_mode = trigger_mode;
    trig_conf_t notice;
    notice.system_id = board.system_id;
    notice.trig_mode = trigger_mode;
    hub::publish<notification_t::trigger_configuration_changed>(notice, 0, 0);
    c.operation = static_cast<qvx::trigger_operation_t>(
        read_back<qvx::trigger_operation_t>(triggerOperationComboBox->currentText()));
    c.delay_samples = static_cast<uint32_t>(triggerDelaySpinBox->value());
    const auto engine = [](QComboBox* source, QComboBox* slope, QSpinBox* level) {
        Trigger_engine_configuration e;
        const QString text = source->currentText();
        // The extra source has to be recognised by its text first; the name table could not turn
        // it back into 256. The other texts go through read_back, not through the list index:
        // index 2 is External on a two-channel board but code 4 on a four-channel one.
        e.source = static_cast<qvx::trigger_source_t>(text == source_text(source_extra)
                                                          ? static_cast<int32_t>(source_extra)
                                                          : read_back<qvx::trigger_source_t>(text));
        e.slope = static_cast<qvx::trigger_slope_t>(read_back<qvx::trigger_slope_t>(slope->currentText()));
        e.level = static_cast<uint8_t>(level->value());
        return e;
    };
    c.engines[0] = engine(engineJSourceComboBox, engineJSlopeComboBox, engineJLevelSpinBox);
    c.engines[1] = engine(engineKSourceComboBox, engineKSlopeComboBox, engineKLevelSpinBox);
    c.external_configuration.range = static_cast<qvx::ext_trigger_range_t>(
        read_back<qvx::ext_trigger_range_t>(externalRangeComboBox->currentText()));
    c.external_configuration.coupling =
        static_cast<qvx::coupling_t>(read_back<qvx::coupling_t>(externalCouplingComboBox->currentText()));
    return c;
}

#include "moc_trigger_conf_widget.cpp"
