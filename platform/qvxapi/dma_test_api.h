#pragma once
// Extra exports of the emulated board API library about its DMA transfers, for tests. The program
// never calls them; a test finds them in the loaded library by name.
//
// - int32_t qvxemu_dma_posted_count(uint32_t system_id, uint32_t board_id): the buffers posted to
//   the board and not yet completed or aborted; -1 for no such board.
// - int32_t qvxemu_dma_write_posted(uint32_t system_id, uint32_t board_id): writes into the first
//   and last byte of every such buffer, as the board's DMA engine may at any moment while a buffer
//   is posted, and returns their number; -1 for no such board. A program that frees memory still
//   posted to a board crashes here (or is reported by the address sanitizer) instead of passing.
// - int32_t qvxemu_set_stall(uint32_t system_id, uint32_t board_id, int32_t on): while on, the
//   board completes no buffer (its waits time out); 0 on success, -1 for no such board.
// - int32_t qvxemu_dma_buffer_counts(uint32_t system_id, uint32_t board_id, uint64_t* allocated,
//   uint64_t* freed): the successful KorvelAllocBufferU8Ex and KorvelFreeBufferU8Ex calls of the
//   board since the library was loaded; returns the buffers still allocated, -1 for no such board.
// - int32_t qvxemu_dma_fill_seconds(uint32_t system_id, uint32_t board_id, double* seconds): the
//   processor time the board's buffer fills took so far (the work of the board's DMA engine, which
//   the emulator does on the thread that waits for a buffer), for benchmarks that count the
//   program's own time apart from it; 0 on success, -1 for no such board.
// - int32_t qvxemu_dma_capture(uint32_t system_id, uint32_t board_id, uint32_t* capture,
//   uint64_t* running_start): the board's last capture (also once aborted): its number, which
//   picks its records' noise variants, and the board's running time at its start in sample clocks,
//   which places the records the time-out or a force triggered (signal_model.h); 0 on success,
//   -1 for no such board.
// - int32_t qvxemu_dma_setup_cache(uint64_t* prepared, uint64_t* reused, uint32_t* entries,
//   uint32_t* capacity): what the time-domain set-ups prepared (stored periods, fill tables, the
//   trigger's places) since the library was loaded, how often a set-up of unchanged settings took
//   what was kept instead, the entries kept now and the most it keeps; 0 on success.
// - void qvxemu_dma_setup_cache_clear(): forgets what was kept, so that the next set-up prepares
//   afresh.

#include <cstdint>

using qvxemu_dma_posted_count_t = int32_t (*)(uint32_t system_id, uint32_t board_id);
using qvxemu_dma_write_posted_t = int32_t (*)(uint32_t system_id, uint32_t board_id);
using qvxemu_set_stall_t = int32_t (*)(uint32_t system_id, uint32_t board_id, int32_t on);
using qvxemu_dma_fill_seconds_t = int32_t (*)(uint32_t system_id, uint32_t board_id, double* seconds);
using qvxemu_dma_buffer_counts_t = int32_t (*)(uint32_t system_id, uint32_t board_id, uint64_t* allocated,
                                               uint64_t* freed);
using qvxemu_dma_capture_t = int32_t (*)(uint32_t system_id, uint32_t board_id, uint32_t* capture,
                                         uint64_t* running_start);
using qvxemu_dma_setup_cache_t = int32_t (*)(uint64_t* prepared, uint64_t* reused, uint32_t* entries,
                                             uint32_t* capacity);
using qvxemu_dma_setup_cache_clear_t = void (*)();
