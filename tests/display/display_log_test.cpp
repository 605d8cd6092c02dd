// The display log: levels from the registry value, the log file's size limit, flushing on
// errors, clear_log and the log-and-throw convention.
#include "display/display_log.h"
#include "display/display_mutex.h"
#include "platform/os/system.h"
#include "tests/display/saved_environment.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The tests reach this value through the os functions as well as through the log's own, so they
// can tell what is stored from what get_logging_level() makes of it.
const std::string key = "Software\\DedezuZuvo\\KorvelDisplay";
const std::string value_name = "KorvelDisplayLogLevel";
const std::string warning_text = "Logging information may reduce Korvel-Display's performance";

// A folder of this process's own, chosen before TMPDIR is pointed into it.
const fs::path& test_root() {
    // temp_directory_path() looks at TMPDIR, so the first call has to come before a test changes
    // that variable; the static then keeps the answer for later calls. The process id keeps test
    // processes running side by side apart.
    static const fs::path root = fs::temp_directory_path() / ("pelorin-display-log-" + std::to_string(getpid()));
    return root;
}

std::string read_text(const fs::path& file) {
    // A file that cannot be opened reads as an empty text, the same as an empty file. A test that
    // cares about the difference has to check that the file exists.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DisplayLog : public testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp() skips the test's body, but TearDown() still runs; root is set
        // only after this check so that TearDown() can tell.
        ASSERT_EQ(engine_test::saved_environment::folder_gone("TMPDIR"), "");
        root = test_root();
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "config");
        // The old values are saved before the setenv calls below replace them.
        environment.emplace(std::vector<std::string>{"TMPDIR", "XDG_CONFIG_HOME"});
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        log_file = root / "tmp" / "Korvel-Display.log";
        // The logger outlives a single test, so its level is put back first; clear_log() then
        // carries that level over to a new logger whose file lies in this test's TMPDIR. Unlike
        // set_logging_level(), this call stores nothing in the registry, which the tests of a
        // missing value depend on.
        set_display_log_level(spdlog::level::err);
        clear_log();
    }
    void TearDown() override {
        if (root.empty())
            return; // stopped before it changed anything
        // Runs while TMPDIR still points into the test's folder, so that the new log file lands
        // there and goes with it. The variables are given back last.
        clear_log();
        fs::remove_all(root);
        environment.reset();
    }
    std::string log_text() {
        // Only errors reach the file at once; other lines may still be waiting. A flush also
        // writes out a pending count of repeated lines, so reading the log this way can add lines
        // to it.
        flush_display_log();
        return read_text(log_file);
    }
    // An empty optional means that no value is stored, which is different from a stored 0, the
    // error level.
    static std::optional<uint32_t> stored() { return os::registry_dword(key, value_name); }

    fs::path root;
    fs::path log_file;
    // Optional so that the saving can wait until SetUp() has passed its check, and the giving back
    // can be placed within TearDown().
    std::optional<engine_test::saved_environment> environment;
};

TEST_F(DisplayLog, MissingValueGivesErrorLevelAndIsStoredByConstruction) {
    EXPECT_FALSE(stored());
    // Reading alone yields the default without storing it; it is the set call below that writes
    // the 0.
    EXPECT_EQ(get_logging_level(), loggingLevel::ERROR);
    // What every display construction does.
    set_logging_level(get_logging_level());
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(log_text(), "") << "nothing is written at information level";
}

TEST_F(DisplayLog, LevelsFilterWhatIsWritten) {
    struct row {
        loggingLevel level;
        bool information, warning;
    };
    const row rows[] = {{loggingLevel::ERROR, false, false},
                        {loggingLevel::WARNING, false, true},
                        {loggingLevel::INFORMATION, true, true}};
    for (const auto& r : rows) {
        // The set call may write lines of its own, and those of the round before are still in the
        // file; the clear_log() below removes both, so each search sees only the three lines of
        // its round.
        set_logging_level(r.level);
        EXPECT_EQ(get_logging_level(), r.level);
        clear_log(); // the level carries over to the new logger
        display_log(spdlog::level::info, "an information line");
        display_log(spdlog::level::warn, "a warning line");
        display_log(spdlog::level::err, "an error line");
        const auto text = log_text();
        const int level = int(r.level);
        EXPECT_EQ(text.find("an information line") != std::string::npos, r.information) << level;
        EXPECT_EQ(text.find("a warning line") != std::string::npos, r.warning) << level;
        EXPECT_NE(text.find("an error line"), std::string::npos) << level;
    }
}

// The messages of the log's lines, in order (each line ends with its message).
std::vector<std::string> logged_messages(const std::string& text, const std::vector<std::string>& known) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line that ends in none of the known messages is kept whole behind a question mark, so
        // it fails the comparison and shows up in the failure's output.
        std::string match = "?" + line;
        // Compares line ends only, because the front of a line holds varying details such as the
        // time. If several known messages fit, the last one wins, so none of them should be the
        // end of another.
        for (const auto& k : known)
            if (line.size() >= k.size() && line.compare(line.size() - k.size(), k.size(), k) == 0)
                match = k;
        found.push_back(match);
    }
    return found;
}

// Information lines that come round and round are written for two rounds and then counted; the
// count comes before the next other line (of any level) or at a flush, followed by the lines of
// an unfinished round. Warnings and errors are never held back.
TEST_F(DisplayLog, RoundsOfRepeatedInformationLinesAreCountedInsteadOfWritten) {
    // Set directly, since set_logging_level() would add its performance warning to the lines
    // counted here.
    set_display_log_level(spdlog::level::info);
    const std::vector<std::string> known = {"ID1. update.",
                                            "ID1. is_paintSynchronized.",
                                            "ID2. paint.",
                                            "a warning",
                                            "Repeated 8 more times: the 2 lines above.",
                                            "Repeated 1 more times: the 1 lines above."};
    // Ten rounds of two lines: the first two rounds are written as four lines, and the other 10 -
    // 2 = 8 are only counted.
    for (int i = 0; i < 10; ++i) {
        display_log(spdlog::level::info, "ID1. is_paintSynchronized.");
        display_log(spdlog::level::info, "ID1. update.");
    }
    display_log(spdlog::level::info, "ID1. is_paintSynchronized."); // a round begun
    // The warning forces out what was held back, in order: the count of 8, then the single line of
    // the round just begun, then the warning itself.
    display_log(spdlog::level::warn, "a warning");
    display_log(spdlog::level::info, "ID2. paint.");
    display_log(spdlog::level::info, "ID2. paint.");
    // The third line in a row is one round of length 1 beyond the two written. No other line
    // follows, so its count of 1 appears only through the flush in log_text().
    display_log(spdlog::level::info, "ID2. paint.");
    const std::vector<std::string> expected = {"ID1. is_paintSynchronized.",
                                               "ID1. update.",
                                               "ID1. is_paintSynchronized.",
                                               "ID1. update.",
                                               "Repeated 8 more times: the 2 lines above.",
                                               "ID1. is_paintSynchronized.",
                                               "a warning",
                                               "ID2. paint.",
                                               "ID2. paint.",
                                               "Repeated 1 more times: the 1 lines above."};
    EXPECT_EQ(logged_messages(log_text(), known), expected);
}

TEST_F(DisplayLog, InformationLevelWarnsButDoesNotLogItsOwnCall) {
    // The call's own information line is judged by the level before the change, here error, and is
    // dropped. The performance warning is written all the same.
    set_logging_level(loggingLevel::INFORMATION);
    EXPECT_EQ(stored(), 2u);
    auto text = log_text();
    EXPECT_NE(text.find(warning_text), std::string::npos);
    EXPECT_EQ(text.find("set_logging_level(2)."), std::string::npos) << "the old level was in force";

    // The same rule the other way round: information level is still in force when this call logs
    // itself, so its line appears although the new level would filter it.
    set_logging_level(loggingLevel::WARNING);
    text = log_text();
    EXPECT_NE(text.find("set_logging_level(1)."), std::string::npos);
    EXPECT_EQ(stored(), 1u);
}

TEST_F(DisplayLog, InvalidLevelFailsAndChangesNothing) {
    set_logging_level(loggingLevel::WARNING);
    // The valid levels are 0 to 2, so these are the nearest numbers outside on either side.
    for (int bad : {3, -1}) {
        try {
            set_logging_level(loggingLevel(bad));
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error in set_logging_level : invalid logging level.");
        }
        EXPECT_EQ(stored(), 1u) << bad;
        // Errors are flushed at once: the line is in the file without an explicit flush.
        EXPECT_NE(read_text(log_file).find("Error in set_logging_level : invalid logging level."), std::string::npos);
    }
    // The filter in force must be unchanged too, not only the stored value: warnings pass and
    // information does not, as before the failed calls.
    display_log(spdlog::level::info, "still filtered");
    display_log(spdlog::level::warn, "still written");
    const auto text = log_text();
    EXPECT_EQ(text.find("still filtered"), std::string::npos);
    EXPECT_NE(text.find("still written"), std::string::npos);
}

// A stored number that is not a level must not make every display fail to construct: it
// reads as the default level, which construction then writes back.
TEST_F(DisplayLog, OutOfRangeRegistryValueFallsBackToErrorLevel) {
    // The first number past the highest level, one further off, and the largest a 32-bit value can
    // hold, which would be -1 if read as signed.
    for (uint32_t bad : {3u, 7u, 4294967295u}) {
        ASSERT_TRUE(os::set_registry_dword(key, value_name, bad));
        EXPECT_EQ(get_logging_level(), loggingLevel::ERROR) << bad;
        EXPECT_NO_THROW(set_logging_level(get_logging_level())) << bad;
        EXPECT_EQ(stored(), 0u) << bad;
    }
}

TEST_F(DisplayLog, RegistryWriteFailureThrowsAndKeepsTheLevel) {
    set_logging_level(loggingLevel::WARNING);
    // A registry folder that cannot be made: its parent is a plain file.
    std::ofstream(root / "blocker") << "x";
    // Nothing can be created below a plain file, whatever rights the user has, so the write fails
    // even when the tests run as root.
    setenv("XDG_CONFIG_HOME", (root / "blocker").c_str(), 1);
    try {
        set_logging_level(loggingLevel::INFORMATION);
        ADD_FAILURE() << "the write did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unable to write registry key");
    }
    // The failed call must leave the filter at warning level: the new level may take effect only
    // once it has been stored.
    display_log(spdlog::level::info, "not at information level");
    EXPECT_EQ(log_text().find("not at information level"), std::string::npos);

    // The display mutex was released.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // try_lock() returns at once where lock() could wait for ever. The mutex is given back before
    // the next call, because set_logging_level() takes it itself.
    ASSERT_TRUE(display_mutex.try_lock());
    display_mutex.unlock();
    set_logging_level(loggingLevel::INFORMATION);
    EXPECT_EQ(stored(), 2u);
}

TEST_F(DisplayLog, SettingTheLevelWaitsForTheDisplayMutex) {
    std::unique_lock lock(display_mutex);
    std::thread setter([] { set_logging_level(loggingLevel::WARNING); });
    // Gives the other thread time to reach the mutex. If it starts late, nothing is stored yet
    // either, so a slow machine cannot make the check below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole process.
    EXPECT_FALSE(stored()) << "written while another thread held the display mutex";
    // Has to come before join(), or this thread would wait for a setter that is itself waiting for
    // the mutex.
    lock.unlock();
    setter.join();
    EXPECT_EQ(stored(), 1u);
}

TEST_F(DisplayLog, FileIsEmptiedWhenALineWouldPassOneMebibyte) {
    const std::string filler(1000, 'x');
    uintmax_t previous = 0;
    int emptied_at = -1;
    // Each line is longer than 1000 bytes, so 1200 of them exceed 1,200,000 bytes and must pass
    // the limit of 1,048,576; the bound only keeps the loop from running on if the file is never
    // emptied.
    for (int n = 0; n < 1200 && emptied_at < 0; ++n) {
        // Logged as errors because those are flushed at once, which makes the file size exact
        // after each line.
        display_log(spdlog::level::err, fmt::format("line {} {}", n, filler));
        const auto size = fs::file_size(log_file);
        ASSERT_LE(size, 1048576u) << "line " << n;
        // The file can only shrink by being emptied. It then holds just the new line, so previous
        // + size is the length it would have reached without that.
        if (size < previous) {
            emptied_at = n;
            // Emptied only because this line would not fit.
            EXPECT_GT(previous + size, 1048576u);
        }
        previous = size;
    }
    ASSERT_GE(emptied_at, 0) << "the file never passed 1 MiB";
    const auto text = read_text(log_file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // The space after the number keeps a shorter number from matching the start of a longer one,
    // such as 104 in 1048.
    EXPECT_NE(text.find(fmt::format("line {} ", emptied_at)), std::string::npos);
    for (const auto& entry : fs::directory_iterator(root / "tmp"))
        EXPECT_EQ(entry.path().filename(), "Korvel-Display.log") << "no backup files";
}

TEST_F(DisplayLog, ClearLogStartsAnEmptyFile) {
    display_log(spdlog::level::err, "before clearing");
    ASSERT_NE(read_text(log_file).find("before clearing"), std::string::npos);
    clear_log();
    // Checked first because file_size() throws for a file that does not exist.
    ASSERT_TRUE(fs::exists(log_file));
    EXPECT_EQ(fs::file_size(log_file), 0u);
    display_log(spdlog::level::err, "after clearing");
    const auto text = read_text(log_file);
    EXPECT_EQ(text.find("before clearing"), std::string::npos);
    EXPECT_NE(text.find("after clearing"), std::string::npos);
}

TEST_F(DisplayLog, LogAndThrowFormatsLogsAndThrows) {
    try {
        // The arguments fill the braces in order. The exception and the log must carry the same
        // finished text, and the log is read without a flush, since errors are written through at
        // once.
        log_and_throw("ID{}. Error in {} : invalid cursor vertical range: {}. Must be greater than 0", 3, "setCursor",
                      -1.5);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        const std::string text =
            "ID3. Error in setCursor : invalid cursor vertical range: -1.5. Must be greater than 0";
        EXPECT_EQ(e.what(), text);
        EXPECT_NE(read_text(log_file).find(text), std::string::npos);
    }
}

// Only the display logger's own level is set: the logging library's default logger and
// other loggers keep theirs.
TEST_F(DisplayLog, OtherLoggersKeepTheirLevels) {
    // Both levels differ from the info level set below, so a call that changed the level of every
    // registered logger would show. The second logger is registered because such a call reaches
    // only loggers the library knows.
    spdlog::default_logger()->set_level(spdlog::level::warn);
    auto other =
        std::make_shared<spdlog::logger>("display-log-test-other", std::make_shared<spdlog::sinks::null_sink_mt>());
    other->set_level(spdlog::level::critical);
    spdlog::register_logger(other);
    set_logging_level(loggingLevel::INFORMATION);
    EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::warn);
    EXPECT_EQ(other->level(), spdlog::level::critical);
    EXPECT_EQ(spdlog::get(display_logger_name)->level(), spdlog::level::info);
    // The library's list of loggers belongs to the process and refuses a name it already holds, so
    // the test takes its entry out again.
    spdlog::drop("display-log-test-other");
}

// Before anything made the logger, errors are thrown but not written.
TEST(DisplayLogBeforeLogger, LogAndThrowWritesNoFile) {
    // A plain TEST without the fixture, because the fixture's SetUp() calls clear_log() and so
    // makes a logger. The folder is worked out before TMPDIR is changed.
    const fs::path folder = test_root() / "untouched";
    fs::create_directories(folder);
    const engine_test::saved_environment environment({"TMPDIR"});
    setenv("TMPDIR", folder.c_str(), 1);
    EXPECT_THROW(log_and_throw("Error in {} : nothing to log to.", "test"), std::runtime_error);
    // Neither logging directly nor flushing may create the logger as a side effect; a log file
    // would appear in the folder TMPDIR names, which must stay empty.
    display_log(spdlog::level::err, "dropped");
    flush_display_log();
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(test_root());
}

} // namespace
