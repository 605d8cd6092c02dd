// The acquisition page of the stream-to-memory wizard.
#include "wizards/stream_to_memory/stream_to_memory_acquisition_page.h"

#include "model/typed_hub.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QLabel>
#include <QLineEdit>

// Builds the rows once. The geometry and total labels start empty because their wording depends on
// the AutoDMA mode, which refresh() reads.
StreamToMemoryConfigureAcquisition::StreamToMemoryConfigureAcquisition(uint32_t system_id,
                                                                       StreamToMemoryMainWindow* main_window,
                                                                       QWidget* parent)
    : StreamToMemoryPage(system_id, main_window, parent) {
    setTitle(tr("Configure acquisition"));
    add_label(mode_row, tr("Acquisition mode"));
    add_value(mode_row);
    add_button(mode_row, [](StreamToMemoryMainWindow& w) { w.open_acquire_section(true); });
    add_label(geometry_row, QString());
    add_value(geometry_row);
    add_label(records_row, tr("Records per transfer"));
    add_value(records_row);
    add_label(transfers_row, tr("Transfers per acquisition"));
    add_value(transfers_row);
    add_button(transfers_row, [](StreamToMemoryMainWindow& w) {
        w.focus_display_buffers_per_frame();
        w.open_display_section(true);
    });
    add_label(total_row, QString());
    add_value(total_row);
}

// The order matters: request a finite acquisition, read the figures, publish the transfers, then
// refresh. Publishing before the read could send a transfer count that the request has just made
// stale. If the system has no figures, the second message is not sent.
void StreamToMemoryConfigureAcquisition::initializePage() {
    hub::publish<notification_t::finite_acquisition_requested>(true, system_id(), 0);
    // Read after the request: the acquire section may have applied a new configuration on it.
    if (const auto figures = read_figures()) {
        hub::publish<notification_t::buffers_per_frame_changed>(figures->transfers_per_acquisition, 0, 0);
    }
    refresh();
}

bool StreamToMemoryConfigureAcquisition::validatePage() {
    return accepts_finite_acquisition();
}

// Rereads the applied configuration each time and rewrites the rows from it; the page keeps no
// figures of its own.
void StreamToMemoryConfigureAcquisition::refresh() {
    set_problem({});
    const auto f = read_figures();
    if (!f) {
        // Only the values are cleared; labels and row visibility stay as the last successful
        // refresh left them.
        for (int row : {mode_row, geometry_row, records_row, transfers_row, total_row})
            row_value(row)->clear();
        return;
    }
    row_value(mode_row)->setText(stream_mode_text(f->adma_mode));
    if (f->streaming()) {
        row_label(geometry_row)->setText(tr("Samples per transfer"));
        // Streaming has no records to show, so the two settings are multiplied into samples: 10
        // records of 2048 samples are 20480 per transfer, and 4 transfers make 81920 in total. A
        // product beyond 64 bits reads "too large".
        row_value(geometry_row)->setText(stream_count_text(checked_product64({f->records_per_buffer, f->record_length})));
        set_row_visible(records_row, false);
        row_label(total_row)->setText(tr("Total samples per channel"));
        row_value(total_row)->setText(stream_count_text(
            checked_product64({f->transfers_per_acquisition, f->records_per_buffer, f->record_length})));
    } else {
        row_label(geometry_row)->setText(tr("Samples per record"));
        row_value(geometry_row)->setText(QString::number(f->record_length));
        // Shows the row again after a streaming mode hid it. In this branch the total counts
        // records, not samples: 4 transfers of 10 records give 40.
        set_row_visible(records_row, true);
        row_label(total_row)->setText(tr("Total records per acquisition"));
        row_value(total_row)->setText(
            stream_count_text(checked_product64({f->transfers_per_acquisition, f->records_per_buffer})));
    }
    // Written in both modes, although streaming hides the row; its value is therefore current
    // whenever the row is visible.
    row_value(records_row)->setText(QString::number(f->records_per_buffer));
    row_value(transfers_row)->setText(QString::number(f->transfers_per_acquisition));
}

#include "moc_stream_to_memory_acquisition_page.cpp"
