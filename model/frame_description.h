#pragma once
// The description written beside raw record data (frame_config): made from the first buffer of
// the data, and its JSON text. Both writers of raw data, the record saving worker and the
// acquire-to-file writer, describe their files through these two functions.

#include <optional>
#include <string>

#include "model/buffer.h"
#include "model/config_tree.h"

// The description of raw data whose first buffer is `buffer`: its system's configuration, its
// board's kind and FFT datapath, the boards of its system, no buffer yet.
frame_config describe_buffer(const Buffer& buffer, std::optional<std::string> data_file_name);

// The whole description document: one object whose single member "frame_config" holds it.
std::string frame_description_text(const frame_config& description);
