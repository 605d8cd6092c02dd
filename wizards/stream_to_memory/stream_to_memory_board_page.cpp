// The board page of the stream-to-memory wizard.
#include "wizards/stream_to_memory/stream_to_memory_board_page.h"

#include "model/number_format.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// A figure with three significant digits, a prefix letter and its unit ("4.10 usec"). Zero,
// which engineering_text writes without the blank, is "0 sec".
QString board_page_figure_text(double value, const QString& unit) {
    // Zero needs its own case to keep the blank between the number and the unit.
    if (value == 0)
        return QStringLiteral("0 ") + unit;
    return QString::fromStdString(engineering_text(value, 3, false, false)) + unit;
}

QString board_page_seconds_text(double seconds) {
    return board_page_figure_text(seconds, QObject::tr("sec"));
}

} // namespace

// Lays out the rows and ties the buttons to the sections that change them. The time row's label
// stays empty here, since refresh() words it for one record or for the whole acquisition.
StreamToMemoryConfigureBoard::StreamToMemoryConfigureBoard(uint32_t system_id, StreamToMemoryMainWindow* main_window,
                                                           QWidget* parent)
    : StreamToMemoryPage(system_id, main_window, parent) {
    setTitle(tr("Configure board"));
    add_label(heading_row, tr("Configure the sample rate and trigger position:"), true);
    add_label(sample_rate_row, tr("   Sample rate (S/sec)"));
    add_value(sample_rate_row);
    add_button(sample_rate_row, [](StreamToMemoryMainWindow& w) { w.open_clock_section(true); });
    add_label(time_row, QString());
    add_value(time_row);
    add_label(trigger_position_row, tr("   Trigger position in record (%)"));
    add_value(trigger_position_row);
    add_button(trigger_position_row, [](StreamToMemoryMainWindow& w) { w.open_acquire_section(true); });
    add_label(channels_heading_row, tr("Configure the input channels:"));
    add_label(channels_row, tr("   Enabled channels"));
    add_value(channels_row);
    add_button(channels_row, [](StreamToMemoryMainWindow& w) { w.open_channel_section(0, true); });
    add_label(trigger_system_row, tr("Configure the trigger system channels:"));
    add_button(trigger_system_row, [](StreamToMemoryMainWindow& w) { w.open_trigger_section(true); });
}

// Fills the rows from the applied configuration. The mode decides whether the time covers one
// record or all transfers, and whether the trigger rows are shown at all.
void StreamToMemoryConfigureBoard::refresh() {
    set_problem({});
    const auto f = read_figures();
    if (!f) {
        for (int row : {sample_rate_row, time_row, trigger_position_row, channels_row})
            row_value(row)->clear();
        return;
    }
    row_value(sample_rate_row)->setText(board_page_figure_text(f->sample_rate, QObject::tr("S/s")));
    row_value(channels_row)->setText(QString::number(f->enabled_channels));

    // Shown in place of a figure whose divisor would be 0.
    const QString no_rate = tr("none: the sample rate is 0");
    const QString no_record = tr("none: the record length is 0");
    if (f->streaming()) {
        row_label(time_row)->setText(tr("   Total sample time"));
        // Multiplied as doubles, so large settings cannot wrap round. With 10 records of 2048
        // samples and 4 transfers, 81920 samples at 1 MS/s take 81.92 ms.
        const double samples = double(f->records_per_buffer) * double(f->record_length) *
                               double(f->transfers_per_acquisition);
        row_value(time_row)->setText(f->sample_rate > 0 ? board_page_seconds_text(samples / f->sample_rate) : no_rate);
        // The trigger position is a share of a record, so it has no meaning while streaming; the
        // trigger system row is hidden with it.
        set_row_visible(trigger_position_row, false);
        set_row_visible(trigger_system_row, false);
    } else {
        row_label(time_row)->setText(tr("   Sample time per record"));
        // Only the rate needs guarding here: a record length of 0 is a valid dividend and shows as
        // "0 sec".
        row_value(time_row)->setText(f->sample_rate > 0
                                         ? board_page_seconds_text(double(f->record_length) / f->sample_rate)
                                         : no_rate);
        // The pre-trigger share of the record: 512 of 2048 samples give 25. The factor 100.0 moves
        // the calculation to double before anything is multiplied, so a large sample count does
        // not overflow 32 bits.
        row_value(trigger_position_row)
            ->setText(f->record_length > 0
                          ? QString::number(f->pre_trigger_samples * 100.0 / f->record_length, 'g', 6)
                          : no_record);
        // Both rows must be shown again explicitly, because an earlier refresh in a streaming mode
        // may have hidden them.
        set_row_visible(trigger_position_row, true);
        set_row_visible(trigger_system_row, true);
    }
}

// Checks in order for a finite acquisition, a sample rate and a record length, and stops at the
// first refusal, so the user sees one message at a time.
bool StreamToMemoryConfigureBoard::validatePage() {
    if (!accepts_finite_acquisition())
        return false;
    // Read afresh instead of from the row texts, so the decision rests on the configuration as it
    // is now applied.
    const auto f = read_figures();
    if (!(f->sample_rate > 0)) {
        refuse(tr("The sample rate is 0 S/s.\n\nSet the frequency of the clock first."));
        return false;
    }
    // Applies to streaming as well, where the trigger position row that would name the problem is
    // hidden.
    if (f->record_length == 0) {
        refuse(tr("The record length is 0 samples.\n\nSet the samples per record first."));
        return false;
    }
    return true;
}

#include "moc_stream_to_memory_board_page.cpp"
