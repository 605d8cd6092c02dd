// The frame of the stream-to-memory wizard's configuring pages.
#include "wizards/stream_to_memory/stream_to_memory_page.h"

#include "platform/ui/dialogs.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

// Builds a page as a grid of rows above a problem line and gives derived pages the helpers that
// fill and check it. add_label(), add_value() and add_button() put widgets in columns 0, 1 and 2
// and record them in m_rows, where the row accessors and set_row_visible() find them again by row
// number. read_figures() writes the problem line when the system is missing, and
// accepts_finite_acquisition() reuses that text for its box. The line starts hidden and shows only
// while it has text.
StreamToMemoryPage::StreamToMemoryPage(uint32_t system_id, StreamToMemoryMainWindow* main_window, QWidget* parent)
    : QWizardPage(parent), m_system_id(system_id), m_main_window(main_window), m_layout(new QVBoxLayout(this)),
      m_grid(new QGridLayout), m_problem(new QLabel(this)) {
    m_layout->addLayout(m_grid);
    m_problem->setWordWrap(true);
    m_problem->hide();
    m_layout->addWidget(m_problem);
}

QLabel* StreamToMemoryPage::row_label(int row) const {
    // find() leaves the map as it is, so asking for an unused row gives null and adds no empty
    // entry.
    const auto found = m_rows.find(row);
    return found == m_rows.end() ? nullptr : found->second.label;
}

QLineEdit* StreamToMemoryPage::row_value(int row) const {
    // A row whose value is some other kind of widget gives null here; row_widget() returns it
    // whatever its type.
    return qobject_cast<QLineEdit*>(row_widget(row));
}

QWidget* StreamToMemoryPage::row_widget(int row) const {
    const auto found = m_rows.find(row);
    return found == m_rows.end() ? nullptr : found->second.value;
}

QPushButton* StreamToMemoryPage::row_button(int row) const {
    const auto found = m_rows.find(row);
    return found == m_rows.end() ? nullptr : found->second.button;
}

QLabel* StreamToMemoryPage::add_label(int row, const QString& text, bool spans_value) {
    auto* label = new QLabel(text, this);
    m_grid->addWidget(label, row, 0, 1, spans_value ? 2 : 1);
    // operator[] makes the row's entry on first use with all three pointers null, so a row's
    // label, value and button can be added in any order.
    m_rows[row].label = label;
    return label;
}

QLineEdit* StreamToMemoryPage::add_value(int row) {
    auto* field = new QLineEdit(this);
    field->setEnabled(false);
    add_value_widget(row, field);
    return field;
}

void StreamToMemoryPage::add_value_widget(int row, QWidget* widget) {
    m_grid->addWidget(widget, row, 1);
    m_rows[row].value = widget;
}

QPushButton* StreamToMemoryPage::add_button(int row, std::function<void(StreamToMemoryMainWindow&)> open) {
    auto* button = new QPushButton(QStringLiteral("..."), this);
    m_grid->addWidget(button, row, 2);
    m_rows[row].button = button;
    connect(button, &QPushButton::clicked, this, [this, open = std::move(open)] {
        // Qt does not support exceptions that leave a slot, so whatever the section throws has to
        // end here.
        try {
            open(*m_main_window);
        } catch (const std::exception& e) {
            ui::message(this, ui::message_kind::critical, tr("Error"), QString::fromStdString(e.what()));
        }
    });
    return button;
}

void StreamToMemoryPage::set_row_visible(int row, bool visible) {
    const auto found = m_rows.find(row);
    if (found == m_rows.end())
        return;
    for (QWidget* w : {static_cast<QWidget*>(found->second.label), found->second.value,
                       static_cast<QWidget*>(found->second.button)}) {
        if (w)
            w->setVisible(visible);
    }
}

void StreamToMemoryPage::set_problem(const QString& text) {
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

std::optional<stream_figures_t> StreamToMemoryPage::read_figures() {
    auto figures = read_stream_figures(m_main_window->applied_configuration(), m_system_id);
    if (!figures)
        set_problem(tr("The applied configuration has no system %1.").arg(m_system_id));
    return figures;
}

void StreamToMemoryPage::refuse(const QString& text) {
    ui::message(this, ui::message_kind::critical, tr("Error"), text, QMessageBox::Ok);
}

bool StreamToMemoryPage::accepts_finite_acquisition() {
    const auto figures = read_figures();
    if (!figures) {
        // read_figures() has just written the reason into the problem line, so the box shows the
        // same words.
        refuse(problem_label()->text());
        return false;
    }
    if (figures->infinite_acquisition) {
        refuse(tr("Stream to memory requires finite acquisition."));
        return false;
    }
    return true;
}

#include "moc_stream_to_memory_page.cpp"
