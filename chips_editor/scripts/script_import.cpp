// Script files read whole into the preferences' script list.
#include "chips_editor/scripts/script_import.h"

#include <system_error>

#include <fmt/format.h>

#include "chips_editor/model/editor_files.h"
#include "chips_editor/model/yaml_archive.h"
#include "platform/os/small_file.h"

namespace chips_editor {

// Takes one script file into the preferences' list, making every refusal (a name already listed,
// an unreadable file, text that is not UTF-8) before the list changes, so that a failed import
// leaves it as it was.
std::string script_file_name(const std::filesystem::path& path) {
    return path.filename().string();
}

script_import_t import_script_file(preferences_config& preferences, const std::filesystem::path& path) {
    script_import_t out;
    out.name = script_file_name(path);
    // Tested before the file is opened, so an existing script keeps its text even when the file
    // differs.
    if (find_script(preferences, out.name)) {
        out.status = script_import_status::already_exists;
        return out;
    }
    // Set ahead of the read so that both failure returns below carry it.
    out.status = script_import_status::unreadable;
    os::small_file_t file = os::read_small_file(path, os::file_kind_t::script);
    if (!file.read()) {
        out.error = fmt::format("The script file {} cannot be read: {}.", path.string(), file.why);
        return out;
    }
    std::string text = std::move(file.text);
    if (!cereal::yaml_valid_utf8(text)) {
        out.error = fmt::format("The script file {} is not UTF-8 text.", path.string());
        return out;
    }
    preferences.scripts.push_back(script_t{out.name, std::move(text)});
    sort_scripts(preferences);
    out.status = script_import_status::added;
    return out;
}

} // namespace chips_editor
