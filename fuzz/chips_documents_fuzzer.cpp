// Fuzzes the chips editor's document readers: whatever the text, reading a settings document or a
// board document with its device document gives a record or an exception, never a crash, a hang,
// a leak or undefined behaviour; and settings read whole write out to a text that reads back to
// the same record.
//
// The input is the settings document as a whole, and also, split at its first NUL byte, a board
// document followed by the device document that its entries may name as "d.yaml".

#include "chips_editor/model/config_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::filesystem::path device_folder_path() {
    return std::filesystem::temp_directory_path() / ("chips_documents_fuzzer." + std::to_string(::getpid()));
}

// A folder of this run's own for the device document, removed when the run ends.
const std::filesystem::path& device_folder() {
    static const std::filesystem::path folder = [] {
        auto path = device_folder_path();
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(device_folder_path(), ec);
        });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    chips_editor_config config;
    bool whole = false;
    try {
        std::istringstream in(text);
        chips_editor::read_settings(in, config);
        whole = true;
    } catch (const std::exception&) {
    }
    if (whole) {
        std::string written;
        try {
            written = chips_editor::settings_text(config);
        } catch (const std::runtime_error&) {
            // Text that is not UTF-8 is refused, never written.
        }
        if (!written.empty()) {
            chips_editor_config again;
            std::istringstream in(written);
            chips_editor::read_settings(in, again); // an exception here escapes: a failure
            if (!(again == config))
                std::abort();
        }
    }

    const size_t split = text.find('\0');
    {
        std::ofstream device(device_folder() / "d.yaml", std::ios::binary | std::ios::trunc);
        if (split != std::string::npos)
            device << text.substr(split + 1);
    }
    try {
        std::istringstream in(text.substr(0, split));
        chips_editor::read_board(in, device_folder());
    } catch (const std::exception&) {
    }
    return 0;
}
