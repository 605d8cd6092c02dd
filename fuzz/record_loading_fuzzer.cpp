// Fuzzes the two readers of record files that Load Data opens: the raw data description (JSON)
// and the QVF header. Whatever the bytes, reading gives a description or an exception, never a
// crash, a hang, a leak or undefined behaviour; a description that reads is then loaded against a
// small data file, which gives buffers or an exception and never takes more memory than the
// data holds. The first byte chooses the reader: even for a description, odd for a QVF file.

#include "records/record_loading.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// A folder of this process with a data file of 4096 bytes, "d.bin", beside where the
// description would be.
const std::filesystem::path& fuzz_folder() {
    static const std::filesystem::path folder = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("record_loading_fuzzer-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream data(dir / "d.bin", std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            data.put(char(i * 31));
        return dir;
    }();
    return folder;
}

void fuzz_description(const std::string& text) {
    record_load_request_t request;
    request.description_path = fuzz_folder() / "d.json";
    request.file_name = request.description_path.string();
    std::istringstream in(text);
    try {
        read_raw_description(in, request);
    } catch (const std::exception&) {
        return;
    }
    request.adma_flags = record_adma_flags(request.frame);
    for (const bool map : {false, true}) {
        request.map = map;
        try {
            load_records(request, nullptr);
        } catch (const std::exception&) {
        }
    }
}

void fuzz_qvf(const std::string& bytes) {
    frame_config frame;
    std::shared_ptr<data_layout_t> layout;
    int32_t offset = 0;
    std::istringstream in(bytes);
    try {
        offset = read_qvf_header(in, frame, layout);
    } catch (const std::exception&) {
        return;
    }
    const auto path = fuzz_folder() / "f.qvf";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    record_load_request_t request;
    request.description_path = path;
    request.file_name = path.string();
    request.data_offset = offset;
    request.frame = frame;
    request.adma_flags = record_adma_flags(frame);
    try {
        load_records(request, layout);
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        fuzz_description(rest);
    else
        fuzz_qvf(rest);
    return 0;
}
