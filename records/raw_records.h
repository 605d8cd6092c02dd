#pragma once
// Raw record data: every buffer of a frame, byte for byte, in D/N.bin, and beside it D/N.json,
// the description from which a reader rebuilds the buffers.

#include <memory>
#include <string>
#include <vector>

#include "model/buffer.h"
#include "records/record_common.h"

// Writes the pair for a non-empty frame. Both files are written under temporary names and
// renamed into place only when both are complete (the data file first), so that an older pair
// of the same name is never half replaced: a description always counts exactly the buffers of
// the data file beside it.
void save_raw_pair(const std::string& directory, const std::string& name,
                   const std::vector<std::shared_ptr<Buffer>>& frame, save_report_t& report, save_progress_t& progress);
