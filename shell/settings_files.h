#pragma once
// The shell's settings: where they live (computed once per process from the home folder), the
// user-interface languages, and the two small settings files that take effect when a main
// window is built, language.json and DisplayEngine.json.
//
// Readers never fail: a missing or wrong file gives nothing (or the default), and the caller
// goes on. Writers replace the file whole (written beside, then renamed over), so a failed write
// leaves the old file as it was; they report success.

#include "board/board_kinds.h"
#include "display/display_types.h"

#include <QLocale>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Language_t {
    QLocale::Language language = QLocale::AnyLanguage;
    QLocale::Script script = QLocale::AnyScript;
    QString native_name;
};
Q_DECLARE_METATYPE(Language_t)

// The nine languages of the user interface, in the order the language dialog lists them.
const std::vector<Language_t>& supported_languages();

extern const std::string application_name; // "Pelorin"

// The folder of the translation files "Pelorin_<language>.qm": the application folder's
// "languages" (a build), else the installed data folder's "languages", unless
// set_translations_folder named another (an empty name restores it).
QString translations_folder();
void set_translations_folder(const QString& folder);

// The settings folder, "<home>/Documents/DedezuZuvo/Pelorin", and the files in it. The home
// folder is taken once, at the first call.
const std::string& settings_folder();
const std::string& channel_configs_path();
const std::string& display_engine_settings_path();
const std::string& language_settings_path();

// Creates the settings folder with its missing parents; false when it cannot be made.
bool make_settings_folder(const std::filesystem::path& folder);

// Why nothing can be saved in the settings folder: it cannot be made, it is no folder (a file or
// a link to nothing in its place), or no file can be written in it (a read-only or full file
// system, an immutable folder); nothing when a file can be. A probe file of this process's own
// is written and removed again.
std::optional<std::string> settings_folder_unwritable(const std::filesystem::path& folder);

// The exit save's outcome, noted by a main window as it goes and taken by the start-up once the
// last window is gone: the file that could not be written, or nothing.
void note_exit_save(std::optional<std::string> failed_file);
std::optional<std::string> take_failed_exit_save();

// Whether the folder is told unwritable now: true the first time a start asks for it, so that a
// window built again in the same start does not tell it again.
bool settings_folder_told_now(const std::filesystem::path& folder);
// A new start: no folder told, no exit save noted.
void settings_new_start();

// The language named by the first value of the file's root object, looked up by exact
// comparison of the native names. Nothing for a missing, malformed or unknown file.
std::optional<Language_t> read_language_file(const std::filesystem::path& file);
// {"language": native name}.
// Writes the text whole: beside the file under a name of this process's own, then renamed over
// it, so that a failed write leaves the file as it was; false when it cannot be written.
bool settings_replace_text(const std::filesystem::path& file, const std::string& text);

bool write_language_file(const std::filesystem::path& file, const QString& native_name);

struct display_engine_choice_t {
    rendererBackend backend = rendererBackend::CUDA;
    uint32_t device_index = 0;
    friend bool operator==(const display_engine_choice_t&, const display_engine_choice_t&) = default;
};

// "CUDA", "OPENCL" and "CPU" for back ends 1 to 3; empty for any other value.
std::string display_backend_name(rendererBackend backend);

// The display engine the window asks for: back end 1 with device 0 unless the file says
// otherwise. A recognised back end is kept even when its device index names no device (the
// index then stays 0); an unknown back end name leaves back end 1. `device_exists` tells
// whether a back end has a device of that index (the CPU needs none).
display_engine_choice_t read_display_engine_file(const std::filesystem::path& file,
                                                 const std::function<bool(rendererBackend, uint32_t)>& device_exists);
// {"preferred_backend": name, "device_index": index}; false for a back end without a name.
bool write_display_engine_file(const std::filesystem::path& file, display_engine_choice_t choice);

