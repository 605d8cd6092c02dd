#pragma once
// A Buffer: one block of sample data with everything needed to read it, a copy of its system's
// configuration, the board it came from, its data layout and the number of boards in the system.
//
// The memory behind a Buffer is fixed when it is made: host pages committed for it (board DMA in
// the time-domain and on-board FFT modes, and copies of given bytes), a buffer of the GPU base
// library with a pinned host copy (GPU mode), or a window of a memory-mapped record file shared
// by every Buffer of that file. Buffers are never copied: every holder keeps a
// std::shared_ptr<Buffer>, and Buffers cross threads only inside those pointers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QMetaType>

#include <boost/iostreams/device/mapped_file.hpp>

#include "model/board.h"
#include "model/config_tree.h"
#include "model/data_layout.h"
#include "platform/api/api_types.h"

// Host pages could not be committed; the message is always empty.
class AllocationError : public std::runtime_error {
  public:
    explicit AllocationError(const std::string& message);
};

enum class buffer_type_t : int32_t { host = 0, gpu = 1 };

// A view of bytes; its pointer is non-null whenever its size is not 0.
struct byte_view_t {
    uint64_t size = 0;
    uint8_t* pointer = nullptr;
};

// The memory a Buffer owns: host pages, or a GPU library buffer with its stream and pinned host
// copy. An empty Dma_buffer (type host, no handle, empty views, no stream) owns nothing.
class Dma_buffer {
  public:
    Dma_buffer() = default;
    // Allocates `size` bytes of the type for the board (see allocate).
    Dma_buffer(HANDLE board_handle, uint64_t size, buffer_type_t type);
    // Releases what it owns. A release failure is written to the log, never thrown.
    ~Dma_buffer();
    Dma_buffer(const Dma_buffer&) = delete;
    Dma_buffer& operator=(const Dma_buffer&) = delete;

    // Host: commits the pages or throws AllocationError(""). GPU: binds the GPU base library
    // (std::runtime_error "unable to load qvx-gpu-base" when it or one of its entries is
    // missing), refuses sizes the library's 32-bit size cannot carry (std::runtime_error), then
    // QVX_GPU_AllocBuffer (a null result: qvx::qvx_error 513 "QVX_GPU_AllocBuffer") and, when the
    // library gives the buffer a stream, the pinned host copy (a null result releases the GPU
    // buffer, then qvx::qvx_error 513 "QVX_CUDA_AllocCPUBuffer"). Any other type: "invalid
    // buffer type".
    void allocate(HANDLE board_handle, uint64_t size, buffer_type_t type);
    // Releases the memory, the host copy and nothing else (the stream belongs to the GPU buffer)
    // and empties the record. Each failure is logged; the host copy is released even when the
    // GPU buffer could not be.
    void free() noexcept;

    HANDLE board_handle = nullptr;
    buffer_type_t type = buffer_type_t::host;
    byte_view_t memory;
    byte_view_t host_copy; // GPU data with a stream only
    void* stream = nullptr;
};

class Buffer {
    struct key_t {
        explicit key_t() = default;
    };

  public:
    // A board DMA Buffer for the board's system in `tree`: GPU memory when that system's
    // acquisition mode is GPU, host pages otherwise. A tree without the board's system throws
    // std::out_of_range "invalid map<K, T> key" before anything is allocated; allocation
    // failures are those of Dma_buffer::allocate.
    Buffer(uint64_t size, HostNode<Config_types> tree, Board board, data_layout_t layout);

    // Host pages of `size` bytes with no board handle, holding a copy of the bytes.
    static std::shared_ptr<Buffer> from_bytes(const uint8_t* bytes, uint64_t size, SystemNode config,
                                              data_layout_t layout, Board board, int32_t boards_in_system);
    // Host pages of `size` bytes with no board handle, filled by `fill` (given the first byte and
    // the size), which may throw: the pages then go with the exception. Saves the copy that
    // from_bytes makes when the bytes come from a file.
    static std::shared_ptr<Buffer> from_filler(uint64_t size, SystemNode config, data_layout_t layout, Board board,
                                               int32_t boards_in_system,
                                               const std::function<void(uint8_t*, uint64_t)>& fill);
    // Opens the file as a new mapping with exactly these parameters; the mapping library's
    // exceptions pass through. The Buffer reads the layout's bytes at `offset`; a file too short
    // to hold them throws std::runtime_error and nothing is read.
    static std::shared_ptr<Buffer> from_file(const boost::iostreams::mapped_file_params& params, uint64_t offset,
                                             SystemNode config, data_layout_t layout, Board board,
                                             int32_t boards_in_system);
    // Shares an open mapping (checked as from_file checks the file).
    static std::shared_ptr<Buffer> from_mapped_file(std::shared_ptr<boost::iostreams::mapped_file> file,
                                                    uint64_t offset, SystemNode config, data_layout_t layout,
                                                    Board board, int32_t boards_in_system);

    Buffer(key_t, SystemNode config, Board board, data_layout_t layout, int32_t boards_in_system);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // The first byte of the data: the mapped file at its offset; the host copy while it is
    // current (waiting for the Buffer's stream first, on every call; a failing wait throws
    // qvx::qvx_error "QVX_CUDA_StreamSynchronize" and changes nothing); else the memory.
    uint8_t* data();
    const uint8_t* data() const;

    Acquisition_configuration& acquisition_configuration() { return config.acquire; }
    const Acquisition_configuration& acquisition_configuration() const { return config.acquire; }
    data_layout_t& data_layout() { return layout; }
    const data_layout_t& data_layout() const { return layout; }
    const Gpu_configuration& gpu_configuration() const { return config.gpu; }
    const Cpu_fft_configuration& cpu_fft_configuration() const { return config.cpufft; }
    // The on-board FFT set-up of the lowest board id, or null when there is none.
    const Fft_configuration* fft_configuration() const;
    // Every enabled channel of every board, by channel key; a key enabled on several boards
    // holds the configuration of the highest board id.
    std::map<int, Channel_configuration> enabled_channels() const;
    size_t enabled_channel_count() const;
    // std::out_of_range "invalid map<K, T> key" when the key is not enabled.
    Channel_configuration enabled_channel(int key) const;
    void set_cpu_fft_configuration(Cpu_fft_configuration configuration);

    SystemNode config;
    Board board;
    data_layout_t layout;
    int32_t boards_in_system = 0;
    Dma_buffer dma;
    std::shared_ptr<boost::iostreams::mapped_file> mapped_file;
    std::optional<uint64_t> file_offset; // set exactly when mapped_file is
    // The host copy of GPU data was requested on the stream and is what readers see. Set by the
    // acquisition when it hands a frame to the display, cleared by the display when it gives the
    // frame back (model/host_copy.h).
    std::atomic<bool> host_copy_current{false};

  private:
    uint8_t* current_data() const;
};

// Registers "std::shared_ptr<Buffer>" and "std::vector<std::shared_ptr<Buffer>>" for queued
// signals.
void register_buffer_metatypes();

Q_DECLARE_METATYPE(std::shared_ptr<Buffer>)
Q_DECLARE_METATYPE(std::vector<std::shared_ptr<Buffer>>)
