// The free memory and disk-space providers of the stream-to-memory wizard.
#include "wizards/stream_to_memory/stream_resources.h"

#include "platform/os/physical_memory.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

// Works on a copy and fills only the empty providers, so one that a caller supplied is kept.
stream_to_memory_resources_t stream_to_memory_resources_t::with_defaults() const {
    stream_to_memory_resources_t r = *this;
    if (!r.free_memory)
        r.free_memory = [] { return os::available_physical_memory(); };
    if (!r.free_disk_space)
        r.free_disk_space = folder_free_space;
    return r;
}

std::optional<uint64_t> folder_free_space(const QString& folder) {
    // Qt takes an empty path as the working folder, so without this test a blank entry would be
    // measured there.
    if (folder.trimmed().isEmpty())
        return std::nullopt;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // Climbs to the nearest existing folder: with only /data present, /data/a/b takes two steps. A
    // root is its own parent, which ends the loop.
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return std::nullopt;
        path = parent;
    }
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    const qint64 available = volume.bytesAvailable();
    // A negative figure means unknown; cast to unsigned it would look like enormous free space.
    if (available < 0)
        return std::nullopt;
    return uint64_t(available);
}
