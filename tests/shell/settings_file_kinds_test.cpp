// Settings files that are no files at the program's start, through the start-up main runs (the
// restart loop and the main window as main builds them): configuration.json as a FIFO (which held
// the start-up for good), as a link to /dev/zero (read until the process held gigabytes) and as a
// file larger than any configuration; language.json, DisplayEngine.json and channel_configs.json as
// FIFOs. Each start shows its window with the defaults; a refused configuration is told in words
// with the file's name and kept aside. Load configuration refuses a FIFO the same way.
//
// The hang bound: a watchdog opens every FIFO for writing once the bound has passed (a reader
// blocked on it then reads its end), and ends the process when it holds more than 2 GiB (a reader
// of an endless file).
#include "platform/ui/save_file_dialog.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

uint64_t kinds_resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Ends a start that hangs on a FIFO (past the hang bound) or reads without end (past 2 GiB).
class kinds_watchdog_t {
  public:
    explicit kinds_watchdog_t(std::vector<std::filesystem::path> fifos)
        : m_fifos(std::move(fifos)), m_thread([this] { watch(); }) {}
    ~kinds_watchdog_t() {
        m_done = true;
        m_thread.join();
    }
    kinds_watchdog_t(const kinds_watchdog_t&) = delete;
    kinds_watchdog_t& operator=(const kinds_watchdog_t&) = delete;
    // A reader waited on one of the FIFOs until the bound (only a reader makes the open succeed).
    bool released() const { return m_released; }

  private:
    void watch() {
        const auto until = std::chrono::steady_clock::now() + hang_bound::bound;
        while (!m_done) {
            if (kinds_resident_kib() > (2u << 20)) {
                std::fprintf(stderr, "the start-up reads an endless file: %llu KiB resident\n",
                             static_cast<unsigned long long>(kinds_resident_kib()));
                std::_Exit(3);
            }
            if (std::chrono::steady_clock::now() > until)
                for (const auto& fifo : m_fifos)
                    if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                        m_released = true;
                        ::close(fd);
                    }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::vector<std::filesystem::path> m_fifos;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

void kinds_fifo(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
}

struct kinds_start_t {
    int result = -100;
    int windows = 0;
    std::vector<std::string> boxes; // "title: text"
};

// The program's start as main runs it, its first shown window ended at once.
kinds_start_t kinds_start(const std::vector<std::filesystem::path>& fifos) {
    kinds_start_t start;
    shell_dialogs::messages_t messages;
    {
        kinds_watchdog_t watchdog(fifos);
        start.result = run_startup(nullptr, shell_dialogs::main_window_for_startup, [&](QMainWindow& window) {
            ++start.windows;
            EXPECT_TRUE(window.isVisible());
            return 0;
        });
        EXPECT_FALSE(watchdog.released()) << "the start-up waited on a FIFO until the hang bound";
    }
    for (const auto& m : messages.shown)
        start.boxes.push_back(m.title.toStdString() + ": " + m.text.toStdString());
    return start;
}

// A settings folder of the test's own for the process's start, in English.
shell_dialogs::scratch_t kinds_settings(const std::string& name) {
    auto files = shell_dialogs::scratch(name);
    shell_dialogs::identity();
    QLocale::setDefault(QLocale(QLocale::English));
    QApplication::setQuitOnLastWindowClosed(false);
    return files;
}

} // namespace

TEST(SettingsFileKinds, AConfigurationThatIsNoFileIsRefusedInWordsAtTheStart) {
    EMULATE_BOARDS("56");
    const auto files = kinds_settings("settings-kinds");
    const std::filesystem::path folder = files.settings.folder;
    const std::filesystem::path configuration = folder / "configuration.json";
    const std::string kept = configuration.string() + ".rejected";
    const std::string defaults = ". It was kept as " + kept + " and the default configuration is used.";

    const struct {
        const char* name;
        std::function<void()> make;
        std::string why;
        std::filesystem::file_type kind;
    } cases[] = {
        {"a FIFO", [&] { kinds_fifo(configuration); }, "it is a FIFO, not a regular file",
         std::filesystem::file_type::fifo},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", configuration); },
         "it is a character device, not a regular file", std::filesystem::file_type::symlink},
        {"larger than any configuration",
         [&] {
             std::ofstream(configuration) << "{";
             std::filesystem::resize_file(configuration, (16u << 20) + 1);
         },
         "it holds 16777217 bytes, more than a file of its kind can be (16777216 at most)",
         std::filesystem::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(kept);
        std::filesystem::remove(configuration); // the last start's window wrote it at its end
        c.make();
        const kinds_start_t start = kinds_start({configuration});
        EXPECT_EQ(start.result, 0);
        EXPECT_EQ(start.windows, 1);
        EXPECT_EQ(start.boxes, std::vector<std::string>{"Configuration: The stored configuration cannot be read: " +
                                                        configuration.string() + ": " + c.why + defaults});
        EXPECT_EQ(std::filesystem::symlink_status(kept).type(), c.kind) << "kept aside as it was";
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(configuration)))
            << "the window of the defaults wrote its configuration at its end";
    }
}

TEST(SettingsFileKinds, SmallSettingsFilesThatAreNoFilesLeaveTheDefaults) {
    EMULATE_BOARDS("56");
    const auto files = kinds_settings("settings-kinds-small");
    std::vector<std::filesystem::path> fifos;
    for (const char* name : {"language.json", "DisplayEngine.json", "channel_configs.json"}) {
        fifos.push_back(std::filesystem::path(files.settings.folder) / name);
        kinds_fifo(fifos.back());
    }
    const kinds_start_t start = kinds_start(fifos);
    EXPECT_EQ(start.result, 0);
    EXPECT_EQ(start.windows, 1);
    for (const std::string& box : start.boxes)
        ADD_FAILURE() << "unexpected box " << box;
}

// Configure > LoadConfig with a FIFO chosen: refused in words at once, the applied tree in force.
TEST(SettingsFileKinds, LoadingAFifoIsRefusedInWords) {
    EMULATE_BOARDS("56");
    assembled_window::window_t window("settings-kinds-load");
    const auto fifo = window.scratch.root / "chosen.json";
    kinds_fifo(fifo);
    const HostNode<Config_types> before = window->applied_configuration();
    ui::set_open_file_chooser([&](const auto&) { return QString::fromStdString(fifo.string()); });
    {
        kinds_watchdog_t watchdog({fifo});
        assembled_window::choose(*window, "Configure", "LoadConfig");
        EXPECT_FALSE(watchdog.released()) << "the load waited on the FIFO until the hang bound";
    }
    EXPECT_EQ(window.boxes(),
              std::vector<std::string>{"Load configuration: Error while opening configuration file. Please make sure "
                                       "that configuration file is valid.\n\n" +
                                       fifo.string() + ": it is a FIFO, not a regular file"});
    EXPECT_EQ(window->applied_configuration(), before);
}
