#pragma once
// Footer text files: one per record number of a saved frame, holding that record's NPT footer.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/buffer.h"
#include "model/npt_footers.h"
#include "records/record_common.h"

// Writes one file, path + ".txt", with the footer's fields one a line (lines end with a line
// feed): "Trigger timestamp: ", "Record number: ", "Frame count: ", "Aux in state: " and, for
// footer format 1, "Analog value: ".
template <class Footer> void write_footer_file(const std::string& path, const Footer& footer, save_report_t& report);

// Writes D/N_npt_footer_R<j>.txt for every record number j of the frame within the bounds. The
// footers of a group of buffers that hold the same records (one per board, or per channel with
// parallel DMA) come from the group's first buffer. Throws std::runtime_error "invalid footer
// type" for a layout whose footer format is neither 0 nor 1, and the decoder's errors.
void write_footer_files(const std::string& directory, const std::string& name,
                        const std::vector<std::shared_ptr<Buffer>>& frame, std::optional<int32_t> first_record,
                        std::optional<int32_t> last_record, save_report_t& report);
