#pragma once
// The OpenCL programs' binaries kept in the user's cache folder, so that a later start loads
// them instead of building the programs again (seconds on some devices).
//
// A file is named by a hash of its key (the device's name and vendor, the driver's version
// and a hash of the program text) and holds the key itself, the binary and a checksum of
// both: a file of another key, cut short or changed in any byte is not taken (the program is
// built from its text and the file written anew). Files are written whole or not at all.

#include "display/opencl_runtime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocl {

// $XDG_CACHE_HOME/pelorin/opencl-programs, else $HOME/.cache/pelorin/opencl-programs;
// empty when neither is set.
std::string program_cache_folder();

// The key of a program text on a device.
std::string program_cache_key(std::string_view device_name, std::string_view vendor, std::string_view driver,
                              std::string_view source);
std::string program_cache_key(const opencl_device& device, std::string_view source);

// The file of a key in the folder.
std::string program_cache_path(const std::string& folder, std::string_view key);

// The binary stored in the file for that key; nothing when there is none, or the file is
// not whole or holds another key.
std::optional<std::vector<unsigned char>> read_program_binary(const std::string& path, std::string_view key);

// Stores the binary for the key (creating the folder); false, logged as a warning, when it
// cannot be written: the program still runs, and is built again next time.
bool write_program_binary(const std::string& path, std::string_view key, const std::vector<unsigned char>& binary);

} // namespace ocl
