#pragma once
// Script files (*.psh) taken into the preferences' script list: the script's name is the file's
// name, extension included ("init.psh"), its text the file's whole contents. The list is kept in
// ascending byte order of names.

#include <filesystem>
#include <string>

#include "chips_editor/model/config_model.h"

namespace chips_editor {

enum class script_import_status {
    added,          // appended under its name and the list sorted
    already_exists, // a script of that name is in the list: nothing changed
    unreadable,     // the file could not be read whole, or is not UTF-8 text: nothing changed
};

struct script_import_t {
    script_import_status status = script_import_status::unreadable;
    std::string name;  // the script's name (the file's name)
    std::string error; // for unreadable: what went wrong, naming the file
};

// The name a script file gets: the last component of its path, as the file system spells it.
std::string script_file_name(const std::filesystem::path& path);

// Adds the script file to the list unless a script of its name is there or the file cannot be
// read (a missing file, a folder, a read error, bytes that are not UTF-8: such a text could not be
// written to the settings document).
script_import_t import_script_file(preferences_config& preferences, const std::filesystem::path& path);

} // namespace chips_editor
