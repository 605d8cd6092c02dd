#pragma once
// The drives the disk benchmark can write to: the mounted volumes and their facts. The wizard
// takes them from a provider, so that a test can offer a folder of its own as a drive.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct disk_volume_t {
    std::string root; // UTF-8
    int64_t total_bytes = 0;
    int64_t available_bytes = 0; // available to the user
    std::string file_system;
    bool valid = false;
    bool ready = false;
};

using disk_volume_provider_t = std::function<std::vector<disk_volume_t>()>;

// The volumes Qt lists as mounted, in its order.
std::vector<disk_volume_t> mounted_disk_volumes();
