#pragma once
// Where the chips editor keeps its documents, and the operations on them that the editor window
// drives: the folders, the generic board and device documents installed on first run, the settings
// document read and written, the board entries of the Board menu, the window title, and the
// preferences scripts looked up by name.
//
// Layout, under the user's home folder:
//   Documents/DedezuZuvo/chips-editor/                 editor folder
//       chips-editor.yaml                              settings document
//       2.0.2/boards/                                  board documents (generic.yaml, qx56.yaml, ...)
//       2.0.2/devices/                                 device documents (register maps)
//
// Nothing here shows a message box: failures come back as the title and text to show, so that the
// window reports them and tests read them.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "board/typed_calls.h"
#include "chips_editor/model/config_model.h"

namespace chips_editor {

inline constexpr const char* editor_version = "2.0.2";

struct editor_folders_t {
    std::filesystem::path editor;   // <home>/Documents/DedezuZuvo/chips-editor
    std::filesystem::path settings; // editor / "chips-editor.yaml"
    std::filesystem::path version;  // editor / "2.0.2"
    std::filesystem::path boards;   // version / "boards"
    std::filesystem::path devices;  // version / "devices"
};

// The folders under `home`; the other form takes the home folder that Qt reports.
editor_folders_t editor_folders(const std::filesystem::path& home);
editor_folders_t editor_folders();

// Creates the editor, boards and devices folders with their parents. A folder that cannot be
// created is skipped: the first operation that needs it reports the failure.
void create_folders(const editor_folders_t& folders);

// The generic documents, relative to the version folder, in the order they are installed.
const std::vector<std::string>& generic_document_names();

// Where the generic documents are shipped: compiled into the program as resources.
QString generic_documents_source();

// Installs the generic documents that the version folder lacks, copied from `source` (a folder,
// or a resource prefix such as ":/chipseditor/generic") under the same relative names. A document
// already there, whatever it is, is never touched. Each copy is written to a temporary name and
// renamed into place, so that a failed copy never leaves half a document that would then count as
// installed. Returns nothing on success, or the error text of the first document that could not
// be installed; those installed before it stay.
std::optional<std::string> install_generic_documents(const editor_folders_t& folders,
                                                     const QString& source = generic_documents_source());

// A message for the user: the title of its box and its text.
struct editor_message_t {
    std::string title;
    std::string text;
    friend bool operator==(const editor_message_t&, const editor_message_t&) = default;
};

// What is shown for a YAML document that failed to read: the file, what is wrong in words where
// the reader's text does not say it ("\"console\" is missing", "the file is not YAML"), then the
// reader's own text ("<file>: the document ends early ...: YAMLInputArchive internal error: null
// or empty iterator to object or array!").
std::string yaml_refusal_text(const std::filesystem::path& file, const std::exception& e);

// Reads the settings document at `path` into `config`. A document that does not exist leaves
// `config` as it is, with no message. A document that cannot be opened, or whose reading fails
// anywhere, also leaves `config` exactly as it was ("Configuration file", with "Invalid source
// file." or the reading's refusal, yaml_refusal_text): the document is read into a copy that is
// taken over only when it was read whole. In developer mode the scripts read are sorted by name,
// byte by byte.
std::optional<editor_message_t> load_settings(const std::filesystem::path& path, chips_editor_config& config,
                                              bool developer);

// What the window tells the settings when it writes them.
struct window_state_t {
    int32_t width = 640;
    int32_t height = 480;
    bool console = false; // the console dock is visible
};

// Writes the settings document: sets `config`'s version to 0 and its window size and console flag
// from `window`, creates the document's folder when missing, and writes the document to a temporary
// name beside it, renamed into place when complete; a failed write leaves the old document as it
// was. Returns the message to show ("Configuration file") when the folder cannot be created, the
// document cannot be opened ("Invalid destination file.") or the write fails.
std::optional<editor_message_t> save_settings(const std::filesystem::path& path, chips_editor_config& config,
                                              const window_state_t& window);

// A board the editor can open.
struct board_device_t {
    qvx::board_handle_t handle = nullptr; // null for a board document added by hand
    std::string kind_name;                // the board kind's display name; empty for an added document
    std::string label;                    // the Board menu's entry and the window title's; unique
    std::filesystem::path document;       // the board document

    friend bool operator==(const board_device_t&, const board_device_t&) = default;
};

// The entry of board `board_id` of system `system_id`: label "QX56:1:1", document
// boards_folder / "qx56.yaml". A board kind the board layer does not know raises its qvx_error.
board_device_t board_entry(uint32_t system_id, uint32_t board_id, const std::filesystem::path& boards_folder);

// The entry of a board document the user adds: label "@" and the document's stem in upper case
// (only the last extension dropped: test.old.yaml gives @TEST.OLD).
board_device_t added_board_entry(const std::filesystem::path& document);

// Appends the entry unless one with the same label is there; returns whether it was added.
bool add_board_entry(std::vector<board_device_t>& entries, board_device_t entry);

// One entry per board of every board system, in the board API's order, without repeated labels.
// A board whose entry cannot be made is left out, its error text added to `errors` when given.
std::vector<board_device_t> board_entries(const std::filesystem::path& boards_folder,
                                          std::vector<std::string>* errors = nullptr);

// "Chips Editor - 2.0.2 [ <label> ]".
std::string window_title(const board_device_t& entry);

// Preferences scripts by name (exact, first match): the data of the script (empty when none has
// the name), the data replaced (nothing happens when none has it), the script itself (null).
std::string script_data(const preferences_config& preferences, const std::string& name);
void set_script_data(preferences_config& preferences, const std::string& name, const std::string& data);
const script_t* find_script(const preferences_config& preferences, const std::string& name);
// Sorts the scripts by name in ascending byte order, keeping the order of equal names.
void sort_scripts(preferences_config& preferences);

} // namespace chips_editor
