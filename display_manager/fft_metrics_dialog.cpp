#include "display_manager/fft_metrics_dialog.h"
#include "display_manager/system_channels.h"

#include "board/capabilities.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <sstream>

namespace {

std::string frequency_text(double f) {
    if (f > 1e9)
        return fmt::format("{:.3f} GHz", f / 1e9);
    if (f > 1e6)
        return fmt::format("{:.3f} MHz", f / 1e6);
    if (f > 1000)
        return fmt::format("{:.3f} KHz", f / 1000);
    return fmt::format("{} Hz", f); // the shortest text that reads back the same
}

} // namespace

SpectrumInformation::SpectrumInformation(QWidget* parent) : QDialog(parent) {
    // Named as the menu entry that opens it.
    setWindowTitle(tr("Spectrum information"));
    document = new QTextDocument(this);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto* selection = new QGroupBox(this);
    auto* selection_form = new QFormLayout(selection);
    m_channel_box = new QComboBox(selection);
    m_output_box = new QSpinBox(selection);
    m_output_box->setRange(1, 1);
    m_record_box = new QSpinBox(selection);
    m_record_box->setRange(1, 1);
    selection_form->addRow(tr("Channel"), m_channel_box);
    selection_form->addRow(tr("Output"), m_output_box);
    selection_form->addRow(tr("Record"), m_record_box);
    layout->addWidget(selection);

    auto* data = new QGroupBox(tr("Data"), this);
    auto* data_layout = new QVBoxLayout(data);
    data_layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_text = new QTextEdit(data);
    m_text->setReadOnly(true);
    // Rows are never wrapped: the box is as wide as the table (see fit_text_box), so that the
    // document's height, which the box's height follows, does not depend on the box's width.
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    // Its size follows the document, so a bar would only take the room the table needs (once
    // shown while the box was still small, Qt keeps it, and it cuts the table's edge).
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    data_layout->addWidget(m_text);
    data_layout->addStretch();
    layout->addWidget(data);

    auto* options = new QGroupBox(tr("Options"), this);
    auto* options_form = new QFormLayout(options);
    const auto spin = [&](int maximum, int value, int low = 0) {
        auto* box = new QSpinBox(options);
        box->setRange(low, maximum);
        box->setValue(value);
        return box;
    };
    m_dc_box = spin(100, dc_leakage);
    m_fundamental_box = spin(100, fundamental_leakage);
    m_harmonics_box = spin(100, harmonics_leakage);
    m_maximum_box = spin(20, maximum_harmonics, 1);
    const QString plus_minus(QChar(0x00B1));
    options_form->addRow(tr("DC leakage (bins)"), m_dc_box);
    options_form->addRow(tr("Fundamental leakage (%1 bins)").arg(plus_minus), m_fundamental_box);
    options_form->addRow(tr("Harmonics leakage (%1 bins)").arg(plus_minus), m_harmonics_box);
    options_form->addRow(tr("Maximum harmonics"), m_maximum_box);
    layout->addWidget(options);

    connect(m_channel_box, &QComboBox::activated, this, [this](int) {
        const unsigned int c = m_channel_box->currentData(Qt::UserRole).toUInt();
        if (c != channel) {
            channel = c;
            compute();
        }
    });
    connect(m_output_box, &QSpinBox::valueChanged, this, [this](int v) {
        output = v;
        compute();
    });
    connect(m_record_box, &QSpinBox::valueChanged, this, [this](int v) {
        record = v;
        emit record_idx_changed(v);
    });
    const auto store = [this](QSpinBox* box, int& member) {
        connect(box, &QSpinBox::valueChanged, this, [this, &member](int v) {
            member = v;
            compute();
        });
    };
    store(m_dc_box, dc_leakage);
    store(m_fundamental_box, fundamental_leakage);
    store(m_harmonics_box, harmonics_leakage);
    store(m_maximum_box, maximum_harmonics);

    m_worker = std::thread([this] { worker_loop(); });
}

SpectrumInformation::~SpectrumInformation() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
    // Results still queued for this object are dropped with it.
    delete m_channel_box;
    delete m_output_box;
    delete m_record_box;
    delete m_text;
}

void SpectrumInformation::set_frame(std::vector<std::shared_ptr<Buffer>> buffers) {
    m_taken_selection.reset();
    m_taken.reset();
    try {
        frame.set_buffers(std::move(buffers));
    } catch (const std::exception&) {
        frame = Frame(); // a frame that does not hold together is no frame
    }
    update_channels();
}

void SpectrumInformation::clear_frame() {
    frame = Frame();
    m_taken_selection.reset();
    m_taken.reset();
    update_channels();
}

void SpectrumInformation::on_record_idx_changed(int index) {
    const bool blocked = m_record_box->blockSignals(true);
    m_record_box->setValue(index + 1);
    m_record_box->blockSignals(blocked);
    record = index + 1;
}

void SpectrumInformation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    update_channels();
}

void SpectrumInformation::hideEvent(QHideEvent* event) {
    // A hidden dialog gets no frames; the one it holds goes back to whoever still holds it, so
    // that showing the dialog again never reads buffers the acquisition may be filling anew.
    frame = Frame();
    m_taken_selection.reset();
    m_taken.reset();
    m_records.clear(); // and no memory for records either
    QDialog::hideEvent(event);
}

void SpectrumInformation::update_channels() {
    uint64_t records = 0;
    try {
        records = frame.buffers.empty() ? 0 : frame.record_count();
    } catch (const std::exception&) {
        records = 0;
    }
    if (records == 0) {
        m_channel_box->setEnabled(false);
        m_output_box->setEnabled(false);
        m_record_box->setEnabled(false);
        compute();
        return;
    }
    m_channel_box->clear();
    const bool two_outputs = qvu::records_per_trigger(frame.buffers.front()->board.kind) == 2;
    for (const uint32_t c : frame.channel_numbers()) {
        std::ostringstream name;
        name << frame.channel_id(c);
        const std::string text = fmt::format("{} ({}:{})", c, frame.board(c).board_id, name.str());
        m_channel_box->addItem(tr("Channel %1").arg(QString::fromStdString(text)), QVariant::fromValue(c));
        if (c == channel)
            m_channel_box->setCurrentIndex(m_channel_box->count() - 1);
    }
    m_channel_box->setEnabled(true);
    m_output_box->setRange(1, two_outputs ? 2 : 1);
    m_output_box->setEnabled(two_outputs);
    const int n = records > uint64_t(INT32_MAX) ? INT32_MAX : int(records);
    // A range that shrinks below the box's value clamps it and asks for the last record (the
    // box's signal); a record chosen while the range was narrower (the heads-up display's pick
    // arrives while the dialog holds no frame) is shown again now that the box can hold it, so
    // that the box names the record measured.
    m_record_box->setRange(1, n);
    m_record_box->setEnabled(n > 1);
    const int measured = std::clamp(record, 1, n);
    if (m_record_box->value() != measured) {
        const bool blocked = m_record_box->blockSignals(true);
        m_record_box->setValue(measured);
        m_record_box->blockSignals(blocked);
    }
    compute();
}

void SpectrumInformation::reset_metrics() {
    metric_list_t list = make_metric_list(maximum_harmonics);
    metric_keys = std::move(list.keys);
    metrics = std::move(list.metrics);
}

void SpectrumInformation::compute() {
    reset_metrics();
    const uint64_t generation = ++m_generation;
    std::shared_ptr<const spectral_record_t> taken;
    if (!frame.buffers.empty()) {
        try {
            channel_settings = frame.channel_map();
            // A channel the frame lacks (a channel disabled since, or channel 1 absent) falls
            // back to the first one listed, a record past the end to the last one; `channel`
            // and `record` keep the choice for a later frame that has them.
            const std::set<uint32_t> channels = frame.channel_numbers();
            selection_t s;
            s.channel = channels.contains(channel) ? channel : channels.empty() ? channel : *channels.begin();
            const uint64_t records = frame.record_count();
            s.record = uint32_t(std::clamp<int64_t>(record, 1, int64_t(std::max<uint64_t>(records, 1))) - 1);
            s.output = uint32_t(std::clamp(output, 1, m_output_box->maximum()));
            if (s.channel != channel && m_channel_box->count() > 0)
                m_channel_box->setCurrentIndex(0);
            if (!(m_taken && m_taken_selection == s)) {
                // A record nobody reads any more (not shown, not with the worker) lends its
                // storage to the new one, so that a long record arriving frame after frame maps no
                // new pages.
                m_taken.reset();
                std::shared_ptr<spectral_record_t> r;
                for (const auto& kept : m_records)
                    if (kept.use_count() == 1)
                        r = kept;
                if (!r) {
                    r = std::make_shared<spectral_record_t>();
                    if (m_records.size() < 3)
                        m_records.push_back(r);
                }
                m_taken_selection.reset();
                m_taken = take_spectral_record_into(frame, s.channel, s.output, s.record, *r) ? std::move(r) : nullptr;
                m_taken_selection = s;
            }
            taken = m_taken;
        } catch (const std::exception&) {
            taken.reset(); // the frame cannot give the record: nothing to measure
            m_taken.reset();
            m_taken_selection.reset();
        }
    }
    if (!taken) {
        m_shown_generation = generation;
        show_message(tr("No signal"));
        fit_text_box();
        emit computation_shown();
        return;
    }
    job_t job;
    job.generation = generation;
    job.record = std::move(taken); // shared with the next job of the same selection
    job.settings = {dc_leakage, fundamental_leakage, harmonics_leakage, maximum_harmonics};
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(job); // a job still waiting is replaced
    }
    m_wake.notify_one();
}

void SpectrumInformation::worker_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_pending; });
        if (m_stop)
            return;
        job_t job = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        lock.unlock();
        spectral_result_t result;
        try {
            result = compute_spectral_metrics(*job.record, job.settings, m_plan);
        } catch (const std::exception&) {
            result.outcome = spectral_outcome_t::fft_failed;
            m_plan.reset();
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation = job.generation, r = std::move(result)]() mutable {
                show_result(generation, std::move(r));
            },
            Qt::QueuedConnection);
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

void SpectrumInformation::wait_computed() {
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SpectrumInformation::show_result(uint64_t generation, spectral_result_t result) {
    if (generation <= m_shown_generation)
        return; // something newer is on screen already
    m_shown_generation = generation;
    switch (result.outcome) {
    case spectral_outcome_t::table:
        metric_keys = std::move(result.list.keys);
        metrics = std::move(result.list.metrics);
        show_table();
        break;
    case spectral_outcome_t::no_signal: show_message(tr("No signal")); break;
    case spectral_outcome_t::fft_failed: show_message(tr("Failed to compute FFT")); break;
    }
    fit_text_box();
    emit computation_shown();
}

namespace {

// The value column's text of a metric.
std::string metric_value_text(const spectral_metric_t& m) {
    std::string text;
    if (m.frequency)
        text = frequency_text(*m.frequency);
    if (m.value) {
        if (!text.empty())
            text += " @ ";
        text += fmt::format("{:.2f}", *m.value);
        if (m.unit)
            text += fmt::format(" {}", *m.unit);
    }
    return text;
}

} // namespace

void SpectrumInformation::show_table() {
    std::vector<std::string> labels, values;
    for (const std::string& key : metric_keys) {
        const spectral_metric_t& m = metrics[key];
        labels.push_back(m.label);
        values.push_back(metric_value_text(m));
    }
    // The same rows as on screen: only the values that changed are written (a table built anew
    // costs the GUI thread a new layout of the whole document on every result).
    if (m_table && labels == m_table_labels && values.size() == m_table_values.size()) {
        QTextCursor block(document);
        block.beginEditBlock();
        for (size_t row = 0; row < values.size(); ++row) {
            if (values[row] == m_table_values[row])
                continue;
            const QTextTableCell cell = m_table->cellAt(int(row), 1);
            QTextCursor cursor = cell.firstCursorPosition();
            const QTextCharFormat format = cursor.charFormat(); // as a new cell's text gets it
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            cursor.insertText(QString::fromStdString(values[row]), format);
        }
        block.endEditBlock();
        m_table_values = std::move(values);
        return;
    }
    // One edit block: the document is laid out once, when the table is complete, instead of after
    // every cell (which made a first table cost the GUI thread some 18 ms).
    document->clear();
    m_table = nullptr;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    QTextTableFormat table_format;
    table_format.setAlignment(Qt::AlignLeft);
    table_format.setCellSpacing(0);
    table_format.setCellPadding(2);
    QTextTable* table = cursor.insertTable(int(metrics.size()), 2, table_format);
    QTextCharFormat label_format = table->cellAt(0, 0).format();
    label_format.setFontWeight(700);
    int row = 0;
    for ([[maybe_unused]] const std::string& key : metric_keys) {
        if (row >= table->rows())
            table->appendRows(1);
        QTextCursor label_cursor = table->cellAt(row, 0).firstCursorPosition();
        label_cursor.insertText(QString::fromStdString(labels[size_t(row)]), label_format);
        table->cellAt(row, 1).firstCursorPosition().insertText(QString::fromStdString(values[size_t(row)]));
        ++row;
    }
    cursor.endEditBlock();
    m_table = table;
    m_table_labels = std::move(labels);
    m_table_values = std::move(values);
}

void SpectrumInformation::show_message(const QString& message) {
    document->clear();
    m_table = nullptr;
    QTextCursor cursor(document);
    QTextCharFormat format;
    format.setFontWeight(700);
    format.setForeground(QBrush(Qt::red, Qt::SolidPattern));
    const std::string border = fmt::format("\r\n{:#>{}}\r\n ", "", message.toUtf8().size());
    cursor.insertText(QString::fromStdString(border) + message + QString::fromStdString(border), format);
}

void SpectrumInformation::fit_text_box() {
    if (m_text->document() != document)
        m_text->setDocument(document);
    const QMargins margins = m_text->contentsMargins();
    const int height = int(document->size().height() + margins.top() + margins.bottom() + 10);
    const int width = int(document->idealWidth() + margins.left() + margins.right() + 10);
    // Set only when they change: each setting lays the dialog out again.
    const bool taller = m_text->minimumHeight() != height || m_text->maximumHeight() != height;
    const bool wider = m_text->minimumWidth() != width;
    if (taller)
        m_text->setFixedHeight(height);
    if (wider)
        m_text->setMinimumWidth(width);
    // The group and the dialog grow with the box now, not a layout request later each: until
    // then the box would stand over the options below it.
    if ((taller || wider) && layout()) {
        if (QLayout* data = m_text->parentWidget()->layout())
            data->activate();
        layout()->activate();
    }
}

#include "moc_fft_metrics_dialog.cpp"
