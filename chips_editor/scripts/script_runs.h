#pragma once
// Script runs in the background and the queue that carries their messages to the GUI thread.
//
// `record_queue` takes records from any thread and hands them, oldest first and one per pass of the
// GUI thread's event loop, to the handler it was given. Its timer runs only while records wait:
// an idle editor costs nothing.
//
// `script_run_queue` runs scripts one at a time on a worker thread. Starting a run never waits for
// the run before it: the new run is queued behind it on its own thread, so the GUI thread is free
// while a long `delay` or `wait` goes on. Whatever a run throws is turned into an error record
// followed by the end of the run.

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QTimer>

#include "chips_editor/scripts/script_language.h"

namespace chips_editor {

// Runs the script against the devices (not a check), on copies of the board entry and the map.
bool run_script(const script_t& script, board_device_t board, device_map devices, const log_callback& log,
                const script_stop* stop = nullptr);

class record_queue {
  public:
    // `show` receives each record on the thread that made the queue (the GUI thread).
    explicit record_queue(std::function<void(const log_t&)> show);
    record_queue(const record_queue&) = delete;
    record_queue& operator=(const record_queue&) = delete;

    // Appends a copy at the back; callable from any thread.
    void push(log_t record);
    // Takes the oldest record, when there is one, and shows it; GUI thread only.
    bool drain_one();

    size_t size() const;
    // Whether the drain is scheduled (false whenever the queue has been emptied).
    bool draining() const { return timer_.isActive(); }

  private:
    void on_timeout();

    std::function<void(const log_t&)> show_;
    mutable std::mutex mutex_;
    std::deque<log_t> records_;
    QTimer timer_;
};

// The registers of one device to read back after a run, with the device they belong to.
struct read_back_t {
    std::shared_ptr<chip_device> device;
    std::vector<Register> registers;
};
using read_back_map = std::map<std::string, read_back_t>;

class script_run_queue {
  public:
    script_run_queue() = default;
    script_run_queue(const script_run_queue&) = delete;
    script_run_queue& operator=(const script_run_queue&) = delete;
    // Ends the runs still going (as `stop` does) and waits for them.
    ~script_run_queue();

    // Queues a run of `script` behind the runs started before it and returns at once. On the
    // worker thread: runs the script, then reads every device of `read_back` (in name order,
    // stopping quietly at a register that fails) and hands the registers read to `done`.
    // Anything thrown is reported to `log` as a run error followed by the run's end; `done` then
    // gets what was read before.
    void start(script_t script, board_device_t board, device_map devices, log_callback log, read_back_map read_back,
               std::function<void(read_back_map)> done);

    // Whether a run is queued or going.
    bool busy() const;
    // Waits until every run started has ended.
    void wait();
    // Ends every run started so far, without waiting: the one going stops before its next line,
    // its delay or wait cut short, and reports an interrupted run; the ones queued behind it
    // report the same without touching a chip. Nothing is read back. Runs started afterwards go
    // on as usual.
    void stop();

  private:
    std::shared_future<void> last_;
    std::shared_ptr<script_stop> stop_ = std::make_shared<script_stop>();
};

} // namespace chips_editor
