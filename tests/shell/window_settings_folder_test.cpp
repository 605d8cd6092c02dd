// A settings folder nothing can be saved in, through the start-up main runs (the restart loop and
// the main window on the emulated board) and ended by File > Exit: a file in the folder's place, a
// link to nothing, an immutable folder (root can write a read-only folder, not an immutable one),
// a folder below a file. The start tells it once, in a box that names the folder, the reason and
// what will not be kept; the exit save's failure is told at the end, and the program's end is no
// success then. A folder that can be written shows no box and ends with 0.
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sets or clears the folder's immutable flag; false where the file system or the user cannot.
bool folder_set_immutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

struct folder_start_t {
    int result = -100;
    int windows = 0;
    std::vector<std::string> boxes_while_up; // "title: text", as the window was up
    std::vector<std::string> boxes;          // all, after the end
};

// The program's start on the window's settings, ended by the user's File > Exit.
folder_start_t folder_start(const window_settings_t& settings) {
    folder_start_t start;
    shell_dialogs::messages_t messages;
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& m : messages.shown)
            out.push_back(m.title.toStdString() + ": " + m.text.toStdString());
        return out;
    };
    QApplication::setQuitOnLastWindowClosed(true); // as in main: closing the window ends the loop
    start.result = run_startup(
        nullptr,
        [&] {
            notifier::instance().clear();
            auto window = std::make_unique<Orvane>(nullptr, settings);
            auto* raw = window.get();
            return startup_window_t{std::move(window), [raw] { return raw->configuration_rejected(); }};
        },
        [&](QMainWindow& main) {
            ++start.windows;
            auto& window = dynamic_cast<Orvane&>(main);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
            start.boxes_while_up = texts();
            QTimer::singleShot(0, &window, [&window] { assembled_window::choose(window, "File", "Exit"); });
            return QApplication::exec();
        });
    QApplication::setQuitOnLastWindowClosed(false);
    start.boxes = texts();
    return start;
}

} // namespace

TEST(WindowSettingsFolder, AFolderThatCannotBeWrittenIsToldAtTheStartAndAtTheEnd) {
    EMULATE_BOARDS("56");
    const auto files = shell_dialogs::scratch("settings-folder", std::nullopt);
    shell_dialogs::identity();
    QLocale::setDefault(QLocale(QLocale::English));
    const std::filesystem::path folder = files.settings.folder;
    const std::filesystem::path above = folder.parent_path();
    const std::string configuration = folder.string() + "/configuration.json";
    const std::string not_kept = ".\nThe configuration, the channels' colours and labels, and a language or display "
                                 "engine chosen will not be kept.";
    const std::string at_the_end = "Settings: The configuration could not be saved to " + configuration +
                                   ".\nThe settings of this session are not kept.";

    const struct {
        const char* name;
        std::function<bool()> make; // false: not possible here (said)
        std::string why;            // empty: the folder can be written
    } cases[] = {
        {"a folder that can be written", [] { return true; }, ""},
        {"a file in its place",
         [&] {
             std::ofstream(folder) << "not a folder";
             return true;
         },
         "it is a file, not a folder"},
        {"a link to nothing",
         [&] {
             std::filesystem::create_symlink(files.root / "gone", folder);
             return true;
         },
         "it is a link to something that does not exist"},
        {"below a file",
         [&] {
             std::filesystem::remove_all(above);
             std::ofstream(above) << "not a folder";
             return true;
         },
         "Not a directory"},
        {"an immutable folder",
         [&] {
             std::filesystem::create_directories(folder);
             return folder_set_immutable(folder, true);
         },
         "Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(above);
        std::filesystem::create_directories(above);
        if (!c.make()) {
            std::printf("not tried here (the file system or the user cannot set the immutable flag): %s\n", c.name);
            continue;
        }
        const folder_start_t start = folder_start(files.settings);
        folder_set_immutable(folder, false);
        EXPECT_EQ(start.windows, 1);
        if (c.why.empty()) {
            EXPECT_EQ(start.result, 0);
            EXPECT_EQ(start.boxes, std::vector<std::string>{});
            EXPECT_TRUE(std::filesystem::is_regular_file(configuration)) << "saved at the exit";
            continue;
        }
        const std::string at_the_start =
            "Settings: The settings folder " + folder.string() + " cannot be written: " + c.why + not_kept;
        EXPECT_EQ(start.boxes_while_up, std::vector<std::string>{at_the_start});
        EXPECT_EQ(start.boxes, (std::vector<std::string>{at_the_start, at_the_end}));
        EXPECT_EQ(start.result, startup_failure_code) << "the end is no success";
    }
    std::filesystem::remove_all(files.root);
}
