// Buffers: their memory (host pages, GPU library buffers, mapped record files) and the queries
// on their configuration.
#include "model/buffer.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <QObject>
#include <QtGlobal>

#include "board/gpu_bindings.h"
#include "board/qvx_error.h"
#include "board/typed_calls.h"
#include "model/checked_map.h"
#include "model/host_copy.h"
#include "platform/os/dma_memory.h"

#include <spdlog/spdlog.h>

namespace {

namespace code = qvxapi::code;

// Sends GPU release failures to the GPU library's own log and those of other types to the general
// log as warnings, so the buffer type decides where a maintainer finds the message.
void log_release_error(buffer_type_t type, const std::string& text) noexcept {
    if (type == buffer_type_t::gpu)
        log_gpu_error(gpu_unit::gpu_base, "{}", text.c_str());
    else
        spdlog::warn("Buffer release failed: {}", text);
}

// A failed release, logged with the text its qvx_error would carry.
void log_failed_call(buffer_type_t type, RETURN_CODE code, const char* function) noexcept {
    // Building the error text allocates and can throw. Without this catch the exception would
    // leave a noexcept function and end the process in the middle of a release.
    try {
        // The qvx_error is built for its text and not thrown, so a release failure reads the same
        // in the log as a failed call reported elsewhere.
        log_release_error(type, qvx::qvx_error(static_cast<qvx::return_code_t>(code), function).what());
    } catch (...) {
        // @ignored: the log itself failed; a release goes on.
    }
}

} // namespace

AllocationError::AllocationError(const std::string& message) : std::runtime_error(message) {}

Dma_buffer::Dma_buffer(HANDLE board_handle_, uint64_t size, buffer_type_t type_) {
    allocate(board_handle_, size, type_);
}

Dma_buffer::~Dma_buffer() {
    free();
}

// Whatever the object held is released first, and the fields are written only once every step has
// succeeded. A throw from any branch therefore leaves an empty Dma_buffer, not a half-filled one,
// and the former memory is gone in that case too.
void Dma_buffer::allocate(HANDLE board_handle_, uint64_t size, buffer_type_t type_) {
    free();
    switch (type_) {
    case buffer_type_t::host: {
        auto* pages = static_cast<uint8_t*>(os::commit_memory(size));
        if (!pages)
            throw AllocationError("");
        board_handle = board_handle_;
        type = type_;
        memory = {size, pages};
        return;
    }
    case buffer_type_t::gpu: {
        // The GPU library counts bytes in 32 bits: a larger buffer would come back short.
        if (size > std::numeric_limits<uint32_t>::max())
            throw std::runtime_error(QObject::tr("A GPU buffer of %1 bytes is larger than the GPU library can allocate")
                                         .arg(qulonglong(size))
                                         .toStdString());
        // A result other than 0 means the GPU entries are not usable, so this has to come before
        // the first QVX_GPU_ call below.
        if (RTQVX_GPU() != 0)
            throw std::runtime_error(QObject::tr("unable to load qvx-gpu-base").toStdString());
        // Cannot lose bits, because larger sizes were refused above.
        const auto bytes = static_cast<uint32_t>(size);
        void* gpu_stream = nullptr;
        void* gpu_memory = QVX_GPU_AllocBuffer(board_handle_, bytes, &gpu_stream);
        if (!gpu_memory)
            throw qvx::qvx_error(static_cast<qvx::return_code_t>(code::failed), "QVX_GPU_AllocBuffer");
        void* copy = nullptr;
        // The host copy exists only for a buffer with a stream, as current_data() waits on that
        // stream before it hands the copy out.
        if (gpu_stream) {
            copy = QVX_CUDA_AllocCPUBuffer(bytes);
            if (!copy) {
                // The GPU buffer is not yet recorded in the fields, so free() could not find it
                // later and it has to be given back here. A failure of this release is only
                // logged, so that the caller still gets the error of the allocation that failed.
                if (const RETURN_CODE code = QVX_GPU_FreeBuffer(board_handle_, gpu_memory); code != code::success)
                    log_failed_call(buffer_type_t::gpu, code, "QVX_GPU_FreeBuffer");
                throw qvx::qvx_error(static_cast<qvx::return_code_t>(code::failed), "QVX_CUDA_AllocCPUBuffer");
            }
        }
        // The handle is kept because QVX_GPU_FreeBuffer needs it again in free().
        board_handle = board_handle_;
        type = type_;
        memory = {size, static_cast<uint8_t*>(gpu_memory)};
        if (copy)
            host_copy = {size, static_cast<uint8_t*>(copy)};
        stream = gpu_stream;
        return;
    }
    }
    // Reached only for a value outside the two enumerators, since both cases above return or
    // throw.
    throw std::runtime_error(QObject::tr("invalid buffer type").toStdString());
}

// Chooses the release call by the type stored at allocation, so type, handle and size must stay as
// allocate() set them while memory is held.
void Dma_buffer::free() noexcept {
    if (memory.pointer || host_copy.pointer) {
        switch (type) {
        case buffer_type_t::host:
            if (!os::release_memory(memory.pointer, memory.size))
                log_release_error(type, std::strerror(errno));
            break;
        case buffer_type_t::gpu:
            if (const RETURN_CODE code = QVX_GPU_FreeBuffer(board_handle, memory.pointer); code != code::success)
                log_failed_call(type, code, "QVX_GPU_FreeBuffer");
            if (host_copy.pointer)
                if (const RETURN_CODE code = QVX_CUDA_FreeCPUBuffer(host_copy.pointer); code != code::success)
                    log_failed_call(type, code, "QVX_CUDA_FreeCPUBuffer");
            break;
        default: try { log_release_error(type, QObject::tr("invalid buffer type").toStdString());
            } catch (...) {
                // @ignored: the log itself failed; a release goes on.
            }
        }
    }
    // Emptying the fields makes a second call do nothing. Buffer's destructor relies on this: it
    // calls free() itself, and the Dma_buffer destructor then calls it again.
    board_handle = nullptr;
    type = buffer_type_t::host;
    memory = {};
    host_copy = {};
    stream = nullptr;
}

namespace {

const SystemNode& system_of(const HostNode<Config_types>& tree, uint32_t system_id) {
    return checked_at(tree.systems, system_id);
}

// Counts the boards of the system selected in the tree's own system_config, which is looked up
// separately from the board's system. A selected system that is not in the tree gives 0 and does
// not throw.
int32_t boards_of_selected_system(const HostNode<Config_types>& tree) {
    const auto it = tree.systems.find(tree.system_config.system_id);
    return it == tree.systems.end() ? 0 : static_cast<int32_t>(it->second.boards.size());
}

buffer_type_t memory_type(const SystemNode& config) {
    return config.acquire.mode == Acquisition_mode::gpu ? buffer_type_t::gpu : buffer_type_t::host;
}

// The file must hold the whole buffer the layout describes at the offset.
void check_mapping(const boost::iostreams::mapped_file& file, uint64_t offset, const data_layout_t& layout) {
    // Checked first, because the size is only meaningful for an open mapping.
    if (!file.is_open())
        throw std::runtime_error(QObject::tr("The record file is not open").toStdString());
    const uint64_t size = file.size();
    const uint64_t needed = layout.buffer_bytes();
    // Comparing with size - offset avoids the overflow that offset + needed could have, and the
    // first test keeps the subtraction from wrapping. With a file of 1000 bytes and an offset of
    // 900, a layout of 200 bytes fails since 200 > 100, while one of 100 bytes passes.
    if (offset > size || needed > size - offset)
        throw std::runtime_error(
            QObject::tr("The record file holds %1 bytes, too few for a buffer of %2 bytes at byte %3")
                .arg(qulonglong(size))
                .arg(qulonglong(needed))
                .arg(qulonglong(offset))
                .toStdString());
}

} // namespace

// The members are initialised in their declaration order, and this list depends on it: config
// reads board_.system_id before board_ is moved from, and dma comes last because it uses the
// finished board and config.
Buffer::Buffer(uint64_t size, HostNode<Config_types> tree, Board board_, data_layout_t layout_)
    : config(system_of(tree, board_.system_id)), board(std::move(board_)), layout(std::move(layout_)),
      boards_in_system(boards_of_selected_system(tree)),
      dma(qvx::get_board_by_system_id(board.system_id, board.board_id), size, memory_type(config)) {}

// Public so that std::make_shared can call it, yet usable only by the factories, because key_t is
// private and its explicit constructor rules out a plain {}. The memory is left empty, and each
// factory then attaches either host pages or a mapping.
Buffer::Buffer(key_t, SystemNode config_, Board board_, data_layout_t layout_, int32_t boards_in_system_)
    : config(std::move(config_)), board(std::move(board_)), layout(std::move(layout_)),
      boards_in_system(boards_in_system_) {}

Buffer::~Buffer() {
    // The mapping goes first (it closes with its last Buffer), then the owned memory.
    mapped_file.reset();
    dma.free();
}

std::shared_ptr<Buffer> Buffer::from_bytes(const uint8_t* bytes, uint64_t size, SystemNode config, data_layout_t layout,
                                           Board board, int32_t boards_in_system) {
    if (!bytes && size != 0)
        throw std::invalid_argument("Buffer::from_bytes: no bytes to copy");
    auto buffer =
        std::make_shared<Buffer>(key_t{}, std::move(config), std::move(board), std::move(layout), boards_in_system);
    // If this throws, the shared pointer destroys the still empty Buffer.
    buffer->dma.allocate(nullptr, size, buffer_type_t::host);
    std::memcpy(buffer->dma.memory.pointer, bytes, size);
    return buffer;
}

std::shared_ptr<Buffer> Buffer::from_filler(uint64_t size, SystemNode config, data_layout_t layout, Board board,
                                            int32_t boards_in_system,
                                            const std::function<void(uint8_t*, uint64_t)>& fill) {
    auto buffer =
        std::make_shared<Buffer>(key_t{}, std::move(config), std::move(board), std::move(layout), boards_in_system);
    buffer->dma.allocate(nullptr, size, buffer_type_t::host);
    if (size != 0)
        fill(buffer->dma.memory.pointer, size);
    return buffer;
}

std::shared_ptr<Buffer> Buffer::from_file(const boost::iostreams::mapped_file_params& params, uint64_t offset,
                                          SystemNode config, data_layout_t layout, Board board,
                                          int32_t boards_in_system) {
    // Each call opens a mapping of its own. To let several Buffers share one, open it once and use
    // from_mapped_file().
    auto file = std::make_shared<boost::iostreams::mapped_file>(params);
    return from_mapped_file(std::move(file), offset, std::move(config), std::move(layout), std::move(board),
                            boards_in_system);
}

std::shared_ptr<Buffer> Buffer::from_mapped_file(std::shared_ptr<boost::iostreams::mapped_file> file, uint64_t offset,
                                                 SystemNode config, data_layout_t layout, Board board,
                                                 int32_t boards_in_system) {
    if (!file)
        throw std::invalid_argument("Buffer::from_mapped_file: no mapping");
    // Has to run before file and layout are moved from below.
    check_mapping(*file, offset, layout);
    auto buffer =
        std::make_shared<Buffer>(key_t{}, std::move(config), std::move(board), std::move(layout), boards_in_system);
    // Mapping and offset are set together, as current_data() dereferences the offset whenever a
    // mapping is present.
    buffer->mapped_file = std::move(file);
    buffer->file_offset = offset;
    return buffer;
}

// Picks the source in a fixed order: mapping, then current host copy, then owned memory. The
// pointer can change between calls when host_copy_current changes, so callers should ask again and
// not keep it.
uint8_t* Buffer::current_data() const {
    if (mapped_file) {
        // Record loading maps read-write; a read-only mapping has only its constant view.
        char* start = mapped_file->flags() == boost::iostreams::mapped_file::readonly
                          ? const_cast<char*>(mapped_file->const_data())
                          : mapped_file->data();
        return reinterpret_cast<uint8_t*>(start) + *file_offset;
    }
    if (dma.stream && host_copy_current) {
        // The copy is requested on the stream and may still be running; reading before the wait
        // ends could show a partly filled host copy.
        qvx::cuda_stream_synchronize(dma.stream);
        return dma.host_copy.pointer;
    }
    return dma.memory.pointer;
}

uint8_t* Buffer::data() {
    return current_data();
}

const uint8_t* Buffer::data() const {
    return current_data();
}

const Fft_configuration* Buffer::fft_configuration() const {
    // Points into this Buffer's own config, so it is valid only while the Buffer and that entry
    // exist.
    return config.ffts.empty() ? nullptr : &config.ffts.begin()->second;
}

// Boards are visited by ascending id and later ones overwrite. If key 1 is enabled on boards 1 and
// 2, board 2's configuration stays; if board 2 has it disabled, board 1's stays, as disabled
// channels are skipped and erase nothing.
std::map<int, Channel_configuration> Buffer::enabled_channels() const {
    std::map<int, Channel_configuration> channels;
    for (const auto& [board_id, node] : config.boards)
        for (const auto& [key, channel] : node.channels)
            if (channel.enable)
                channels[key] = channel;
    return channels;
}

// Counts distinct keys, not channels over all boards: key 1 enabled on two boards counts once. The
// map is rebuilt on each call.
size_t Buffer::enabled_channel_count() const {
    return enabled_channels().size();
}

Channel_configuration Buffer::enabled_channel(int key) const {
    const auto channels = enabled_channels();
    return checked_at(channels, key);
}

// Changes only the configuration copy held by this Buffer; the tree it was made from is not
// touched.
void Buffer::set_cpu_fft_configuration(Cpu_fft_configuration configuration) {
    config.cpufft = std::move(configuration);
}

void register_buffer_metatypes() {
    qRegisterMetaType<std::shared_ptr<Buffer>>("std::shared_ptr<Buffer>");
    qRegisterMetaType<std::vector<std::shared_ptr<Buffer>>>("std::vector<std::shared_ptr<Buffer>>");
}
