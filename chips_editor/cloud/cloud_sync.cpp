// The container synchronised into the version folder: names matched, targets kept inside the
// folder, documents written whole or not at all, the generic documents installed on a failure.
#include "chips_editor/cloud/cloud_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <fmt/std.h>

namespace chips_editor::cloud {

namespace {

// A part of a blob name that names plain folders and files below the version folder: no
// backslash (a separator where the documents are also used), not rooted, and no empty, "." or
// ".." element.
bool sync_plain_relative(const std::string& part) {
    if (part.empty() || part.find('\\') != std::string::npos || part.front() == '/')
        return false;
    for (size_t start = 0; start <= part.size();) {
        size_t end = part.find('/', start);
        if (end == std::string::npos)
            end = part.size();
        const std::string element = part.substr(start, end - start);
        if (element.empty() || element == "." || element == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool sync_is_within(const std::filesystem::path& path, const std::filesystem::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

// The target below the resolved version folder `base`, itself resolved as far as it exists.
std::optional<std::filesystem::path> sync_target_below(const std::string& name, const std::filesystem::path& base) {
    const auto parts = match_blob_name(name);
    if (!parts || !sync_plain_relative(parts->first) || !sync_plain_relative(parts->second))
        return std::nullopt;
    const std::filesystem::path target = base / parts->first / parts->second;
    std::error_code ec;
    // Links among the existing folders are followed: a subfolder that is a link to elsewhere
    // takes its documents there, so such a target is refused.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(target.parent_path(), ec);
    if (ec || !sync_is_within(folder, base))
        return std::nullopt;
    return folder / target.filename();
}

enum class sync_written { stored, present };

// Writes the document to a temporary name of its own beside the target and renames it into place
// only when whole, and only when no document of that name has appeared meanwhile.
sync_written sync_write_document(const std::filesystem::path& target, const std::string& bytes) {
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(fmt::format("Failed to open destination file.\n{}: {}", target, std::strerror(errno)));
    int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
    for (size_t written = 0; error == 0 && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            written += size_t(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(fmt::format("Failed to write destination file.\n{}: {}", target, std::strerror(error)));
    }
    int placed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link refuses an existing name too.
        placed = ::link(temporary.c_str(), target.c_str());
    }
    const int rename_error = placed == 0 ? 0 : errno;
    ::unlink(temporary.c_str()); // gone after a rename; the spare name after a link or a failure
    if (rename_error == EEXIST)
        return sync_written::present;
    if (rename_error != 0)
        throw std::runtime_error(
            fmt::format("Failed to open destination file.\n{}: {}", target, std::strerror(rename_error)));
    return sync_written::stored;
}

} // namespace

std::optional<std::pair<std::string, std::string>> match_blob_name(const std::string& name,
                                                                   const std::string& version) {
    const auto first = name.find(':');
    if (first == std::string::npos || first == 0)
        return std::nullopt;
    const auto second = name.find(':', first + 1);
    if (second == std::string::npos || second + 1 >= name.size() || name.find(':', second + 1) != std::string::npos)
        return std::nullopt;
    if (name.substr(first + 1, second - first - 1) != version) // literally: "2x0y2" is not "2.0.2"
        return std::nullopt;
    return std::make_pair(name.substr(0, first), name.substr(second + 1));
}

std::optional<std::filesystem::path> blob_target(const std::string& name,
                                                 const std::filesystem::path& version_folder) {
    std::error_code ec;
    const auto base = std::filesystem::canonical(version_folder, ec);
    if (ec)
        return std::nullopt;
    return sync_target_below(name, base);
}

std::optional<std::string> synchronise(const editor_folders_t& folders, const connection_settings_t& settings,
                                       const client_options_t& options, sync_report_t* report,
                                       const sync_progress_t& progress, const QString& generic_source) {
    sync_report_t local;
    sync_report_t& done = report ? *report : local;
    done = {};
    std::unique_ptr<blob_container_client> client;
    std::string failure;
    try {
        create_folders(folders);
        std::string why;
        client = blob_container_client::make(settings, options, &why);
        if (!client)
            throw std::runtime_error(why);
        if (progress)
            progress(0, 0, {});
        const std::vector<std::string> names = client->list_blob_names();
        std::error_code ec;
        const auto base = std::filesystem::canonical(folders.version, ec);
        if (ec)
            throw std::runtime_error(fmt::format("The folder {} cannot be used: {}", folders.version, ec.message()));
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            if (options.cancel && options.cancel->load())
                throw cancelled_error();
            const auto target = sync_target_below(name, base);
            if (!target) {
                done.skipped.push_back(name);
                continue;
            }
            const auto status = std::filesystem::symlink_status(*target, ec);
            if (status.type() != std::filesystem::file_type::not_found) {
                if (ec)
                    throw std::runtime_error(fmt::format("Cannot check {}: {}", *target, ec.message()));
                done.present.push_back(name); // installed, downloaded or edited: never overwritten
                continue;
            }
            if (progress) // a name is the service's text too
                progress(i, names.size(), redact_token(name, settings.token));
            const uint64_t size = client->blob_size(name);
            const std::string bytes = client->download_blob(name, size);
            if (sync_write_document(*target, bytes) == sync_written::present)
                done.present.push_back(name);
            else
                done.downloaded.push_back(name);
        }
        if (progress)
            progress(names.size(), names.size(), {});
        done.requests = client->requests();
        return std::nullopt;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "The synchronisation failed.";
    }
    if (client)
        done.requests = client->requests();
    std::string text = redact_token(failure, settings.token);
    if (auto installed = install_generic_documents(folders, generic_source))
        text += "\n" + *installed;
    return text;
}

} // namespace chips_editor::cloud
