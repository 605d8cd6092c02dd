#pragma once
// The NPT footers of a whole frame, record by record: which buffer holds the footers of each
// block of records, and their decoding into one list.
//
// A frame's records come in blocks of records_per_buffer; each block is one buffer per board
// (each board's buffer carries the same records' footers), or with parallel DMA outside GPU mode
// one buffer per channel output. The footers of a block are read from the block's first buffer,
// whatever the footer format.

#include "model/frame.h"
#include "model/npt_footers.h"

#include <cstdint>
#include <vector>

// Buffers from the start of one record block to the next: outputs per channel x enabled channels
// with parallel DMA outside GPU mode, else the boards of the system. 0 for an empty frame.
uint64_t footer_block_stride(const Frame& frame);

// The footers of every record of the frame, in record order, decoded as format 0 or 1 (the
// layout's footer format must match). Throws std::runtime_error "the frame holds no records" for
// a frame without records or records per buffer, and the errors of sqvx::extract_footers.
template <class Footer> std::vector<Footer> frame_footers(const Frame& frame);

extern template std::vector<qvx_footer_type_0> frame_footers<qvx_footer_type_0>(const Frame&);
extern template std::vector<qvx_footer_type_1> frame_footers<qvx_footer_type_1>(const Frame&);
