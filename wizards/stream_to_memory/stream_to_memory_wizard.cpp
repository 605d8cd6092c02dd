// The stream-to-memory wizard, its welcome and conclusion pages.
#include "wizards/stream_to_memory/stream_to_memory_wizard.h"

#include "platform/ui/dialogs.h"
#include "wizards/stream_to_memory/stream_to_memory_acquisition_page.h"
#include "wizards/stream_to_memory/stream_to_memory_board_page.h"
#include "wizards/stream_to_memory/stream_to_memory_memory_page.h"
#include "wizards/stream_to_memory/stream_to_memory_save_page.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <exception>

namespace {

// Assembles the six pages, keeps their figures and size in step with the applied configuration,
// and settles the outcome when the wizard closes. The constructor copies the applied configuration
// first, builds the pages for its system and then refreshes them; each later apply leads to
// refresh_pages() again. accept() hands the file choice to the caller through two public members,
// while reject() puts the copied configuration back. This helper gives the two text-only pages
// their single wrapped label.
void stream_wizard_add_text(QWizardPage* page, const QString& text) {
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
}

} // namespace

StreamToMemoryIntroPage::StreamToMemoryIntroPage(QWidget* parent) : QWizardPage(parent) {
    setTitle(tr("Welcome to the Stream To Memory Wizard"));
    stream_wizard_add_text(this, tr("This wizard will help you configure Pelorin to stream sample data from your "
                                    "board's dual-ported memory to system memory.\n\nTo continue, click Next."));
}

StreamToMemoryConclusionPage::StreamToMemoryConclusionPage(QWidget* parent) : QWizardPage(parent) {
    setTitle(tr("Completing the Stream To Memory Wizard"));
    stream_wizard_add_text(this, tr("When you are ready, click Finish to close this wizard and begin streaming."));
}

// The system id is read from m_saved_config, so that member must stay declared before m_system_id.
// The copy is made before any page can open a section, which is what lets reject() go back to it.
StreamToMemoryWizard::StreamToMemoryWizard(StreamToMemoryMainWindow* main_window, QWidget* parent,
                                           stream_to_memory_resources_t resources)
    : QWizard(parent), m_main_window(main_window), m_saved_config(main_window->applied_configuration()),
      m_system_id(m_saved_config.system_config.system_id) {
    setWizardStyle(QWizard::ModernStyle);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setButtonText(QWizard::BackButton, tr("Back"));
    setButtonText(QWizard::NextButton, tr("Next"));
    setButtonText(QWizard::CommitButton, tr("Commit"));
    setButtonText(QWizard::FinishButton, tr("Finish"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));
    setWindowTitle(tr("Stream To Memory Wizard"));

    // Filled in once here, so that the memory and save pages measure with the same resources.
    resources = resources.with_defaults();
    m_intro_page = new StreamToMemoryIntroPage(this);
    m_acquisition_page = new StreamToMemoryConfigureAcquisition(m_system_id, main_window, this);
    m_board_page = new StreamToMemoryConfigureBoard(m_system_id, main_window, this);
    m_memory_page = new StreamToMemoryConfigureMemory(m_system_id, main_window, resources, this);
    m_save_page = new StreamToMemoryConfigureSaveToFile(m_system_id, main_window, resources, this);
    m_conclusion_page = new StreamToMemoryConclusionPage(this);
    // QWizard by default goes on to the next higher id, so the values of page_id_t, not the order
    // of these calls, decide the order the user sees.
    setPage(intro_page_id, m_intro_page);
    setPage(acquisition_page_id, m_acquisition_page);
    setPage(board_page_id, m_board_page);
    setPage(memory_page_id, m_memory_page);
    setPage(save_page_id, m_save_page);
    setPage(conclusion_page_id, m_conclusion_page);
    refresh_pages(); // measured with their figures

    // Queued, the refresh runs from the event loop after the apply has returned to its caller, not
    // in the middle of it.
    main_window->on_config_applied(this, [this] { refresh_pages(); }, Qt::QueuedConnection);
}

void StreamToMemoryWizard::keep_one_size() {
    // The wizard grows to the page it shows, so that a page wider than the first (the memory
    // page's heading) moved the buttons under the pointer: Next became Back. Every page asks
    // for the room of the largest, and the buttons stay where they are from page to page. New
    // figures only ever widen it, and then while the user works in a section's dialog.
    QSize largest = page(intro_page_id)->minimumSize();
    for (const int id : pageIds())
        largest = largest.expandedTo(page(id)->sizeHint());
    // The minimum is raised on every page, including the welcome page whose minimum the next call
    // starts from; that is why the size can grow but never shrinks.
    for (const int id : pageIds())
        page(id)->setMinimumSize(largest);
}

void StreamToMemoryWizard::refresh_pages() {
    m_acquisition_page->refresh();
    m_board_page->refresh();
    m_memory_page->refresh();
    // Comes last because the size hints depend on the figures just shown. The save page is not
    // refreshed here: it measures on entry and again on Next.
    keep_one_size();
}

void StreamToMemoryWizard::accept() {
    if (m_save_page->save_box()->isChecked()) {
        file_name = m_save_page->file_edit()->text().toStdString();
        directory = m_save_page->directory_edit()->text().toStdString();
    } else {
        // Cleared so that the two members are never left with values from an earlier Finish when
        // saving is off.
        file_name.reset();
        directory.reset();
    }
    QWizard::accept();
}

void StreamToMemoryWizard::reject() {
    try {
        // A copy is handed over, so m_saved_config stays as it was. If applying it throws, the
        // user is told and the wizard still closes, with no second attempt.
        m_main_window->set_and_apply_config(HostNode<Config_types>(m_saved_config));
    } catch (const std::exception& e) {
        ui::message(this, ui::message_kind::critical, tr("Error"),
                    tr("The configuration in force before the wizard could not be applied again:\n%1")
                        .arg(QString::fromStdString(e.what())));
    }
    QWizard::reject();
}

#include "moc_stream_to_memory_wizard.cpp"
