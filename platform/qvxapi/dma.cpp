// The emulated boards' asynchronous DMA calls: set-up, a FIFO of posted buffers per board, the
// capture start, waits that complete the oldest buffer when its records are due, abort, and the
// library's own DMA buffers.
//
// A board fills a posted buffer when the program waits for it and its records are due (the wait
// runs the board's DMA engine under the board's lock), so an abort, which takes the same lock,
// returns only once nothing will touch any posted buffer again.
//
// Pacing: records are due in real time when their trigger came and the board armed again
// (signal_model.h), or at once with QVXAPI_EMULATED_PACE=free. A stalled board (qvxemu_set_stall)
// completes nothing. The board's running time, which places the records the time-out or a force
// triggers, follows the clock from the library's load (under the free pace it counts the sample
// clocks of the board's captures). KorvelForceTrigger on board 1 triggers its system's armed
// records.
//
// KorvelCreateStreamFileA makes the board also append every buffer it completes to that file,
// until the abort.
#include "platform/qvxapi/dma.h"
#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/dma_test_api.h"
#include "platform/qvxapi/fft_module.h"
#include "platform/qvxapi/identity.h"
#include "platform/qvxapi/sync_devices.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string_view>

namespace qvxemu::dma {
namespace {

using clock = std::chrono::steady_clock;

using namespace ::qvxapi::code;

constexpr size_t max_posted_buffers = 32;
constexpr uint32_t clock_source_internal = 1;
constexpr uint32_t no_clock_rate = 64;

struct posted_buffer {
    uint8_t* data;
    uint32_t bytes;
};

struct board_dma {
    const board_t* board = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<transfer> writer; // set up by KorvelBeforeAsyncRead until the abort
    std::deque<posted_buffer> posted;
    bool capturing = false;
    clock::time_point start;
    uint64_t completed = 0;                 // buffers completed since the set-up
    uint64_t aborts = 0;                    // wakes the waits an abort cancels
    std::map<uint8_t*, size_t> allocations; // KorvelAllocBufferU8Ex: address, mapped bytes
    uint64_t allocated = 0, freed = 0;       // successful KorvelAllocBufferU8Ex and KorvelFreeBufferU8Ex
    bool stalled = false;                    // set by a test: nothing completes
    std::FILE* stream = nullptr;             // KorvelCreateStreamFileA's file until the abort

    // The processor time of the fills so far (qvxemu_dma_fill_seconds).
    double fill_seconds = 0;

    // The last capture's number among its system's captures and the board's running time at its
    // start (qvxemu_dma_capture); under the free pace the running time after the last capture.
    uint32_t capture = 0;
    uint64_t running_start = 0;
    uint64_t free_running = 0;
};

// Captures of every system so far: a capture's number picks its records' noise.
std::atomic<uint32_t> dma_captures{0};

// The moment the board's running time counts from.
clock::time_point dma_running_origin() {
    static const clock::time_point origin = clock::now();
    return origin;
}

// Sample clocks at `rate_hz` from `from` to `to`.
uint64_t dma_clocks_between(clock::time_point from, clock::time_point to, double rate_hz) {
    if (to <= from)
        return 0;
    const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
    return uint64_t(ns * 1e-9 * rate_hz);
}

// The calling thread's processor time, in seconds.
double dma_thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Fills a buffer as the board's DMA engine would, counting the processor time it takes.
void dma_fill_buffer(board_dma& dma, uint8_t* data) {
    const double started = dma_thread_seconds();
    dma.writer->fill(data, dma.completed++);
    dma.fill_seconds += dma_thread_seconds() - started;
}

board_dma* dma_of(const board_t* board) {
    static std::mutex mutex;
    static std::map<const board_t*, std::unique_ptr<board_dma>> boards;
    if (!board)
        return nullptr;
    std::lock_guard lock(mutex);
    auto& dma = boards[board];
    if (!dma) {
        dma = std::make_unique<board_dma>();
        dma->board = board;
    }
    return dma.get();
}

board_dma* dma_of(HANDLE handle) {
    return dma_of(emulator::instance().board_of(handle));
}

bool free_pace() {
    static const bool free = [] {
        const char* pace = std::getenv("QVXAPI_EMULATED_PACE");
        return pace && std::string_view(pace) == "free";
    }();
    return free;
}

// The frequency of a sample-rate id; 0 for an id the boards do not know.
double sample_rate_of_id(uint32_t id) {
    struct row {
        uint32_t id;
        double hz;
    };
    static constexpr row rows[] = {
        {1, 1e3},     {2, 2e3},     {4, 5e3},      {8, 10e3},      {10, 20e3},     {12, 50e3},      {14, 100e3},
        {16, 200e3},  {18, 500e3},  {20, 1e6},     {24, 2e6},      {26, 5e6},      {28, 10e6},      {30, 20e6},
        {33, 25e6},   {34, 50e6},   {36, 100e6},   {37, 125e6},    {38, 160e6},    {39, 180e6},     {40, 200e6},
        {43, 250e6},  {45, 400e6},  {48, 500e6},   {49, 750e6},    {50, 800e6},    {53, 1e9},       {55, 1.2e9},
        {56, 1.25e9}, {58, 1.5e9},  {59, 1.6e9},   {61, 1.8e9},    {63, 2e9},      {106, 2.4e9},    {108, 2.5e9},
        {117, 3e9},   {120, 3.2e9}, {123, 3.6e9},  {128, 4e9},     {140, 4.8e9},   {144, 300e6},    {148, 350e6},
        {150, 370e6}, {160, 5e9},   {162, 5.2e9},  {168, 6e9},     {169, 6.4e9},   {171, 7.2e9},    {173, 8e9},
        {175, 9.6e9}, {176, 10e9},  {178, 10.4e9}, {192, 4e9 / 3}, {193, 8e9 / 3}, {194, 16e9 / 3},
    };
    for (const row& r : rows)
        if (r.id == id)
            return r.hz;
    return 0;
}

// The rate the board samples at, from its programmed clock: an id for the internal clock, else
// hertz, or kilohertz with bit 31 set. Before any clock is programmed, or for an unknown rate,
// the ADC clock of the kind.
double sample_rate_hz(const board_state& state) {
    const double fallback = state.identity->adc_mhz ? state.identity->adc_mhz * 1e6 : 1e9;
    const auto source = state.get("clock_source", 0);
    const auto rate = state.get("clock_rate", 0);
    if (!source || !rate || *rate == no_clock_rate)
        return fallback;
    double hz = 0;
    if (*source == clock_source_internal)
        hz = sample_rate_of_id(uint32_t(*rate));
    else
        hz = (*rate & 0x80000000u) ? double(*rate & 0x7FFFFFFFu) * 1e3 : double(*rate);
    return hz > 0 ? hz : fallback;
}

// The trigger that board 1 of the board's system was programmed with (it triggers every board of
// the system), with the input range of each engine's source channel; a source channel board 1
// lacks is taken as disabled. Empty before KorvelSetTriggerOperation.
std::optional<signal_model::trigger_settings> trigger_of_system(const board_state& state) {
    const board_state* master = state_of(HANDLE(state.board->system->boards.front().get()));
    if (!master || !master->get("trigger_operation", 0))
        return std::nullopt;
    signal_model::trigger_settings t;
    t.operation = uint32_t(*master->get("trigger_operation", 0));
    for (uint32_t e = 0; e < 2; ++e) {
        signal_model::trigger_engine& engine = t.engines[e];
        engine.source =
            uint32_t(master->get("trigger_source", e).value_or(signal_model::trigger_code::source_disabled));
        engine.slope = uint32_t(master->get("trigger_slope", e).value_or(signal_model::trigger_code::slope_positive));
        engine.level = uint32_t(master->get("trigger_level", e).value_or(signal_model::trigger_code::level_centre));
        if (const auto channel = signal_model::trigger_channel(engine.source)) {
            const uint32_t bit = uint32_t{1} << *channel;
            if ((master->identity->channels & bit) == 0)
                engine.source = signal_model::trigger_code::source_disabled;
            else
                engine.range_id = uint32_t(master->get("input_range", bit).value_or(signal_model::default_range_id));
        }
    }
    t.delay_samples = uint32_t(master->get("trigger_delay", 0).value_or(0));
    t.timeout_ticks = uint32_t(master->get("trigger_timeout", 0).value_or(0));
    return t;
}

setup_t setup_of(const board_state& state, uint32_t mask, int32_t offset, uint32_t spr, uint32_t rpb, uint32_t rpa,
                 uint32_t flags) {
    setup_t s;
    s.kind = state.board->kind;
    s.channel_mask = mask;
    s.transfer_offset = offset;
    s.samples_per_record = spr;
    s.records_per_buffer = rpb;
    s.records_per_acquisition = rpa;
    s.flags = flags;
    s.pack_mode = uint32_t(state.get("parameter", qvxapi::parameter::pack_mode).value_or(0));
    s.bits_per_sample = state.identity->bits;
    s.sample_rate_hz = sample_rate_hz(state);
    for (uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if (mask & bit)
            s.range_ids.push_back(uint32_t(state.get("input_range", bit).value_or(signal_model::default_range_id)));
    s.trigger = trigger_of_system(state);
    return s;
}

// The moment buffer `index` of the board is complete.
clock::time_point due_time(const board_dma& dma, uint64_t index) {
    const double seconds = dma.writer->seconds_until_complete(index);
    if (!(seconds < 1e9))
        return clock::time_point::max(); // its records never trigger
    if (free_pace())
        return dma.start;
    return dma.start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
}

// Why a buffer cannot take the board's next transfer, if it cannot.
std::optional<RETURN_CODE> refuse_buffer(const board_dma& dma, const void* buffer, uint32_t bytes) {
    if (!buffer)
        return null_param;
    if (!dma.writer)
        return invalid_state_do_retry;
    if (bytes < dma.writer->buffer_bytes())
        return buffer_too_small;
    return std::nullopt;
}

// Waits until the board completes its next buffer, within `timeout_ms`: success (the caller then
// fills it), the time-out, or the cancellation by an abort.
RETURN_CODE wait_for_next(board_dma& dma, std::unique_lock<std::mutex>& lock, uint32_t timeout_ms) {
    const uint64_t aborts = dma.aborts;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    // Woken by a start or an abort on another thread; the due time is looked at again each time.
    for (;;) {
        if (dma.aborts != aborts)
            return wait_canceled;
        const auto total = dma.writer ? dma.writer->buffers_per_acquisition() : std::nullopt;
        const bool will_complete = dma.writer && dma.capturing && !dma.stalled && (!total || dma.completed < *total);
        // A board of a sync-device system waits for the sync device's trigger, which is looked
        // at every few milliseconds.
        const bool held = will_complete && sync_devices::holds_trigger(dma.board);
        const clock::time_point due =
            will_complete && !held ? due_time(dma, dma.completed) : clock::time_point::max();
        const auto now = clock::now();
        if (due <= now)
            return success;
        if (now >= deadline)
            return wait_timeout;
        dma.changed.wait_until(lock, std::min(held ? now + std::chrono::milliseconds(5) : due, deadline));
    }
}

// Appends a completed buffer to the stream file, when there is one. A failed write closes the
// file: the board stops streaming rather than write a file with a hole.
void stream_buffer(board_dma& dma, const uint8_t* data) {
    if (!dma.stream)
        return;
    const size_t bytes = size_t(dma.writer->buffer_bytes());
    if (std::fwrite(data, 1, bytes, dma.stream) != bytes) {
        std::fclose(dma.stream);
        dma.stream = nullptr;
    }
}

void close_stream(board_dma& dma) {
    if (dma.stream)
        std::fclose(dma.stream);
    dma.stream = nullptr;
}

} // namespace

// Extra exports for tests (dma_test_api.h).
extern "C" QVXEMU_EXPORT int32_t qvxemu_set_stall(uint32_t system_id, uint32_t board_id, int32_t on) {
    board_dma* dma = dma_of(emulator::instance().board(system_id, board_id));
    if (!dma)
        return -1;
    std::lock_guard lock(dma->mutex);
    dma->stalled = on != 0;
    dma->changed.notify_all();
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_dma_buffer_counts(uint32_t system_id, uint32_t board_id, uint64_t* allocated,
                                                          uint64_t* freed) {
    board_dma* dma = dma_of(emulator::instance().board(system_id, board_id));
    if (!dma || !allocated || !freed)
        return -1;
    std::lock_guard lock(dma->mutex);
    *allocated = dma->allocated;
    *freed = dma->freed;
    return int32_t(dma->allocations.size());
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_dma_fill_seconds(uint32_t system_id, uint32_t board_id, double* seconds) {
    board_dma* dma = dma_of(emulator::instance().board(system_id, board_id));
    if (!dma || !seconds)
        return -1;
    std::lock_guard lock(dma->mutex);
    *seconds = dma->fill_seconds;
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_dma_capture(uint32_t system_id, uint32_t board_id, uint32_t* capture,
                                                    uint64_t* running_start) {
    board_dma* dma = dma_of(emulator::instance().board(system_id, board_id));
    if (!dma || !capture || !running_start)
        return -1;
    std::lock_guard lock(dma->mutex);
    *capture = dma->capture;
    *running_start = dma->running_start;
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_dma_posted_count(uint32_t system_id, uint32_t board_id) {
    board_dma* dma = dma_of(emulator::instance().board(system_id, board_id));
    if (!dma)
        return -1;
    std::lock_guard lock(dma->mutex);
    return int32_t(dma->posted.size());
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_dma_write_posted(uint32_t system_id, uint32_t board_id) {
    board_dma* dma = dma_of(emulator::instance().board(system_id, board_id));
    if (!dma)
        return -1;
    std::lock_guard lock(dma->mutex);
    for (const posted_buffer& b : dma->posted) {
        b.data[0] = 0xA5;
        b.data[b.bytes - 1] = 0xA5;
    }
    return int32_t(dma->posted.size());
}

} // namespace qvxemu::dma

namespace qvxemu::behaviour {
using namespace qvxemu::dma;

RETURN_CODE wait_oldest(HANDLE board, void* buffer, uint32_t timeout_ms);
RETURN_CODE abort_transfer(HANDLE board);

RETURN_CODE KorvelBeforeAsyncRead(HANDLE board, uint32_t channel_mask, int32_t transfer_offset,
                                  uint32_t samples_per_record, uint32_t records_per_buffer,
                                  uint32_t records_per_acquisition, uint32_t flags) {
    board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if ((channel_mask & ~uint32_t(state->identity->channels)) != 0)
        return not_support_this_channel;
    board_dma& dma = *dma_of(board);
    std::lock_guard lock(dma.mutex);
    if (dma.capturing || !dma.posted.empty())
        return dma_in_progress; // the previous transfer was never aborted
    const setup_t setup = setup_of(*state, channel_mask, transfer_offset, samples_per_record, records_per_buffer,
                                   records_per_acquisition, flags);
    const uint32_t system_id = state->board->system->system_id, board_id = state->board->board_id;
    if (flags & flag::fft_transfer) {
        // The spectra of the board's FFT module, as its last KorvelFFTSetup described them.
        const auto settings = fft::first_module_settings(state->board);
        if (!settings)
            return invalid_state_do_retry;
        auto armed = fft::arm(setup, *settings, system_id, board_id);
        if (!armed.transfer)
            return armed.refusal;
        dma.writer = std::move(armed.transfer);
    } else {
        if (const auto code = buffer_writer::refusal(setup))
            return *code;
        dma.writer = std::make_unique<buffer_writer>(setup, system_id, board_id);
    }
    dma.completed = 0;
    return success;
}

RETURN_CODE KorvelPostAsyncBuffer(HANDLE board, void* buffer, uint32_t bytes) {
    if (!state_of(board))
        return invalid_handle;
    board_dma& dma = *dma_of(board);
    std::lock_guard lock(dma.mutex);
    if (const auto code = refuse_buffer(dma, buffer, bytes))
        return *code;
    if (dma.posted.size() >= max_posted_buffers)
        return dma_pending;
    // A buffer still posted cannot be posted again: the board would write it twice over.
    for (const auto& posted : dma.posted)
        if (posted.data == buffer)
            return invalid_buffer;
    dma.posted.push_back({static_cast<uint8_t*>(buffer), bytes});
    return success;
}

RETURN_CODE KorvelStartCapture(HANDLE board) {
    const board_t* b = emulator::instance().board_of(board);
    if (!b)
        return invalid_handle;
    // The first board of a system is its master: starting it starts every board of the system
    // that is set up for a transfer, with one capture number and one running time, so that they
    // all take the same trigger and noise.
    const auto now = clock::now();
    const board_t* master = b->system->boards.front().get();
    uint32_t capture = 0;
    uint64_t running_start = 0;
    {
        board_dma& m = *dma_of(master);
        std::lock_guard lock(m.mutex);
        if (b != master && m.capturing) {
            capture = m.capture; // joins the capture its master runs
            running_start = m.running_start;
        } else {
            capture = dma_captures.fetch_add(1);
            const board_state* state = state_of(HANDLE(master));
            running_start = free_pace() ? m.free_running
                                        : dma_clocks_between(dma_running_origin(), now, state ? sample_rate_hz(*state) : 1e9);
        }
    }
    for (const auto& other : b->system->boards) {
        if (other.get() != b && (b->board_id != 1))
            continue;
        board_dma& dma = *dma_of(other.get());
        std::lock_guard lock(dma.mutex);
        if (dma.capturing || (other.get() != b && !dma.writer))
            continue;
        dma.capturing = true;
        dma.start = now;
        dma.capture = capture;
        dma.running_start = running_start;
        if (dma.writer)
            dma.writer->start(capture, running_start);
        dma.changed.notify_all();
    }
    return success;
}

RETURN_CODE KorvelWaitAsyncBufferComplete(HANDLE board, void* buffer, uint32_t timeout_ms) {
    return wait_oldest(board, buffer, timeout_ms);
}

// The FFT transfer's buffers complete exactly as the time-domain ones do.
RETURN_CODE KorvelDSPGetBuffer(HANDLE board, void* buffer, uint32_t timeout_ms) {
    return wait_oldest(board, buffer, timeout_ms);
}

RETURN_CODE wait_oldest(HANDLE board, void* buffer, uint32_t timeout_ms) {
    if (!state_of(board))
        return invalid_handle;
    board_dma& dma = *dma_of(board);
    std::unique_lock lock(dma.mutex);
    // Buffers complete in the order they were posted.
    if (dma.posted.empty() || dma.posted.front().data != buffer)
        return invalid_buffer;
    if (const RETURN_CODE code = wait_for_next(dma, lock, timeout_ms); code != success)
        return code;
    dma_fill_buffer(dma, dma.posted.front().data);
    stream_buffer(dma, dma.posted.front().data);
    dma.posted.pop_front();
    return success;
}

RETURN_CODE KorvelWaitNextAsyncBufferComplete(HANDLE board, void* buffer, uint32_t bytes, uint32_t timeout_ms) {
    if (!state_of(board))
        return invalid_handle;
    board_dma& dma = *dma_of(board);
    std::unique_lock lock(dma.mutex);
    if (const auto code = refuse_buffer(dma, buffer, bytes))
        return *code;
    if (const auto total = dma.writer->buffers_per_acquisition(); total && dma.completed >= *total)
        return transfer_complete;
    if (const RETURN_CODE code = wait_for_next(dma, lock, timeout_ms); code != success)
        return code;
    dma_fill_buffer(dma, static_cast<uint8_t*>(buffer));
    stream_buffer(dma, static_cast<const uint8_t*>(buffer));
    return success;
}

RETURN_CODE KorvelAbortAsyncRead(HANDLE board) {
    return abort_transfer(board);
}

RETURN_CODE KorvelDSPAbortCapture(HANDLE board) {
    return abort_transfer(board);
}

RETURN_CODE abort_transfer(HANDLE board) {
    if (!state_of(board))
        return invalid_handle;
    board_dma& dma = *dma_of(board);
    std::lock_guard lock(dma.mutex);
    dma.posted.clear();
    close_stream(dma);
    if (dma.writer && dma.capturing)
        dma.free_running = dma.running_start + dma.writer->elapsed_samples() + signal_model::capture_gap_samples;
    dma.writer.reset();
    dma.capturing = false;
    ++dma.aborts;
    dma.changed.notify_all();
    return success;
}

RETURN_CODE KorvelCreateStreamFileA(HANDLE board, const char* file_path) {
    if (!state_of(board))
        return invalid_handle;
    if (!file_path)
        return null_param;
    board_dma& dma = *dma_of(board);
    std::lock_guard lock(dma.mutex);
    if (!dma.writer)
        return invalid_state_do_retry; // nothing set up to stream
    std::FILE* file = std::fopen(file_path, "wb");
    if (!file)
        return file_io_error;
    close_stream(dma);
    dma.stream = file;
    return success;
}

RETURN_CODE KorvelForceTrigger(HANDLE board) {
    board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    state->set("force_triggers", 0, state->get("force_triggers", 0).value_or(0) + 1);
    // Board 1 triggers its system: the record each capturing board has armed triggers now (or,
    // when the board is between two records, as soon as it arms again).
    if (state->board->board_id != 1)
        return success;
    const auto now = clock::now();
    for (const auto& other : state->board->system->boards) {
        board_dma& dma = *dma_of(other.get());
        std::lock_guard lock(dma.mutex);
        if (!dma.capturing || !dma.writer)
            continue;
        const board_state* s = state_of(HANDLE(other.get()));
        const uint64_t at = free_pace() || !s ? 0 : dma_clocks_between(dma.start, now, sample_rate_hz(*s));
        if (dma.writer->force(at))
            dma.changed.notify_all();
    }
    return success;
}

RETURN_CODE KorvelForceTriggerEnable(HANDLE board) {
    board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    state->set("force_trigger_enable", 0, 1);
    return success;
}

uint8_t* KorvelAllocBufferU8Ex(HANDLE board, uint64_t bytes) {
    if (!state_of(board) || bytes == 0)
        return nullptr;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapped = (bytes + page - 1) / page * page;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    board_dma& dma = *dma_of(board);
    std::lock_guard lock(dma.mutex);
    dma.allocations[static_cast<uint8_t*>(p)] = mapped;
    ++dma.allocated;
    return static_cast<uint8_t*>(p);
}

RETURN_CODE KorvelFreeBufferU8Ex(HANDLE board, uint8_t* buffer) {
    if (!state_of(board))
        return invalid_handle;
    if (!buffer)
        return null_param;
    board_dma& dma = *dma_of(board);
    std::lock_guard lock(dma.mutex);
    const auto found = dma.allocations.find(buffer);
    if (found == dma.allocations.end())
        return invalid_buffer;
    for (const posted_buffer& b : dma.posted)
        if (b.data >= buffer && b.data < buffer + found->second)
            return dma_in_progress; // the board may still write into it: abort first
    munmap(buffer, found->second);
    dma.allocations.erase(found);
    ++dma.freed;
    return success;
}

} // namespace qvxemu::behaviour
