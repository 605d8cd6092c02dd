// Mapped records that their file no longer holds.
#include "model/mapped_records.h"

#include <algorithm>
#include <stdexcept>

#include <QObject>
#include <QString>

#include "model/frame_footers.h"
#include "platform/os/mapped_file_guard.h"

std::optional<std::string> mapped_buffer_lost(const Buffer& buffer) {
    if (!buffer.mapped_file)
        return std::nullopt;
    const os::mapped_bytes_state_t state = os::bytes_state(buffer.data(), buffer.layout.buffer_bytes());
    if (state.present)
        return std::nullopt;
    return state.path;
}

void check_mapped_records(const Frame& frame, std::optional<uint64_t> record) {
    // The front buffer stands for the whole frame here: when it has its own memory, the other
    // buffers are not looked at.
    if (frame.buffers.empty() || !frame.buffers.front()->mapped_file)
        return;
    size_t first = 0;
    size_t last = frame.buffers.size();
    const uint64_t per_buffer = frame.buffers.front()->acquisition_configuration().records_per_buffer;
    const uint64_t stride = footer_block_stride(frame);
    // With 10 records per buffer and a stride of 2, record 25 lies in block 25 / 10 = 2, so
    // buffers 4 and 5 are checked. A zero in either figure leaves the range at the whole frame,
    // and the record then only chooses the wording of the error.
    if (record && per_buffer && stride) {
        // Both ends are clamped to the buffer count, so a record past the frame's end gives an
        // empty range and passes without an error.
        first = size_t(std::min<uint64_t>(*record / per_buffer * stride, frame.buffers.size()));
        last = size_t(std::min<uint64_t>(uint64_t(first) + stride, frame.buffers.size()));
    }
    for (size_t i = first; i < last; ++i) {
        const auto lost = mapped_buffer_lost(*frame.buffers[i]);
        if (!lost)
            continue;
        // The first lost buffer ends the walk, so the message names that buffer's file only.
        const QString file = QString::fromStdString(*lost);
        if (record)
            throw std::runtime_error(QObject::tr("Record %1 is no longer in its file: the file %2 has changed on disk.")
                                         .arg(qulonglong(*record) + 1)
                                         .arg(file)
                                         .toStdString());
        throw std::runtime_error(QObject::tr("The records are no longer all in their file: the file %1 has changed "
                                             "on disk.")
                                     .arg(file)
                                     .toStdString());
    }
}
