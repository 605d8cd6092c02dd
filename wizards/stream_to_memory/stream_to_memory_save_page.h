#pragma once
// The save-to-file page of the stream-to-memory wizard: whether the acquired records are saved,
// under which file name and in which folder, the free space on that folder's drive and the
// space the records need.
//
// The two disk figures are computed when the page is entered. Next measures the drive of the
// folder then in the Directory field once more, so that a folder changed after entry is never
// let through on the figures of another drive; the shown figures follow that measurement. The
// check applies only when saving is asked for, and a drive whose free space cannot be
// determined refuses.

#include "wizards/stream_to_memory/stream_resources.h"
#include "wizards/stream_to_memory/stream_to_memory_page.h"

#include <cstdint>
#include <optional>

class QGroupBox;
class QLineEdit;

struct stream_disk_figures_t {
    std::optional<uint64_t> available; // none when the folder's volume cannot be determined
    std::optional<uint64_t> required;  // none when too large for 64 bits, or unknown (see error)
    QString error;                     // why the required space is unknown
};

class StreamToMemoryConfigureSaveToFile : public StreamToMemoryPage {
    Q_OBJECT
  public:
    StreamToMemoryConfigureSaveToFile(uint32_t system_id, StreamToMemoryMainWindow* main_window,
                                      stream_to_memory_resources_t resources, QWidget* parent);

    void initializePage() override;
    bool validatePage() override;

    QGroupBox* save_box() const { return m_save_box; }
    QLineEdit* file_edit() const { return m_file; }
    QLineEdit* directory_edit() const { return m_directory; }
    QLineEdit* available_field() const { return m_available; }
    QLineEdit* required_field() const { return m_required; }
    const stream_disk_figures_t& figures() const { return m_figures; }

  private:
    // Measures the folder in the Directory field and the configuration, and shows both figures.
    void measure();

    stream_to_memory_resources_t m_resources;
    QGroupBox* m_save_box;
    QLineEdit* m_file;
    QLineEdit* m_directory;
    QLineEdit* m_available;
    QLineEdit* m_required;
    stream_disk_figures_t m_figures;
};
