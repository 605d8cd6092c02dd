/*
 * Runs scripts on worker threads and passes their messages to the GUI thread. Each run waits for
 * the one started before it, then executes the script, reads registers back and calls its done
 * handler, while log records go wherever the given callback sends them. The record queue takes
 * records under a mutex from any thread and shows them one per timer pass on its own thread. A
 * stop object shared between the run queue and its runs cuts short those already started.
 */
#include "chips_editor/scripts/script_runs.h"

#include <chrono>
#include <exception>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace chips_editor {

bool run_script(const script_t& script, board_device_t board, device_map devices, const log_callback& log,
                const script_stop* stop) {
    return execute_script(script, std::move(board), std::move(devices), log, false, stop);
}

record_queue::record_queue(std::function<void(const log_t&)> show) : show_(std::move(show)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { on_timeout(); });
}

void record_queue::push(log_t record) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = records_.empty();
        records_.push_back(std::move(record));
    }
    if (!first)
        return; // the drain is scheduled already
    // The timer belongs to the GUI thread: it is started there, also for a record from a worker.
    QMetaObject::invokeMethod(
        &timer_,
        [this] {
            // Checked again because this may run later than the push: the queue can be drained by
            // then, or the timer already going. Only the push that found the queue empty posts
            // this start.
            if (!timer_.isActive() && size() > 0)
                timer_.start();
        },
        Qt::AutoConnection);
}

bool record_queue::drain_one() {
    log_t record;
    {
        std::lock_guard lock(mutex_);
        if (records_.empty())
            return false;
        record = std::move(records_.front());
        records_.pop_front();
    }
    // Shown after unlocking: a box opened for it runs an event loop that keeps the drain going.
    show_(record);
    return true;
}

void record_queue::on_timeout() {
    // One record per timeout. A worker that pushes between the size check and the stop finds the
    // queue empty and posts a new start, which this thread handles after the stop, so its record
    // is not stranded.
    if (!drain_one() || size() == 0)
        timer_.stop();
}

size_t record_queue::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

namespace {

std::string script_runs_exception_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void script_runs_task(const script_t& script, const board_device_t& board, const device_map& devices,
                      const log_callback& log, read_back_map& read_back, const std::function<void(read_back_map)>& done,
                      const script_stop& stop) {
    // Tells a failed script from a failed read-back: the end-of-run record is added below only
    // when the exception left run_script itself.
    bool ended = false;
    try {
        const bool finished = run_script(script, board, devices, log, &stop);
        ended = true;
        if (!finished && stop.requested())
            spdlog::info("Chips editor: the script {} was interrupted", script.name);
        for (auto& [name, entry] : read_back) {
            if (stop.requested() || !entry.device) // the window is going: no chip is read any more
                entry.registers.clear();
            else
                entry.registers = entry.device->read_registers(entry.registers, true);
        }
    } catch (...) {
        const std::string text = script_runs_exception_text(std::current_exception());
        if (log) {
            log({log_kind::run_error, 0, fmt::format("Error:  {}", text)});
            if (!ended)
                log({log_kind::console, 0, fmt::format("\n>>> End of {}\n", script.name)});
        }
        // Drops the devices already read too, so done is still called after an exception, but with
        // an empty map.
        read_back.clear();
    }
    if (done)
        done(std::move(read_back));
}

} // namespace

void script_run_queue::start(script_t script, board_device_t board, device_map devices, log_callback log,
                             read_back_map read_back, std::function<void(read_back_map)> done) {
    // The new task holds a copy of the previous future. Without it, assigning last_ could release
    // the final reference to a std::async state, whose destructor blocks until that run has ended.
    std::shared_future<void> previous = last_;
    last_ = std::async(std::launch::async, [previous, script = std::move(script), board = std::move(board),
                                            devices = std::move(devices), log = std::move(log),
                                            read_back = std::move(read_back), done = std::move(done),
                                            stop = stop_]() mutable {
                if (previous.valid())
                    previous.wait();
                previous = {}; // the runs before hold nothing once this one goes
                try {
                    script_runs_task(script, board, devices, log, read_back, done, *stop);
                } catch (...) {
                    // @ignored: a handler that throws must not leave the exception in the future.
                }
            }).share();
}

bool script_run_queue::busy() const {
    return last_.valid() && last_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void script_run_queue::wait() {
    // Waiting for the newest run is enough, because each run first waits for the one before it.
    if (last_.valid())
        last_.wait();
}

void script_run_queue::stop() {
    stop_->request();
    // Runs already started keep the old object through their own shared pointer. A request is
    // permanent, so reusing that object would interrupt every later run as well.
    stop_ = std::make_shared<script_stop>(); // for the runs started from now on
}

script_run_queue::~script_run_queue() {
    stop();
    wait();
}

} // namespace chips_editor
