#pragma once
// The acquisition back ends: one interface through which the acquisition manager drives every
// acquisition mode (configure a board and describe its buffers, set up the mode's processing,
// post buffers, wait for completed ones, start and abort the capture), and the time-domain back
// end, which moves records through the board API's asynchronous DMA calls.
//
// A back end holds no state: every call gets the board handle or the board record and the
// settings it needs, and all per-acquisition state lives in the manager. Every failure is
// thrown: qvx::qvx_error for a board or library call (call name and return code), or
// std::runtime_error with a text.

#include <cstdint>
#include <optional>
#include <set>

#include "board/typed_calls.h"
#include "model/board.h"
#include "model/config_tree.h"
#include "model/data_layout.h"

// What getBuffer reports.
inline constexpr int32_t buffer_complete = 0;
inline constexpr int32_t buffer_wait_timed_out = 1;

class Acquisition {
  public:
    virtual void abortCapture(qvx::board_handle_t board) = 0;
    // Programs the board's transfer for the mode and returns the layout of one buffer. The
    // handle is looked up from the board record's ids; `acquire_to_file` tells a back end that
    // the data also goes to a file.
    virtual data_layout_t configure(const Board& board, const SystemNode& node, std::optional<uint64_t> syncbox_index,
                                    bool acquire_to_file) = 0;
    virtual void postBuffer(qvx::board_handle_t board, void* data, uint32_t bytes) = 0;
    // Waits up to the time-out for the oldest posted buffer: buffer_complete or
    // buffer_wait_timed_out. `stream`, when not null, receives the GPU stream of the completed
    // buffer (null for host buffers), and is written on a time-out too.
    virtual int32_t getBuffer(qvx::board_handle_t board, void* data, uint32_t timeout_ms, void** stream) = 0;
    virtual void startCapture(qvx::board_handle_t board) = 0;
    virtual void setupProcessing(qvx::board_handle_t board, SystemNode node) = 0;

  protected:
    // Back ends are members of the manager, never deleted through this interface.
    ~Acquisition() = default;
};

// Time-domain records by asynchronous DMA into host memory.
class Acquisition_TD final : public Acquisition {
  public:
    void abortCapture(qvx::board_handle_t board) override;
    // Arms the board's DMA (pack mode, geometry, AutoDMA mode and flags, pre-trigger) and
    // returns the time-domain layout. In continuous and triggered-streaming mode the board is
    // given one long record per buffer, while the layout still describes the configured records
    // (the same bytes). A sync device turns continuous mode into triggered streaming, since the
    // sync device then delivers the trigger that starts the stream.
    data_layout_t configure(const Board& board, const SystemNode& node, std::optional<uint64_t> syncbox_index,
                            bool acquire_to_file) override;
    void postBuffer(qvx::board_handle_t board, void* data, uint32_t bytes) override;
    int32_t getBuffer(qvx::board_handle_t board, void* data, uint32_t timeout_ms, void** stream) override;
    void startCapture(qvx::board_handle_t board) override;
    void setupProcessing(qvx::board_handle_t board, SystemNode node) override;
};

// Helpers the back ends share.
namespace acquisition_detail {

// The record count of an acquisition that runs until it is stopped (the board's "infinite").
inline constexpr uint32_t infinite_records = 0x7FFFFFFF;

// The transfer offset of a pre-trigger count: its negative. A count that a signed 32-bit
// integer cannot hold throws std::runtime_error "Type int cannot be used to fit value <n>".
int32_t transfer_offset(uint32_t pre_trigger_samples);

// a x b, or std::runtime_error "Type unsigned int cannot be used to fit value <a x b>" when the
// product does not fit 32 bits (a wrapped record count would arm the board for a wrong length).
uint32_t checked_product(uint32_t a, uint32_t b);

// The AutoDMA flags every transfer takes from the acquire settings: always 1; 0x10000 for NPT
// footers, 0x20000 for parallel DMA, 0x1000 for sample interleave, 0x800 for FIFO-only streaming.
std::set<qvx::adma_flag_t> transfer_flags(const Acquisition_configuration& acquire);

// The board's handle, looked up afresh from the record's ids.
qvx::board_handle_t handle_of(const Board& board);

} // namespace acquisition_detail
