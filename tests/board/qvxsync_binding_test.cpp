// The sync-device binding: no library, a library lacking one entry, a complete one, what passes
// through the nine wrappers, the records' layouts, the "QVXsync" log and the exports.
#include "board/qvxsync_binding.h"
#include "platform/qvxsync/qvxsync_emulator.h"
#include "tests/board/gpu_sync_test_support.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <regex>
#include <set>

namespace qvxsync_binding_test {

namespace {

using namespace binding_test;

// The library's entries in binding order.
const char* const library_entries[] = {
    "sb_get_device_count",
    "sb_get_library_version",
    "sb_device_open",
    "sb_device_close",
    "sb_device_get_driver_version",
    "sb_device_get_firmware_version",
    "sb_device_update_start_async",
    "sb_device_update_get_status",
    "sb_device_update_write",
    "sb_device_update_complete",
    "sb_device_update_reset",
    "sb_device_get_id_led_state",
    "sb_device_set_id_led_state",
    "sb_device_get_trigger_polarity",
    "sb_device_set_trigger_polarity",
    "sb_device_get_trigger_status",
    "sb_device_set_trigger_status",
    "sb_device_get_clock",
    "sb_device_set_clock",
    "sb_device_get_serial",
};

// The nine wrappers, each called on the given device handle with outputs of its own.
struct wrapper_call {
    const char* name;
    // The wrappers that concern the library or open a device ignore the handle. The others pass it
    // on, so null will do only where no library is loaded.
    std::function<int32_t(sb_device_handle)> call;
};

// These are the entries of library_entries that the program wraps; the remaining ones are bound
// without a wrapper here. Tests run the whole table to show that one condition gives the same
// answer everywhere.
const std::vector<wrapper_call>& nine_wrappers() {
    static const std::vector<wrapper_call> calls = {
        {"sb_get_device_count",
         [](sb_device_handle) {
             uint64_t count = 0;
             return sb_get_device_count(&count);
         }},
        {"sb_get_library_version",
         [](sb_device_handle) {
             sb_version v{};
             return sb_get_library_version(&v);
         }},
        {"sb_device_open",
         [](sb_device_handle) {
             sb_device_handle h = nullptr;
             return sb_device_open(0, &h);
         }},
        {"sb_device_get_driver_version",
         [](sb_device_handle h) {
             sb_version v{};
             return sb_device_get_driver_version(h, &v);
         }},
        {"sb_device_get_firmware_version",
         [](sb_device_handle h) {
             sb_version v{};
             return sb_device_get_firmware_version(h, &v);
         }},
        {"sb_device_get_serial",
         [](sb_device_handle h) {
             char serial[32] = {};
             return sb_device_get_serial(h, serial, sizeof serial);
         }},
        {"sb_device_set_clock",
         [](sb_device_handle h) {
             return sb_device_set_clock(h, {sb_clock_source_external, 0});
         }},
        {"sb_device_set_trigger_polarity",
         [](sb_device_handle h) { return sb_device_set_trigger_polarity(h, sb_trigger_polarity_rising); }},
        {"sb_device_set_trigger_status",
         [](sb_device_handle h) { return sb_device_set_trigger_status(h, sb_trigger_status_disabled); }},
    };
    return calls;
}

// A line of the "QVXsync" log at error level with the given text at its end.
bool is_error_line(const std::string& line, const std::string& message) {
    // The size is compared first, because line.size() - message.size() would wrap around for a
    // line shorter than the message. A line of 60 characters and a message of 22 are compared from
    // position 38.
    return line.find("[error]") != std::string::npos && line.size() >= message.size() &&
           line.compare(line.size() - message.size(), message.size(), message) == 0;
}

// In tests that call nothing earlier, this is the call that binds the library, so the folder and
// device variables have to be set before it. The expectations do not stop the test, and a failed
// open may return null.
sb_device_handle open_device(uint64_t index) {
    sb_device_handle handle = nullptr;
    EXPECT_EQ(sb_device_open(index, &handle), 0);
    EXPECT_NE(handle, nullptr);
    return handle;
}

// These records cross the library boundary as raw memory, so a changed size or offset would make
// both sides read different bytes. In sb_version the 32-byte text follows 12 bytes, which gives
// 44; in sb_clock_config the frequency fills the last 8 of 16 bytes.
TEST(QvxsyncRecords, AreLaidOutAsTheLibraryHasThem) {
    EXPECT_EQ(sizeof(sb_version), 44u);
    EXPECT_EQ(offsetof(sb_version, text), 12u);
    EXPECT_EQ(sizeof(sb_version::text), 32u);
    EXPECT_EQ(sizeof(sb_clock_config), 16u);
    EXPECT_EQ(offsetof(sb_clock_config, frequency_hz), 8u);
    EXPECT_EQ(sizeof(sb_device_handle), 8u);
    // The enumerators cross the boundary as plain numbers, so their values are fixed just like the
    // offsets.
    EXPECT_EQ(int(sb_clock_source_internal), 0);
    EXPECT_EQ(int(sb_clock_source_external), 1);
    EXPECT_EQ(int(sb_trigger_polarity_rising), 0);
    EXPECT_EQ(int(sb_trigger_polarity_falling), 1);
    EXPECT_EQ(int(sb_trigger_status_disabled), 0);
    EXPECT_EQ(int(sb_trigger_status_enabled), 1);
}

TEST(QvxsyncWithoutLibrary, EveryWrapperAnswersMinusFiveAndLogsOneLinePerCall) {
    // The original process only starts the isolated child and returns; the checks below run in the
    // child.
    if (!in_isolated_child())
        return run_current_test_isolated();
    const auto log = use_fresh_temp_folder() / "QVXsync.log";
    uint64_t count = 0;
    EXPECT_EQ(sb_get_device_count(&count), -5);
    EXPECT_EQ(count, 0u);
    // Starts at 1 for the direct call above. Nine wrappers and RTQVXsync bring it to 11, so the
    // count holds only if every call tries to load the library again and logs its own failure.
    size_t lines = 1;
    for (const auto& wrapper : nine_wrappers()) {
        EXPECT_EQ(wrapper.call(nullptr), -5) << wrapper.name;
        ++lines;
    }
    // The loader reports failure as -1, while the wrappers turn it into -5.
    EXPECT_EQ(RTQVXsync(), -1);
    ++lines;
    const auto written = read_lines(log);
    ASSERT_EQ(written.size(), lines);
    for (const auto& line : written)
        EXPECT_TRUE(is_error_line(line, "Failed to load library")) << line;
}

// No wrapper uses sb_device_get_clock, so its absence shows only in the log and in the loader's
// result. sb_device_set_clock and sb_device_get_serial come after it in binding order and still
// answer 0, so the loader must go on past a missing entry.
TEST(QvxsyncMissingEntry, WithoutGetClockTheLoaderFailsButEveryWrapperWorks) {
    const auto log = use_fresh_temp_folder() / "QVXsync.log";
    use_library_folder("qvxsync-variants/no-get-clock");
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    const sb_device_handle handle = open_device(0);
    for (const auto& wrapper : nine_wrappers())
        EXPECT_EQ(wrapper.call(handle), 0) << wrapper.name;
    auto written = read_lines(log);
    // Ten calls were made, the open and the nine wrappers, yet there is one line: only the first
    // call binds, and later ones find the library loaded.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(is_error_line(written[0], "Failed to load sb_device_get_clock function from library")) << written[0];
    // Unlike the wrappers, a direct call to the loader binds again even when the library is
    // loaded, which adds the second line.
    EXPECT_EQ(RTQVXsync(), -1);
    EXPECT_EQ(read_lines(log).size(), 2u);
}

TEST(QvxsyncMissingEntry, WithoutSetClockThatWrapperAnswersMinusFiveEveryTime) {
    const auto log = use_fresh_temp_folder() / "QVXsync.log";
    use_library_folder("qvxsync-variants/no-set-clock");
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    const sb_device_handle handle = open_device(0);
    // The answer comes from the missing entry alone and is repeated without a new log line; the
    // trigger call below shows that the other entries stay usable.
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(sb_device_set_clock(handle, {sb_clock_source_internal, 10'000'000}), -5);
    EXPECT_EQ(sb_device_set_trigger_status(handle, sb_trigger_status_enabled), 0);
    const auto written = read_lines(log);
    ASSERT_EQ(written.size(), 1u) << "a loaded library is not bound again";
    EXPECT_TRUE(is_error_line(written[0], "Failed to load sb_device_set_clock function from library")) << written[0];
}

TEST(QvxsyncCompleteLibrary, LeavesALogOfAnEarlierRunUntouched) {
    const auto folder = use_fresh_temp_folder();
    const std::string earlier = "[earlier run] [QVXsync] [error] Failed to load library\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // binding runs.
    std::ofstream(folder / "QVXsync.log") << earlier;
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    const sb_device_handle handle = open_device(0);
    for (const auto& wrapper : nine_wrappers())
        EXPECT_EQ(wrapper.call(handle), 0) << wrapper.name;
    EXPECT_EQ(RTQVXsync(), 0);
    // Comparing the whole text catches both an added line and a log that was truncated on opening.
    // A successful binding must therefore not touch the file at all.
    EXPECT_EQ(read_file(folder / "QVXsync.log"), earlier);
}

TEST(QvxsyncCompleteLibrary, ArgumentsAndResultsPassThroughUnchanged) {
    use_fresh_temp_folder();
    setenv("QVXSYNC_EMULATED_DEVICES", "2", 1);
    uint64_t count = 0;
    ASSERT_EQ(sb_get_device_count(&count), 0);
    EXPECT_EQ(count, 2u);
    const sb_device_handle second = open_device(1);
    EXPECT_NE(second, open_device(0));
    sb_device_handle none = nullptr;
    // With two devices the valid indexes are 0 and 1, so 2 is the first one the library refuses.
    // Its code must differ from -5, which the wrappers use when they cannot reach the library.
    EXPECT_LT(sb_device_open(2, &none), 0) << "a failure of the library passes through";
    EXPECT_NE(sb_device_open(2, &none), -5);

    // The frequency needs more than 32 bits, so a wrapper that narrowed it would be found out when
    // the state is read back.
    const sb_clock_config clock{sb_clock_source_internal, 0x1234'5678'9ABCll};
    ASSERT_EQ(sb_device_set_clock(second, clock), 0);
    ASSERT_EQ(sb_device_set_trigger_polarity(second, sb_trigger_polarity_falling), 0);
    ASSERT_EQ(sb_device_set_trigger_status(second, sb_trigger_status_enabled), 0);

    // The state is read through an export of the emulated library itself, past the wrappers, so it
    // shows what really arrived there. The module is found only because the calls above have
    // loaded it.
    const auto device_state = reinterpret_cast<qvxsync_emulated_device_state_t>(
        os::find_entry(os::loaded_module("QVXsync.dll"), qvxsync_emulated_device_state_name));
    ASSERT_NE(device_state, nullptr);
    qvxsync_emulated_device_state state{};
    ASSERT_EQ(device_state(1, &state), 0);
    EXPECT_EQ(state.clock.source, sb_clock_source_internal);
    EXPECT_EQ(state.clock.frequency_hz, 0x1234'5678'9ABCll);
    EXPECT_EQ(state.polarity, sb_trigger_polarity_falling);
    EXPECT_EQ(state.status, sb_trigger_status_enabled);
    // One call of each kind reached the second device.
    EXPECT_EQ(state.clock_calls + state.polarity_calls + state.status_calls, 3u);
    // Device 0 was opened too but must have received none of the calls, which shows that the
    // handle selects the device.
    ASSERT_EQ(device_state(0, &state), 0);
    EXPECT_EQ(state.clock_calls + state.polarity_calls + state.status_calls, 0u);
}

TEST(QvxsyncCompleteLibrary, NoDevicesUnlessEmulatedDevicesAreAskedFor) {
    use_fresh_temp_folder();
    // The variable may be inherited from the environment, so it is removed and not just left
    // alone.
    unsetenv("QVXSYNC_EMULATED_DEVICES");
    // Starts at a value other than 0, so that the 0 expected below must have been written by the
    // call.
    uint64_t count = 7;
    EXPECT_EQ(sb_get_device_count(&count), 0);
    EXPECT_EQ(count, 0u);
    sb_device_handle handle = nullptr;
    EXPECT_NE(sb_device_open(0, &handle), 0);
}

TEST(QvxsyncCompleteLibrary, SerialNumberAndVersionTexts) {
    use_fresh_temp_folder();
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    const sb_device_handle handle = open_device(0);

    char full[32];
    // The buffer is filled with non-zero bytes, so a terminator found in it was written by the
    // library and was not there before.
    std::memset(full, 0x7F, sizeof full);
    ASSERT_EQ(sb_device_get_serial(handle, full, sizeof full), 0);
    ASSERT_NE(std::memchr(full, 0, sizeof full), nullptr) << "a 32-byte buffer holds the whole text";
    ASSERT_GE(std::strlen(full), 3u);

    // The systems page reads the model digit at byte 2 of a 3-byte buffer: all three are written.
    char model[4] = {0, 0, 0, '#'};
    // Three characters fill the buffer and leave no room for a terminator, so the text is compared
    // by explicit length. The fourth byte is a guard that must keep its '#'.
    ASSERT_EQ(sb_device_get_serial(handle, model, 3), 0);
    EXPECT_EQ(std::string(model, 3), std::string(full, 3));
    EXPECT_TRUE(model[2] >= '0' && model[2] <= '9') << model[2];
    EXPECT_EQ(model[3], '#') << "nothing is written past the size given";

    const std::function<int32_t(sb_version*)> version_calls[] = {
        [](sb_version* v) { return sb_get_library_version(v); },
        [handle](sb_version* v) { return sb_device_get_driver_version(handle, v); },
        [handle](sb_version* v) { return sb_device_get_firmware_version(handle, v); },
    };
    for (const auto& call : version_calls) {
        // The text is read at byte 12 of raw memory, not through the record's member, so this also
        // checks the layout from the library's side.
        unsigned char raw[sizeof(sb_version)] = {};
        ASSERT_EQ(call(reinterpret_cast<sb_version*>(raw)), 0);
        const char* text = reinterpret_cast<const char*>(raw + 12);
        // The terminator is checked first, because the match below reads the text as a C string
        // and would run past the buffer without one.
        ASSERT_NE(std::memchr(text, 0, 32), nullptr);
        // regex_match has to cover the whole text: "1.2.3" matches, while "1.2" and "v1.2.3" do
        // not.
        EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d+\.\d+\.\d+)"))) << text;
    }
}

TEST(QvxsyncLog, ATemporaryFolderThatCannotBeFoundNeverReachesTheCaller) {
    const auto folder = use_fresh_temp_folder();
    const auto file = folder / "not-a-folder";
    std::ofstream(file) << "x";
    // TMPDIR now names a regular file, for which std::filesystem::temp_directory_path throws. The
    // library variant lacking an entry gives the binding something to log, so the failing log is
    // really reached.
    setenv("TMPDIR", file.c_str(), 1);
    use_library_folder("qvxsync-variants/no-set-clock");
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    sb_device_handle handle = nullptr;
    EXPECT_NO_THROW(EXPECT_EQ(sb_device_open(0, &handle), 0));
    // The wrapper must still give its usual answer for a missing entry, so a log that cannot be
    // opened changes nothing for the caller.
    EXPECT_NO_THROW(EXPECT_EQ(sb_device_set_clock(handle, {}), -5));
    EXPECT_NO_THROW(EXPECT_EQ(RTQVXsync(), -1));
    // Asking for the log directly does throw, so the exception has to be stopped on the binding's
    // side, between the log and its callers.
    EXPECT_THROW(qvxsync_log(), std::filesystem::filesystem_error);
}

TEST(QvxsyncLog, IsAPlainFileLoggerThatIsNotTheDefault) {
    const auto folder = use_fresh_temp_folder();
    const auto logger = qvxsync_log();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->name(), "QVXsync");
    EXPECT_EQ(logger->level(), spdlog::level::trace);
    EXPECT_EQ(logger->flush_level(), spdlog::level::trace);
    // Were it the default logger, the program's general log calls would write into the binding's
    // file.
    EXPECT_NE(spdlog::default_logger()->name(), "QVXsync");
    // Repeated calls share one logger, so lines do not come from several loggers on the same file.
    EXPECT_EQ(qvxsync_log(), logger);
    logger->error("one");
    // The file is read while the logger is still open, so the line is there only if it was flushed
    // when written.
    EXPECT_EQ(read_lines(folder / "QVXsync.log").size(), 1u) << "every line is flushed at once";
}

TEST(QvxsyncExports, TheLibraryExportsEveryEntryAndTheProgramNone) {
    const fs::path bin = os::executable_folder();
    // The names are taken from the file on disk, so this test does not need the library to be
    // loaded.
    const auto names = exported_names(bin / "libQVXsync.so");
    const std::set<std::string> library(names.begin(), names.end());
    for (const char* entry : library_entries) {
        EXPECT_TRUE(library.count(entry)) << entry;
        // The wrappers are the program's own: none is exported under the library's names.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, entry), nullptr) << entry;
    }
    const auto program = exported_names(bin / "pelorin");
    // An empty list would let the loop below pass without checking anything, so a program that was
    // not built has to fail here.
    ASSERT_FALSE(program.empty()) << "build the pelorin target: " << (bin / "pelorin");
    // No entry of the library's (C names, sb_...); C++ symbols that merely name its types are
    // the program's own.
    for (const auto& name : program)
        EXPECT_FALSE(name.starts_with("sb_")) << name;
}

} // namespace
} // namespace qvxsync_binding_test
