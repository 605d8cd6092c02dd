// The acquire-to-file writer.
#include "acquisition/acquire_to_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <spdlog/spdlog.h>

#include "platform/os/atomic_file.h"

namespace {

// The count's field in the description written during the acquisition: as wide as the largest
// count, so that every later count fits in place without moving a byte after it.
constexpr size_t a2f_count_width = 20;
constexpr uint64_t a2f_widest_count = 18446744073709551615ULL; // 20 digits

// The count left-aligned in its field, blanks after it (JSON allows blanks between tokens).
std::string a2f_count_field(uint64_t count) {
    std::string field = std::to_string(count);
    field.resize(a2f_count_width, ' ');
    return field;
}

// Writes a whole file under its temporary name beside `target` and renames it over the target;
// the open descriptor of the placed file is returned when `keep` (else closed), -1 with errno set
// on failure (and the temporary gone).
int a2f_place_file(const std::filesystem::path& target, const std::string& text, bool keep) {
    const std::string temporary = target.string() + ".part";
    const int fd = open_temporary(temporary);
    if (fd < 0)
        return -1;
    if (!os::write_all(fd, text, 0) || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    if (keep)
        return fd;
    ::close(fd);
    return 0;
}

[[noreturn]] void a2f_invalid_name() {
    throw std::runtime_error(QObject::tr("Invalid file name.").toStdString());
}

} // namespace

acquire_to_file_manager_t::acquire_to_file_manager_t(std::string directory_, std::string file_name_)
    : file_name(std::move(file_name_)), directory(std::move(directory_)) {
    // What a save of this name that died left behind.
    remove_dead_temporaries(directory, file_name);
    // A folder in the place of either file would take one rename and refuse the other.
    std::error_code error;
    if (std::filesystem::is_directory(data_path(), error) || std::filesystem::is_directory(description_path(), error))
        a2f_invalid_name();
    // New files, placed by renaming: an earlier data file of the name is never shortened (a
    // viewer may map it), and nothing of it is replaced when the new files cannot be made.
    const std::string data_temporary = data_path().string() + ".part";
    data_stream.open(data_temporary, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!data_stream.is_open())
        a2f_invalid_name();
    const std::string description_temporary = description_path().string() + ".part";
    const int description_fd = open_temporary(description_temporary);
    if (description_fd < 0 || ::rename(data_temporary.c_str(), data_path().c_str()) != 0 ||
        ::rename(description_temporary.c_str(), description_path().c_str()) != 0) {
        if (description_fd >= 0)
            ::close(description_fd);
        data_stream.close();
        ::unlink(data_temporary.c_str());
        ::unlink(description_temporary.c_str());
        a2f_invalid_name();
    }
    ::close(description_fd);
}

acquire_to_file_manager_t::~acquire_to_file_manager_t() {
    try {
        finish();
    } catch (const std::exception& error) {
        spdlog::warn("Acquire to file: {}", error.what());
    }
    if (m_description_fd >= 0)
        ::close(m_description_fd);
}

std::filesystem::path acquire_to_file_manager_t::data_path() const {
    return std::filesystem::path(directory + "/" + file_name + ".bin");
}

std::filesystem::path acquire_to_file_manager_t::description_path() const {
    return std::filesystem::path(directory + "/" + file_name + ".json");
}

void acquire_to_file_manager_t::fail(const std::filesystem::path& file, int error) {
    m_write_failed = true;
    const uint64_t kept = description ? description->buffer_count : 0;
    m_failure = QObject::tr("Acquire to file stopped: could not write %1: %2.\nThe recording keeps the %3 buffers "
                            "written whole.")
                    .arg(QString::fromStdString(file.string()))
                    .arg(QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO)))
                    .arg(qulonglong(kept))
                    .toStdString();
    spdlog::warn("{}", m_failure);
}

bool acquire_to_file_manager_t::write_first_description() {
    // The widest count marks the field's place in the text; it starts at 0.
    description->buffer_count = a2f_widest_count;
    std::string text = frame_description_text(*description);
    description->buffer_count = 0;
    const std::string marker = "\"buffer_count\": " + std::to_string(a2f_widest_count);
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        throw std::logic_error("the description has no count");
    m_count_offset = at + marker.size() - a2f_count_width;
    text.replace(m_count_offset, a2f_count_width, a2f_count_field(0));
    m_description_fd = a2f_place_file(description_path(), text, true);
    if (m_description_fd >= 0)
        return true;
    fail(description_path(), errno);
    return false;
}

bool acquire_to_file_manager_t::write_count() {
    if (os::write_all(m_description_fd, a2f_count_field(description->buffer_count), m_count_offset))
        return true;
    const int error = errno;
    --description->buffer_count; // the description on disk still holds the last count it took
    fail(description_path(), error);
    return false;
}

void acquire_to_file_manager_t::write_buffer(const std::shared_ptr<Buffer>& buffer) {
    if (m_write_failed || m_finished)
        return;
    if (!description) {
        description = describe_buffer(*buffer, file_name + ".bin");
        if (!write_first_description())
            return;
    }
    errno = 0;
    data_stream.write(reinterpret_cast<const char*>(buffer->data()), std::streamsize(buffer_bytes_of(*buffer)));
    data_stream.flush(); // whole in the file before it is counted
    if (!data_stream) {
        fail(data_path(), errno);
        return;
    }
    ++description->buffer_count;
    write_count();
}

void acquire_to_file_manager_t::finish() {
    if (m_finished)
        return;
    m_finished = true;
    data_stream.close();
    if (!description || m_description_fd < 0)
        return;
    // The plain form, now that the count is final. The description with the count in its wide
    // field stays when this cannot be written: it is whole and counts the same buffers.
    if (a2f_place_file(description_path(), frame_description_text(*description), false) < 0)
        spdlog::warn("Acquire to file: the description {} keeps its count in a wide field: {}",
                     description_path().string(), std::strerror(errno));
    ::close(m_description_fd);
    m_description_fd = -1;
}

uint64_t buffer_bytes_of(const Buffer& buffer) {
    return buffer.dma.memory.size;
}

std::optional<std::string> acquire_to_file_existing(const std::string& directory, const std::string& file_name) {
    for (const char* extension : {".json", ".bin"}) {
        const std::filesystem::path path(directory + "/" + file_name + extension);
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            return path.string();
    }
    return std::nullopt;
}
