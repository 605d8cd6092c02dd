// Reference-trace files that are no files: read, a FIFO no one writes to, a link to a device, a
// file larger than any trace, a folder and garbage are each refused at once (no trace), holding no
// more memory than a trace can take; written, a link to a device, a link to a file outside the
// folder and a folder of the name leave what they lead to as it was.
#include "graphs/reference_file.h"
#include "platform/os/small_file.h"
#include "tests/support/hostile_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

} // namespace

TEST(ReferenceFileKinds, WhatIsNoTraceFileIsRefusedAtOnce) {
    const hostile_files::scratch_t scratch("reference-kinds");
    const fs::path file = scratch.path / "settings" / "reference1_td.json";
    hostile_files::each_kind(file, scratch.path, os::file_kind_bound(os::file_kind_t::reference_trace),
                             [&](hostile_files::kind_t) { EXPECT_FALSE(read_reference_file(file)); });
    ASSERT_TRUE(write_reference_file(file, {1e6, {0.5, -0.5}})) << "the folder that was in its place is gone";
    const auto back = read_reference_file(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->values, (std::vector<double>{0.5, -0.5}));
}

TEST(ReferenceFileKinds, ASaveNeverWritesThroughALinkNorOntoAFolder) {
    const hostile_files::scratch_t scratch("reference-kinds");
    const fs::path folder = scratch.path / "settings";
    const fs::path file = folder / "reference2_dsp.json";
    const fs::path outside = scratch.path / "elsewhere.json";
    fs::create_directories(folder);
    std::ofstream(outside) << "outside";
    const auto device = hostile_files::own_zero_device(scratch.path / "devices");
    const struct {
        const char* name;
        std::function<bool()> make; // false: the row cannot be made here
        bool saved;
    } cases[] = {
        {"a link to a device node", [&] { return device && (fs::create_symlink(*device, file), true); }, false},
        {"a link to a file outside the folder", [&] { return fs::create_symlink(outside, file), true; }, true},
        {"a folder of that name", [&] { return fs::create_directories(file / "inside"), true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(file, ec);
        if (!c.make()) {
            std::printf("[  SKIPPED ] %s: %s\n", c.name, hostile_files::no_device_reason());
            continue;
        }
        EXPECT_EQ(write_reference_file(file, {2.0, {1.0}}), c.saved);
        std::ifstream in(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
        if (device) {
            struct stat node {};
            ASSERT_EQ(::stat(device->c_str(), &node), 0);
            EXPECT_TRUE(S_ISCHR(node.st_mode)) << "the device node is still one";
        }
        if (c.saved) {
            EXPECT_FALSE(fs::is_symlink(file));
            ASSERT_TRUE(read_reference_file(file));
        }
    }
}
