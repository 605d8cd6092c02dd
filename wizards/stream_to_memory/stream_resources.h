#pragma once
// What the stream-to-memory wizard weighs an acquisition against: the free physical memory and
// the free space on the drive of the chosen folder. The wizard takes them from providers, so
// that a test can choose the figures.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct stream_to_memory_resources_t {
    // Free physical memory in bytes (0 when it cannot be read).
    std::function<uint64_t()> free_memory;
    // Free space in bytes on the volume of a folder; none when it cannot be determined.
    std::function<std::optional<uint64_t>(const QString& folder)> free_disk_space;

    // The computer's own figures for every provider left empty.
    stream_to_memory_resources_t with_defaults() const;
};

// The bytes available to the user on the volume holding the folder. A folder that does not
// exist yet is measured on its nearest existing parent, where it would be created; a relative
// path is taken from the working folder. None when the volume is not valid or not ready, or
// reports no figure.
std::optional<uint64_t> folder_free_space(const QString& folder);
