// The operating-system layer: library names, the registry file, local time.
#include "platform/os/environment_count.h"
#include "platform/os/library_loader.h"
#include "platform/os/string_concat_warning.h"
#include "platform/os/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The Linux name is not always "lib" + stem + ".so". A name that already begins with "lib" gets no
// second prefix (libMPSSE), ftd2xx64 loses its "64", and OpenCL ends in the versioned ".so.1".
TEST(LibraryLoader, MapsWindowsNamesToLinuxFiles) {
    struct row {
        const char* windows;
        const char* linux_file;
    };
    const row rows[] = {
        {"QVXApi.dll", "libQVXApi.so"},   {"QVXsync.dll", "libQVXsync.so"},
        {"QVX_GPU.dll", "libQVX_GPU.so"}, {"QVX_CUDA_NUFFT.dll", "libQVX_CUDA_NUFFT.so"},
        {"OpenCL.dll", "libOpenCL.so.1"}, {"ftd2xx64.dll", "libftd2xx.so"},
        {"libMPSSE.dll", "libMPSSE.so"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(os::linux_library_name(r.windows), r.linux_file) << r.windows;
}

TEST(LibraryLoader, MissingLibraryGivesNull) {
    // A missing library is an ordinary answer, not an error: the load gives null, a later look-up
    // by the same name gives null too, and find_entry accepts that null module, so a failed load
    // can be passed straight on to it.
    EXPECT_EQ(os::load_module("NoSuchLibraryAnywhere.dll"), nullptr);
    EXPECT_EQ(os::loaded_module("NoSuchLibraryAnywhere.dll"), nullptr);
    EXPECT_EQ(os::find_entry(nullptr, "anything"), nullptr);
}

TEST(Registry, ValuesRoundTripThroughTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / "pelorin-registry-test";
    // What an interrupted run left behind would make the first read below find a value, so the
    // folder is emptied before the test as well as after it.
    std::filesystem::remove_all(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const std::string key = "Software\\DedezuZuvo\\KorvelDisplay";
    // Must come before the first save: it shows that an absent file or value reads as an empty
    // optional, not as 0.
    EXPECT_FALSE(os::registry_dword(key, "KorvelDisplayLogLevel"));
    ASSERT_TRUE(os::set_registry_dword(key, "KorvelDisplayLogLevel", 3));
    // A second section goes into the same file, and the reads that follow show that saving it left
    // the first section's value in place.
    ASSERT_TRUE(os::set_registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace", 1));
    EXPECT_EQ(os::registry_dword(key, "KorvelDisplayLogLevel"), 3u);
    EXPECT_EQ(os::registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace"), 1u);
    // The path is made of XDG_CONFIG_HOME, the vendor folder and registry.ini; the key's
    // "Software" part is no folder in it.
    EXPECT_EQ(os::registry_file(), dir / "DedezuZuvo" / "registry.ini");
    std::filesystem::remove_all(dir);
}

// String values keep every character a token holds ("=", "&", "%", "?", blanks), sit beside
// numbers in one file, and a value that would break its line is refused with the file unchanged.
// The file is its owner's only: a value may be an access token.
TEST(Registry, StringValuesKeepTheirTextAndTheFileIsPrivate) {
    const auto dir = std::filesystem::temp_directory_path() / "pelorin-registry-string-test";
    std::filesystem::remove_all(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const std::string key = "Software\\DedezuZuvo\\ChipsEditor";
    // The token holds several "=" and a blank near its end, so it survives only if a line is split
    // at its first "=" and the rest is kept untouched.
    const std::string token = "?sv=2018-11-09&sr=c&sig=a%2Bb%3D= &x==";
    EXPECT_FALSE(os::registry_string(key, "SasToken"));
    ASSERT_TRUE(os::set_registry_string(key, "SasToken", token));
    // An empty string is a stored value: it must read back as "", which differs from the empty
    // optional of a name never saved.
    ASSERT_TRUE(os::set_registry_string(key, "Empty", ""));
    ASSERT_TRUE(os::set_registry_dword(key, "Level", 2));
    EXPECT_EQ(os::registry_string(key, "SasToken"), token);
    EXPECT_EQ(os::registry_string(key, "Empty"), "");
    EXPECT_EQ(os::registry_dword(key, "Level"), 2u);
    // Numbers are kept as plain text, so the level saved as the number 2 reads as the string "2".
    EXPECT_EQ(os::registry_string(key, "Level"), "2");
    const auto file = dir / "DedezuZuvo" / "registry.ini";
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    // Masking with the group and other bits leaves the owner's bits out of the check: whatever the
    // owner may do, nobody else may read, write or run the file.
    EXPECT_EQ(std::filesystem::status(file).permissions() & others, std::filesystem::perms::none);

    const auto before = std::filesystem::last_write_time(file);
    // Each pair would damage the file's lines: a newline would start a second line "two=2", a
    // carriage return would end up in the line's end, "a=b" would be split at the wrong "=", "[s]"
    // would look like a section heading, and an empty name could not be found again.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"SasToken", "one\ntwo=2"}, {"SasToken", "cr\r"}, {"a=b", "x"}, {"[s]", "x"}, {"", "x"}}) {
        EXPECT_FALSE(os::set_registry_string(key, name, value)) << name;
    }
    // An unchanged write time shows that a refused value does not even cause a rewrite with the
    // same contents.
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    EXPECT_EQ(os::registry_string(key, "SasToken"), token);
    // Had the newline got through, the text after it would now be a value of its own named "two".
    EXPECT_FALSE(os::registry_string(key, "two"));
    std::filesystem::remove_all(dir);
}

// Several processes saving at once (tests run in parallel, two program windows) each succeed and
// leave a whole file behind.
TEST(Registry, ProcessesSavingAtOnceAllSucceed) {
    const auto dir = std::filesystem::temp_directory_path() / "pelorin-registry-race-test";
    std::filesystem::remove_all(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const std::string key = "Software\\DedezuZuvo\\KorvelDisplay";
    std::vector<pid_t> children;
    for (int c = 0; c < 4; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool all = true;
            // The call stands before "&& all", so the saves go on after a failure and the
            // processes keep competing for all 200 rounds.
            for (uint32_t i = 0; i < 200; ++i)
                all = os::set_registry_dword(key, "KorvelDisplayLogLevel", i % 3) && all;
            // _exit leaves the child at once, without running the test framework's remaining code
            // or the exit handlers inherited from the parent.
            _exit(all ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Every child is waited for before the file is read, so the checks below see the state after
    // the last save.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in process " << pid;
    }
    const auto level = os::registry_dword(key, "KorvelDisplayLogLevel");
    ASSERT_TRUE(level);
    // The processes write only i % 3, thus 0, 1 or 2; a larger number could come only from a mixed
    // or damaged file.
    EXPECT_LT(*level, 3u);
    // Any working file that a save makes beside the registry has to be gone once the saves are
    // over.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "DedezuZuvo"))
        EXPECT_EQ(entry.path().filename(), "registry.ini") << "left behind: " << entry.path();
    std::filesystem::remove_all(dir);
}

// A stored value is read only as the decimal digits the program writes: anything else would be
// read as another number (010 as 8, a negative as its wrapped value), so it reads as absent.
TEST(Registry, OnlyPlainDecimalValuesAreRead) {
    const auto dir = std::filesystem::temp_directory_path() / "pelorin-registry-values-test";
    std::filesystem::remove_all(dir);
    // The file is written by hand here, with no save before it to make the folder.
    std::filesystem::create_directories(dir / "DedezuZuvo");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const struct {
        const char* stored;
        // An empty optional means the stored text must read as absent. 4294967295 is the largest
        // 32-bit value and is accepted, one more is not; -18446744073709551615 would wrap round to
        // 1 in a 64-bit unsigned conversion.
        std::optional<uint32_t> read;
    } cases[] = {{"7", 7u},
                 {"0", 0u},
                 {"4294967295", 4294967295u},
                 {"010", {}},
                 {"-18446744073709551615", {}},
                 {" 5", {}},
                 {"5 ", {}},
                 {"0x10", {}},
                 {"4294967296", {}},
                 {"", {}},
                 {"+3", {}},
                 {"abc", {}}};
    {
        // The inner block closes the stream, so the whole text is in the file before the first
        // read.
        std::ofstream out(dir / "DedezuZuvo" / "registry.ini");
        out << "[key]\n";
        // Each case is stored under its index, so "010" is the line v3=010 and is asked for as
        // "v3" below.
        for (size_t i = 0; i < std::size(cases); ++i)
            out << "v" << i << '=' << cases[i].stored << '\n';
    }
    PELORIN_STRING_CONCAT_BEGIN
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(os::registry_dword("key", "v" + std::to_string(i)), cases[i].read) << '"' << cases[i].stored << '"';
    PELORIN_STRING_CONCAT_END
    std::filesystem::remove_all(dir);
}

// A hand-written file with lines a rewrite drops is kept beside as registry.ini.rejected, whole
// and readable by its owner only whatever the original's mode: it holds the same token as the
// main file. An older copy readable by others is replaced by a private one.
TEST(Registry, TheKeptRejectedFileIsPrivateWhateverTheOriginalMode) {
    const auto dir = std::filesystem::temp_directory_path() / "pelorin-registry-rejected-test";
    const auto folder = dir / "DedezuZuvo";
    const auto file = folder / "registry.ini";
    auto rejected = file;
    // "+=" adds to the file name itself, giving registry.ini.rejected; "/" would have made it a
    // path below registry.ini.
    rejected += ".rejected";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    using std::filesystem::perms;
    const struct {
        perms original;
        bool older_copy; // a registry.ini.rejected readable by all is there already
    } cases[] = {{perms(0644), false}, {perms(0666), false}, {perms(0444), false},
                 {perms(0600), false}, {perms(0644), true},  {perms(0600), true}};
    // The leading comment line is what a rewrite drops, and so what causes the copy to be kept.
    // The token in the text shows why the copy's mode matters.
    const std::string text = "; written by hand\n[Software\\DedezuZuvo\\ChipsEditor]\nSasToken=?sv=1&sig=secret\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << int(c.original) << (c.older_copy ? " over an older copy" : ""));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(folder);
        std::ofstream(file) << text;
        // The mode is set after the text is written, because a file of mode 0444 could not then be
        // opened for writing by an ordinary user. Setting it explicitly also makes it independent
        // of the umask.
        std::filesystem::permissions(file, c.original);
        if (c.older_copy) {
            // The old copy has different text and a wider mode, so the checks below tell a real
            // replacement from a copy left in place.
            std::ofstream(rejected) << "old\n";
            std::filesystem::permissions(rejected, perms(0644));
        }
        // Saving an unrelated value is enough to rewrite the file, and with it to put the original
        // aside.
        ASSERT_TRUE(os::set_registry_dword("Software\\DedezuZuvo\\ChipsEditor", "Level", 1));
        ASSERT_TRUE(std::filesystem::is_regular_file(rejected));
        // The mode must be exactly 0600, neither the original's (0444, 0644 or 0666) nor that of
        // the older copy.
        EXPECT_EQ(std::filesystem::status(rejected).permissions() & perms::all, perms::owner_read | perms::owner_write);
        std::ifstream in(rejected);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, text);
        // The rewrite drops only the lines it cannot keep: the token is still read from the main
        // file.
        EXPECT_EQ(os::registry_string("Software\\DedezuZuvo\\ChipsEditor", "SasToken"), "?sv=1&sig=secret");
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_TRUE(entry.path() == file || entry.path() == rejected) << "left behind: " << entry.path();
    }
    std::filesystem::remove_all(dir);
}

// Without XDG_CONFIG_HOME and HOME the registry is under the user's home folder from the password
// database, never in the working folder.
TEST(Registry, WithoutHomeVariablesTheFileIsNotInTheWorkingFolder) {
    const char* home = std::getenv("HOME");
    // The text is copied because the pointer from getenv need not stay valid once the variable is
    // removed.
    const std::string saved_home = home ? home : "";
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    const auto file = os::registry_file();
    if (home)
        setenv("HOME", saved_home.c_str(), 1);
    // An empty path is accepted as the answer when no home folder is found; a relative one would
    // lie in the working folder.
    EXPECT_TRUE(file.empty() || file.is_absolute()) << file;
}

// The last two arguments of the call are the fallback, 1, and the most, 8. Unset or malformed text
// gives 1, a plain number above 8 gives 8 even when it has too many digits for 64 bits, and "0" is
// a count of its own, not a missing one.
TEST(EnvironmentCount, PlainDigitsUpToTheMostElseTheFallbackOrTheMost) {
    const struct {
        const char* value; // null: unset
        uint64_t count;
    } cases[] = {{nullptr, 1}, {"", 1},    {"0", 0},  {"3", 3},  {"8", 8}, {"9", 8}, {"99999999999999999999999", 8},
                 {"-1", 1},    {"abc", 1}, {" 2", 1}, {"2x", 1}, {"+2", 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PELORIN_TEST_COUNT", c.value, 1);
        else
            unsetenv("PELORIN_TEST_COUNT");
        EXPECT_EQ(os::environment_count("test", "PELORIN_TEST_COUNT", 1, 8), c.count) << (c.value ? c.value : "unset");
    }
    unsetenv("PELORIN_TEST_COUNT");
}

// The year is the full one, not the years since 1900, and months count from 1, unlike the fields
// of the C library's tm.
TEST(LocalTime, FieldsAreInRange) {
    const auto t = os::local_time();
    EXPECT_GE(t.year, 2000);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
}

} // namespace
