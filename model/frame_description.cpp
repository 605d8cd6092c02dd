// The raw data description.
#include "model/json_archive.h"

#include "model/frame_description.h"

#include <sstream>

// Works in two steps: one function fills a description from a buffer, the other turns it into JSON
// text reading only the description, so a change made between the two calls reaches the text.
frame_config describe_buffer(const Buffer& buffer, std::optional<std::string> data_file_name) {
    frame_config description;
    description.config = buffer.config;
    // Without an FFT datapath the member keeps its initial state.
    if (buffer.board.fft_datapath)
        description.dsp_fft_datapath = fft_datapath_version_t{int32_t(buffer.board.fft_datapath->major),
                                                              int32_t(buffer.board.fft_datapath->minor)};
    description.buffer_count = 0;
    description.board_type = static_cast<int32_t>(buffer.board.kind);
    description.boards_in_system = uint32_t(buffer.boards_in_system);
    description.binary_data_file = std::move(data_file_name);
    return description;
}

std::string frame_description_text(const frame_config& description) {
    std::ostringstream text;
    {
        cereal::JSONOutputArchive archive(text);
        archive(cereal::make_nvp("frame_config", description));
    } // the archive completes the document when it goes
    // Reading the stream inside the block would return JSON without its closing brace.
    return text.str();
}
