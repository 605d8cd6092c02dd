// The acquire-to-file writer.
#include "acquisition/acquire_to_file.h"

#include "model/json_archive.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

#include <QObject>
#include <QtGlobal>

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
        qWarning("Acquire to file: %s", error.what());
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

    std::ostringstream text;
    {
        cereal::JSONOutputArchive archive(text);
        archive(cereal::make_nvp("frame_config", *description));
    } // the archive completes the document when it goes

    const auto target = description_path();
    auto temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc);
        out << text.str();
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

frame_config describe_buffer(const Buffer& buffer, std::optional<std::string> data_file_name) {
    frame_config description;
    description.config = buffer.config;
    if (buffer.board.fft_datapath)
        description.dsp_fft_datapath = fft_datapath_version_t{int32_t(buffer.board.fft_datapath->major),
                                                              int32_t(buffer.board.fft_datapath->minor)};
    description.buffer_count = 0;
    description.board_type = static_cast<int32_t>(buffer.board.kind);
    description.boards_in_system = uint32_t(buffer.boards_in_system);
    description.binary_data_file = std::move(data_file_name);
    return description;
}

uint64_t buffer_bytes_of(const Buffer& buffer) {
    return buffer.dma.memory.size;
}
