// Files that are no files, met as a user meets them in the window:
// - File > Load Data with a chosen ".json" description or ".qvf" file that is a FIFO no one
//   writes to, a link to a device, a file past what a description can be, a folder or garbage:
//   each is refused at once in a box that says why, the window stays idle, and the memory held
//   stays below the bound of a description;
// - the start-up with registry.ini and the first reference trace (read when each graph is built)
//   of those kinds: the window shows, the files stay as they were, and nothing waits or floods;
// - the exit save of channel_configs.json made a link to a device node (the user who throws the
//   colours away into a null device): the device node is still one and unchanged, and a link to
//   a file outside the settings folder leaves that file as it was.
#include "platform/os/small_file.h"
#include "shell/record_loading.h"
#include "shell/settings_files.h"
#include "shell/startup.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/hostile_files.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string file_kinds_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the box says for a chosen file of that kind.
std::string file_kinds_load_box(hostile_files::kind_t kind, const fs::path& file, bool description) {
    const std::string head = description ? "The description cannot be opened:\n" : "The file cannot be opened:\n";
    switch (kind) {
    case hostile_files::kind_t::fifo:
    case hostile_files::kind_t::device_link:
    case hostile_files::kind_t::folder:
        return "Error opening file: " + head + file.string() + ": " + hostile_files::refusal_words(kind);
    case hostile_files::kind_t::sparse:
        return description ? "Error opening file: " + head + file.string() + ": it holds " +
                                 std::to_string(os::file_kind_bound(os::file_kind_t::record_description) + 1) +
                                 " bytes, more than a file of its kind can be (" +
                                 std::to_string(os::file_kind_bound(os::file_kind_t::record_description)) + " at most)"
                           : "Load failed: ";
    case hostile_files::kind_t::garbage: return "Load failed: ";
    }
    return {};
}

} // namespace

TEST(FileKindsWindow, LoadDataRefusesWhatIsNoFileInWordsAtOnce) {
    EMULATE_BOARDS("56");
    assembled_window::window_t window("file-kinds-load");
    const fs::path chosen_folder = window.scratch.root / "records";
    for (const bool description : {true, false}) {
        const fs::path file = chosen_folder / (description ? "chosen.json" : "chosen.qvf");
        set_record_file_chooser(
            [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(file.string()); });
        hostile_files::each_kind(file, window.scratch.root, os::file_kind_bound(os::file_kind_t::record_description),
                                 [&](hostile_files::kind_t kind) {
                                     SCOPED_TRACE(description ? "a description" : "a QVF file");
                                     const size_t before = window.boxes().size();
                                     window->form()->actionLoad_Records->trigger();
                                     const auto boxes = window.boxes();
                                     ASSERT_EQ(boxes.size(), before + 1) << "the load answered at once with one box";
                                     const std::string expected = file_kinds_load_box(kind, file, description);
                                     EXPECT_EQ(boxes.back().substr(0, expected.size()), expected) << boxes.back();
                                     EXPECT_FALSE(window->records_load()) << "nothing is loading";
                                 });
    }
    set_record_file_chooser({});
}

TEST(FileKindsWindow, TheStartUpAnswersAtOnceWhateverRegistryAndReferenceTracesAre) {
    EMULATE_BOARDS("56");
    const auto files = shell_dialogs::scratch("file-kinds-start");
    shell_dialogs::identity();
    QLocale::setDefault(QLocale(QLocale::English));
    QApplication::setQuitOnLastWindowClosed(false);
    shell_dialogs::messages_t messages;
    const auto start = [&] {
        int windows = 0;
        const int result = run_startup(nullptr, shell_dialogs::main_window_for_startup, [&](QMainWindow& shown) {
            ++windows;
            EXPECT_TRUE(shown.isVisible());
            return 0;
        });
        return std::pair{result, windows};
    };
    // What a start holds with every file as it should be: the rows below may hold no more than
    // that and the bound of the file's kind.
    uint64_t window_memory = 0;
    {
        hostile_files::guard_t guard;
        EXPECT_EQ(start(), (std::pair{0, 1}));
        window_memory = guard.peak_growth();
    }
    const fs::path registry = files.root / ".config" / "DedezuZuvo" / "registry.ini";
    const fs::path reference = fs::path(files.settings.folder) / "reference1_td.json";
    for (const fs::path& file : {registry, reference}) {
        const bool is_registry = file == registry;
        SCOPED_TRACE(is_registry ? "registry.ini" : "reference1_td.json");
        const uint64_t bound =
            os::file_kind_bound(is_registry ? os::file_kind_t::registry : os::file_kind_t::reference_trace);
        hostile_files::each_kind(file, files.root / "devices", window_memory + bound, [&](hostile_files::kind_t kind) {
            struct stat before {};
            ASSERT_EQ(::lstat(file.c_str(), &before), 0);
            const auto [result, windows] = start();
            // The display writes its logging level back into the registry as it is built: a
            // registry that cannot be read is never written over, and the start ends at once
            // with the display's own words (the log says which file and why).
            if (is_registry && kind != hostile_files::kind_t::garbage) {
                EXPECT_EQ(result, startup_failure_code);
                EXPECT_EQ(windows, 0);
                ASSERT_EQ(messages.shown.size(), 1u);
                EXPECT_EQ(messages.shown[0].title.toStdString() + ": " + messages.shown[0].text.toStdString(),
                          "Run-Time error: unable to write registry key");
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(windows, 1);
                for (const auto& m : messages.shown)
                    ADD_FAILURE() << "unexpected box " << m.title.toStdString() << ": " << m.text.toStdString();
            }
            messages.shown.clear();
            // Left as it was (garbage in the registry is no value: a stored value keeps it beside).
            struct stat after {};
            ASSERT_EQ(::lstat(file.c_str(), &after), 0);
            if (kind != hostile_files::kind_t::garbage || !is_registry) {
                EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
                EXPECT_EQ(after.st_mode, before.st_mode);
            }
        });
        std::error_code ec;
        fs::remove_all(file, ec);
    }
}

TEST(FileKindsWindow, TheExitSaveNeverReplacesWhatAColoursLinkLeadsTo) {
    EMULATE_BOARDS("56");
    const auto files = shell_dialogs::scratch("file-kinds-start"); // the home is taken once a process
    shell_dialogs::identity();
    QLocale::setDefault(QLocale(QLocale::English));
    QApplication::setQuitOnLastWindowClosed(false);
    shell_dialogs::messages_t messages;
    const fs::path colours = files.settings.channel_configs_file;
    const fs::path outside = files.root / "elsewhere" / "colours.json";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << "{\"mine\": true}";
    const auto device = hostile_files::own_zero_device(files.root / "devices");
    const struct {
        const char* name;
        std::optional<fs::path> target;
        bool replaced; // the link made way for the saved file
    } cases[] = {
        {"a link to a device node", device, false},
        {"a link to a file outside the folder", outside, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.target) {
            std::printf("[  SKIPPED ] %s: %s\n", c.name, hostile_files::no_device_reason());
            continue;
        }
        std::error_code ec;
        fs::remove(colours, ec);
        fs::create_symlink(*c.target, colours);
        int windows = 0;
        const int result = run_startup(nullptr, shell_dialogs::main_window_for_startup, [&](QMainWindow&) {
            ++windows;
            return 0;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(windows, 1);
        EXPECT_EQ(file_kinds_text(outside), "{\"mine\": true}");
        if (device) {
            struct stat node {};
            ASSERT_EQ(::stat(device->c_str(), &node), 0);
            EXPECT_TRUE(S_ISCHR(node.st_mode)) << "the device node was replaced by the save";
            EXPECT_EQ(node.st_rdev, ::makedev(1, 5));
        }
        EXPECT_EQ(fs::is_symlink(colours), !c.replaced);
        if (c.replaced) {
            EXPECT_NE(file_kinds_text(colours).find("channels_color"), std::string::npos);
        }
    }
}
