#pragma once
// The stream-to-memory wizard: it prepares one finite acquisition whose buffers all stay in
// system memory, and optionally names a file for them. It holds no configuration of its own:
// its pages compute every figure from the main window's applied configuration, and every change
// is made in the ordinary configuration sections, which the pages open modally.
//
// Six pages (ids 0 to 5): welcome, acquisition, board, system memory, save to file, conclusion.
// The wizard refreshes the acquisition, board and memory pages after every apply of the
// configuration (queued), through the main window's services; the main window needs to connect
// nothing itself. Finish keeps what was applied and, when saving was asked for, fills
// `file_name` and `directory`; the main window then runs the acquisition and saves it. Cancel,
// Escape and closing the window make the main window apply again the configuration that was in
// force when the wizard was built.

#include "model/config_tree.h"
#include "wizards/stream_to_memory/stream_resources.h"

#include <QWizard>
#include <QWizardPage>

#include <cstdint>
#include <optional>
#include <string>

class StreamToMemoryMainWindow;
class StreamToMemoryConfigureAcquisition;
class StreamToMemoryConfigureBoard;
class StreamToMemoryConfigureMemory;
class StreamToMemoryConfigureSaveToFile;

class StreamToMemoryIntroPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit StreamToMemoryIntroPage(QWidget* parent);
};

class StreamToMemoryConclusionPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit StreamToMemoryConclusionPage(QWidget* parent);
};

class StreamToMemoryWizard : public QWizard {
    Q_OBJECT
  public:
    enum page_id_t {
        intro_page_id = 0,
        acquisition_page_id = 1,
        board_page_id = 2,
        memory_page_id = 3,
        save_page_id = 4,
        conclusion_page_id = 5,
    };

    // The main window must outlive the wizard. The wizard's system is the applied
    // configuration's selected system.
    StreamToMemoryWizard(StreamToMemoryMainWindow* main_window, QWidget* parent,
                         stream_to_memory_resources_t resources = {});

    // Finish: the file name and folder when the save box is checked, then closes.
    void accept() override;
    // Cancel: the configuration in force when the wizard was built is applied again, then closes.
    void reject() override;

    // The acquisition, board and memory pages recompute their figures, in that order; then every
    // page is given at least the room of the largest (the wizard keeps one size).
    void refresh_pages();

    uint32_t system_id() const { return m_system_id; }
    const HostNode<Config_types>& saved_configuration() const { return m_saved_config; }
    StreamToMemoryConfigureAcquisition* acquisition_page() const { return m_acquisition_page; }
    StreamToMemoryConfigureBoard* board_page() const { return m_board_page; }
    StreamToMemoryConfigureMemory* memory_page() const { return m_memory_page; }
    StreamToMemoryConfigureSaveToFile* save_page() const { return m_save_page; }

    // Engaged together, by Finish with the save box checked (UTF-8).
    std::optional<std::string> file_name;
    std::optional<std::string> directory;

  private:
    // Every page at least as large as the largest, so that the wizard keeps one size.
    void keep_one_size();

    StreamToMemoryMainWindow* m_main_window;
    HostNode<Config_types> m_saved_config;
    uint32_t m_system_id;
    StreamToMemoryIntroPage* m_intro_page;
    StreamToMemoryConfigureAcquisition* m_acquisition_page;
    StreamToMemoryConfigureBoard* m_board_page;
    StreamToMemoryConfigureMemory* m_memory_page;
    StreamToMemoryConfigureSaveToFile* m_save_page;
    StreamToMemoryConclusionPage* m_conclusion_page;
};
