// Stored OpenCL programs that are no files: a FIFO no one writes to, a link to a device, a file
// larger than any program, a folder and garbage in the place of a stored program are passed over at
// once (the program is built again), holding no more memory than a program can take; a store onto
// a link to a device leaves the device as it was, and onto a folder is refused.
#include "display/opencl_program_cache.h"
#include "platform/os/small_file.h"
#include "tests/support/hostile_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(OpenclProgramCache, StoredProgramsThatAreNoFilesArePassedOverAtOnce) {
    QTemporaryDir scratch;
    const std::filesystem::path folder = scratch.path().toStdString();
    const std::string key = ocl::program_cache_key("device", "vendor", "driver", "kernel source");
    const std::string path = ocl::program_cache_path(folder.string(), key);
    hostile_files::each_kind(path, folder, os::file_kind_bound(os::file_kind_t::program_cache),
                             [&](hostile_files::kind_t) { EXPECT_FALSE(ocl::read_program_binary(path, key)); });

    const std::vector<unsigned char> binary = {1, 2, 3};
    for (const auto kind : {hostile_files::kind_t::device_link, hostile_files::kind_t::folder}) {
        SCOPED_TRACE(hostile_files::kind_name(kind));
        if (const auto reason = hostile_files::make(kind, path, folder / "devices", 0)) {
            std::printf("[  SKIPPED ] %s: %s\n", hostile_files::kind_name(kind), reason->c_str());
            continue;
        }
        EXPECT_FALSE(ocl::write_program_binary(path, key, binary));
        if (kind == hostile_files::kind_t::device_link) {
            struct stat node {};
            ASSERT_EQ(::stat((folder / "devices" / "own-zero-device").c_str(), &node), 0);
            EXPECT_TRUE(S_ISCHR(node.st_mode));
            EXPECT_EQ(node.st_rdev, ::makedev(1, 5));
        }
    }
    std::filesystem::remove_all(path);
    ASSERT_TRUE(ocl::write_program_binary(path, key, binary));
    EXPECT_EQ(ocl::read_program_binary(path, key), binary);
}
