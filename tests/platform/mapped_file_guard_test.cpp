// The bus-error guard of watched mappings answers for its own range only: a bus error in a mapping
// nobody watches, lying right beside a watched one (its last page just below the watched range's
// first, or its first page right at the watched range's end), still ends the process with SIGBUS,
// as it would without the guard.
#include "platform/os/mapped_file_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t guard_test_pages = 3; // of each mapping

// Maps `pages` pages of the file read-only and shared at `at` exactly.
const char* guard_test_map_at(char* at, const std::string& path, size_t pages) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* mapped = ::mmap(at, pages * size_t(::sysconf(_SC_PAGESIZE)), PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    ::close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<const char*>(mapped);
}

// A file of `pages` pages of 'x' in the folder.
std::string guard_test_file(const std::string& folder, const std::string& name, size_t pages) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(pages * size_t(::sysconf(_SC_PAGESIZE)), 'x');
    return path;
}

enum class guard_test_side { below, above };

// In the process of the death test: a watched mapping of a whole file, and beside it, on the side
// asked, a mapping of another file whose file is then cut to nothing; the byte of that mapping
// nearest to the watched range is read. Returns only when the read did not end the process. The
// files are made here, in the death test's own process, and removed (still mapped) before the read.
void guard_test_fault_beside(guard_test_side side) {
    // The action before the guard is the default one (not a sanitizer's report), so that the
    // process ends by the signal itself.
    std::signal(SIGBUS, SIG_DFL);
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::string made = (std::filesystem::temp_directory_path() / "guard-test-XXXXXX").string();
    if (!::mkdtemp(made.data())) {
        std::fprintf(stderr, "no folder could be made\n");
        return;
    }
    const std::string watched_path = guard_test_file(made, "watched.bin", guard_test_pages);
    const std::string other_path = guard_test_file(made, "other.bin", guard_test_pages);
    // Three mappings side by side in one reserved range: below, watched, above.
    void* reserved = ::mmap(nullptr, 3 * guard_test_pages * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        std::fprintf(stderr, "no range could be reserved\n");
        return;
    }
    char* below = static_cast<char*>(reserved);
    char* middle = below + guard_test_pages * page;
    char* above = middle + guard_test_pages * page;
    const char* watched = guard_test_map_at(middle, watched_path, guard_test_pages);
    const char* other = guard_test_map_at(side == guard_test_side::below ? below : above, other_path, guard_test_pages);
    os::watched_mapping_t watch(watched_path);
    if (watched)
        watch.watch(watched, guard_test_pages * page);
    const bool cut = ::truncate(other_path.c_str(), 0) == 0;
    std::filesystem::remove_all(made);
    if (!watched || !other || !cut) {
        std::fprintf(stderr, "the files could not be mapped and cut\n");
        return;
    }
    const volatile char* nearest =
        side == guard_test_side::below ? other + guard_test_pages * page - 1 : other; // watched - 1, or its end
    const int value = *nearest;
    std::fprintf(stderr, "the bus error %s the watched mapping was taken for one of its own: the read gave %d\n",
                 side == guard_test_side::below ? "below" : "above", value);
}

TEST(MappedFileGuardDeathTest, ABusErrorBesideAWatchedMappingStillEndsTheProcess) {
    // Each death test runs in a fresh process, which installs the guard over the default action.
    struct style_t {
        const std::string before = GTEST_FLAG_GET(death_test_style);
        style_t() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
        ~style_t() { GTEST_FLAG_SET(death_test_style, before); }
    } const style;
    const struct {
        const char* name;
        guard_test_side side;
    } cases[] = {
        {"below", guard_test_side::below},
        {"above", guard_test_side::above},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(guard_test_fault_beside(c.side), testing::KilledBySignal(SIGBUS), "");
    }
}

} // namespace
