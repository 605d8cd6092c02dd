// Hostile files, one table per reader, where a fuzzer cannot judge what must stay: each reader
// refuses with its answer (nothing, the default or its error message), the file handed to it is
// left exactly as it was, what was in force stays, and a rewrite that would drop lines of a file
// keeps the file beside first. Where the refusal is shown, it names the file and says what is
// wrong with it.
#include "chips_editor/model/editor_files.h"
#include "chips_editor/scripts/script_language.h"
#include "chips_editor/views/register_files.h"
#include "graphs/reference_file.h"
#include "model/frame_description.h"
#include "platform/os/system.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "shell/record_loading.h"
#include "shell/settings_files.h"
#include "tests/records/records_test_support.h"
#include "tests/reliability/file_bytes.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/recorded_messages.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path hostile_folder(const std::string& name) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("pelorin-hostile-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

struct hostile_case_t {
    const char* name;
    std::string bytes;
};

// What every JSON settings reader is handed.
std::vector<hostile_case_t> hostile_json_cases() {
    return {
        {"empty", ""},
        {"blanks", " \n\t "},
        {"not JSON", "language = English"},
        {"cut short", "{\"language\": \"Engl"},
        {"an array", "[1, 2]"},
        {"a number root", "42"},
        {"null value", "{\"language\": null}"},
        {"number value", "{\"language\": 7, \"preferred_backend\": 3}"},
        {"NUL bytes", std::string("{\"language\": \"En\0glish\"}", 24)},
        {"not UTF-8", "{\"language\": \"\xff\xfe\"}"},
        {"deep nesting", std::string(20000, '[') + std::string(20000, ']')},
        {"huge string", "{\"language\": \"" + std::string(1 << 20, 'x') + "\"}"},
    };
}

} // namespace

// language.json: nothing is read from a hostile file, and the file stays as it was.
TEST(HostileFiles, LanguageFile) {
    const auto folder = hostile_folder("language");
    const auto file = folder / "language.json";
    auto cases = hostile_json_cases();
    cases.push_back({"unknown language", "{\"language\": \"Klingon\"}"});
    cases.push_back({"a language's name in other case", "{\"language\": \"ENGLISH\"}"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reliability::write_file_bytes(file, c.bytes);
        EXPECT_FALSE(read_language_file(file).has_value());
        EXPECT_EQ(reliability::file_bytes(file), c.bytes) << "the file is left as it was";
    }
    std::filesystem::remove_all(folder);
}

// DisplayEngine.json: a hostile file gives the default engine (or what of it was recognised),
// and the file stays as it was.
TEST(HostileFiles, DisplayEngineFile) {
    const auto folder = hostile_folder("engine");
    const auto file = folder / "DisplayEngine.json";
    struct row_t {
        hostile_case_t file;
        display_engine_choice_t expected;
    };
    std::vector<row_t> rows;
    for (auto& c : hostile_json_cases())
        rows.push_back({std::move(c), {}});
    rows.push_back({{"unknown back end", "{\"preferred_backend\": \"VULKAN\", \"device_index\": 1}"}, {}});
    rows.push_back({{"negative index", "{\"preferred_backend\": \"CPU\", \"device_index\": -1}"},
                    {rendererBackend::CPU, 0}});
    rows.push_back({{"index too large", "{\"preferred_backend\": \"OPENCL\", \"device_index\": 99999999999}"},
                    {rendererBackend::OPENCL, 0}});
    rows.push_back({{"no device of that index", "{\"preferred_backend\": \"OPENCL\", \"device_index\": 3}"},
                    {rendererBackend::OPENCL, 0}});
    const auto only_device_0 = [](rendererBackend, uint32_t index) { return index == 0; };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.name);
        reliability::write_file_bytes(file, row.file.bytes);
        const auto choice = read_display_engine_file(file, only_device_0);
        EXPECT_EQ(int(choice.backend), int(row.expected.backend));
        EXPECT_EQ(choice.device_index, row.expected.device_index);
        EXPECT_EQ(reliability::file_bytes(file), row.file.bytes) << "the file is left as it was";
    }
    std::filesystem::remove_all(folder);
}

// Reference traces: a hostile file gives no trace, and the file stays as it was (the graph keeps
// the trace it had: it takes one only when the reader gives one).
TEST(HostileFiles, ReferenceTraceFile) {
    const auto folder = hostile_folder("reference");
    const auto file = folder / "ref.json";
    auto cases = hostile_json_cases();
    const std::string scale = "\"reference_samples_per_horizontal_display_unit\": 1e9, ";
    cases.push_back({"length does not match", "{" + scale + "\"record_length\": 4.0, \"data\": \"AAAAAAAA8D8=\"}"});
    cases.push_back({"negative length", "{" + scale + "\"record_length\": -1.0, \"data\": \"\"}"});
    cases.push_back({"fractional length", "{" + scale + "\"record_length\": 0.5, \"data\": \"\"}"});
    cases.push_back({"not Base64", "{" + scale + "\"record_length\": 1.0, \"data\": \"!!!!!!!!!!!=\"}"});
    cases.push_back({"huge length", "{" + scale + "\"record_length\": 1e300, \"data\": \"AAAAAAAA8D8=\"}"});
    cases.push_back({"no scale", "{\"record_length\": 1.0, \"data\": \"AAAAAAAA8D8=\"}"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reliability::write_file_bytes(file, c.bytes);
        EXPECT_FALSE(read_reference_file(file).has_value());
        EXPECT_EQ(reliability::file_bytes(file), c.bytes) << "the file is left as it was";
    }
    // The table's checks can pass: a good file of the same shape reads.
    reliability::write_file_bytes(file, "{" + scale + "\"record_length\": 1.0, \"data\": \"AAAAAAAA8D8=\"}");
    ASSERT_TRUE(read_reference_file(file).has_value());
    EXPECT_EQ(read_reference_file(file)->values, std::vector<double>{1.0});
    std::filesystem::remove_all(folder);
}

// The registry file: a value that is no plain 32-bit decimal reads as absent, the values beside
// it are kept, and a write that would drop lines of the file keeps the file beside first.
TEST(HostileFiles, RegistryFile) {
    const auto folder = hostile_folder("registry");
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    const auto file = os::registry_file();
    std::filesystem::create_directories(file.parent_path());
    auto rejected = file;
    rejected += ".rejected";
    const std::string key = "Software\\DedezuZuvo\\KorvelDisplay";
    const std::string good = "[" + key + "]\nkept=7\n";
    struct row_t {
        const char* name;
        std::string bytes; // after the good lines
        bool dropped;      // a rewrite would lose some of it
    };
    const std::vector<row_t> rows = {
        {"negative", "value=-1\n", false},
        {"too large", "value=4294967296\n", false},
        {"hexadecimal", "value=0x10\n", false},
        {"leading zero", "value=010\n", false},
        {"blanks", "value= 5\n", false},
        {"empty", "value=\n", false},
        {"NUL byte", std::string("value=1\0" "2\n", 10), false},
        {"a line that is no value", "value\n", true},
        {"a comment", "; the user's note\nvalue=x\n", true},
        {"binary junk", "\x01\x02\xff\xfe\n", true},
        {"an unclosed section", "[" + key + "\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(rejected);
        const std::string bytes = good + row.bytes;
        reliability::write_file_bytes(file, bytes);
        EXPECT_FALSE(os::registry_dword(key, "value").has_value());
        EXPECT_EQ(os::registry_dword(key, "kept"), std::optional<uint32_t>(7u)) << "the value beside is read";
        EXPECT_EQ(reliability::file_bytes(file), bytes) << "reading changes nothing";
        ASSERT_TRUE(os::set_registry_dword(key, "other", 9));
        EXPECT_EQ(os::registry_dword(key, "kept"), std::optional<uint32_t>(7u)) << "a write keeps the other values";
        EXPECT_EQ(os::registry_dword(key, "other"), std::optional<uint32_t>(9u));
        EXPECT_EQ(std::filesystem::exists(rejected), row.dropped);
        if (row.dropped) {
            EXPECT_EQ(reliability::file_bytes(rejected), bytes) << "the file is kept beside as it was";
        }
    }
    std::filesystem::remove_all(folder);
}

// Register import files: a hostile file imports nothing (an empty result with its import-error
// record), the view's registers are untouched and the file stays as it was.
TEST(HostileFiles, RegisterImportFile) {
    const auto folder = hostile_folder("registers");
    const auto file = folder / "regs.txt";
    std::vector<Register> registers(2);
    registers[0].address = 0x12;
    registers[1].address = 0x13;
    for (auto& r : registers)
        r.fields = {{0, 16, "all", ""}}, r.value = 0x55;
    const std::vector<hostile_case_t> cases = {
        {"a word too wide", "0x12  0x10000\n"},
        {"not a number", "0x12  banana\n"},
        {"a dump line without a word", "R 18 (init)\n"},
        {"binary junk after an address", "0x12 \x01\xff\n"},
        {"a huge number", "0x12  0x" + std::string(400, 'F') + "\n"},
        {"good lines, then a bad one", "0x12  0x0001\n0x13  0x0002\nnonsense here\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reliability::write_file_bytes(file, c.bytes);
        std::vector<log_t> log;
        const auto kept = registers;
        const auto result = chips_editor::parse_register_file(file, registers, 16, [&](log_t l) { log.push_back(l); });
        EXPECT_TRUE(result.empty());
        EXPECT_EQ(registers, kept);
        for (size_t i = 0; i < registers.size(); ++i)
            EXPECT_EQ(registers[i].value, 0x55u) << "the view's values stay";
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().kind, chips_editor::log_kind::import_error);
        EXPECT_EQ(reliability::file_bytes(file), c.bytes) << "the file is left as it was";
    }
    // The checks can pass: a good file imports; a register the chip does not have is passed over.
    reliability::write_file_bytes(file, "0x12  0x0001\n0x99  0x0007\n0x13  0x0002\n");
    const auto result = chips_editor::parse_register_file(file, registers, 16, [](log_t) {});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].value, 1u);
    EXPECT_EQ(result[1].value, 2u);
    std::filesystem::remove_all(folder);
}

// Register scripts: a check of a hostile script records each failing line and carries nothing
// out; the script text stays as it was.
TEST(HostileFiles, RegisterScript) {
    struct row_t {
        const char* name;
        std::string text;
        std::vector<int32_t> failing_lines;
    };
    const std::vector<row_t> rows = {
        {"unknown command", "frobnicate pll 1\n", {0}},
        {"missing numbers", "write pll 0x12\n", {0}},
        {"numbers too large", "write pll 0x12 0x1FFFFFFFF\n", {0}},
        {"binary junk", std::string("read \x01\xff 1\n", 10), {0}},
        {"a good line between bad ones", "write pll\ndelay 1\nset pll 1 2\n", {0, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const script_t script{"hostile", row.text};
        std::vector<int32_t> failing;
        const bool ok = chips_editor::execute_script(
            script, {}, {},
            [&](log_t l) {
                if (l.kind == chips_editor::log_kind::check_error)
                    failing.push_back(l.line);
                EXPECT_NE(l.kind, chips_editor::log_kind::run_error) << "a check runs nothing";
            },
            true);
        EXPECT_FALSE(ok);
        EXPECT_EQ(failing, row.failing_lines);
        EXPECT_EQ(script.data, row.text);
    }
}

// The chips editor's settings document: a hostile document leaves the settings in force exactly as
// they were, with its message, and the document stays as it was.
TEST(HostileFiles, ChipsEditorSettingsDocument) {
    const auto folder = hostile_folder("chips-settings");
    const auto file = folder / "chips-editor.yaml";
    chips_editor_config in_force;
    in_force.width = 1234;
    in_force.console = true;
    in_force.preferences.scripts.push_back({"init", "write fpga 0x10 0x1\n"});
    const std::string good = "value0:\n  version: 0\n  width: 640\n  height: 480\n  console: false\n";
    const std::vector<hostile_case_t> cases = {
        {"not YAML", "value0: [unclosed\n"},
        {"a list root", "- 1\n- 2\n"},
        {"a text for a number", "value0:\n  version: 0\n  width: wide\n"},
        {"a number too large", "value0:\n  version: 0\n  width: 99999999999999\n"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"binary junk", std::string("\x00\xff\xfe\x01", 4)},
        {"deep nesting", "value0: " + std::string(5000, '[') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reliability::write_file_bytes(file, c.bytes);
        chips_editor_config config = in_force;
        const auto message = chips_editor::load_settings(file, config, false);
        ASSERT_TRUE(message.has_value()) << "a refusal is reported";
        EXPECT_EQ(message->title, "Configuration file");
        EXPECT_FALSE(message->text.empty());
        EXPECT_EQ(message->text.rfind(file.string() + ": ", 0), 0u) << "names its file: " << message->text;
        EXPECT_TRUE(config == in_force) << "the settings in force stay";
        EXPECT_EQ(reliability::file_bytes(file), c.bytes) << "the document is left as it was";
    }
    std::filesystem::remove_all(folder);
}

// What the user is shown for a hostile file, from the window, as the user reaches each reader: the
// stored configuration at start-up, Load (a configuration) and Load Data (a record description).
// No text is empty, each names its file, and the start-up box tells a file that is not JSON from
// one that does not fit this computer's boards.
namespace {

// The case list of the JSON readers, and two that only a configuration reader can judge.
std::vector<hostile_case_t> shown_cases() {
    auto cases = hostile_json_cases();
    cases.push_back({"a text for a number", "{\"value0\": {\"element\": {}, \"system_config\": {\"element\": "
                                            "{\"system_id\": \"one\"}}}}"});
    cases.push_back({"a list for a record", "{\"value0\": {\"element\": [], \"system_config\": []}}"});
    return cases;
}

// The message with the title among those shown; null when none was.
const ui::message_t* shown_titled(const recorded_messages::recorder& messages, const QString& title) {
    for (const auto& m : messages.shown)
        if (m.title == title)
            return &m;
    return nullptr;
}

void expect_names_file(const ui::message_t* m, const std::filesystem::path& file) {
    ASSERT_NE(m, nullptr) << "a refusal is shown";
    EXPECT_FALSE(m->text.trimmed().isEmpty());
    EXPECT_TRUE(m->text.contains(QString::fromStdString(file.string()))) << m->text.toStdString();
}

} // namespace

TEST(HostileFiles, TheStoredConfigurationsRefusalNamesItsFileAndWhatIsWrong) {
    EMULATE_BOARDS("56");
    // A good configuration of two systems where this computer has one.
    std::string two_systems;
    {
        assembled_window::live_window_t fixture("shown-good", false);
        HostNode<Config_types> tree = fixture.window->applied_configuration();
        tree.systems[2] = tree.systems.begin()->second;
        two_systems = configuration_text(tree);
    }
    auto cases = shown_cases();
    cases.push_back({"other boards", two_systems});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell_dialogs::identity();
        notifier::instance().clear();
        const auto scratch = shell_dialogs::scratch("shown-stored");
        const auto file = std::filesystem::path(scratch.settings.folder) / "configuration.json";
        reliability::write_file_bytes(file, c.bytes);
        recorded_messages::recorder messages;
        std::ostringstream log;
        {
            const auto previous = spdlog::default_logger();
            spdlog::set_default_logger(
                std::make_shared<spdlog::logger>("shown-stored", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
            {
                Orvane window(nullptr, scratch.settings);
                EXPECT_TRUE(window.configuration_rejected());
            }
            spdlog::set_default_logger(previous);
        }
        // The log line gives the file and the reason, never an empty one.
        EXPECT_NE(log.str().find("The stored configuration was rejected: " + file.string() + ": "), std::string::npos)
            << log.str();
        if (std::string_view(c.name) == "other boards") {
            EXPECT_NE(log.str().find("the file describes 2 board system(s), this computer has 1"), std::string::npos)
                << log.str();
        }
        const ui::message_t* box = shown_titled(messages, "Configuration");
        expect_names_file(box, file);
        if (!box)
            continue;
        const std::string name = c.name;
        if (name == "not JSON" || name == "cut short" || name == "empty" || name == "blanks") {
            EXPECT_TRUE(box->text.startsWith("The stored configuration is not a JSON file: "))
                << box->text.toStdString();
        } else if (name == "other boards") {
            EXPECT_TRUE(box->text.startsWith("The stored configuration does not fit this computer's boards: "))
                << box->text.toStdString();
            EXPECT_TRUE(box->text.contains("the file describes 2 board system(s), this computer has 1"))
                << box->text.toStdString();
        } else if (name == "a text for a number") {
            EXPECT_TRUE(box->text.contains("\"system_id\" must be a whole number from 0 to 4294967295"))
                << box->text.toStdString();
            EXPECT_FALSE(box->text.contains("rapidjson")) << box->text.toStdString();
        } else if (name == "a number root" || name == "an array") {
            EXPECT_TRUE(box->text.startsWith("The stored configuration cannot be read: ")) << box->text.toStdString();
        }
        EXPECT_TRUE(box->text.contains(QString::fromStdString(file.string() + ".rejected")))
            << "where it was kept: " << box->text.toStdString();
        EXPECT_EQ(reliability::file_bytes(file.string() + ".rejected"), c.bytes) << "kept as it was";
        std::filesystem::remove_all(scratch.root);
    }
}

TEST(HostileFiles, LoadAndLoadDataRefusalsNameTheirFileAndWhatIsWrong) {
    EMULATE_BOARDS("56");
    assembled_window::live_window_t fixture("shown-loads", false);
    Orvane& window = *fixture.window;
    const auto folder = fixture.scratch.root / "chosen";
    std::filesystem::create_directories(folder);
    const auto file = folder / "hostile.json";
    ui::set_open_file_chooser([&](const ui::save_file_request_t&) { return QString::fromStdString(file.string()); });
    set_record_file_chooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(file.string()); });
    const HostNode<Config_types> before = window.applied_configuration();
    for (const auto& c : shown_cases()) {
        SCOPED_TRACE(c.name);
        reliability::write_file_bytes(file, c.bytes);
        {
            recorded_messages::recorder messages;
            window.form()->actionLoad->trigger();
            const ui::message_t* box = shown_titled(messages, "Load configuration");
            expect_names_file(box, file);
            if (box) {
                EXPECT_TRUE(box->text.startsWith("Error while opening configuration file. Please make sure that "
                                                 "configuration file is valid.\n\n"))
                    << box->text.toStdString();
            }
            EXPECT_EQ(window.applied_configuration(), before);
        }
        {
            recorded_messages::recorder messages;
            window.form()->actionLoad_Records->trigger();
            expect_names_file(shown_titled(messages, "Load failed"), file);
            EXPECT_FALSE(window.records_load());
        }
        EXPECT_EQ(reliability::file_bytes(file), c.bytes) << "the file is left as it was";
    }
    ui::set_open_file_chooser({});
    set_record_file_chooser({});
}

// Load Data of records the memory cannot hold: the box says so, with the bytes needed and the
// physical memory free (the allocation's own error has no text). The data is a sparse file of
// 1 TiB, which no machine of these tests can commit.
TEST(HostileFiles, LoadDataOfRecordsThatDoNotFitInMemorySaysWhatTheyNeed) {
    EMULATE_BOARDS("56");
    {
        std::ifstream policy("/proc/sys/vm/overcommit_memory");
        int mode = 0;
        if (policy >> mode && mode == 1)
            GTEST_SKIP() << "this machine commits any amount of memory: nothing would refuse the records";
    }
    assembled_window::live_window_t fixture("shown-memory", false);
    Orvane& window = *fixture.window;
    const auto folder = fixture.scratch.root / "huge";
    std::filesystem::create_directories(folder);
    SystemNode node = records_test::system_node(1024);
    for (auto& [id, channel] : node.boards[1].channels)
        channel.enable = id == 1;
    node.acquire.record_length = 1u << 29; // 2^30 bytes of U16 per record, 1024 records a buffer
    frame_config frame;
    frame.config = node;
    frame.buffer_count = 1;
    frame.board_type = 56;
    frame.boards_in_system = 1;
    frame.binary_data_file = "huge.bin";
    const uint64_t needed = uint64_t(1) << 40;
    std::ofstream(folder / "huge.json", std::ios::binary) << frame_description_text(frame);
    { std::ofstream(folder / "huge.bin", std::ios::binary); }
    std::filesystem::resize_file(folder / "huge.bin", needed);
    set_record_file_chooser([&](QWidget*, const QString&, const QString&) {
        return QString::fromStdString((folder / "huge.json").string());
    });
    recorded_messages::recorder messages; // answers the memory-map question with Ok: copied, not mapped
    window.form()->actionLoad_Records->trigger();
    ASSERT_TRUE(
        shell_dialogs::wait_until([&] { return shown_titled(messages, "Load failed") != nullptr; }, hang_bound::ms));
    set_record_file_chooser({});
    const ui::message_t* box = shown_titled(messages, "Load failed");
    expect_names_file(box, folder / "huge.json");
    EXPECT_TRUE(box->text.startsWith(QString::fromStdString("The records of " + (folder / "huge.json").string() +
                                                            " do not fit in memory: they need 1099511627776 bytes "
                                                            "(1.000  TB), and ")))
        << box->text.toStdString();
    EXPECT_TRUE(box->text.endsWith(" of physical memory are free.")) << box->text.toStdString();
    EXPECT_FALSE(window.records_load());
    std::filesystem::remove_all(folder);
}
