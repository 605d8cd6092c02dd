// Files written whole or not at all: a committed file is in place with its bytes and nothing
// beside it; a file given up, refused by a full disk or part of a failed set leaves nothing new
// and the file of the same name from before as it was.

#include "platform/os/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Scratch folder for one case: the constructor makes it and the destructor removes it with all
// that is in it. It starts empty, so names() shows a temporary left behind as one name too many.
struct atomic_file_folder_t {
    fs::path path;
    atomic_file_folder_t() {
        // mkdtemp writes the final name over the X characters in place, so the pattern must be a
        // writable string that outlives the call, not a literal.
        std::string pattern = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~atomic_file_folder_t() {
        // The overload with an error_code reports a failed removal instead of throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // The folder's file names, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path))
            found.push_back(entry.path().filename().string());
        // A directory_iterator gives its entries in no fixed order, so they are sorted before
        // being compared with a literal list.
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Reads the bytes unchanged up to the end. A file that cannot be opened gives an empty string, so
// a missing file and an empty one look alike here; names() is what tells them apart.
std::string atomic_file_contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void atomic_file_put(const fs::path& path, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the bytes are in the file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// Limits the record writes for one scope. The destructor lifts the limit again even when a failed
// ASSERT returns early, so that it cannot reach the next case or test.
struct atomic_file_budget_t {
    explicit atomic_file_budget_t(std::optional<uint64_t> bytes) { set_record_write_budget(bytes); }
    ~atomic_file_budget_t() { set_record_write_budget(std::nullopt); }
};

} // namespace

TEST(AtomicFile, OneFileIsPlacedWholeOrNotAtAll) {
    struct case_t {
        const char* name;
        std::optional<uint64_t> budget; // bytes the disk takes before it is full
        bool commit;
        bool durable;
        bool placed;
    };
    // A whole run writes 100 * 1000 + 2097152 + 1000 = 2198152 bytes. A budget of 1000000 covers
    // the first 100000 and ends inside the large block; one of 2197162 covers the large block too
    // and leaves 10 bytes for the last write of 1000.
    const case_t cases[] = {
        {"committed", std::nullopt, true, false, true},
        {"committed and flushed to the disk", std::nullopt, true, true, true},
        {"given up", std::nullopt, false, false, false},
        {"the disk fills up in the large block", 1000000, true, false, false},
        {"the disk fills up in the last small write", 100000 + 2 * 1048576 + 10, true, false, false},
    };
    // Small writes that gather, and a block above the gathering size that goes through at once.
    const std::string small(1000, 's');
    const std::string large(2 * 1048576, 'L');
    for (const auto& c : cases) {
        atomic_file_folder_t folder;
        const fs::path target = folder.path / "record.bin";
        atomic_file_put(target, "earlier save");
        save_report_t report;
        {
            // Declared before the file and so destroyed after it: the limit still holds while the
            // file's destructor runs. The block closes both before the folder is looked at, which
            // is where a file without a commit is given up.
            const atomic_file_budget_t budget(c.budget);
            record_file_t file(target.string(), c.durable);
            ASSERT_TRUE(file.open(report)) << c.name;
            for (int i = 0; i < 100; ++i)
                file.write(small);
            // What the writes answer is not looked at. A full disk may show only once gathered
            // bytes are written out, so commit gives the verdict for all of them.
            file.write(large.data(), large.size());
            file.write(small);
            if (c.commit) {
                EXPECT_EQ(file.commit(report), c.placed) << c.name;
            }
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{"record.bin"}) << c.name << ": nothing left beside it";
        if (c.placed) {
            EXPECT_EQ(atomic_file_contents(target), std::string(100 * small.size(), 's') + large + small) << c.name;
            EXPECT_EQ(report.files_written, 1u) << c.name;
            EXPECT_TRUE(report.errors.empty()) << c.name;
        } else {
            EXPECT_EQ(atomic_file_contents(target), "earlier save") << c.name;
            EXPECT_EQ(report.files_written, 0u) << c.name;
            if (c.commit) {
                ASSERT_EQ(report.errors.size(), 1u) << c.name;
                EXPECT_EQ(report.errors[0], "Could not write " + target.string() + ": No space left on device")
                    << c.name;
            }
        }
    }
}

TEST(AtomicFile, AFileThatCannotBeCreatedIsReported) {
    atomic_file_folder_t folder;
    // The parent folder does not exist, so the failure comes at open, before there is anything to
    // write to.
    const fs::path target = folder.path / "no such folder" / "record.bin";
    save_report_t report;
    record_file_t file(target.string());
    EXPECT_FALSE(file.open(report));
    // Writing and committing after a failed open must do no harm and report nothing more: the list
    // below still holds the one error from open.
    file.write(std::string("ignored"));
    EXPECT_FALSE(file.commit(report));
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0], "Could not write " + target.string() + ": No such file or directory");
    EXPECT_TRUE(folder.names().empty());
}

// The loop both writers share: at the descriptor's offset, which moves on, or at an offset given,
// which leaves the descriptor's own where it was; a descriptor that takes nothing fails with errno.
TEST(AtomicFile, WriteAllWritesEveryByteWhereItIsAsked) {
    atomic_file_folder_t folder;
    const fs::path path = folder.path / "description.txt";
    atomic_file_put(path, "count: 0         ;");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Nine bytes go over positions 0 to 8 and leave the offset at 9. "345" then lands on 12 to 14
    // without moving it, so "6" follows at 9. Positions 10, 11, 15 and 16 keep their spaces and
    // the semicolon stays at 17.
    EXPECT_TRUE(os::write_all(fd, "count: 12")); // at the descriptor's offset, the start
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 9);
    EXPECT_TRUE(os::write_all(fd, "345", 12)); // in place, further on
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 9);
    EXPECT_TRUE(os::write_all(fd, "6"));     // the descriptor's offset did not move
    EXPECT_TRUE(os::write_all(fd, "", 100)); // nothing to write: nothing grows
    ::close(fd);
    EXPECT_EQ(atomic_file_contents(path), "count: 126  345  ;");

    struct refusal_t {
        const char* name;
        const char* file;
        int flags;
        int error;
    };
    const refusal_t refusals[] = {
        {"a full disk", "/dev/full", O_WRONLY, ENOSPC},
        {"a descriptor open for reading", path.c_str(), O_RDONLY, EBADF},
    };
    for (const auto& r : refusals) {
        // Each refusal is tried without an offset and with one, since both ways of writing must
        // fail with the same errno.
        for (const std::optional<uint64_t> at : {std::optional<uint64_t>(), std::optional<uint64_t>(3)}) {
            const int refusing = ::open(r.file, r.flags | O_CLOEXEC);
            ASSERT_GE(refusing, 0) << r.name;
            // Cleared so that an errno left by an earlier call cannot pass for the one expected
            // here.
            errno = 0;
            EXPECT_FALSE(os::write_all(refusing, "bytes", at)) << r.name;
            EXPECT_EQ(errno, r.error) << r.name << (at ? " at an offset" : "");
            ::close(refusing);
        }
    }
    EXPECT_EQ(atomic_file_contents(path), "count: 126  345  ;");
}

TEST(AtomicFile, ASetIsPlacedOnlyWhenEveryFileOfItWasWritten) {
    struct case_t {
        const char* name;
        std::optional<uint64_t> budget;
        std::vector<std::string> errors;
    };
    // The budget is shared by the files of a set: "new a, 10" takes 9 of the 15 bytes, and the 6
    // left are too few for the 9 of b. The mark {b} stands for b's path, which is known only once
    // the case has its folder.
    const case_t cases[] = {
        {"every file written", std::nullopt, {}},
        {"the second file fills the disk",
         15,
         {"Could not write {b}: No space left on device",
          "None of the 1 files of this save was kept; files of the same names from an earlier save are as they were."}},
    };
    for (const auto& c : cases) {
        atomic_file_folder_t folder;
        const fs::path a = folder.path / "a.csv", b = folder.path / "b.csv", d = folder.path / "c.csv";
        atomic_file_put(a, "old a");
        save_report_t report;
        // Set before the first open, so that commit holds each file back until place_set instead
        // of placing it at once.
        report.whole_set = true;
        {
            const atomic_file_budget_t budget(c.budget);
            for (const auto& [path, text] :
                 {std::pair{a, std::string("new a, 10")}, std::pair{b, std::string("new b, 10")},
                  std::pair{d, std::string("new c")}}) {
                record_file_t file(path.string());
                if (!file.open(report))
                    continue; // a set that failed writes no more files
                file.write(text);
                file.commit(report);
            }
        }
        EXPECT_EQ(report.files_written, 0u) << c.name << ": nothing is in place before the set is";
        report.place_set();
        std::vector<std::string> expected_errors;
        for (std::string e : c.errors) {
            if (const auto at = e.find("{b}"); at != std::string::npos)
                e.replace(at, 3, b.string());
            expected_errors.push_back(e);
        }
        // The whole list is compared, in order, so the third file, skipped after the failure, must
        // add no error of its own.
        EXPECT_EQ(report.errors, expected_errors) << c.name;
        if (c.errors.empty()) {
            EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.csv", "b.csv", "c.csv"})) << c.name;
            EXPECT_EQ(atomic_file_contents(a), "new a, 10") << c.name;
            EXPECT_EQ(atomic_file_contents(d), "new c") << c.name;
            EXPECT_EQ(report.files_written, 3u) << c.name;
        } else {
            EXPECT_EQ(folder.names(), std::vector<std::string>{"a.csv"}) << c.name;
            EXPECT_EQ(atomic_file_contents(a), "old a") << c.name;
            EXPECT_EQ(report.files_written, 0u) << c.name;
        }
    }
}
