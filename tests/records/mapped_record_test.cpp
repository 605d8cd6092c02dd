// A mapped record file that changes on disk under its buffers: cut short in place, the records it
// lost read as zeros instead of ending the program and are refused in words where they would be
// shown; replaced by a new file (a new recording of the same name), the mapping keeps the old
// file's data whole. A fault outside every watched mapping still ends the program.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numeric>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "model/frame.h"
#include "model/mapped_records.h"
#include "records/raw_records.h"
#include "records/record_loading.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

constexpr uint32_t mapped_test_records_per_buffer = 4; // 16 KiB buffers: four pages each

// Saves four buffers whose byte i of buffer b is (i * 7 + b * 31 + 1) mod 256 and loads them back
// mapped.
struct mapped_pair_t {
    QTemporaryDir dir;
    fs::path folder;
    std::vector<std::shared_ptr<Buffer>> saved;
    std::vector<std::shared_ptr<Buffer>> loaded;
    uint64_t buffer_bytes = 0;

    mapped_pair_t() : folder(dir.path().toStdString()) {
        const SystemNode node = system_node(mapped_test_records_per_buffer);
        const data_layout_t layout =
            sqvx::td_layout({qvx::channel_t::A, qvx::channel_t::B}, node.acquire.record_length,
                            mapped_test_records_per_buffer, qvx::adma_mode_t::npt, qvx::board_type_t{56}, {1}, {});
        buffer_bytes = layout.buffer_bytes();
        for (int b = 0; b < 4; ++b)
            saved.push_back(make_buffer(layout, node, [b](size_t i) { return (i * 7 + size_t(b) * 31 + 1) & 0xFF; }));
        save_report_t report;
        save_progress_t progress;
        save_raw_pair(folder.string(), "pair", saved, report, progress);
        EXPECT_TRUE(report.errors.empty());
        record_load_request_t request = raw_load_request(folder / "pair.json");
        request.map = true;
        loaded = load_records(request, nullptr);
    }
    fs::path data() const { return folder / "pair.bin"; }
};

// Every byte of the buffer, summed: a read of all its pages.
uint64_t mapped_test_sum(const Buffer& buffer, uint64_t bytes) {
    return std::accumulate(buffer.data(), buffer.data() + bytes, uint64_t(0));
}

std::string mapped_test_refusal(const Frame& frame, std::optional<uint64_t> record) {
    try {
        check_mapped_records(frame, record);
        return {};
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(MappedRecordFile, ACutFileCostsTheRecordsItLostNotTheProgram) {
    mapped_pair_t pair;
    ASSERT_EQ(pair.loaded.size(), 4u);
    ASSERT_TRUE(pair.loaded[0]->mapped_file);
    const Frame frame(pair.loaded);
    EXPECT_EQ(mapped_test_refusal(frame, std::nullopt), "") << "a whole file refuses nothing";

    // Another program cuts the file in place, half-way through the second buffer.
    ASSERT_EQ(::truncate(pair.data().c_str(), off_t(pair.buffer_bytes + pair.buffer_bytes / 2)), 0);

    // Reading every page of every buffer no longer in the file: zeros, and the program goes on.
    for (size_t b = 2; b < 4; ++b)
        EXPECT_EQ(mapped_test_sum(*pair.loaded[b], pair.buffer_bytes), 0u) << b;
    // What the file still holds is its own.
    EXPECT_EQ(std::memcmp(pair.loaded[0]->data(), pair.saved[0]->data(), pair.buffer_bytes), 0);
    EXPECT_EQ(std::memcmp(pair.loaded[1]->data(), pair.saved[1]->data(), pair.buffer_bytes / 2), 0);

    EXPECT_FALSE(mapped_buffer_lost(*pair.loaded[0]));
    for (size_t b = 1; b < 4; ++b)
        EXPECT_EQ(mapped_buffer_lost(*pair.loaded[b]), std::optional<std::string>(pair.data().string())) << b;
    const std::string path = pair.data().string();
    struct case_t {
        std::optional<uint64_t> record; // from 0, over the frame
        std::string refusal;
    };
    const case_t cases[] = {
        {0, ""},
        {3, ""},
        {4, "Record 5 is no longer in its file: the file " + path + " has changed on disk."},
        {15, "Record 16 is no longer in its file: the file " + path + " has changed on disk."},
        {std::nullopt, "The records are no longer all in their file: the file " + path + " has changed on disk."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapped_test_refusal(frame, c.record), c.refusal) << (c.record ? *c.record : 99);

    // Grown back to its length, the file still does not hold what the mapping showed: the pages
    // that were lost stay refused.
    ASSERT_EQ(::truncate(path.c_str(), off_t(4 * pair.buffer_bytes)), 0);
    EXPECT_TRUE(mapped_buffer_lost(*pair.loaded[3]));
    EXPECT_FALSE(mapped_buffer_lost(*pair.loaded[0]));
}

TEST(MappedRecordFile, AFileReplacedByANewOneLeavesTheMappingItsData) {
    mapped_pair_t pair;
    ASSERT_EQ(pair.loaded.size(), 4u);
    { std::ofstream(pair.folder / "new.bin", std::ios::binary) << "a new recording, far shorter"; }
    fs::rename(pair.folder / "new.bin", pair.data());
    const Frame frame(pair.loaded);
    EXPECT_EQ(mapped_test_refusal(frame, std::nullopt), "");
    for (size_t b = 0; b < 4; ++b) {
        EXPECT_FALSE(mapped_buffer_lost(*pair.loaded[b])) << b;
        EXPECT_EQ(std::memcmp(pair.loaded[b]->data(), pair.saved[b]->data(), pair.buffer_bytes), 0) << b;
    }
}

// A bus error of a mapping nobody watches ends the program as before: the watch answers for its
// own mappings only.
TEST(MappedRecordFileDeathTest, AFaultOutsideEveryWatchedMappingStillEndsTheProgram) {
    mapped_pair_t pair; // the handler is installed
    ASSERT_EQ(pair.loaded.size(), 4u);
    const fs::path other = pair.folder / "other.bin";
    { std::ofstream(other, std::ios::binary) << std::string(3 * 4096, 'x'); }
    EXPECT_DEATH(
        {
            const int fd = ::open(other.c_str(), O_RDONLY);
            auto* bytes = static_cast<volatile const char*>(::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
            (void)::ftruncate(::open(other.c_str(), O_WRONLY), 0);
            std::fprintf(stderr, "%d\n", int(bytes[2 * 4096]));
        },
        "");
}

} // namespace
