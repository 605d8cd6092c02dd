#pragma once
// Register scripts: one command per line that reads, writes, polls or waits on chip registers of
// the loaded board. A run reports every line it carries out, and every error, as log records
// through a callback; a check parses and checks every line without touching a chip and records
// each failing line.
//
// Commands, their letter case ignored, each recognised by its first letters ("reading" is read):
//   exit                                      ends the script
//   delay <ms>                                sleeps
//   read  <device> <address>
//   write <device> <address> <data>
//   get   <device> <address> <shift> <width>
//   set   <device> <address> <shift> <width> <field>
//   wait  <device> <address> <shift> <width> <expected> <timeout ms>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chips_editor/devices/chip_device.h"
#include "chips_editor/model/config_model.h"
#include "chips_editor/model/editor_files.h"

// One message of a script run or of a register import.
struct log_t {
    int32_t kind = 1; // one of chips_editor::log_kind
    int32_t line = 0; // the line it belongs to, from 0; 0 for messages of the whole run
    std::string text;
    friend bool operator==(const log_t&, const log_t&) = default;
};

namespace chips_editor {

namespace log_kind {
inline constexpr int32_t console = 1;      // start and end of a run, echo lines
inline constexpr int32_t import_error = 3; // a register file that cannot be imported
inline constexpr int32_t run_error = 4;    // a script line that failed while running
inline constexpr int32_t check_error = 5;  // a script line that fails its check
} // namespace log_kind

using log_callback = std::function<void(log_t)>;
using device_map = std::map<std::string, std::shared_ptr<chip_device>>;

// One parsed script line.
struct script_line {
    std::string command; // the command word as written
    std::string device;  // empty when the line names none
    std::vector<uint32_t> numbers;
    friend bool operator==(const script_line&, const script_line&) = default;
};

enum class line_parse { ignored, parsed, no_command };

// Parses one line (without its line feed) into `out`.
line_parse parse_script_line(std::string_view text, script_line& out);

// A request, from any thread, to end a run early: the run stops before its next line, and a
// delay or wait going on is cut short. Once requested it stays requested.
class script_stop {
  public:
    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    // Sleeps for `time`, or until a stop is requested; false when the sleep was cut short.
    bool sleep_for(std::chrono::milliseconds time) const;

  private:
    std::atomic<bool> requested_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
};

// The console text that ends a run cut short by a stop request.
std::string script_interrupted_text(const std::string& name);

// Runs the script against the devices (check_only false) or checks it (true). Running, the result
// is true when the script ran to its end or to exit; a failing line, or a device that fails,
// ends the run with an error record and false. Checking, the result is true when no line failed.
// A run whose `stop` is requested ends before its next line (a delay or wait cut short) with the
// record of an interrupted run, and false.
bool execute_script(const script_t& script, board_device_t board, device_map devices, const log_callback& log,
                    bool check_only, const script_stop* stop = nullptr);

// The pause between two reads of a wait: the hardware's polling interval.
inline constexpr std::chrono::microseconds wait_poll_interval{50};

} // namespace chips_editor
