// The system-memory page of the stream-to-memory wizard.
#include "wizards/stream_to_memory/stream_to_memory_memory_page.h"

#include "model/number_format.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>

// Completing the resources here means that refresh() can call the memory provider without testing
// it for empty.
StreamToMemoryConfigureMemory::StreamToMemoryConfigureMemory(uint32_t system_id,
                                                             StreamToMemoryMainWindow* main_window,
                                                             stream_to_memory_resources_t resources, QWidget* parent)
    : StreamToMemoryPage(system_id, main_window, parent), m_resources(resources.with_defaults()),
      m_percent(new QSpinBox(this)) {
    setTitle(tr("System memory options"));
    add_label(heading_row, tr("Select the maximum amount to system memory to use for this acquisition:"), true);
    add_label(percent_row, tr("   System memory for acquisition (% memory free)"));
    m_percent->setRange(1, 99);
    m_percent->setValue(90);
    add_value_widget(percent_row, m_percent);
    add_label(free_row, tr("   System memory free"));
    add_value(free_row);
    add_label(maximum_row, tr("   Maximum transfers for system memory"));
    add_value(maximum_row);
    add_label(options_heading_row, tr("Acquisition memory options:"));
    add_label(transfer_size_row, tr("   Transfer size"));
    add_value(transfer_size_row);
    add_label(transfers_row, tr("   Transfers per acquisition"));
    add_value(transfers_row);
    add_label(acquisition_size_row, tr("   Total acquisition size"));
    add_value(acquisition_size_row);
    add_label(packing_row, tr("   Sample packing"));
    add_value(packing_row);
    add_button(packing_row, [](StreamToMemoryMainWindow& w) { w.open_acquire_section(true); });
    // Connected last: setting the initial 90 above then does not run refresh() before the rows it
    // writes exist.
    connect(m_percent, &QSpinBox::valueChanged, this, &StreamToMemoryConfigureMemory::refresh);
}

// Recomputes the figures and the rows together. validatePage() decides from m_figures, so each
// path here must leave there either an error or the figures that belong to the current settings.
void StreamToMemoryConfigureMemory::refresh() {
    set_problem({});
    // Resets everything first, so that no size or maximum from an earlier refresh survives an
    // early return or a board error.
    m_figures = {};
    m_figures.free_memory = m_resources.free_memory();
    row_value(free_row)->setText(QString::fromStdString(byte_size_text(m_figures.free_memory)));
    const auto f = read_figures();
    if (!f) {
        // Keeps the message shown on the page, so validatePage() can refuse with the same words.
        m_figures.error = problem_label()->text();
        for (int row : {maximum_row, transfer_size_row, transfers_row, acquisition_size_row, packing_row})
            row_value(row)->clear();
        return;
    }
    const bytes_per_sample_t bytes = read_bytes_per_sample(system_id(), f->pack_mode);
    m_figures.transfers_per_acquisition = f->transfers_per_acquisition;
    row_value(transfers_row)->setText(QString::number(f->transfers_per_acquisition));

    QString packing = stream_mode_text(f->pack_mode);
    // Without the bytes per sample no size can be formed, so these rows read "unknown", while the
    // transfer count and the packing are still shown.
    if (!bytes.error.isEmpty()) {
        m_figures.error = bytes.error;
        set_problem(bytes.error);
        for (int row : {maximum_row, transfer_size_row, acquisition_size_row})
            row_value(row)->setText(tr("unknown"));
    } else {
        // One transfer holds every enabled channel: 2 channels, 10 records, 2048 samples and 2
        // bytes make 81920 bytes.
        m_figures.transfer_size =
            checked_product64({f->enabled_channels, f->records_per_buffer, f->record_length, bytes.bytes});
        if (m_figures.transfer_size && *m_figures.transfer_size > 0) {
            // Whole transfers that fit the chosen share: 90 % of 8,000,000,000 free bytes is
            // 7,200,000,000, and divided by 81920 that is 87890.6, so 87890. Rounding down keeps a
            // partly fitting transfer from counting. A transfer size of 0 skips the division and
            // leaves the maximum unset.
            m_figures.maximum_transfers = std::floor(double(m_percent->value()) *
                                                     (double(m_figures.free_memory) * 0.01) /
                                                     double(*m_figures.transfer_size));
        } else if (!m_figures.transfer_size) {
            m_figures.maximum_transfers = 0.0; // a transfer beyond 64 bits fits nowhere
        }
        // If the transfer size overflowed, the acquisition size stays unset too, and both rows
        // read "too large".
        if (m_figures.transfer_size)
            m_figures.acquisition_size = checked_product64({f->transfers_per_acquisition, *m_figures.transfer_size});
        row_value(maximum_row)
            ->setText(m_figures.maximum_transfers ? QString::number(*m_figures.maximum_transfers, 'f', 0)
                                                  : tr("none: the transfer size is 0"));
        row_value(transfer_size_row)->setText(stream_size_text(m_figures.transfer_size));
        row_value(acquisition_size_row)->setText(stream_size_text(m_figures.acquisition_size));
        // Shows the storage width, not the converter's resolution: 12-bit samples take 2 bytes and
        // appear as 16b/S.
        if (f->pack_mode == qvx::pack_mode_t::pack_default)
            packing += QStringLiteral(" [%1b/S]").arg(bytes.bytes * 8);
    }
    row_value(packing_row)->setText(packing);
}

// Refreshes first, because the free memory may have changed since the rows were last written.
bool StreamToMemoryConfigureMemory::validatePage() {
    refresh();
    // Tested before the fit: an error also leaves the maximum unset, and would otherwise be
    // reported as a lack of memory.
    if (!m_figures.error.isEmpty()) {
        refuse(m_figures.error);
        return false;
    }
    // An exact fit passes. An unset maximum, as with a transfer size of 0, is refused.
    const bool fits = m_figures.maximum_transfers && *m_figures.maximum_transfers >= m_figures.transfers_per_acquisition;
    if (!fits) {
        refuse(tr("Insufficient system memory for acquisition.\n\nReduce the number of transfers per acquisition "
                  "or\nincrease the maximum amount of memory to use."));
        return false;
    }
    return true;
}

#include "moc_stream_to_memory_memory_page.cpp"
