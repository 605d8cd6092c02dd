#pragma once
// A short, finite burst of records from one board system, acquired on the calling thread without
// the acquisition engine: the request's boards are found and programmed, one page-aligned host
// buffer takes every buffer of every board, the buffers are posted, the capture started, every
// buffer waited for in order, the boards stopped, and the filled host buffer returned with the
// time the burst took. layout() gives the data layout of one buffer of such a run.
//
// Failures are sqvx_exception: 1 a request whose channels cannot be placed, 34 a start or stop in
// the wrong state, 62 an infinite acquisition, 67 a buffer that did not complete in time, 71 a
// host buffer that cannot be had or a buffer waited for out of order; or qvx::qvx_error from a
// board call. Whatever fails once buffers may be posted, every board is aborted before the host
// buffer is released, so no board writes into memory that is gone; a board whose abort fails
// keeps the host buffer alive until an abort of it succeeds (model/posted_memory.h). The boards
// keep their programmed settings.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "board/typed_calls.h"
#include "model/data_layout.h"
#include "model/sqvx_request.h"
#include "model/sqvx_setup.h"

namespace sqvx {

inline constexpr int32_t wrong_state_code = 34;      // 546
inline constexpr int32_t wait_failed_code = 67;      // 579, the board API's time-out
inline constexpr int32_t buffer_failed_code = 71;    // 583
inline constexpr int32_t default_wait_timeout = 500; // passed to the wait as it is
inline constexpr size_t max_posted_buffers = 16;     // a board takes no more at a time

// Committed host memory for a whole burst, page aligned, released when the holder goes.
class host_buffer {
  public:
    // Zero bytes: code 71 "Buffer allocation of size 0 failed"; a refused allocation: code 71 with
    // the byte count and the system's error code.
    explicit host_buffer(uint64_t bytes);
    host_buffer(host_buffer&& other) noexcept;
    host_buffer& operator=(host_buffer&& other) noexcept;
    host_buffer(const host_buffer&) = delete;
    host_buffer& operator=(const host_buffer&) = delete;
    ~host_buffer() = default;

    // The memory as a shared block, for keeping it alive past this holder while a board whose
    // abort failed may still write into it (model/posted_memory.h).
    std::shared_ptr<const void> shared() const { return memory_; }

    uint8_t* data = nullptr;
    uint64_t size = 0;
    double elapsed_seconds = 0;

  private:
    std::shared_ptr<uint8_t> memory_;
};

class synchronous_acquisition {
  public:
    enum class state_t : int32_t { ready = 0, running = 1, stopped = 2 };

    // Copies the request and places its channel entries on boards of one system; code 1 "Bad
    // channel configuration" when they cannot be placed.
    explicit synchronous_acquisition(acquisition_request_t request);

    // The whole burst: every buffer of every board, board after board, each board's in order.
    static host_buffer run(acquisition_request_t request);
    // The data layout of one buffer of a run of the request on boards of the given facts; no
    // board is asked.
    static data_layout_t layout(const acquisition_request_t& request, qvx::board_type_t kind,
                                qvx::version_t fpga_version, qvx::version_t board_revision, qvx::version_t cpld_version,
                                bool alternate_ranges);

    const acquisition_request_t& request() const { return request_; }
    uint32_t system_id() const { return system_id_; }
    state_t state() const { return state_; }

    // Each of these reads the facts of board 1 of the system and derives the configuration afresh.
    uint64_t bytes_per_buffer() const;
    // Empty for an infinite acquisition or open-ended records.
    std::optional<uint64_t> buffers_per_acquisition() const;
    void configure_boards() const;
    void setup_autodma() const;

    // The handles of the entries' boards, in entry order, each once.
    std::vector<qvx::board_handle_t> board_handles() const;

    // Posts a buffer to a board and notes it as the board's last buffer to get.
    void post(qvx::board_handle_t board, uint8_t* data, uint64_t length);
    // Starts the capture on board 1 of the system: ready -> running (code 34 otherwise).
    void start();
    // Waits for the board's oldest buffer to get, which must be (data, length): code 71 "No posted
    // buffer available to get", "Buffer to get is not the first in the buffers to get list"; code
    // 67 "error waiting for buffer" when it does not complete within the time-out.
    void wait_for_buffer(qvx::board_handle_t board, uint8_t* data, uint64_t length, int32_t timeout);
    // Aborts every board in order: running -> stopped (code 34 otherwise).
    void stop();

  private:
    board_configuration_t configuration() const;

    acquisition_request_t request_;
    uint32_t system_id_ = 0;
    state_t state_ = state_t::ready;
    std::map<qvx::board_handle_t, std::deque<std::pair<uint8_t*, uint64_t>>> to_get_;
};

// Bytes of one buffer of a configuration on boards of the kind: every record of every channel
// a board's buffer holds (the most channels any one board has, one with parallel DMA), headers
// included, 12-bit samples rounded up to whole bytes.
uint64_t bytes_per_buffer(const board_configuration_t& configuration, qvx::board_type_t kind);
// Buffers each board delivers; empty for an infinite acquisition or open-ended records.
std::optional<uint64_t> buffers_per_acquisition(const board_configuration_t& configuration);

} // namespace sqvx
