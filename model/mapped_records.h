#pragma once
// Records over a mapped record file whose file has been cut short since it was loaded: which of a
// frame's buffers the file no longer holds, and the words a reader refuses them with. A mapping of
// a file that is later replaced by a new one (a new recording of the same name) keeps the old
// file's data and stays whole; only a file shortened in place loses records.

#include <cstdint>
#include <optional>
#include <string>

#include "model/frame.h"

// The file's path when the buffer lies over a mapped record file that no longer holds all of its
// bytes; nothing for a buffer of its own memory or one whose bytes are all there.
std::optional<std::string> mapped_buffer_lost(const Buffer& buffer);

// Refuses with std::runtime_error ("Record n is no longer in its file: the file ... has changed
// on disk.", n counted from 1) to show `record` (counted from 0 over the frame) when a buffer
// of its record block is no longer in its file; without a record, when any buffer of the frame
// is not. Frames of buffers of their own memory pass at no cost.
void check_mapped_records(const Frame& frame, std::optional<uint64_t> record);
