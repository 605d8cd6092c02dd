// Fuzzes the readers of the program's small files in one executable: the first byte of an input
// chooses the reader (its value modulo the count below), the rest is the file:
//   0  language.json                 1  DisplayEngine.json
//   2  a reference trace             3  the registry file
//   4  a register script (checked)   5  a register import file
// Whatever the bytes, a reader gives its result, its "nothing" or an exception, never a crash, a
// hang, a leak or undefined behaviour; where a reader's result can be written back, it reads back
// the same.
//
// fuzz/corpus/file_readers holds files the program wrote, each behind its reader's byte (the
// reliability tests check that they still match what the writers write).

#include "chips_editor/scripts/script_language.h"
#include "chips_editor/views/register_files.h"
#include "graphs/reference_file.h"
#include "platform/os/system.h"
#include "shell/settings_files.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

enum reader_choice : uint8_t { language, display_engine, reference, registry, script, register_import, reader_count };

std::filesystem::path readers_folder_path() {
    return std::filesystem::temp_directory_path() / ("file_readers_fuzzer." + std::to_string(::getpid()));
}

// A folder of this run's own (also the registry's, through XDG_CONFIG_HOME), removed at exit.
const std::filesystem::path& readers_folder() {
    static const std::filesystem::path folder = [] {
        auto path = readers_folder_path();
        std::filesystem::create_directories(path);
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(readers_folder_path(), ec);
        });
        return path;
    }();
    return folder;
}

std::filesystem::path write_input(const char* name, const std::string& bytes) {
    auto path = readers_folder() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return false;
    return true;
}

void fuzz_language(const std::string& bytes) {
    const auto path = write_input("language.json", bytes);
    if (const auto row = read_language_file(path)) {
        // A language that was read writes out and reads back as itself.
        if (!write_language_file(path, row->native_name))
            std::abort();
        const auto again = read_language_file(path);
        if (!again || again->native_name != row->native_name)
            std::abort();
    }
}

void fuzz_display_engine(const std::string& bytes) {
    const auto path = write_input("DisplayEngine.json", bytes);
    const auto any_device = [](rendererBackend, uint32_t) { return true; };
    const auto choice = read_display_engine_file(path, any_device);
    if (display_backend_name(choice.backend).empty())
        std::abort(); // the reader only ever gives a back end it knows
    if (!write_display_engine_file(path, choice))
        std::abort();
    if (!(read_display_engine_file(path, any_device) == choice))
        std::abort();
}

void fuzz_reference(const std::string& bytes) {
    const auto path = write_input("reference/ref.json", bytes);
    const auto trace = read_reference_file(path);
    if (!trace)
        return;
    if (!write_reference_file(path, *trace))
        std::abort();
    const auto again = read_reference_file(path);
    if (!again || !same_values(again->values, trace->values) ||
        std::memcmp(&again->samples_per_unit, &trace->samples_per_unit, sizeof(double)) != 0)
        std::abort();
}

void fuzz_registry(const std::string& bytes) {
    readers_folder();
    const auto path = os::registry_file();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::string key = "Software\\DedezuZuvo\\KorvelDisplay";
    const auto before = os::registry_dword(key, "window_x");
    (void)os::registry_dword("", "");
    // A value written reads back, and the value beside it is kept.
    if (!os::set_registry_dword(key, "fuzzed", 1234567u))
        return;
    if (os::registry_dword(key, "fuzzed") != std::optional<uint32_t>(1234567u))
        std::abort();
    if (os::registry_dword(key, "window_x") != before)
        std::abort();
}

void fuzz_script(const std::string& bytes) {
    chips_editor::script_line line;
    std::istringstream in(bytes);
    for (std::string text; std::getline(in, text);)
        (void)chips_editor::parse_script_line(text, line);
    script_t script{"fuzzed", bytes};
    (void)chips_editor::execute_script(script, {}, {}, [](log_t) {}, true);
}

void fuzz_register_import(const std::string& bytes) {
    // The registers of the seed files' exports.
    std::vector<Register> registers(4);
    for (uint32_t i = 0; i < registers.size(); ++i) {
        registers[i].address = i * 0x12;
        registers[i].name = "R" + std::to_string(i);
        registers[i].fields = {{0, 8, "lo", ""}, {8, 8, "hi", ""}};
    }
    std::istringstream in(bytes);
    const auto result = chips_editor::parse_register_file(in, registers, 16, [](log_t) {});
    if (!result.empty() && result.size() != registers.size())
        std::abort(); // an import changes values, never the register list
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % reader_count) {
        case language: fuzz_language(rest); break;
        case display_engine: fuzz_display_engine(rest); break;
        case reference: fuzz_reference(rest); break;
        case registry: fuzz_registry(rest); break;
        case script: fuzz_script(rest); break;
        default: fuzz_register_import(rest); break;
        }
    } catch (const std::exception&) {
        // A refusal by exception is an answer; the checks above abort instead.
    }
    return 0;
}
