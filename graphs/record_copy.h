#pragma once
// The copy of a channel's samples into a display buffer: on its way from the board's buffer to
// the screen a record's bytes are copied this once, and the display reduces and draws them
// where they lie.
//
// A channel's copy takes that channel's samples only. Where the outputs of a buffer are
// interleaved sample by sample, its samples are gathered from between the others' into one
// dense run; where several channels of one such record are plotted in a pass, one sweep over
// the record fills every channel's buffer, so that the record is read from memory once rather
// than once per channel. Every copy is counted in the code path (copies, the bytes written and
// the bytes of the board's buffer walked to read them), for the tests and the profiles.

#include <cstdint>
#include <span>

namespace record_copy {

// The copies made so far in this process.
struct tally_t {
    uint64_t copies = 0;  // one per channel per record copied
    uint64_t bytes = 0;   // written into display buffers
    uint64_t spanned = 0; // of the board's buffers walked to read them (a sweep walks its span once)
};
tally_t tally();
// Counts a copy made elsewhere (a 12-bit packed record unpacked sample by sample; `copies` records
// of an image copied in one block).
void count_copy(uint64_t bytes, uint64_t spanned, uint64_t copies = 1);

// Copies `count` elements of `element_bytes` bytes (1, 2, 4 or 8), `stride` elements apart in
// `from`, one after another into `to`; a stride of 1 is a plain copy. Counted as one copy.
void gather(void* to, const void* from, uint64_t count, uint32_t element_bytes, uint64_t stride);

// The same for several outputs of one record in one sweep: output j's `count` elements from
// from[j] into to[j], every output `stride` elements apart, in blocks small enough that each
// part of the record is still at hand for the next output. Counted as one copy per output.
void gather_outputs(std::span<void* const> to, std::span<const void* const> from, uint64_t count,
                    uint32_t element_bytes, uint64_t stride);

} // namespace record_copy
