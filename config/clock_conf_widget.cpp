// The clock page.

#include "config/clock_conf_widget.h"

#include "board/board_options.h"
#include "board/capabilities.h"
#include "board/sample_rates.h"
#include "config/form_parts.h"
#include "model/explained_error.h"
#include "model/number_format.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// The shortest text that reads back to the same float: six significant digits would turn a
// duration of 1234567 s into 1234570 s, and the next save would store that.
QString clock_duration_text(float seconds) {
    // No format is given, so to_chars picks the shortest text that reads back exactly, far below
    // 64 characters for a float; that is why its error code is not looked at. It writes no
    // terminating zero, so the length comes from the returned end pointer.
    std::array<char, 64> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), seconds).ptr;
    return QString::fromLatin1(text.data(), static_cast<int>(end - text.data()));
}

// The sync device cannot make a sample clock above this from the reference.
constexpr uint64_t sync_reference_limit = 1100000000;
// These are clock_source_t numbers kept as plain integers, because the clock type list stores them
// as item data and current_type() compares against them.
constexpr uint32_t internal = 1;
constexpr uint32_t external_reference = 7;
constexpr uint32_t internal_reference = 8;

// This text doubles as a lookup key: fill_lists and set_config find a rate in the list by it, so
// both the items and the searches have to be formatted here.
QString rate_text(double hz) {
    return QString::fromStdString(engineering_text(hz, 3, false, false)) + QObject::tr("S/s");
}

} // namespace

// fill_lists runs last on purpose. Adding the first clock type to the empty list changes its
// current index, and the slot connected above then gives the controls their first enabled state.
ClockConfWidget::ClockConfWidget(TriggerDomain domain, QWidget* parent)
    : ConfigurationSectionWidget(parent), board(domain), sync_system(domain.flag()) {
    build_form();
    // Connected ahead of onConfigChanged on the same signal. Qt calls slots in the order of
    // connection, so the controls already match the new type when onConfigChanged runs.
    connect(clockTypeComboBox, &QComboBox::currentIndexChanged, this,
            &ClockConfWidget::on_clockTypeComboBox_currentIndexChanged);
    // clicked, unlike toggled, fires only for the user and not for setChecked, so set_config has
    // to set the spin box's enabled state itself.
    connect(externalLevelCheckBox, &QCheckBox::clicked, this, &ClockConfWidget::on_externalLevelCheckBox_clicked);
    // The limits are applied when editing ends, not at each key: a half-typed number is often
    // below the lower limit and would be replaced while the user is still typing.
    connect(externalFreqLineEdit, &QLineEdit::editingFinished, this,
            &ClockConfWidget::on_externalFreqLineEdit_editingFinished);
    for (QComboBox* box : {internalClockFreqComboBox, clockTypeComboBox, externalEdgeComboBox})
        connect(box, &QComboBox::currentIndexChanged, this, &ClockConfWidget::onConfigChanged);
    for (QLineEdit* edit : {externalFreqLineEdit, goodClockDurationLineEdit, badClockDurationLineEdit})
        connect(edit, &QLineEdit::textChanged, this, &ClockConfWidget::onConfigChanged);
    for (QSpinBox* box : {externalDecimationSpinBox, externalLevelSpinBox})
        connect(box, &QSpinBox::valueChanged, this, &ClockConfWidget::onConfigChanged);
    connect(enableAuxIoOutputCheckBox, &QCheckBox::toggled, this, &ClockConfWidget::onConfigChanged);
    fill_lists();
}

ClockConfWidget::~ClockConfWidget() = default;

// Builds the controls and their layout only. Whatever depends on the board, such as list items and
// whether the ignore group can be ticked, is left to fill_lists.
void ClockConfWidget::build_form() {
    setObjectName("ClockConfWidget");
    setWindowTitle(tr("Configure Clock"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* top = named(new QGridLayout(this), "gridLayout_2");
    // The window is held at its size hint, so the user cannot resize it and it follows the layout
    // when a row appears or disappears.
    top->setSizeConstraint(QLayout::SetFixedSize);

    clockSourceGroupBox = named(new QGroupBox(tr("Clock Source"), this), "clockSourceGroupBox");
    clockSourceGroupBox->setFlat(true);
    auto* form = named(new QFormLayout(clockSourceGroupBox), "formLayout");
    clockTypeComboBox = named(new QComboBox, "clockTypeComboBox");
    internalClockFreqLabel = named(new QLabel(tr("Frequency (Hz)")), "internalClockFreqLabel");
    internalClockFreqComboBox = named(new QComboBox, "internalClockFreqComboBox");
    externalFreqLabel = named(new QLabel(tr("Frequency (Hz)")), "externalFreqLabel");
    externalFreqLineEdit = named(new QLineEdit, "externalFreqLineEdit");
    externalFreqLineEdit->setEnabled(false);
    externalDecimationLabel = named(new QLabel(tr("Decimation")), "externalDecimationLabel");
    externalDecimationSpinBox = named(new QSpinBox, "externalDecimationSpinBox");
    // set_config caps the stored decimation at the same 100000 before it sets this box; change
    // both together.
    externalDecimationSpinBox->setRange(0, 100000);
    externalDecimationSpinBox->setEnabled(false);
    externalEdgeLabel = named(new QLabel(tr("Edge")), "externalEdgeLabel");
    externalEdgeComboBox = named(new QComboBox, "externalEdgeComboBox");
    externalEdgeComboBox->setEnabled(false);
    externalLevelCheckBox = named(new QCheckBox(tr("Level (%)")), "externalLevelCheckBox");
    externalLevelSpinBox = named(new QSpinBox, "externalLevelSpinBox");
    // This range also keeps the narrowing to uint8_t in get_config free of loss.
    externalLevelSpinBox->setRange(0, 100);
    externalLevelSpinBox->setValue(58);
    form->addRow(named(new QLabel(tr("Clock type")), "clockTypeLabel"), clockTypeComboBox);
    form->addRow(internalClockFreqLabel, internalClockFreqComboBox);
    form->addRow(externalFreqLabel, externalFreqLineEdit);
    form->addRow(externalDecimationLabel, externalDecimationSpinBox);
    form->addRow(externalEdgeLabel, externalEdgeComboBox);
    form->addRow(externalLevelCheckBox, externalLevelSpinBox);
    // An explicit hide survives the showing of the parent window. The hidden pair still carries
    // the external level from set_config to get_config.
    for (QWidget* w : std::initializer_list<QWidget*>{externalLevelCheckBox, externalLevelSpinBox}) {
        w->setEnabled(false);
        w->hide();
    }

    ignoreBadClockGroupBox = named(new QGroupBox(tr("Ignore Bad Clock"), this), "ignoreBadClockGroupBox");
    ignoreBadClockGroupBox->setFlat(true);
    auto* vertical = named(new QVBoxLayout(ignoreBadClockGroupBox), "verticalLayout");
    auto* grid = named(new QGridLayout, "gridLayout");
    vertical->addLayout(grid);
    triggerEdgeComboBox = named(new QComboBox, "triggerEdgeComboBox");
    goodClockDurationLineEdit = named(new QLineEdit("0"), "goodClockDurationLineEdit");
    badClockDurationLineEdit = named(new QLineEdit("0"), "badClockDurationLineEdit");
    grid->addWidget(named(new QLabel(tr("External trigger edge")), "triggerEdgeLabel"), 0, 0);
    grid->addWidget(triggerEdgeComboBox, 0, 1);
    grid->addWidget(named(new QLabel(tr("Good clock duration (sec)")), "goodClockDurationLabel"), 1, 0);
    grid->addWidget(goodClockDurationLineEdit, 1, 1);
    grid->addWidget(named(new QLabel(tr("Bad clock duration (sec)")), "badClockDurationLabel"), 2, 0);
    grid->addWidget(badClockDurationLineEdit, 2, 1);
    enableAuxIoOutputCheckBox =
        named(new QCheckBox(tr("Enable ignore signal output through AUX I/O")), "enableAuxIoOutputCheckBox");
    vertical->addWidget(enableAuxIoOutputCheckBox);

    problemLabel = problem_label(this);

    top->addWidget(clockSourceGroupBox, 0, 0);
    top->addWidget(ignoreBadClockGroupBox, 1, 0);
    top->addWidget(problemLabel, 2, 0);
    top->addLayout(buttonsLayout, 3, 0);
}

// Fills the lists from what the board supports. With a sync system the internal clock type and the
// internal rates are left out, so the rate list stays empty and get_config reads 0 from it.
void ClockConfWidget::fill_lists() {
    if (sync_system) {
        try {
            const auto [lo, hi] = board.external_clock_frequency(qvx::clock_source_t{external_reference});
            (void)lo;
            // The entry starts at the highest frequency the reference allows: a limit of
            // 1800000000 becomes 1100000000 here. Raising a negative limit to 0 comes before the
            // cast, since converting a negative double to an unsigned integer is undefined.
            externalFreqLineEdit->setText(
                QString::number(std::min(static_cast<uint64_t>(std::max(hi, 0.0)), sync_reference_limit)));
        } catch (const std::exception& e) {
            report(QString::fromStdString(e.what()));
        }
    } else {
        for (qvx::sample_rate_t id : board.supported_internal_sample_rates()) {
            // A rate id without a value in hertz gets no item. The item data holds the number as
            // uint64_t, which get_config reads back.
            if (const auto hz = qvx::sample_rate_hz(id))
                internalClockFreqComboBox->addItem(rate_text(*hz), QVariant::fromValue(static_cast<uint64_t>(*hz)));
        }
        // Starts on the board's rate limit. If that rate is not in the list, the first item stays
        // current.
        if (const auto top = qvx::sample_rate_hz(board.sample_rate_limit())) {
            const int index = internalClockFreqComboBox->findText(rate_text(*top));
            if (index >= 0)
                internalClockFreqComboBox->setCurrentIndex(index);
        }
        // Added first, so a board without a sync system starts on its internal clock.
        clockTypeComboBox->addItem(to_display_text(qvx::clock_source_t{internal}), QVariant(internal));
    }
    clockTypeComboBox->addItem(to_display_text(qvx::clock_source_t{internal_reference}), QVariant(internal_reference));
    // A separator is an item too: it takes up an index but has no data, which is why the search
    // below and current_type() test for valid data.
    clockTypeComboBox->insertSeparator(clockTypeComboBox->count());
    bool fast_external = false;
    for (const qvu::external_clock_range_t& range : board.supported_external_clock_frequencies()) {
        const auto source = static_cast<uint32_t>(range.clock_source);
        fast_external = fast_external || source == 2 || source == 5;
        // Sources 2 and 5 share one label, but the item data keeps the real number, so loading and
        // saving by data still tell them apart.
        const QString text = source == 2 || source == 5 ? tr("Fast external") : to_display_text(range.clock_source);
        clockTypeComboBox->addItem(text, QVariant(source));
    }
    // With the sync device, the internal 10 MHz reference reaches a board through a fast external
    // clock input; a kind without one starts on a clock it takes from the device: the external
    // 10 MHz reference, else the first of its external clocks.
    if (sync_system && !fast_external) {
        // For example, with the items 8, separator, 4 the search for 7 gives -1; the loop passes
        // index 0 (internal reference) and index 1 (no data) and settles on index 2.
        int start = clockTypeComboBox->findData(QVariant(external_reference));
        for (int i = 0; start < 0 && i < clockTypeComboBox->count(); ++i)
            if (clockTypeComboBox->itemData(i).isValid() &&
                clockTypeComboBox->itemData(i).toUInt() != internal_reference)
                start = i;
        // With no external clock at all, start is still -1 and the internal reference stays
        // selected.
        if (start >= 0)
            clockTypeComboBox->setCurrentIndex(start);
    }

    // A stored edge that is missing from this list is reported by set_config, which then leaves
    // the selection as it was.
    externalEdgeComboBox->addItem(to_display_text(qvx::clock_edge_t::rising));
    if (board.supports_dual_edge_sampling())
        externalEdgeComboBox->addItem(dual_edge_text());

    ignoreBadClockGroupBox->setCheckable(board.supports_ignore_bad_clock());
    // Making a group box checkable also ticks it, so the tick is taken away again; this disables
    // the controls inside until the user turns the feature on.
    if (ignoreBadClockGroupBox->isCheckable())
        ignoreBadClockGroupBox->setChecked(false);
    // The order matters: the stored trigger edge is the index plus one, so Rising is 1 and Falling
    // is 2.
    triggerEdgeComboBox->addItem(tr("Rising"));
    triggerEdgeComboBox->addItem(tr("Falling"));
    triggerEdgeComboBox->setCurrentIndex(0);
}

// The dual-edge item has no data of its own and is recognised by this text wherever the edge is
// loaded, saved or published.
QString ClockConfWidget::dual_edge_text() const {
    return to_display_text(qvx::board_option_low_t{1u << 9});
}

// Gives 0 when nothing is selected, as after set_config meets a type the board does not offer. 0
// equals none of the three constants above, so the page then treats the clock as external and not
// as a reference.
int ClockConfWidget::current_type() const {
    const QVariant data = clockTypeComboBox->currentData();
    return data.isValid() ? static_cast<int>(data.toUInt()) : 0;
}

void ClockConfWidget::report(const QString& text) {
    show_problem(problemLabel, text);
}

// Runs for changes made by code as well as by the user, so set_config and fill_lists depend on it
// to enable the right controls.
void ClockConfWidget::on_clockTypeComboBox_currentIndexChanged() {
    const int t = current_type();
    const bool is_internal = t == static_cast<int>(internal);
    internalClockFreqLabel->setEnabled(is_internal);
    internalClockFreqComboBox->setEnabled(is_internal);
    for (QWidget* w : std::initializer_list<QWidget*>{externalDecimationLabel, externalDecimationSpinBox,
                                                      externalEdgeLabel, externalEdgeComboBox})
        w->setEnabled(!is_internal);
    if (is_internal) {
        externalFreqLabel->setEnabled(false);
        externalLevelCheckBox->setEnabled(false);
        externalLevelSpinBox->setEnabled(false);
    } else if (board.supports_external_clock_level()) {
        // The level value follows its tick box here, because choosing the internal clock had
        // disabled both without clearing the tick.
        externalLevelCheckBox->setEnabled(true);
        if (externalLevelCheckBox->isChecked())
            externalLevelSpinBox->setEnabled(true);
    }

    // Both reference types use the entry as the rate to generate, so whatever was typed for
    // another type is brought into the reference's limits at once.
    const bool reference = t == static_cast<int>(external_reference) || t == static_cast<int>(internal_reference);
    if (reference)
        clamp_reference_frequency();

    bool entry = false;
    QString tip;
    // The entry has two meanings: the rate to generate for a reference, or the ADC calibration
    // frequency for another external clock on boards that take one. In the remaining cases it is
    // disabled and has no tool tip.
    if (reference) {
        tip = tr("Sampling clock frequency to generate from the reference.");
        entry = true;
    } else if (!is_internal && board.external_frequency_for_adc_calibration()) {
        tip = tr("Fixed frequency used for ADC calibration.\nPass 0 to use external clock for ADC calibration");
        entry = true;
    }
    externalFreqLineEdit->setToolTip(tip);
    externalFreqLineEdit->setEnabled(entry);
    externalFreqLabel->setEnabled(entry);
}

// Keeps the entry within the limits of the external reference, which serve for the internal
// reference too. With limits of 300 MHz and 1.8 GHz and a sync system, "2e9" becomes 1100000000
// and "abc", counted as 0, becomes 300000000. Text already in range is left as typed.
void ClockConfWidget::clamp_reference_frequency() {
    try {
        const auto [lo, hi] = board.external_clock_frequency(qvx::clock_source_t{external_reference});
        uint64_t top = static_cast<uint64_t>(std::max(hi, 0.0));
        if (sync_system)
            top = std::min(top, sync_reference_limit);
        bool ok = false;
        double value = externalFreqLineEdit->text().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            value = 0;
        if (value > static_cast<double>(top)) {
            externalFreqLineEdit->setText(QString::number(top));
            value = static_cast<double>(top);
        }
        if (value < lo)
            externalFreqLineEdit->setText(QString::number(static_cast<uint64_t>(std::max(lo, 0.0))));
    } catch (const std::exception& e) {
        // A kind without a 10 MHz reference entry: the entry stays as typed, and the page says why.
        report(QString::fromStdString(e.what()));
    }
}

void ClockConfWidget::on_externalLevelCheckBox_clicked() {
    externalLevelSpinBox->setEnabled(externalLevelCheckBox->isChecked());
}

// Only the reference types are limited. For other external clocks the entry may be 0, which the
// tool tip gives a meaning of its own, so it must not be raised to a lower limit.
void ClockConfWidget::on_externalFreqLineEdit_editingFinished() {
    const int t = current_type();
    if (t == static_cast<int>(external_reference) || t == static_cast<int>(internal_reference))
        clamp_reference_frequency();
}

// Reads through a double, so "1e9" is accepted and "12.7" gives 12, while whole numbers above 2^53
// may be rounded. The range test has to come before the cast, which is undefined for a value that
// does not fit.
std::optional<uint64_t> ClockConfWidget::frequency_from_text(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // 2^64 is exactly representable; anything at or above it does not fit.
    if (!ok || !std::isfinite(value) || value < 0 || value >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

uint64_t ClockConfWidget::entry_frequency() {
    const QString text = externalFreqLineEdit->text();
    if (const auto hz = frequency_from_text(text))
        return *hz;
    // An empty entry counts as 0 without a message; only text that cannot be used is reported.
    if (!text.trimmed().isEmpty())
        report(tr("\"%1\" is not a frequency in Hz: 0 is used.").arg(text));
    return 0;
}

void ClockConfWidget::publish_channel_restriction() {
    bool one_channel = false;
    if (current_type() == static_cast<int>(internal)) {
        // If the limit has no value in hertz it counts as 0, and any internal rate then means one
        // channel. With a limit of 1.8 GS/s, choosing 3.6 GS/s restricts the board and 1.8 GS/s
        // does not.
        const auto top = qvx::sample_rate_hz(board.sample_rate_limit()).value_or(0);
        one_channel = internalClockFreqComboBox->currentData().toLongLong() > static_cast<int64_t>(top);
    } else {
        // With a clock other than the internal one, dual-edge sampling alone decides; the rate in
        // the entry plays no part.
        one_channel = externalEdgeComboBox->currentText() == dual_edge_text();
    }
    hub::publish<notification_t::clock_channel_restriction>(one_channel, board.system_id, 0);
}

void ClockConfWidget::onOkConfig() {
    // Sent before configOk, so the restriction is published by the time receivers of that signal
    // act on the new clock.
    publish_channel_restriction();
    emit configOk();
    onConfigChanged();
    close();
}

void ClockConfWidget::onApplyConfig() {
    publish_channel_restriction();
    emit configApply();
    onConfigChanged();
}

// Shows a stored configuration and gathers what the board cannot show into one report instead of
// stopping at the first. The exception is an edge number without a name, which throws
// explained_error after the type, frequencies and decimation have already been set.
void ClockConfWidget::set_config(const Clock_configuration& c) {
    report({});
    QStringList problems;
    // The stored number as the file holds it: a value with no name is still shown as refused.
    const int32_t stored_type = static_cast<int32_t>(c.clock_type);
    // A rate that is not offered is a problem only for the internal clock. For the internal
    // reference get_config stores the generated frequency in this field, and that need not be in
    // the list.
    const int rate = internalClockFreqComboBox->findText(rate_text(static_cast<double>(c.internal_clock_freq_hz)));
    if (rate >= 0)
        internalClockFreqComboBox->setCurrentIndex(rate);
    else if (stored_type == static_cast<int>(internal))
        problems << tr("The internal rate %1 Hz is not offered by this board.").arg(c.internal_clock_freq_hz);
    // A negative number would turn into a large unsigned one in the cast, -1 into 4294967295, so
    // it is taken as not found directly. Index -1 clears the selection.
    const int type = stored_type < 0 ? -1 : clockTypeComboBox->findData(QVariant(static_cast<uint32_t>(stored_type)));
    clockTypeComboBox->setCurrentIndex(type);
    if (type < 0)
        problems << tr("Clock type %1 is not offered by this board.").arg(stored_type);
    // Has to follow the change of type, whose slot may clamp the old text. Set here, the stored
    // frequency appears unclamped until the user finishes an edit or changes the type.
    externalFreqLineEdit->setText(QString::number(c.external_clock_freq_hz));
    // The cap comes before the cast because a stored value such as 4000000000 does not fit an int.
    // It is shown as 100000, and the comparison below reports the difference.
    externalDecimationSpinBox->setValue(static_cast<int>(std::min<uint32_t>(c.decimation, 100000)));
    if (static_cast<uint32_t>(externalDecimationSpinBox->value()) != c.decimation)
        problems << tr("Decimation %1 is shown as %2.").arg(c.decimation).arg(externalDecimationSpinBox->value());

    QString edge = dual_edge_text();
    // When dual-edge sampling is on, the edge number is not looked at, so an unknown one does not
    // throw.
    if (!c.dual_edge_sampling) {
        try {
            edge = to_display_text(static_cast<qvx::clock_edge_t>(c.edge));
        } catch (const std::exception& e) {
            // A number the board layer has no edge for refuses the tree; the words say which
            // member and why, in front of the stream's own text.
            throw explained_error(
                e.what(), tr("\"edge\" %1 names no clock edge (0 rising, 1 falling)").arg(c.edge).toStdString());
        }
    }
    const int edge_index = externalEdgeComboBox->findText(edge);
    if (edge_index >= 0)
        externalEdgeComboBox->setCurrentIndex(edge_index);
    else
        problems << tr("The edge \"%1\" is not offered by this board.").arg(edge);

    externalLevelCheckBox->setChecked(c.ext_clk_level_enalbed);
    // The type slot above ran with the previous tick, and setChecked does not emit clicked, so the
    // state is worked out again from the loaded values.
    externalLevelSpinBox->setEnabled(c.ext_clk_level_enalbed && current_type() != static_cast<int>(internal));
    // The spin box limits the value to its range: a stored 200 is shown as 100 and reported.
    externalLevelSpinBox->setValue(c.ext_clk_level);
    if (externalLevelSpinBox->value() != c.ext_clk_level)
        problems
            << tr("External clock level %1 is shown as %2.").arg(c.ext_clk_level).arg(externalLevelSpinBox->value());
    ignoreBadClockGroupBox->setChecked(ignoreBadClockGroupBox->isCheckable() && c.ignore_bad_clock);
    if (c.ibc_trigger_edge >= 1 && c.ibc_trigger_edge <= 2)
        triggerEdgeComboBox->setCurrentIndex(c.ibc_trigger_edge - 1);
    else
        problems << tr("Trigger edge %1 is neither rising (1) nor falling (2).").arg(c.ibc_trigger_edge);
    // The duration is a copy, so putting 0 in place of a negative, infinite or NaN value changes
    // what is shown and leaves the configuration alone.
    const auto show_duration = [&problems](QLineEdit* edit, float seconds, const QString& what) {
        if (!std::isfinite(seconds) || seconds < 0) {
            problems << tr("%1 %2 is not a duration: 0 is shown.").arg(what).arg(double(seconds));
            seconds = 0;
        }
        edit->setText(clock_duration_text(seconds));
    };
    show_duration(goodClockDurationLineEdit, c.good_clock_duration, tr("Good clock duration"));
    show_duration(badClockDurationLineEdit, c.bad_clock_duration, tr("Bad clock duration"));
    // With no problems found, report is not called again, so a message from
    // clamp_reference_frequency during the type change is not overwritten.
    if (!problems.isEmpty())
        report(problems.join('\n'));
}

// Reads the page back into a configuration. It is not const because entry_frequency may put a
// message on the page.
Clock_configuration ClockConfWidget::get_config() {
    Clock_configuration c;
    c.clock_type = static_cast<qvx::clock_source_t>(current_type());
    c.external_clock_freq_hz = entry_frequency();
    // For the internal reference the entry is stored in both fields: "800000000" gives 800000000
    // as external and as internal frequency. Otherwise the rate list supplies the value, or 0 when
    // it is empty.
    c.internal_clock_freq_hz = current_type() == static_cast<int>(internal_reference)
                                   ? c.external_clock_freq_hz
                                   : internalClockFreqComboBox->currentData().value<uint64_t>();
    c.decimation = static_cast<uint32_t>(externalDecimationSpinBox->value());
    if (externalEdgeComboBox->currentText() == dual_edge_text()) {
        c.dual_edge_sampling = true;
        // set_config ignores the edge when the dual-edge flag is set, so 0 is only a placeholder
        // here.
        c.edge = 0;
    } else {
        try {
            c.edge = from_display_text<qvx::clock_edge_t>(externalEdgeComboBox->currentText());
        } catch (const std::exception&) {
            // Edge text that cannot be converted back, such as that of an empty selection, is
            // stored as 0, the rising edge.
            c.edge = 0;
        }
    }
    c.ext_clk_level_enalbed = externalLevelCheckBox->isChecked();
    c.ext_clk_level = static_cast<uint8_t>(externalLevelSpinBox->value());
    c.ignore_bad_clock = ignoreBadClockGroupBox->isCheckable() && ignoreBadClockGroupBox->isChecked();
    // Reverses the step in set_config: index 0 is stored as 1 (rising) and index 1 as 2 (falling).
    c.ibc_trigger_edge = triggerEdgeComboBox->currentIndex() + 1;
    // Text that is no duration ("nan", "-1", "x") counts as 0, as an empty entry does.
    const auto duration = [](const QLineEdit* edit) {
        bool ok = false;
        const float seconds = edit->text().toFloat(&ok);
        return ok && std::isfinite(seconds) && seconds >= 0 ? seconds : 0.0f;
    };
    c.good_clock_duration = duration(goodClockDurationLineEdit);
    c.bad_clock_duration = duration(badClockDurationLineEdit);
    return c;
}

#include "moc_clock_conf_widget.cpp"
