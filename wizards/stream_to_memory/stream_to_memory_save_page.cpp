// The save-to-file page of the stream-to-memory wizard.
#include "wizards/stream_to_memory/stream_to_memory_save_page.h"

#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Lays out the save box and compares the space the acquisition needs with the space the chosen
// folder's drive has. measure() fills m_figures and both read-only fields; it runs on entry and
// again from validatePage(), which decides on those fresh figures alone. A missing system or
// unreadable sample size ends up in m_figures.error, while an unknown drive only leaves
// `available` empty, so validatePage() tests the two separately.
StreamToMemoryConfigureSaveToFile::StreamToMemoryConfigureSaveToFile(uint32_t system_id,
                                                                     StreamToMemoryMainWindow* main_window,
                                                                     stream_to_memory_resources_t resources,
                                                                     QWidget* parent)
    : StreamToMemoryPage(system_id, main_window, parent), m_resources(resources.with_defaults()),
      m_save_box(new QGroupBox(tr("Save acquisition to file"), this)), m_file(new QLineEdit(m_save_box)),
      m_directory(new QLineEdit(m_save_box)), m_available(new QLineEdit(m_save_box)),
      m_required(new QLineEdit(m_save_box)) {
    setTitle(tr("Save to file"));
    m_save_box->setCheckable(true);
    // A checkable group box starts checked, so saving has to be switched off explicitly;
    // unchecked, the box also disables the fields inside it.
    m_save_box->setChecked(false);
    // The base constructor has already added the row grid and the problem line; index 0 puts the
    // box above both.
    page_layout()->insertWidget(0, m_save_box);
    auto* grid = new QGridLayout(m_save_box);
    grid->addWidget(new QLabel(tr("File"), m_save_box), 0, 0);
    // The proposed name holds no "/" and so passes validatePage(); the time part is 24-hour with
    // dots, so five past two in the afternoon gives 14.05.00.
    m_file->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd_hh.mm.ss")));
    grid->addWidget(m_file, 0, 1);
    grid->addWidget(new QLabel(tr("Directory"), m_save_box), 1, 0);
    m_directory->setText(QDir::homePath() + QStringLiteral("/Documents/DedezuZuvo"));
    grid->addWidget(m_directory, 1, 1);
    // Row 2 stays empty: it parts the names from the figures.
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(new QLabel(tr("Disk space available"), m_save_box), 3, 0);
    // Disabled on its own account, the field stays read-only when checking the box enables its
    // other children.
    m_available->setEnabled(false);
    grid->addWidget(m_available, 3, 1);
    grid->addWidget(new QLabel(tr("Disk space required"), m_save_box), 4, 0);
    m_required->setEnabled(false);
    grid->addWidget(m_required, 4, 1);
}

void StreamToMemoryConfigureSaveToFile::initializePage() {
    measure();
}

void StreamToMemoryConfigureSaveToFile::measure() {
    // read_figures() only ever sets the problem line, so a message left from an earlier
    // measurement must be cleared first.
    set_problem({});
    m_figures = {};
    m_figures.available = m_resources.free_disk_space(m_directory->text());
    m_available->setText(m_figures.available ? stream_size_text(m_figures.available)
                                             : tr("unknown: the drive of this folder cannot be determined"));
    const auto f = read_figures();
    if (!f) {
        m_figures.error = problem_label()->text();
        m_required->setText(tr("unknown"));
        return;
    }
    const bytes_per_sample_t bytes = read_bytes_per_sample(system_id(), f->pack_mode);
    if (!bytes.error.isEmpty()) {
        m_figures.error = bytes.error;
        set_problem(bytes.error);
        m_required->setText(tr("unknown"));
        return;
    }
    // Every board's channels are saved, so every board's channels need room.
    m_figures.required = checked_product64(
        {f->enabled_channels, f->records_per_buffer, f->record_length, f->transfers_per_acquisition, bytes.bytes});
    // For example, 2 channels, 100 records per buffer, 1024 samples per record, 10 transfers and 2
    // bytes per sample need 4,096,000 bytes.
    m_required->setText(stream_size_text(m_figures.required));
}

bool StreamToMemoryConfigureSaveToFile::validatePage() {
    if (!m_save_box->isChecked())
        return true;
    const QString file = m_file->text().trimmed();
    // The name is joined to a separate directory, so it may not hold a path separator or be one of
    // the two names that stand for folders.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file == QStringLiteral(".") ||
        file == QStringLiteral("..")) {
        refuse(tr("Enter a file name for the acquisition: a name of its own, without \"/\"."));
        return false;
    }
    if (m_directory->text().trimmed().isEmpty()) {
        refuse(tr("Enter a directory for the acquisition."));
        return false;
    }
    measure();
    if (!m_figures.error.isEmpty()) {
        refuse(m_figures.error);
        return false;
    }
    if (!m_figures.available) {
        refuse(tr("The free space on the drive of \"%1\" cannot be determined.\n\nChoose another directory.")
                   .arg(m_directory->text()));
        return false;
    }
    // Space that exactly equals the need is enough. A product too large for 64 bits has no value
    // and is refused like a full drive.
    if (!m_figures.required || *m_figures.available < *m_figures.required) {
        refuse(tr("Insufficient disk space for acquisition.\n\nReduce the number of transfers per acquisition or\nfree "
                  "up disk space."));
        return false;
    }
    return true;
}

#include "moc_stream_to_memory_save_page.cpp"
