// The installed program's folders, found from the executable's folder, and the loader's search
// of the private library folder.
#include "platform/os/install_layout.h"
#include "platform/os/library_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace install_layout_test {
namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, FoldersAreBesideTheExecutablesFolder) {
    // bin/ and the private folders share the installation's prefix, whatever it is.
    const fs::path prefix = fs::path(os::executable_folder()).parent_path();
    EXPECT_EQ(fs::weakly_canonical(os::installed_library_folder()).parent_path().parent_path(), prefix);
    EXPECT_EQ(fs::weakly_canonical(os::installed_data_folder()).parent_path().parent_path(), prefix);
    EXPECT_EQ(fs::path(os::installed_library_folder()).filename(), "pelorin");
    EXPECT_EQ(fs::path(os::installed_data_folder()).filename(), "pelorin");
}

// A library only in the private folder, not beside the executable nor on the search path, is
// loaded from there: what an installed program, whose bin/ holds no library, relies on.
TEST(InstallLayout, LoaderFindsALibraryInThePrivateFolder) {
    const fs::path folder = os::installed_library_folder();
    const fs::path library = folder / "libInstallProbeQVXsync.so";
    ASSERT_FALSE(fs::exists(library));
    EXPECT_EQ(os::load_module("InstallProbeQVXsync.dll"), nullptr);

    // Any library of ours will do: the sync-device stand-in, built beside the test.
    std::error_code ec;
    const bool made = !fs::exists(folder) && fs::create_directories(folder, ec);
    fs::copy_file(fs::path(os::executable_folder()) / "libQVXsync.so", library, ec);
    ASSERT_FALSE(ec) << ec.message();
    auto* module = os::load_module("InstallProbeQVXsync.dll");
    auto* loaded = os::loaded_module("InstallProbeQVXsync.dll");
    fs::remove(library, ec);
    if (made)
        fs::remove(folder, ec);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(loaded, module);
    EXPECT_NE(os::find_entry(module, "sb_device_get_clock"), nullptr);
}

} // namespace
} // namespace install_layout_test
