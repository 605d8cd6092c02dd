// The settings writers (channel_configs.json at the window's end, the configuration at the exit
// save and at Save configuration) against names that are no files of theirs: a link to a device
// node, a link to a file outside the folder, a folder of that name and a folder that cannot be
// written. Nothing outside the folder ever changes: the device node is still the same device, the
// outside file keeps its bytes; a link to a regular file makes way for the saved file; the rest is
// refused and told, the name left as it was.
#include "model/channel_configs.h"
#include "model/config_tree.h"
#include "tests/support/hostile_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string writers_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A writer under test: writes `file`; the reason when it refused, or nothing when it wrote.
struct settings_writer_t {
    const char* name;
    std::function<std::optional<std::string>(const fs::path&)> write;
    const char* marker; // a text the written file holds
};

const std::vector<settings_writer_t>& settings_writers() {
    static const std::vector<settings_writer_t> writers = {
        {"channel_configs.json",
         [](const fs::path& file) -> std::optional<std::string> {
             channel_configs_t saved(file); // reads the name first, as the window does
             saved.channels_label[1] = "probe";
             std::string error;
             if (saved.save(&error))
                 return std::nullopt;
             return error;
         },
         "probe"},
        {"configuration.json",
         [](const fs::path& file) -> std::optional<std::string> {
             try {
                 save_configuration_file(file, HostNode<Config_types>{});
                 return std::nullopt;
             } catch (const configuration_save_error& e) {
                 return std::string(e.what());
             }
         },
         "\"systems\""},
    };
    return writers;
}

} // namespace

TEST(SettingsWriters, NoSaveChangesAnythingButTheProgramsOwnFile) {
    for (const settings_writer_t& writer : settings_writers()) {
        SCOPED_TRACE(writer.name);
        const hostile_files::scratch_t scratch("settings-writers");
        const fs::path folder = scratch.path / "settings";
        const fs::path file = folder / writer.name;
        const fs::path outside = scratch.path / "elsewhere" / "mine.json";
        fs::create_directories(folder);
        fs::create_directories(outside.parent_path());
        std::ofstream(outside) << "{\"mine\": 1}";
        const auto device = hostile_files::own_zero_device(scratch.path / "devices");
        const struct {
            const char* name;
            std::function<bool()> make; // false: cannot be made here
            std::string why;            // empty: written
        } cases[] = {
            {"a link to a device node", [&] { return device && (fs::create_symlink(*device, file), true); },
             "it is a link to a character device, not a regular file"},
            {"a link to a file outside the folder", [&] { return fs::create_symlink(outside, file), true; }, ""},
            {"a folder of that name", [&] { return fs::create_directories(file / "inside"), true; },
             "it is a folder, not a regular file"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::error_code ec;
            fs::remove_all(file, ec);
            if (!c.make()) {
                std::printf("[  SKIPPED ] %s: %s\n", c.name, hostile_files::no_device_reason());
                continue;
            }
            const auto refused = writer.write(file);
            EXPECT_EQ(writers_text(outside), "{\"mine\": 1}") << "the file outside the folder changed";
            if (device) {
                struct stat node {};
                ASSERT_EQ(::stat(device->c_str(), &node), 0);
                EXPECT_TRUE(S_ISCHR(node.st_mode)) << "the device node was replaced";
                EXPECT_EQ(node.st_rdev, ::makedev(1, 5));
            }
            if (c.why.empty()) {
                EXPECT_FALSE(refused) << *refused;
                EXPECT_FALSE(fs::is_symlink(file));
                EXPECT_NE(writers_text(file).find(writer.marker), std::string::npos);
            } else {
                ASSERT_TRUE(refused);
                EXPECT_NE(refused->find(file.string()), std::string::npos) << *refused;
                EXPECT_NE(refused->find(c.why), std::string::npos) << *refused;
            }
            // The file, and at most the copy of one that did not read whole kept beside it.
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == writer.name || name == writer.name + std::string(".rejected"))
                    << name << " was left in the folder";
            }
            fs::remove(file.string() + ".rejected", ec);
        }

        // A folder that cannot be written: refused and told, the earlier file as it was.
        fs::remove_all(file);
        std::ofstream(file) << "before";
        const bool told = hostile_files::write_in_read_only_folder(folder, [&](const fs::path& in) {
            const auto refused = writer.write(in / writer.name);
            return refused && refused->find("Permission denied") != std::string::npos;
        });
        EXPECT_TRUE(told) << "the save into a folder that cannot be written was not refused in words";
        EXPECT_EQ(writers_text(file), "before");
    }
}
