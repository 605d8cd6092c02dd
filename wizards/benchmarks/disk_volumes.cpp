// The mounted volumes, as Qt lists them.
#include "wizards/benchmarks/disk_volumes.h"

#include <QStorageInfo>

std::vector<disk_volume_t> mounted_disk_volumes() {
    std::vector<disk_volume_t> volumes;
    // Volumes that are invalid or not ready are listed too, with their flags; the disk option page
    // leaves them out by these.
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes())
        volumes.push_back({info.rootPath().toStdString(), info.bytesTotal(), info.bytesAvailable(),
                           info.fileSystemType().toStdString(), info.isValid(), info.isReady()});
    return volumes;
}
