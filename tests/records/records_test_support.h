#pragma once
// Shared pieces of the record tests: hand-made buffers with plain layouts, a configuration whose
// scaling is known, reading files back, and the outside readers (Debian's Python with its csv
// and json modules and SciPy, jq, matdump), which are skipped with a message when missing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "model/buffer.h"
#include "model/output_layouts.h"
#include "tests/support/keep_files.h"
#include "tests/support/source_tree.h"

namespace records_test {

namespace fs = std::filesystem;

// Input range 6 spans 0.4 V around 0 V; range 55 spans 0.4 V around 0.2 V.
inline constexpr qvx::input_range_t range_0v4{6};
inline constexpr qvx::input_range_t range_0v4_unipolar{55};

// One board of kind 56 with channels A and B enabled (range 6, probe 1), internal clock at
// 500 MS/s, 128 pre-trigger samples, `records_per_buffer` records per buffer.
inline SystemNode system_node(uint32_t records_per_buffer = 1, uint32_t boards = 1) {
    SystemNode node;
    node.clock.clock_type = qvx::clock_source_t::internal;
    node.clock.internal_clock_freq_hz = 500000000;
    node.acquire.mode = Acquisition_mode::time_domain;
    node.acquire.adma_mode = qvx::adma_mode_t::npt;
    node.acquire.record_length = 1024;
    node.acquire.pre_trigger_samples = 128;
    node.acquire.records_per_buffer = records_per_buffer;
    for (uint32_t b = 1; b <= boards; ++b) {
        for (const int32_t channel : {1, 2, 4, 8}) {
            Channel_configuration c;
            c.enable = channel <= 2;
            c.range = range_0v4;
            c.probe_attenuation = 1;
            node.boards[b].channels[channel] = c;
        }
    }
    return node;
}

inline Board board_of(uint32_t kind, uint32_t board_id = 1) {
    Board board;
    board.system_id = 1;
    board.board_id = board_id;
    board.kind = qvx::board_type_t(kind);
    return board;
}

// A host buffer of the layout whose bytes are `fill(i)` for byte i.
template <class F>
std::shared_ptr<Buffer> make_buffer(const data_layout_t& layout, const SystemNode& node, F fill, uint32_t kind = 56,
                                    int32_t boards = 1, uint32_t board_id = 1) {
    std::vector<uint8_t> bytes(layout.buffer_bytes());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(fill(i));
    return Buffer::from_bytes(bytes.data(), bytes.size(), node, layout, board_of(kind, board_id), boards);
}

// A buffer whose samples of type T are set sample by sample: value(output, record, sample).
template <class T, class F>
std::shared_ptr<Buffer> typed_buffer(const data_layout_t& layout, const SystemNode& node, F value, uint32_t kind = 56) {
    auto buffer = make_buffer(
        layout, node, [](size_t) { return 0; }, kind);
    for (size_t o = 0; o < layout.outputs.size(); ++o) {
        const auto& output = layout.outputs[o];
        for (int32_t r = 0; r < output.records; ++r)
            for (int32_t s = 0; s < output.samples_per_record; ++s)
                *layout.sample_ptr<T>(buffer->data(), s, r, output.selector) = value(o, r, s);
    }
    return buffer;
}

// A layout of one plain output per selector, `records` records of `samples` samples each.
inline data_layout_t plain_layout(std::vector<output_selector_t> selectors, int32_t samples, int32_t records,
                                  layout_data_type_t type = layout_data_type_t::u16,
                                  layout_interleave_t interleave = layout_interleave_t::none) {
    std::vector<layout_output_t> outputs;
    for (const auto& s : selectors)
        outputs.push_back(sqvx::plain_output(samples, records, type, s));
    return data_layout_t(outputs, interleave, std::nullopt);
}

inline std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Copies every file of the folder to PELORIN_TEST_KEEP_FILES (when set), under a name that
// starts with the test's tag so that the tests' files do not overwrite each other.
inline void keep_folder(const fs::path& dir, const std::string& tag) {
    if (!keep_files::folder())
        return;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path named = dir / (tag + "__" + entry.path().filename().string());
        std::error_code ignored;
        fs::copy_file(entry.path(), named, fs::copy_options::overwrite_existing, ignored);
        keep_files::keep(named);
        fs::remove(named, ignored);
    }
}

// Runs a command and gives its standard output and exit status.
struct run_result_t {
    int status = -1;
    std::string output;
};
inline run_result_t run(const std::string& command) {
    run_result_t result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline constexpr const char* python = "/usr/bin/python3";
// The independent writer of record files in the other format, beside the tests.
inline std::string qvf_writer() {
    return source_tree::path("tests/records/write_qvf.py").string();
}

// Runs a Python script (Debian's interpreter) with the arguments; skips the test when the
// interpreter or one of the modules is missing.
#define RUN_PYTHON(result, script_text, args, modules)                                                                 \
    do {                                                                                                               \
        if (!std::filesystem::exists(records_test::python))                                                            \
            GTEST_SKIP() << "no " << records_test::python << ": the outside reader cannot run";                        \
        if (records_test::run(std::string(records_test::python) + " -c 'import " + modules + "'").status != 0)         \
            GTEST_SKIP() << "Python lacks " << modules << " (install python3-scipy)";                                  \
        const std::filesystem::path script_ =                                                                          \
            std::filesystem::temp_directory_path() / ("records_check_" + std::to_string(::getpid()) + ".py");          \
        std::ofstream(script_) << script_text;                                                                         \
        result = records_test::run(std::string(records_test::python) + " " + script_.string() + " " + args);           \
        std::filesystem::remove(script_);                                                                              \
    } while (0)

} // namespace records_test
