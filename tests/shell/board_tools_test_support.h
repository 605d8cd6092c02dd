#pragma once
// Helpers of the board-diagnostics tests (power monitor, call log, linearization): a main
// window on a scratch folder that is also the process's temporary folder, a wait on the event
// loop, and the message boxes recorded instead of shown.

#include "platform/ui/dialogs.h"
#include "shell/main_window.h"
#include "tests/shell/shell_dialog_support.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace board_tools {

// A temporary folder of the test's own (TMPDIR), so that the board API's log is the test's.
inline std::filesystem::path own_temp_folder(const std::string& name) {
    const auto folder = std::filesystem::path("/tmp") / ("pelorin-board-tools-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("TMPDIR", folder.c_str(), 1);
    return folder;
}

using shell_dialogs::wait_until;

// Every message box, recorded instead of shown and answered with Ok.
using messages_t = shell_dialogs::messages_t;

// A main window on a settings folder of its own.
struct window_t {
    shell_dialogs::scratch_t scratch;
    std::unique_ptr<Orvane> window;
    explicit window_t(const std::string& name) {
        shell_dialogs::identity();
        notifier::instance().clear();
        scratch = shell_dialogs::scratch(name);
        window = std::make_unique<Orvane>(nullptr, scratch.settings);
    }
};

} // namespace board_tools
