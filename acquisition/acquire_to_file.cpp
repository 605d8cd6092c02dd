// The acquire-to-file writer.
#include "acquisition/acquire_to_file.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <QObject>
#include <QtGlobal>

#include <spdlog/spdlog.h>

acquire_to_file_manager_t::acquire_to_file_manager_t(std::string directory_, std::string file_name_)
    : file_name(std::move(file_name_)), directory(std::move(directory_)) {
    data_stream.open(data_path(), std::ios::binary | std::ios::out | std::ios::trunc);
    std::ofstream description_stream(description_path(), std::ios::out | std::ios::trunc);
    if (!data_stream.is_open() || !description_stream.is_open())
        throw std::runtime_error(QObject::tr("Invalid file name.").toStdString());
}

acquire_to_file_manager_t::~acquire_to_file_manager_t() {
    try {
        finish();
    } catch (const std::exception& error) {
        spdlog::warn("Acquire to file: {}", error.what());
    }
}

std::filesystem::path acquire_to_file_manager_t::data_path() const {
    return std::filesystem::path(directory + "/" + file_name + ".bin");
}

std::filesystem::path acquire_to_file_manager_t::description_path() const {
    return std::filesystem::path(directory + "/" + file_name + ".json");
}

void acquire_to_file_manager_t::write_buffer(const std::shared_ptr<Buffer>& buffer) {
    if (!description)
        description = describe_buffer(*buffer, file_name + ".bin");
    if (m_write_failed || m_finished)
        return;
    data_stream.write(reinterpret_cast<const char*>(buffer->data()), std::streamsize(buffer_bytes_of(*buffer)));
    if (!data_stream) {
        m_write_failed = true;
        return;
    }
    ++description->buffer_count;
}

void acquire_to_file_manager_t::finish() {
    if (m_finished)
        return;
    m_finished = true;
    data_stream.close();
    if (!description)
        return;

    const std::string text = frame_description_text(*description);
    const auto target = description_path();
    auto temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error(
                QObject::tr("Could not write %1").arg(QString::fromStdString(target.string())).toStdString());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error(
            QObject::tr("Could not write %1").arg(QString::fromStdString(target.string())).toStdString());
    }
}

uint64_t buffer_bytes_of(const Buffer& buffer) {
    return buffer.dma.memory.size;
}
