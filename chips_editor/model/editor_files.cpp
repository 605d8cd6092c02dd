// The chips editor's folders, the installation of the generic documents, the settings document,
// the board entries and the preferences scripts.
#include "chips_editor/model/editor_files.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <QDir>
#include <QFile>
#include <fmt/format.h>
#include <fmt/std.h>

#include "platform/os/atomic_file.h"
#include "platform/os/small_file.h"

// The generic documents live in this static library; nothing else references its resource
// initializer, so the linker would drop it without this call.
static void init_generic_documents() {
    static const bool done = [] {
        // Q_INIT_RESOURCE declares a function of the global namespace, so this wrapper stands
        // outside chips_editor. The static local runs the lambda once, however often the
        // installation is called.
        Q_INIT_RESOURCE(chips_editor_generic);
        return true;
    }();
    (void)done;
}

namespace chips_editor {

namespace {

constexpr const char* files_message_title = "Configuration file";

// The cast to unsigned char matters: passing a negative char to std::toupper or std::tolower is
// undefined, and bytes above 0x7F are negative where char is signed.
std::string files_ascii_case(std::string text, bool upper) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
    }
    return text;
}

// Writes `bytes` to `path` through a temporary file renamed into place; the failure's text, or
// nothing.
std::optional<std::string> files_write_whole(const std::filesystem::path& path, const char* bytes, size_t size,
                                             const std::string& open_failure) {
    record_file_t file(path.string());
    save_report_t report;
    // The caller's own open_failure takes precedence over the report. An empty one lets the
    // report's first error through, which is how install_generic_documents gets the detailed
    // reason while save_settings shows its fixed text.
    if (!file.open(report))
        return open_failure.empty() && !report.errors.empty() ? report.errors.front() : open_failure;
    file.write(bytes, size);
    if (!file.commit(report))
        return report.errors.empty() ? std::string("Could not write ") + path.string() : report.errors.front();
    return std::nullopt;
}

} // namespace

editor_folders_t editor_folders(const std::filesystem::path& home) {
    editor_folders_t folders;
    // Composed with "/" throughout: the folder must be the same one on every platform, and a
    // separator turned into "\\" would name a file with a backslash in it here.
    folders.editor = home / "Documents" / "DedezuZuvo" / "chips-editor";
    folders.settings = folders.editor / "chips-editor.yaml";
    // The documents sit under the version and the settings do not, so another editor_version has
    // its own boards and devices but shares chips-editor.yaml.
    folders.version = folders.editor / editor_version;
    folders.boards = folders.version / "boards";
    folders.devices = folders.version / "devices";
    return folders;
}

editor_folders_t editor_folders() {
    return editor_folders(std::filesystem::path(QDir::homePath().toStdString()));
}

void create_folders(const editor_folders_t& folders) {
    // The version folder needs no entry, being the parent of the boards and devices folders.
    for (const auto* folder : {&folders.editor, &folders.boards, &folders.devices}) {
        std::error_code ec;
        std::filesystem::create_directories(*folder, ec);
    }
}

const std::vector<std::string>& generic_document_names() {
    // Each name is used under the source and under folders.version, so its first part must match
    // the boards and devices folders that create_folders makes.
    static const std::vector<std::string> names = {"boards/generic.yaml", "devices/cpld-generic.yaml",
                                                   "devices/fpga-generic.yaml", "devices/mpt-generic.yaml",
                                                   "devices/dsp-generic.yaml"};
    return names;
}

QString generic_documents_source() {
    return QStringLiteral(":/chipseditor/generic");
}

std::optional<std::string> install_generic_documents(const editor_folders_t& folders, const QString& source) {
    // Both calls come before the loop: the default source can be opened once its resources are
    // registered, and the copies go into the folders made here.
    init_generic_documents();
    create_folders(folders);
    for (const std::string& name : generic_document_names()) {
        const std::filesystem::path target = folders.version / name;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present and is left
        // alone. With std::filesystem::status it would look absent and be replaced by the copy.
        const auto status = std::filesystem::symlink_status(target, ec);
        if (status.type() != std::filesystem::file_type::not_found) {
            // An error here means that the target could not be examined, for example for lack of
            // permission, which must not pass for an installed document.
            if (ec)
                return fmt::format("Cannot install {}: {}", target, ec.message());
            continue; // installed, downloaded or edited: never overwritten
        }
        QFile original(source + "/" + QString::fromStdString(name));
        if (!original.open(QIODevice::ReadOnly))
            return fmt::format("Cannot install {}: {} is missing or unreadable ({})", target,
                               original.fileName().toStdString(), original.errorString().toStdString());
        const QByteArray bytes = original.readAll();
        // readAll has no failure result of its own and returns the bytes it got, so the error
        // state is checked before a short copy could be written and count as installed on the next
        // run.
        if (original.error() != QFileDevice::NoError)
            return fmt::format("Cannot install {}: {}", target, original.errorString().toStdString());
        if (auto failure = files_write_whole(target, bytes.constData(), size_t(bytes.size()), {}))
            return fmt::format("Cannot install {}: {}", target, *failure);
    }
    return std::nullopt;
}

// The prefixes tested here are texts thrown by the YAML archive and by yaml-cpp; if those change,
// the plain words disappear and the reader's text stands alone. For example, "YAML Parsing failed
// - provided NVP (width) not found" gives "width" in quotes, then "is missing: " and the original
// text.
std::string yaml_refusal_text(const std::filesystem::path& file, const std::exception& e) {
    const std::string what = e.what();
    const auto starts = [&](std::string_view head) { return std::string_view(what).substr(0, head.size()) == head; };
    constexpr std::string_view missing_head = "YAML Parsing failed - provided NVP (";
    constexpr std::string_view missing_tail = ") not found";
    // The bad conversion test precedes the general one because both texts begin with "yaml-cpp:
    // error at line"; the other way round, a value of the wrong kind would be reported as a file
    // that is not YAML.
    std::string words;
    if (starts(missing_head) && what.size() > missing_head.size() + missing_tail.size() &&
        std::string_view(what).substr(what.size() - missing_tail.size()) == missing_tail)
        words = "\"" + what.substr(missing_head.size(), what.size() - missing_head.size() - missing_tail.size()) +
                "\" is missing";
    else if (starts("YAMLInputArchive internal error: null or empty iterator") ||
             starts("YAML Parsing failed - no more values to read"))
        words = "the document ends early: a map or list holds fewer entries than are needed";
    else if (starts("yaml-cpp: error at line") && what.find("bad conversion") != std::string::npos)
        words = "a value is not of the kind its key needs";
    else if (starts("yaml-cpp: error at line"))
        words = "the file is not YAML";
    std::string text = file.string() + ": ";
    if (!words.empty())
        text += words + (what.empty() ? "" : ": ");
    return text + what;
}

std::optional<editor_message_t> load_settings(const std::filesystem::path& path, chips_editor_config& config,
                                              bool developer) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    const os::small_file_t file = os::read_small_file(path, os::file_kind_t::chips_document);
    if (file.status == os::small_file_t::status_t::refused && !file.folder)
        return editor_message_t{files_message_title, "Invalid source file: " + path.string() + ": " + file.why};
    if (!file.read())
        return editor_message_t{files_message_title, "Invalid source file."};
    std::istringstream in(file.text);
    // Starting from config rather than from defaults means that whatever read_settings does not
    // assign keeps its current value.
    chips_editor_config read = config;
    try {
        read_settings(in, read);
    } catch (const std::exception& e) {
        return editor_message_t{files_message_title, yaml_refusal_text(path, e)};
    }
    if (developer)
        sort_scripts(read.preferences);
    config = std::move(read);
    return std::nullopt;
}

std::optional<editor_message_t> save_settings(const std::filesystem::path& path, chips_editor_config& config,
                                              const window_state_t& window) {
    // These fields change before any step that can fail, so config holds the window's state even
    // when a message is returned.
    config.version = 0;
    config.width = window.width;
    config.height = window.height;
    config.console = window.console;
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return editor_message_t{files_message_title,
                                    fmt::format("Could not create the folder {}: {}", folder, ec.message())};
    }
    // The whole text is built before the file is opened, so an exception from settings_text leaves
    // the document on disk untouched.
    std::string text;
    try {
        text = settings_text(config);
    } catch (const std::exception& e) {
        return editor_message_t{files_message_title, e.what()};
    }
    if (auto failure = files_write_whole(path, text.data(), text.size(), "Invalid destination file."))
        return editor_message_t{files_message_title, *failure};
    return std::nullopt;
}

// Boards of one kind share a document while the ids keep their labels apart: kind "Qx56" on system
// 1 with boards 1 and 2 gives "QX56:1:1" and "QX56:1:2", both with qx56.yaml.
board_device_t board_entry(uint32_t system_id, uint32_t board_id, const std::filesystem::path& boards_folder) {
    board_device_t entry;
    entry.handle = qvx::get_board_by_system_id(system_id, board_id);
    entry.kind_name = fmt::format("{}", qvx::get_board_kind(entry.handle));
    entry.label = fmt::format("{}:{}:{}", files_ascii_case(entry.kind_name, true), system_id, board_id);
    entry.document = boards_folder / (files_ascii_case(entry.kind_name, false) + ".yaml");
    return entry;
}

// The folder takes no part in the label, so a/test.yaml and b/TEST.yaml both give "@TEST", and
// add_board_entry accepts whichever comes first.
board_device_t added_board_entry(const std::filesystem::path& document) {
    board_device_t entry;
    entry.label = "@" + files_ascii_case(document.stem().string(), true);
    entry.document = document;
    return entry;
}

bool add_board_entry(std::vector<board_device_t>& entries, board_device_t entry) {
    const bool known =
        std::any_of(entries.begin(), entries.end(), [&](const board_device_t& e) { return e.label == entry.label; });
    if (!known)
        entries.push_back(std::move(entry));
    return !known;
}

std::vector<board_device_t> board_entries(const std::filesystem::path& boards_folder,
                                          std::vector<std::string>* errors) {
    std::vector<board_device_t> entries;
    for (const uint32_t system_id : qvx::system_ids()) {
        for (const uint32_t board_id : qvx::board_ids(system_id)) {
            // The try block sits inside both loops, so a board that fails costs its own entry and
            // the rest are still listed.
            try {
                add_board_entry(entries, board_entry(system_id, board_id, boards_folder));
            } catch (const std::exception& e) {
                if (errors)
                    errors->push_back(e.what());
            }
        }
    }
    return entries;
}

std::string window_title(const board_device_t& entry) {
    return std::string("Chips Editor - ") + editor_version + " [ " + entry.label + " ]";
}

// The pointer leads into preferences.scripts, so adding, removing or sorting scripts can leave it
// dangling or on another script.
const script_t* find_script(const preferences_config& preferences, const std::string& name) {
    const auto found = std::find_if(preferences.scripts.begin(), preferences.scripts.end(),
                                    [&](const script_t& s) { return s.name == name; });
    return found == preferences.scripts.end() ? nullptr : &*found;
}

std::string script_data(const preferences_config& preferences, const std::string& name) {
    const script_t* script = find_script(preferences, name);
    return script ? script->data : std::string();
}

void set_script_data(preferences_config& preferences, const std::string& name, const std::string& data) {
    // The const_cast is allowed because preferences is not const here; it lets one lookup serve
    // both reading and writing.
    if (auto* script = const_cast<script_t*>(find_script(preferences, name)))
        script->data = data;
}

// Upper case sorts before lower case: "Zoom" (0x5A) precedes "alpha" (0x61). Stability matters
// because find_script takes the first match, which therefore stays the same script among equal
// names.
void sort_scripts(preferences_config& preferences) {
    // std::string compares its characters as unsigned bytes.
    std::stable_sort(preferences.scripts.begin(), preferences.scripts.end(),
                     [](const script_t& a, const script_t& b) { return a.name < b.name; });
}

} // namespace chips_editor
