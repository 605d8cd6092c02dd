// The operating-system layer: library names, the registry file, local time.
#include "platform/os/library_loader.h"
#include "platform/os/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(LibraryLoader, MapsWindowsNamesToLinuxFiles) {
    struct row {
        const char* windows;
        const char* linux_file;
    };
    const row rows[] = {
        {"QVXApi.dll", "libQVXApi.so"},   {"QVXsync.dll", "libQVXsync.so"},
        {"QVX_GPU.dll", "libQVX_GPU.so"}, {"QVX_CUDA_NUFFT.dll", "libQVX_CUDA_NUFFT.so"},
        {"OpenCL.dll", "libOpenCL.so.1"}, {"ftd2xx64.dll", "libftd2xx.so"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(os::linux_library_name(r.windows), r.linux_file) << r.windows;
}

TEST(LibraryLoader, MissingLibraryGivesNull) {
    EXPECT_EQ(os::load_module("NoSuchLibraryAnywhere.dll"), nullptr);
    EXPECT_EQ(os::loaded_module("NoSuchLibraryAnywhere.dll"), nullptr);
    EXPECT_EQ(os::find_entry(nullptr, "anything"), nullptr);
}

TEST(Registry, ValuesRoundTripThroughTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / "pelorin-registry-test";
    std::filesystem::remove_all(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const std::string key = "Software\\DedezuZuvo\\KorvelDisplay";
    EXPECT_FALSE(os::registry_dword(key, "KorvelDisplayLogLevel"));
    ASSERT_TRUE(os::set_registry_dword(key, "KorvelDisplayLogLevel", 3));
    ASSERT_TRUE(os::set_registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace", 1));
    EXPECT_EQ(os::registry_dword(key, "KorvelDisplayLogLevel"), 3u);
    EXPECT_EQ(os::registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace"), 1u);
    EXPECT_EQ(os::registry_file(), dir / "DedezuZuvo" / "registry.ini");
    std::filesystem::remove_all(dir);
}

TEST(LocalTime, FieldsAreInRange) {
    const auto t = os::local_time();
    EXPECT_GE(t.year, 2000);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
}

} // namespace
