// The one reader and the one writer every file of the program goes through, and the appended logs:
// - the reader, over every kind of file it reads whole, refuses a FIFO without waiting for a
//   writer, a link to a device, a file past the kind's bound, a folder, in words, holding no more
//   memory than the bound; garbage is read (its reader then refuses it);
// - the registry (read at every value) answers and refuses to store over what it cannot read, and
//   the free-memory table answers too;
// - the writer replaces the name itself, never a link's target: a link to a device node or to a
//   file outside the folder leaves that node or file as it was, a folder of the name and a folder
//   that cannot be written are refused and told;
// - a log is appended to only when its name is a regular file, never through a link, and its
//   folder is never a folder others may write in.
#include "platform/os/atomic_file.h"
#include "platform/os/physical_memory.h"
#include "platform/os/regular_file_stream.h"
#include "platform/os/small_file.h"
#include "platform/os/system.h"
#include "tests/support/hostile_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Whole contents as raw bytes; a file that cannot be opened reads as an empty string, which none
// of the texts expected below is.
std::string guarded_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(GuardedReader, EveryKindRefusesWhatIsNoFileOfItsSizeInWordsWithoutWaiting) {
    const hostile_files::scratch_t scratch("guarded-reader");
    // Each row of the bounds table meets each hostile kind, so a row added to the table is tested
    // without a change here.
    for (const auto& row : os::file_kind_bounds) {
        for (const auto kind : hostile_files::all_kinds()) {
            SCOPED_TRACE(std::string(hostile_files::kind_name(kind)) + " read as a file of " +
                         std::to_string(row.max_bytes) + " bytes at most (" + row.reason + ")");
            const fs::path file = scratch.path / "file";
            // A reason comes back when this machine or user cannot make the kind; the round is
            // then printed as skipped and does not fail. The row's bound is passed along because
            // the oversized kind has to be larger than it.
            if (const auto reason = hostile_files::make(kind, file, scratch.path, row.max_bytes)) {
                std::printf("[  SKIPPED ] %s: %s\n", hostile_files::kind_name(kind), reason->c_str());
                continue;
            }
            os::small_file_t read;
            uint64_t growth = 0;
            {
                // The guard starts after the file was made and ends with this block, so its life
                // covers the read and not the setup. Its answers have to be taken before the block
                // closes, which is why the growth is copied to a variable outside.
                hostile_files::guard_t guard({file});
                read = os::read_small_file(file, row.kind);
                growth = guard.peak_growth();
                EXPECT_FALSE(guard.released()) << "the reader waited on a FIFO until the hang bound";
            }
            // The slack allows for memory that the process takes beside the file's own text. A
            // reader that loaded an oversized file first and checked its size afterwards could go
            // past this limit.
            EXPECT_LE(growth, row.max_bytes + hostile_files::measure_slack)
                << "the read held more memory than a file of its kind";
            // Garbage is a regular file of 4096 bytes within the bound. The reader judges the type
            // and the size, not the contents, so it must hand over the full text.
            if (kind == hostile_files::kind_t::garbage) {
                EXPECT_TRUE(read.read()) << read.why;
                EXPECT_EQ(read.text.size(), 4096u);
                continue;
            }
            EXPECT_EQ(read.status, os::small_file_t::status_t::refused);
            // The words are searched for within the reason, which may say more around them; the
            // stream test below compares the whole reason instead.
            EXPECT_NE(read.why.find(hostile_files::refusal_words(kind)), std::string::npos) << read.why;
            // The two flags let a caller tell these refusals apart without reading the words: each
            // is set for its own kind and must stay false for the others.
            EXPECT_EQ(read.oversized, kind == hostile_files::kind_t::sparse);
            EXPECT_EQ(read.folder, kind == hostile_files::kind_t::folder);
            // A refusal leaves no partial text that a caller could take for the contents.
            EXPECT_TRUE(read.text.empty());
        }
    }
}

TEST(GuardedReader, AFileReadInPiecesIsOpenedOnlyWhenRegular) {
    const hostile_files::scratch_t scratch("guarded-stream");
    // No oversized file among these kinds: the stream takes no bound, since its caller reads piece
    // by piece, and so make is given 0 for the size.
    for (const auto kind : {hostile_files::kind_t::fifo, hostile_files::kind_t::device_link,
                            hostile_files::kind_t::folder, hostile_files::kind_t::garbage}) {
        SCOPED_TRACE(hostile_files::kind_name(kind));
        const fs::path file = scratch.path / "data.bin";
        if (const auto reason = hostile_files::make(kind, file, scratch.path, 0)) {
            std::printf("[  SKIPPED ] %s: %s\n", hostile_files::kind_name(kind), reason->c_str());
            continue;
        }
        hostile_files::guard_t guard({file});
        os::regular_file_stream_t in(file);
        EXPECT_FALSE(guard.released()) << "the open waited on a FIFO until the hang bound";
        if (kind == hostile_files::kind_t::garbage) {
            ASSERT_TRUE(in.is_open()) << in.why();
            char bytes[8] = {};
            // The file has 4096 bytes, so 6 bytes from 4090 reach its end exactly and the read
            // succeeds; one byte more must fail.
            in.seekg(4090);
            EXPECT_TRUE(in.read(bytes, 6));
            EXPECT_FALSE(in.read(bytes, 1)) << "the stream ends where the file does";
            continue;
        }
        EXPECT_FALSE(in.is_open());
        EXPECT_TRUE(in.fail());
        // refused() marks a name that exists but is no regular file. The missing file below also
        // fails to open, yet is not refused, so a caller can treat "not there" differently from
        // "not acceptable".
        EXPECT_TRUE(in.refused());
        EXPECT_EQ(in.why(), hostile_files::refusal_words(kind));
    }
    os::regular_file_stream_t missing(scratch.path / "gone.bin");
    EXPECT_FALSE(missing.is_open());
    EXPECT_FALSE(missing.refused());
    EXPECT_EQ(missing.why(), "No such file or directory");
}

TEST(GuardedReader, TheRegistryAnswersAndKeepsWhatItCannotRead) {
    const hostile_files::scratch_t scratch("guarded-registry");
    // Sends the registry into the scratch folder. It must be set before registry_file() is asked,
    // as the path is built from it.
    setenv("XDG_CONFIG_HOME", scratch.path.c_str(), 1);
    const fs::path registry = os::registry_file();
    // An ASSERT and not an EXPECT: the loop puts hostile files at this path, so the test has to
    // stop here if the path lies anywhere but in the scratch folder.
    ASSERT_EQ(registry, scratch.path / "DedezuZuvo" / "registry.ini");
    const std::string key = "Software\\DedezuZuvo\\QVXApi";
    for (const auto kind : hostile_files::all_kinds()) {
        SCOPED_TRACE(hostile_files::kind_name(kind));
        if (const auto reason =
                hostile_files::make(kind, registry, scratch.path, os::file_kind_bound(os::file_kind_t::registry))) {
            std::printf("[  SKIPPED ] %s: %s\n", hostile_files::kind_name(kind), reason->c_str());
            continue;
        }
        struct stat before {};
        // lstat looks at the name itself and does not follow a link, so for a link the inode and
        // mode compared later are the link's own and not those of the device.
        ASSERT_EQ(::lstat(registry.c_str(), &before), 0);
        hostile_files::guard_t guard({registry});
        // No value is answered for any kind, garbage included, as none of its lines is this value.
        // The store is tried next, on the same file, and its answer is judged by kind below.
        EXPECT_FALSE(os::registry_dword(key, "EnableApiTrace"));
        const bool stored = os::set_registry_dword(key, "EnableApiTrace", 1);
        EXPECT_FALSE(guard.released()) << "the registry waited on a FIFO until the hang bound";
        EXPECT_LE(guard.peak_growth(), os::file_kind_bound(os::file_kind_t::registry) + hostile_files::measure_slack);
        // A file of lines that are no values is read (nothing in it) and rewritten with its own
        // copy kept beside; anything else is left exactly as it was, and nothing is stored.
        if (kind == hostile_files::kind_t::garbage) {
            EXPECT_TRUE(stored);
            EXPECT_EQ(os::registry_dword(key, "EnableApiTrace"), 1u);
            EXPECT_EQ(fs::file_size(registry.string() + ".rejected"), 4096u);
            // Removed so that the copy does not outlast this round; the other kinds check that no
            // such copy exists.
            fs::remove(registry.string() + ".rejected");
            continue;
        }
        EXPECT_FALSE(stored);
        struct stat after {};
        ASSERT_EQ(::lstat(registry.c_str(), &after), 0);
        // A file written anew and renamed into place would bring another inode, and a link or FIFO
        // turned into a regular file another mode. Both staying equal shows that the name was left
        // alone.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(fs::exists(registry.string() + ".rejected"));
        if (kind == hostile_files::kind_t::device_link) {
            // The link is read and its target looked at: it must still lead to a character device
            // and not to a regular file put in the device's place.
            EXPECT_TRUE(fs::is_character_file(fs::read_symlink(registry)));
        }
        if (kind == hostile_files::kind_t::sparse) {
            // One byte past the bound is the smallest size that must be refused, and the file
            // still has it: nothing was cut off or added.
            EXPECT_EQ(fs::file_size(registry), os::file_kind_bound(os::file_kind_t::registry) + 1);
        }
    }
    unsetenv("XDG_CONFIG_HOME");
}

TEST(GuardedReader, TheFreeMemoryTableAnswersNoughtForWhatIsNoTable) {
    const hostile_files::scratch_t scratch("guarded-meminfo");
    const fs::path table = scratch.path / "meminfo";
    // Makes the free-memory query read this table, so the answer depends on the test's file and
    // not on the machine.
    setenv("PELORIN_MEMINFO_FILE", table.c_str(), 1);
    for (const auto kind : hostile_files::all_kinds()) {
        SCOPED_TRACE(hostile_files::kind_name(kind));
        if (const auto reason =
                hostile_files::make(kind, table, scratch.path, os::file_kind_bound(os::file_kind_t::system_table))) {
            std::printf("[  SKIPPED ] %s: %s\n", hostile_files::kind_name(kind), reason->c_str());
            continue;
        }
        hostile_files::guard_t guard({table});
        // Nought is the answer for each kind: for those that are refused and also for garbage,
        // which is read but holds no line with the amount.
        EXPECT_EQ(os::available_physical_memory(), 0u);
        EXPECT_FALSE(guard.released());
        EXPECT_LE(guard.peak_growth(),
                  os::file_kind_bound(os::file_kind_t::system_table) + hostile_files::measure_slack);
    }
    // A proper table shows that the noughts above came from the files and not from a query that
    // never answers. The amount comes from the MemAvailable line and is turned from kB into bytes:
    // 42 * 1024 = 43008, where the first line would have given 102400.
    std::ofstream(table, std::ios::trunc) << "MemTotal: 100 kB\nMemAvailable: 42 kB\n";
    EXPECT_EQ(os::available_physical_memory(), 42u * 1024);
    unsetenv("PELORIN_MEMINFO_FILE");
}

namespace {

// How a writer meets its name: what is made there first, and what must hold afterwards.
enum class guarded_name_t { link_to_device, link_outside, folder, read_only_folder, missing, regular };

// Words for the trace of a failed case. The switch has no default, so a compiler can warn when a
// new enumerator is left out; the return after it serves a value that is no enumerator.
const char* guarded_name_words(guarded_name_t name) {
    switch (name) {
    case guarded_name_t::link_to_device: return "a link to a device node";
    case guarded_name_t::link_outside: return "a link to a file outside the folder";
    case guarded_name_t::folder: return "a folder of that name";
    case guarded_name_t::read_only_folder: return "a read-only folder";
    case guarded_name_t::missing: return "no file yet";
    case guarded_name_t::regular: return "an earlier file";
    }
    return "?";
}

} // namespace

TEST(GuardedWriter, ReplacesTheNameItselfAndRefusesWhatIsNoFile) {
    // Two kinds of access times six kinds of name. Each pair gets a scratch folder of its own
    // inside the loops, so no round sees what an earlier one left.
    for (const auto access : {os::file_access_t::shared, os::file_access_t::owner_only}) {
        for (const auto name : {guarded_name_t::link_to_device, guarded_name_t::link_outside, guarded_name_t::folder,
                                guarded_name_t::read_only_folder, guarded_name_t::missing, guarded_name_t::regular}) {
            SCOPED_TRACE(std::string(guarded_name_words(name)) +
                         (access == os::file_access_t::shared ? ", shared" : ", owner only"));
            const hostile_files::scratch_t scratch("guarded-writer");
            const fs::path folder = scratch.path / "settings";
            const fs::path outside = scratch.path / "elsewhere";
            fs::create_directories(folder);
            fs::create_directories(outside);
            const fs::path file = folder / "channel_configs.json";
            // The target for the outside link and a witness in all the other rounds: its text is
            // checked after each write, whatever the name was.
            const fs::path outside_file = outside / "kept.json";
            std::ofstream(outside_file) << "outside";
            std::optional<fs::path> device;
            switch (name) {
            case guarded_name_t::link_to_device:
                // Making a device node needs rights that an ordinary user lacks, so this may give
                // nothing. The continue then belongs to the loop over the names, as a switch has
                // no continue of its own, and skips the rest of the round.
                device = hostile_files::own_zero_device(outside);
                if (!device) {
                    std::printf("[  SKIPPED ] %s\n", hostile_files::no_device_reason());
                    continue;
                }
                fs::create_symlink(*device, file);
                break;
            case guarded_name_t::link_outside: fs::create_symlink(outside_file, file); break;
            // The entry within makes the folder non-empty, and finding it again afterwards shows
            // that the folder was neither removed nor replaced.
            case guarded_name_t::folder: fs::create_directories(file / "inside"); break;
            case guarded_name_t::read_only_folder: std::ofstream(file) << "before"; break;
            case guarded_name_t::missing: break;
            case guarded_name_t::regular:
                std::ofstream(file) << "before";
                // Mode 0640 differs from the 0644 and 0600 that a new file gets under the common
                // umasks, so keeping it can be told from making the file afresh.
                fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
                break;
            }

            std::string why;
            bool written = false;
            if (name == guarded_name_t::read_only_folder) {
                // Answered from the writer's child: refused for the folder, in these words.
                const bool refused = hostile_files::write_in_read_only_folder(folder, [&](const fs::path& in) {
                    // The callback reaches the folder through the path it is handed, not through
                    // the outer variable. It runs in a child process, where nothing it stored in a
                    // variable would reach the test, so the words are compared here and a single
                    // bool goes back.
                    const os::file_write_t result = os::replace_file(in / file.filename(), "new", access);
                    return !result.written && result.why == "it cannot be written: Permission denied";
                });
                // Turns the child's bool back into the two values that the other branch gets
                // directly, so one set of checks serves both. When the child did not see the
                // expected refusal, written becomes true and the checks below fail.
                written = !refused;
                why = refused ? "it cannot be written: Permission denied" : "written, or refused in other words";
            } else {
                const os::file_write_t result = os::replace_file(file, "new", access);
                written = result.written;
                why = result.why;
            }

            // Nothing outside the folder ever changes, nor anything in it but the file.
            EXPECT_EQ(guarded_text(outside_file), "outside");
            if (device) {
                EXPECT_TRUE(fs::is_character_file(*device));
                struct stat node {};
                ASSERT_EQ(::stat(device->c_str(), &node), 0);
                // The device number is compared as well, as another character device put in the
                // node's place would pass the check before it.
                EXPECT_EQ(node.st_rdev, ::makedev(1, 5));
            }
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
            // Holds for all six names. Where nothing existed before, the one name is the file just
            // written; where the write was refused, it is what the setup made.
            EXPECT_EQ(names, std::vector<std::string>{"channel_configs.json"}) << "a temporary was left behind";

            switch (name) {
            // What a link leads to decides: one to a device is refused and stays a link, while one
            // to a regular file, further down, is replaced by a regular file of its own.
            case guarded_name_t::link_to_device:
                EXPECT_FALSE(written);
                EXPECT_EQ(why, "it is a link to a character device, not a regular file");
                EXPECT_TRUE(fs::is_symlink(file));
                break;
            case guarded_name_t::folder:
                EXPECT_FALSE(written);
                EXPECT_EQ(why, "it is a folder, not a regular file");
                EXPECT_TRUE(fs::is_directory(file / "inside"));
                break;
            case guarded_name_t::read_only_folder:
                EXPECT_FALSE(written);
                EXPECT_EQ(why, "it cannot be written: Permission denied");
                EXPECT_EQ(guarded_text(file), "before");
                break;
            // These three end alike, with a regular file holding the new text under the name. For
            // the outside link this goes together with the check above that the target still reads
            // "outside".
            case guarded_name_t::link_outside:
            case guarded_name_t::missing:
            case guarded_name_t::regular: {
                EXPECT_TRUE(written) << why;
                EXPECT_FALSE(fs::is_symlink(file)) << "the link itself is replaced";
                EXPECT_EQ(guarded_text(file), "new");
                const fs::perms perms = fs::status(file).permissions() & fs::perms::all;
                // Owner-only access wins over an earlier file's mode: 0640 becomes 0600. With
                // shared access the earlier 0640 stays, and no mode is expected where there was no
                // earlier file to take it from.
                if (access == os::file_access_t::owner_only) {
                    EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write);
                } else if (name == guarded_name_t::regular) {
                    EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
                        << "the earlier file's permissions are kept";
                }
                break;
            }
            }
        }
    }
}

TEST(GuardedWriter, AnAppendedLogIsARegularFileOrNothing) {
    const hostile_files::scratch_t scratch("guarded-log");
    const fs::path log = scratch.path / "QVXApi.log";
    const fs::path outside = scratch.path / "outside.log";
    std::ofstream(outside) << "outside\n";
    // Each case carries a function and not a ready file, because all of them use the same log
    // name: it runs in its own round, after that name has been cleared. It gives a reason if its
    // kind cannot be made here, and nothing once the name is set up.
    const struct {
        const char* name;
        std::function<std::optional<std::string>()> make;
        std::string why; // empty: appended
    } cases[] = {
        {"missing", [] { return std::optional<std::string>(); }, ""},
        {"a link to a file",
         [&] {
             fs::create_symlink(outside, log);
             return std::optional<std::string>();
         },
         "it is a link, which a log never follows"},
        {"a FIFO with no reader",
         [&] { return hostile_files::make(hostile_files::kind_t::fifo, log, scratch.path, 0); },
         "No such device or address"},
        {"a folder", [&] { return hostile_files::make(hostile_files::kind_t::folder, log, scratch.path, 0); },
         "Is a directory"},
        {"a link to a device node",
         [&] { return hostile_files::make(hostile_files::kind_t::device_link, log, scratch.path, 0); },
         "it is a link, which a log never follows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // remove_all removes a link itself and not what it leads to, so outside.log survives the
        // rounds that link to it.
        fs::remove_all(log, ec);
        if (const auto reason = c.make()) {
            std::printf("[  SKIPPED ] %s: %s\n", c.name, reason->c_str());
            continue;
        }
        hostile_files::guard_t guard({log});
        std::string why;
        // Links are refused in the function's own words, while the FIFO and the folder give the
        // system's text for the failed open. For a FIFO with no reader, that error comes from an
        // open for writing that does not block; a blocking one would wait for a reader until the
        // guard stepped in.
        const int fd = os::open_append_log(log, why);
        EXPECT_FALSE(guard.released());
        // Checked before anything is written, so merely opening the log must not have cut or
        // changed the file behind the link.
        EXPECT_EQ(guarded_text(outside), "outside\n");
        if (c.why.empty()) {
            ASSERT_GE(fd, 0) << why;
            EXPECT_EQ(::write(fd, "line\n", 5), 5);
            ::close(fd);
            EXPECT_EQ(guarded_text(log), "line\n");
            // A log made by this call is readable and writable by its owner and closed to others,
            // whatever the umask would have allowed.
            EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
            continue;
        }
        EXPECT_LT(fd, 0);
        EXPECT_EQ(why, c.why);
    }
}

TEST(GuardedWriter, TheLogFolderIsNeverAFolderOthersMayWriteIn) {
    const hostile_files::scratch_t scratch("guarded-log-folder");
    const fs::path shared = scratch.path / "shared-tmp";
    const fs::path runtime = scratch.path / "runtime";
    const fs::path home = scratch.path / "home";
    fs::create_directories(shared);
    fs::create_directories(runtime);
    // Mode 1777, as a system's common temporary folder has it. The sticky bit keeps others from
    // removing files there but not from making them, so the folder still counts as shared.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The order the cases trace: TMPDIR if it is the user's own, else the runtime folder if that
    // one is, else the cache folder under HOME. In the last case both variables name the shared
    // folder, so both are passed over.
    const struct {
        const char* name;
        fs::path temp;
        const char* runtime; // nullptr: unset
        fs::path expected;
    } cases[] = {
        {"a TMPDIR of the user's own", runtime, nullptr, runtime},
        {"a shared TMPDIR, with a runtime folder", shared, runtime.c_str(), runtime},
        {"a shared TMPDIR, without", shared, nullptr, home / ".cache" / "pelorin"},
        {"a shared TMPDIR, with a shared runtime folder", shared, shared.c_str(), home / ".cache" / "pelorin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TMPDIR", c.temp.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        // With this unset, the cache folder follows from HOME and lands in the scratch folder,
        // where the expected paths have it.
        unsetenv("XDG_CACHE_HOME");
        // The environment outlasts a round, so the variable has to be removed and not just left
        // alone: the third case would otherwise find the runtime folder that the second one set.
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(os::log_folder(), c.expected);
        // The test never makes the home folder, so the query itself must create the cache path
        // under it, closed to everyone but the owner (0700).
        EXPECT_EQ(fs::status(c.expected).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    setenv("TMPDIR", tmpdir.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
}
