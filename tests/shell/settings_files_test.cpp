/*
 * Checks the small settings files by writing exact text to disk, reading it back through the
 * shell's readers, and comparing the bytes the writers leave. Tests that touch the disk take a
 * folder from the scratch helper first, so they share no state and can run in any order. Reader
 * tests run tables in which damaged or unknown content has to end in no value or in defaults
 * instead of an error. Path and board name checks need no file.
 */
#include "shell/settings_files.h"
#include "config/system_board_data.h"

#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Returns an empty folder for one test. The process id keeps test processes running at the same
// time apart, and the name keeps tests within one process apart. Removing the folder first matters
// because process ids are reused, so an earlier run may have left files there.
std::filesystem::path settings_scratch(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("pelorin-shell-settings-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Replaces the whole file. The unnamed stream closes at the end of the statement, so the text is
// on disk before a reader opens it.
void settings_write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Gives the bytes unchanged, so layout can be compared exactly. A file that cannot be opened reads
// as an empty string.
std::string settings_read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The order is part of the check, as rows are compared by index. The last two share language 58
// and differ only in script, 118 against 137, so a language alone does not identify a row.
TEST(Languages, NineRowsInOrder) {
    const auto& rows = supported_languages();
    ASSERT_EQ(rows.size(), 9u);
    const std::vector<std::tuple<int, int, QString>> expected = {
        {75, 0, "English"},    {85, 0, "Français"},  {94, 0, "Deutsch"},    {270, 0, "Español"},
        {119, 0, "Italiano"},  {120, 0, "日本人"},    {142, 0, "한국어"},     {58, 118, "简体中文"},
        {58, 137, "繁體中文"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int(rows[i].language), std::get<0>(expected[i]));
        EXPECT_EQ(int(rows[i].script), std::get<1>(expected[i]));
        EXPECT_EQ(rows[i].native_name, std::get<2>(expected[i]));
    }
}

TEST(LanguageFile, StoredNameSelectsItsRowOnly) {
    const auto folder = settings_scratch("language");
    const auto file = folder / "language.json";
    struct row_t {
        const char* text;
        std::optional<QLocale::Language> language;
    };
    // Only the native name matches: "Deutsch" finds German, while the English word "German" finds
    // nothing. Wrong types, cut-off JSON, an empty file and an array give no value.
    const std::vector<row_t> rows = {
        {R"({"language": "Deutsch"})", QLocale::German},
        {R"({"language": "German"})", std::nullopt},
        {R"({"language": "日本人"})", QLocale::Japanese},
        {R"({"other": "Italiano"})", QLocale::Italian}, // the first value, whatever its key
        {R"({"language": 3})", std::nullopt},
        {R"({"language": )", std::nullopt},
        {"", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        settings_write(file, row.text);
        const auto language = read_language_file(file);
        // Has to be an ASSERT: it leaves the test on a mismatch, so the dereferences below never
        // touch an empty optional.
        ASSERT_EQ(language.has_value(), row.language.has_value());
        if (language) {
            EXPECT_EQ(language->language, *row.language);
        }
    }
    EXPECT_FALSE(read_language_file(folder / "absent.json"));
}

TEST(LanguageFile, EveryNativeNameRoundTripsInUtf8) {
    const auto folder = settings_scratch("language-round-trip");
    for (const auto& row : supported_languages()) {
        SCOPED_TRACE(row.native_name.toStdString());
        // Both numbers are needed in the name: language 58 occurs twice and gives
        // language-58-118.json and language-58-137.json.
        const auto file = keep_files::path_for("language-" + std::to_string(int(row.language)) + "-" +
                                                   std::to_string(int(row.script)) + ".json",
                                               folder);
        ASSERT_TRUE(write_language_file(file, row.native_name));
        const auto text = settings_read(file);
        EXPECT_EQ(text, "{\n    \"language\": \"" + row.native_name.toStdString() + "\"\n}");
        const auto back = read_language_file(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->native_name, row.native_name);
        const auto jq = json_checks::run("jq -r .language " + json_checks::quoted(file.string()));
        EXPECT_EQ(jq.status, 0);
        // The line feed comes from jq; the file itself ends at the closing brace.
        EXPECT_EQ(jq.output, row.native_name.toStdString() + "\n");
        EXPECT_EQ(json_checks::python_view(file, json_checks::script()).status, 0);
        keep_files::keep(file);
    }
}

TEST(DisplayEngineFile, ReadsBackEndAndDevice) {
    const auto folder = settings_scratch("engine");
    const auto file = folder / "DisplayEngine.json";
    // OpenCL has device 0 only here; the CPU needs none.
    const auto devices = [](rendererBackend backend, uint32_t index) {
        return backend == rendererBackend::OPENCL && index == 0;
    };
    struct row_t {
        const char* text;
        display_engine_choice_t expected;
    };
    // The device check applies to OPENCL, where index 4 is refused and falls to 0, but not to the
    // CPU, which keeps 7 although the check would say no. A negative index becomes 0. Names are
    // case-sensitive: "cpu" is as unknown as "FOO", and the whole choice, index included, falls
    // back to CUDA with 0.
    const std::vector<row_t> rows = {
        {R"({"preferred_backend": "OPENCL", "device_index": 0})", {rendererBackend::OPENCL, 0}},
        {R"({"preferred_backend": "OPENCL", "device_index": 4})", {rendererBackend::OPENCL, 0}},
        {R"({"preferred_backend": "FOO", "device_index": 0})", {rendererBackend::CUDA, 0}},
        {R"({"preferred_backend": "cpu", "device_index": 7})", {rendererBackend::CUDA, 0}},
        {R"({"preferred_backend": "CPU", "device_index": 7})", {rendererBackend::CPU, 7}},
        {R"({"preferred_backend": "CUDA", "device_index": 0})", {rendererBackend::CUDA, 0}},
        {R"({"preferred_backend": "CPU", "device_index": -1})", {rendererBackend::CPU, 0}},
        {R"({"preferred_backend": "CPU")", {rendererBackend::CUDA, 0}},
        {"not json", {rendererBackend::CUDA, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        settings_write(file, row.text);
        EXPECT_EQ(read_display_engine_file(file, devices), row.expected);
    }
    EXPECT_EQ(read_display_engine_file(folder / "absent.json", devices), (display_engine_choice_t{}));
}

TEST(DisplayEngineFile, WritesBothMembersInOrderAlsoForTheCpu) {
    const auto folder = settings_scratch("engine-write");
    const auto file = keep_files::path_for("DisplayEngine.json", folder);
    ASSERT_TRUE(write_display_engine_file(file, {rendererBackend::CPU, 3}));
    EXPECT_EQ(settings_read(file), "{\n    \"preferred_backend\": \"CPU\",\n    \"device_index\": 3\n}");
    EXPECT_TRUE(json_checks::jq_finds(file, ".device_index == 3"));
    // The device check passed here is empty, so reading a CPU choice must work without one.
    EXPECT_EQ(read_display_engine_file(file, {}), (display_engine_choice_t{rendererBackend::CPU, 3}));
    keep_files::keep(file);
    // A back end without a name is refused and leaves the file as it was.
    EXPECT_FALSE(write_display_engine_file(file, {static_cast<rendererBackend>(9), 0}));
    EXPECT_EQ(read_display_engine_file(file, {}), (display_engine_choice_t{rendererBackend::CPU, 3}));
}

TEST(SettingsFiles, AWriteIntoAMissingFolderFailsAndLeavesNothing) {
    // The scratch helper creates only the parent, so the writer meets a folder that does not exist
    // and must not create it.
    const auto folder = settings_scratch("missing") / "not-there";
    EXPECT_FALSE(write_language_file(folder / "language.json", "English"));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(SettingsPaths, AllLiveInTheSettingsFolderUnderHome) {
    // Taken from the running process, so the expected paths hold for whatever home it has.
    const std::string home = QDir::homePath().toStdString();
    EXPECT_EQ(settings_folder(), home + "/Documents/DedezuZuvo/Pelorin");
    EXPECT_EQ(language_settings_path(), settings_folder() + "/language.json");
    EXPECT_EQ(display_engine_settings_path(), settings_folder() + "/DisplayEngine.json");
    EXPECT_EQ(channel_configs_path(), settings_folder() + "/channel_configs.json");
}

TEST(BoardKindNames, ParseOrFail) {
    EXPECT_EQ(board_type_from_string("QX56"), qvx::board_type_t{56});
    EXPECT_EQ(board_type_from_string("QX32"), qvx::board_type_t{32});
    // Has the right prefix but an unknown number, so a well-formed name is not enough. Failure is
    // an exception, not a default board.
    EXPECT_THROW(board_type_from_string("QX999"), std::ios_base::failure);
    EXPECT_THROW(board_type_from_string(""), std::ios_base::failure);
}
