// The seed files of the small files' fuzzer (fuzz/corpus/file_readers) are files the program
// writes: each is its reader's byte followed by what the writer writes now. A writer that changes
// its output fails here; PELORIN_UPDATE_FUZZ_SEEDS=1 writes the seeds afresh instead.
#include "chips_editor/views/register_files.h"
#include "graphs/reference_file.h"
#include "platform/os/string_concat_warning.h"
#include "platform/os/system.h"
#include "shell/settings_files.h"
#include "tests/reliability/file_bytes.h"
#include "tests/support/source_tree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the seed table. Building the table writes nothing: the loop at the end of the test
// calls each function in turn.
struct seed_t {
    // The seed's name in the corpus folder; the scratch file behind it may be called something
    // else.
    const char* name;
    char reader; // the fuzzer's choice of reader: '0' to '5'
    // Returns the bytes without the reader's byte, which the loop puts in front.
    std::function<std::string(const std::filesystem::path& folder)> written;
};

} // namespace

TEST(FuzzSeeds, AreWhatTheWritersWrite) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("pelorin-fuzz-seeds-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Must come before the registry row runs, so that its values land in the scratch folder and
    // not in the user's own settings.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

    const std::vector<seed_t> seeds = {
        {"language.json", '0',
         [](const std::filesystem::path& f) {
             // Takes the last supported language, so appending another one changes this seed.
             EXPECT_TRUE(write_language_file(f / "language.json", supported_languages().back().native_name));
             return reliability::file_bytes(f / "language.json");
         }},
        {"display_engine_cpu.json", '1',
         [](const std::filesystem::path& f) {
             // The next row writes the same scratch file, so the bytes are read back here, before
             // that row runs.
             EXPECT_TRUE(write_display_engine_file(f / "DisplayEngine.json", {rendererBackend::CPU, 0}));
             return reliability::file_bytes(f / "DisplayEngine.json");
         }},
        {"display_engine_opencl.json", '1',
         [](const std::filesystem::path& f) {
             EXPECT_TRUE(write_display_engine_file(f / "DisplayEngine.json", {rendererBackend::OPENCL, 2}));
             return reliability::file_bytes(f / "DisplayEngine.json");
         }},
        {"reference.json", '2',
         [](const std::filesystem::path& f) {
             EXPECT_TRUE(write_reference_file(f / "ref.json", {1e9, {1.0, -2.5, 3.25e-3, 0.0}}));
             return reliability::file_bytes(f / "ref.json");
         }},
        {"registry.ini", '3',
         [](const std::filesystem::path&) {
             EXPECT_TRUE(os::set_registry_dword("Software\\DedezuZuvo\\KorvelDisplay", "window_x", 120));
             EXPECT_TRUE(os::set_registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace", 1));
             return reliability::file_bytes(os::registry_file());
         }},
        // The editor stores a script as it was typed: every command once.
        {"script.txt", '4',
         [](const std::filesystem::path&) {
             // No writer is called here, so this row fails only when this text and the stored seed
             // differ.
             return std::string("delay 1\nread pll 0x12\nwrite pll 0x12 0x0C05\nget pll 0x12 0 8\n"
                                "set pll 0x12 8 8 3\nwait pll 0x12 0 8 5 10\nexit\n");
         }},
        {"register_export.txt", '5',
         [](const std::filesystem::path&) {
             // The registers the fuzzer imports into.
             std::vector<Register> registers(4);
             for (uint32_t i = 0; i < registers.size(); ++i) {
                 registers[i].address = i * 0x12;
                 PELORIN_STRING_CONCAT_BEGIN
                 registers[i].name = "R" + std::to_string(i);
                 PELORIN_STRING_CONCAT_END
                 registers[i].fields = {{0, 8, "lo", ""}, {8, 8, "hi", ""}};
                 // Values run from 0x0C05 to 0x0C08: the low byte differs in each register, while
                 // the high byte stays 0x0C.
                 registers[i].value = 0x0C05 + i;
             }
             return chips_editor::register_export_text("pll", registers, 8, 16);
         }},
    };

    const std::filesystem::path corpus = source_tree::path("fuzz/corpus/file_readers");
    // Only the variable's presence counts: even a value of 0 switches updating on.
    const bool update = std::getenv("PELORIN_UPDATE_FUZZ_SEEDS") != nullptr;
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string expected = seed.reader + seed.written(folder);
        // A scratch file that was never written reads as empty, leaving the reader's byte alone
        // (size 1). Stopping here keeps an update from storing such a seed.
        ASSERT_GT(expected.size(), 1u);
        if (update) {
            std::filesystem::create_directories(corpus);
            std::ofstream(corpus / seed.name, std::ios::binary | std::ios::trunc) << expected;
        }
        // A missing seed reads as empty and fails here too. After an update this checks that the
        // write reached the disk.
        EXPECT_EQ(reliability::file_bytes(corpus / seed.name), expected);
    }
    // An update deletes nothing, so a renamed row leaves its old seed behind: seven rows would
    // then meet eight files.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(corpus))
        ++files;
    EXPECT_EQ(files, seeds.size()) << "every seed file is one of these";
    std::filesystem::remove_all(folder);
}
