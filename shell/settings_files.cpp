/*
 * Keeps the settings of the shell on disk and in memory: it finds the paths, reads and writes two
 * small JSON files, and tests whether the folder takes files. A reader passes the file's text
 * through json_archive's check into a cereal archive and turns any exception into a fallback
 * value. A writer builds the whole JSON text in memory first and hands it to
 * settings_replace_text, so nothing touches the disk until the text is complete. The chosen
 * translations folder, the failed exit save and the folders already told are function-local
 * statics without a lock around their use. settings_new_start clears the last two but keeps the
 * translations folder.
 */
#include "shell/settings_files.h"

#include "model/json_archive.h"

#include "board/name_tables.h"

#include "platform/os/atomic_file.h"
#include "platform/os/install_layout.h"

#include <QCoreApplication>
#include <QDir>

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

// settings_folder() reads this on its first call, so that call must not come from another file's
// static initialisation, which may run before this string is built.
const std::string application_name = "Pelorin";

namespace {

QString& chosen_translations_folder() {
    static QString folder;
    return folder;
}

std::string settings_file_in_folder(const char* name) { return settings_folder() + "/" + name; }

std::optional<std::string>& settings_failed_exit_save() {
    static std::optional<std::string> failed;
    return failed;
}

// Paths compare as written, so two spellings of one folder are two entries.
std::set<std::filesystem::path>& settings_told_folders() {
    static std::set<std::filesystem::path> told;
    return told;
}

} // namespace

bool settings_replace_text(const std::filesystem::path& file, const std::string& text) {
    const os::file_write_t written = os::replace_file(file, text);
    if (!written.written)
        spdlog::warn("The settings file {} is not saved: {}", file.string(), written.why);
    return written.written;
}

QString translations_folder() {
    const QString& chosen = chosen_translations_folder();
    if (!chosen.isEmpty())
        return chosen;
    // A build keeps them beside the program; an installed program in its data folder.
    const QString beside = QCoreApplication::applicationDirPath() + "/languages";
    const std::string installed = os::installed_data_folder();
    // The folder beside the program is also the answer when no installed folder is known, even if
    // it does not exist, so the result is never empty.
    if (QDir(beside).exists() || installed.empty())
        return beside;
    return QDir::cleanPath(QString::fromStdString(installed) + "/languages");
}

void set_translations_folder(const QString& folder) { chosen_translations_folder() = folder; }

const std::vector<Language_t>& supported_languages() {
    // The native names double as the stored values of language.json: changing a spelling here
    // makes files saved with the old one unknown. The two Chinese rows share a language and differ
    // only by script and name.
    static const std::vector<Language_t> table = {
        {QLocale::English, QLocale::AnyScript, QStringLiteral("English")},
        {QLocale::French, QLocale::AnyScript, QStringLiteral("Français")},
        {QLocale::German, QLocale::AnyScript, QStringLiteral("Deutsch")},
        {QLocale::Spanish, QLocale::AnyScript, QStringLiteral("Español")},
        {QLocale::Italian, QLocale::AnyScript, QStringLiteral("Italiano")},
        {QLocale::Japanese, QLocale::AnyScript, QStringLiteral("日本人")},
        {QLocale::Korean, QLocale::AnyScript, QStringLiteral("한국어")},
        {QLocale::Chinese, QLocale::SimplifiedHanScript, QStringLiteral("简体中文")},
        {QLocale::Chinese, QLocale::TraditionalHanScript, QStringLiteral("繁體中文")},
    };
    return table;
}

const std::string& settings_folder() {
    static const std::string folder = QDir::homePath().toStdString() + "/Documents/DedezuZuvo/" + application_name;
    return folder;
}

const std::string& channel_configs_path() {
    static const std::string path = settings_file_in_folder("channel_configs.json");
    return path;
}

const std::string& display_engine_settings_path() {
    static const std::string path = settings_file_in_folder("DisplayEngine.json");
    return path;
}

const std::string& language_settings_path() {
    static const std::string path = settings_file_in_folder("language.json");
    return path;
}

bool make_settings_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error of the creation is dropped on purpose of the result: what counts is whether a
    // folder is there now, and a link to a folder passes too.
    return std::filesystem::is_directory(folder, ec);
}

std::optional<std::string> settings_folder_unwritable(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // symlink_status looks at the entry itself while is_directory follows links, so a link to a
    // folder passes the next test and a dangling one can still be named as a link.
    const auto kind = std::filesystem::symlink_status(folder, ec).type();
    if (!std::filesystem::is_directory(folder, ec)) {
        if (kind == std::filesystem::file_type::symlink)
            return std::string(std::filesystem::status(folder, ec).type() == std::filesystem::file_type::not_found
                                   ? "it is a link to something that does not exist"
                                   : "it is a link to something that is not a folder");
        if (kind == std::filesystem::file_type::regular)
            return std::string("it is a file, not a folder");
        if (kind != std::filesystem::file_type::not_found)
            return std::string("it is not a folder");
        // Nothing is there. The calls since the first attempt have overwritten its error, so the
        // creation is repeated to get the reason.
        std::filesystem::create_directories(folder, ec);
        return ec ? ec.message() : std::string("it cannot be made");
    }
    const std::string probe = (folder / (".write-check." + std::to_string(::getpid()))).string();
    // O_EXCL with O_NOFOLLOW makes the open fail rather than write into an existing file or
    // through a link; the process id keeps two running programs from meeting on one name.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string(std::strerror(errno));
    const char byte = '\n';
    // A full disk may show itself only when the data is forced out, hence the fsync after the
    // one-byte write.
    const bool written = ::write(fd, &byte, 1) == 1 && ::fsync(fd) == 0;
    // Saved before close and unlink, which may change errno.
    const int write_error = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (!written)
        return std::string(std::strerror(write_error));
    return std::nullopt;
}

void note_exit_save(std::optional<std::string> failed_file) {
    settings_failed_exit_save() = std::move(failed_file);
}

std::optional<std::string> take_failed_exit_save() {
    // Taking empties the slot, so a second call gives nothing.
    return std::exchange(settings_failed_exit_save(), std::nullopt);
}

bool settings_folder_told_now(const std::filesystem::path& folder) {
    return settings_told_folders().insert(folder).second;
}

void settings_new_start() {
    settings_told_folders().clear();
    settings_failed_exit_save().reset();
}

std::optional<Language_t> read_language_file(const std::filesystem::path& file) {
    const auto text = json_archive::settings_file_text(file);
    if (!text)
        return std::nullopt;
    std::string name;
    try {
        std::istringstream is(json_archive::checked_text(*text));
        cereal::JSONInputArchive ar(is);
        // With {"language": "Deutsch"} the name becomes "Deutsch" and the German row is returned;
        // "German" matches no row and gives nothing.
        ar(name); // the first value of the root object, whatever its key
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const QString native = QString::fromStdString(name);
    for (const auto& row : supported_languages())
        if (row.native_name == native)
            return row;
    return std::nullopt;
}

bool write_language_file(const std::filesystem::path& file, const QString& native_name) {
    std::ostringstream os;
    {
        // The archive writes the closing brace in its destructor, so this block must end before
        // os.str() is read.
        cereal::JSONOutputArchive ar(os);
        ar(cereal::make_nvp("language", native_name.toStdString()));
    }
    return settings_replace_text(file, os.str());
}

std::string display_backend_name(rendererBackend backend) {
    switch (backend) {
    case rendererBackend::CUDA:
        return "CUDA";
    case rendererBackend::OPENCL:
        return "OPENCL";
    case rendererBackend::CPU:
        return "CPU";
    }
    // Reached only by a value outside the enumerators; write_display_engine_file takes the empty
    // name as its sign to refuse.
    return {};
}

display_engine_choice_t read_display_engine_file(const std::filesystem::path& file,
                                                 const std::function<bool(rendererBackend, uint32_t)>& device_exists) {
    // Filled step by step, so whatever was accepted before an early return or an exception is what
    // the caller gets.
    display_engine_choice_t choice;
    const auto text = json_archive::settings_file_text(file);
    if (!text)
        return choice;
    try {
        std::istringstream is(json_archive::checked_text(*text));
        cereal::JSONInputArchive ar(is);
        std::string name;
        ar(cereal::make_nvp("preferred_backend", name));
        if (name == "CUDA")
            choice.backend = rendererBackend::CUDA;
        else if (name == "OPENCL")
            choice.backend = rendererBackend::OPENCL;
        else if (name == "CPU")
            choice.backend = rendererBackend::CPU;
        else
            return choice;
        uint32_t index = 0;
        // A missing index throws here, after the back end was set: {"preferred_backend": "OPENCL"}
        // gives OPENCL with device 0 and a warning in the log.
        ar(cereal::make_nvp("device_index", index));
        // An empty device_exists confirms no device, so index 2 for CUDA then falls back to 0,
        // while the CPU keeps whatever index the file holds.
        if (choice.backend == rendererBackend::CPU || (device_exists && device_exists(choice.backend, index)))
            choice.device_index = index;
    } catch (const std::exception& error) {
        spdlog::warn("The renderer choice in {} could not be read whole: {}", file.string(), error.what());
    }
    return choice;
}

bool write_display_engine_file(const std::filesystem::path& file, display_engine_choice_t choice) {
    const std::string name = display_backend_name(choice.backend);
    // Leaves before the file is touched, so an earlier choice stays stored.
    if (name.empty())
        return false;
    std::ostringstream os;
    {
        cereal::JSONOutputArchive ar(os);
        ar(cereal::make_nvp("preferred_backend", name), cereal::make_nvp("device_index", choice.device_index));
    }
    return settings_replace_text(file, os.str());
}
