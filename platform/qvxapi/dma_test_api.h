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

#include <cstdint>

using qvxemu_dma_posted_count_t = int32_t (*)(uint32_t system_id, uint32_t board_id);
using qvxemu_dma_write_posted_t = int32_t (*)(uint32_t system_id, uint32_t board_id);
