#pragma once
// Shared pieces of the acquisition tests: a valid configuration for emulated boards, the
// acquisition manager on its own thread, a display stand-in that holds or returns frames, and
// waiting on the event loop.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "board/capabilities.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "model/board.h"
#include "platform/qvxapi/signal_model.h"
#include "platform/qvxsync/qvxsync_emulator.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

// Names a case of a table-driven test by its `name` in the test listing.
#define PRINT_CASE_BY_NAME(T)                                                                                          \
    [[maybe_unused]] void PrintTo(const T& c, std::ostream* os) {                                                      \
        *os << c.name;                                                                                                 \
    }

namespace acquisition_test {

// Emulated boards in free pace, so that buffers complete as fast as the host fills them.
#define EMULATE_FREE_BOARDS(systems)                                                                                   \
    do {                                                                                                               \
        setenv("QVXAPI_EMULATED_PACE", "free", 1);                                                                     \
        EMULATE_BOARDS(systems);                                                                                       \
    } while (0)

// A channel the kind accepts: DC (or the kind's first coupling), 50 Ohm when offered, the
// first range of that impedance.
inline Channel_configuration valid_channel(qvx::board_type_t kind, bool enable) {
    Channel_configuration channel;
    channel.enable = enable;
    const auto couplings = qvu::supported_couplings(kind, {});
    channel.coupling = couplings.contains(qvx::coupling_t::dc) ? qvx::coupling_t::dc : *couplings.begin();
    const auto impedances = qvu::supported_impedances(kind);
    channel.impedance = impedances.front();
    channel.range = qvu::supported_input_ranges(kind, channel.impedance, false, {}).front();
    return channel;
}

// The kind's highest internal sample rate in Hz.
inline uint64_t highest_rate_hz(qvx::board_type_t kind) {
    return uint64_t(*qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt)));
}

// One system (id 1) with boards of the kinds (ids from 1), every supported channel present,
// `enabled` channels (from A) enabled on each board; internal clock at the highest rate; NPT
// records of 1024 samples, 2 per buffer; an infinite acquisition of frames of one step.
inline HostNode<Config_types> valid_config(const std::vector<uint32_t>& kinds, uint32_t enabled = 1) {
    HostNode<Config_types> tree;
    tree.system_config.system_id = 1;
    SystemNode& system = tree.systems[1];
    const auto first_kind = static_cast<qvx::board_type_t>(kinds.front());
    system.clock.clock_type = qvx::clock_source_t::internal;
    system.clock.internal_clock_freq_hz = highest_rate_hz(first_kind);
    system.clock.edge = 0;
    system.clock.decimation = 0;
    system.acquire.mode = Acquisition_mode::time_domain;
    system.acquire.adma_mode = qvx::adma_mode_t::npt;
    system.acquire.record_length = 1024;
    system.acquire.records_per_buffer = 2;
    system.acquire.infinite_acquisition = true;
    system.acquire.buffers_per_acquisition = 10;
    system.acquire.pack_mode = qvx::pack_mode_t::pack_default;
    system.trigger.trig_mode = trig_mode_t::automatic;
    system.trigger.operation = qvx::trigger_operation_t::j;
    system.trigger.engines[0] = {qvx::trigger_source_t::chan_a, qvx::trigger_slope_t::positive, 128};
    system.trigger.engines[1] = {qvx::trigger_source_t::disable, qvx::trigger_slope_t::positive, 128};
    system.trigger.external_configuration = {qvx::coupling_t::dc, qvx::ext_trigger_range_t::ttl};
    system.auxio.mode = qvx::aux_io_mode_t{0};
    for (size_t i = 0; i < kinds.size(); ++i) {
        const auto kind = static_cast<qvx::board_type_t>(kinds[i]);
        auto& board = system.boards[uint32_t(i + 1)];
        uint32_t n = 0;
        for (const auto channel : qvu::supported_channels(kind))
            board.channels[int32_t(channel)] = valid_channel(kind, n++ < enabled);
        tree.system_config.board_types[uint32_t(i + 1)] = int32_t(kinds[i]);
    }
    tree.display.data.buffers_per_frame = 1;
    tree.display.data.display_all_buffers = false;
    return tree;
}

// What the emulated sync device of the index was last given.
// The stream index at which the emulated boards start sample 0 of every triggered record of the
// system (signal_model.h), for a trigger that finds its crossing (or the external source): board
// 1's engines with the range of their source channel, and the delay.
inline uint32_t emulated_record_start(const SystemNode& system) {
    namespace sm = qvxemu::signal_model;
    sm::trigger_settings t;
    t.operation = uint32_t(system.trigger.operation);
    for (uint32_t e = 0; e < 2; ++e) {
        const auto& engine = system.trigger.engines.at(int32_t(e));
        t.engines[e] = {uint32_t(engine.source), uint32_t(engine.slope), engine.level, sm::default_range_id};
        if (const auto channel = sm::trigger_channel(uint32_t(engine.source)))
            t.engines[e].range_id = uint32_t(system.boards.at(1).channels.at(1 << *channel).range);
    }
    t.delay_samples = system.trigger.delay_samples;
    const sm::slot_trigger slot = sm::slot_trigger_of(t, 1, 16);
    EXPECT_TRUE(slot.at_once || slot.crossing) << "a trigger that waits for its time-out";
    return sm::triggered_index(0, 0, slot.crossing.value_or(0), t.delay_samples);
}

inline qvxsync_emulated_device_state sync_device_state(uint64_t index) {
    qvxsync_emulated_device_state state{};
    const auto state_of = reinterpret_cast<qvxsync_emulated_device_state_t>(
        os::find_entry(os::loaded_module("QVXsync.dll"), qvxsync_emulated_device_state_name));
    EXPECT_NE(state_of, nullptr) << "the sync-device library is not loaded";
    if (state_of) {
        EXPECT_EQ(state_of(index, &state), 0);
    }
    return state;
}

// Runs the event loop until the condition holds or the time is up; returns the condition. The time
// only ends a hang (tests/support/hang_bound.h).
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = hang_bound::ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// What the manager reported, collected on the GUI thread.
struct stop_t {
    QString description;
    RETURN_CODE code = 0;
};

struct parameters_t {
    uint64_t sample_rate;
    uint32_t samples_per_record;
    Acquisition_mode mode;
    qvx::adma_mode_t adma_mode;
    qvx::clock_source_t clock;
};

// The manager on its own thread, with a display stand-in on the GUI thread that keeps the
// frames it receives (hand them back with give_back) or, with `return_at_once`, hands each back
// as soon as it arrives.
class Acquisition_run {
  public:
    Acquisition_run() {
        hud = std::make_shared<Hud_widget>();
        manager = new AcquisitionManager(hud);
        manager->moveToThread(&thread);
        thread.start();
        QObject::connect(manager, &AcquisitionManager::frameAcquired, &gui, [this](auto frame, bool must) {
            ++frames_received;
            must_display.push_back(must);
            if (on_frame)
                on_frame(frame);
            if (return_at_once)
                give_back(frame);
            else
                held.push_back(std::move(frame));
        });
        QObject::connect(manager, &AcquisitionManager::acquisitionStopped, &gui,
                         [this](QString description, RETURN_CODE code) {
                             stops.push_back({description, code});
                         });
        QObject::connect(manager, &AcquisitionManager::waitBuffer, &gui, [this] { ++wait_buffers; });
        QObject::connect(manager, &AcquisitionManager::bufferReady, &gui, [this] { ++buffer_readies; });
        QObject::connect(manager, &AcquisitionManager::setThroughput, &gui,
                         [this](float rate) { throughputs.push_back(rate); });
        QObject::connect(manager, &AcquisitionManager::setAcquisitionParameters, &gui,
                         [this](uint64_t rate, uint32_t samples, Acquisition_mode mode, qvx::adma_mode_t adma,
                                qvx::clock_source_t clock) {
                             ++parameter_reports;
                             parameters.push_back({rate, samples, mode, adma, clock});
                         });
    }

    ~Acquisition_run() {
        // Back to the GUI thread before the thread ends, so that the manager and its timer are
        // destroyed on the thread they belong to.
        QThread* gui_thread = QCoreApplication::instance()->thread();
        pid_t native_id = 0;
        QMetaObject::invokeMethod(
            manager,
            [this, gui_thread, &native_id] {
                native_id = ::gettid();
                manager->moveToThread(gui_thread);
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        // wait() returns before the thread's own exit handlers have run, and the last of them drops
        // Qt's last reference to the thread's data: a test process that ended at that moment
        // reported the data leaked. Its task is gone once they have run.
        const std::string task = "/proc/self/task/" + std::to_string(native_id);
        for (int i = 0; i < 5000 && std::filesystem::exists(task); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The move posts the manager's running timers to this thread for restarting; deliver
        // that before the manager goes, or Qt leaves the posted list behind.
        QCoreApplication::sendPostedEvents();
        held.clear();
        delete manager;
    }

    void start(const HostNode<Config_types>& config) { start(read_board_systems(), config); }
    void start(const systems_map_t& systems, const HostNode<Config_types>& config) {
        QMetaObject::invokeMethod(
            manager, [m = manager, systems, config] { m->onStart(systems, config); }, Qt::QueuedConnection);
    }
    void stop() {
        QMetaObject::invokeMethod(
            manager, [m = manager] { m->onStopRequest(); }, Qt::QueuedConnection);
    }
    void give_back(AcquisitionManager::frame_t frame) {
        QMetaObject::invokeMethod(
            manager, [m = manager, frame] { m->onDisplayFrameConsumed(frame); }, Qt::QueuedConnection);
    }
    // Hands back the oldest held frame.
    void give_back_oldest() {
        ASSERT_FALSE(held.empty());
        auto frame = held.front();
        held.erase(held.begin());
        give_back(std::move(frame));
    }
    // From now on every frame goes back at once, the held ones first.
    void return_all() {
        return_at_once = true;
        for (auto& frame : held)
            give_back(std::move(frame));
        held.clear();
    }
    template <class F> void call(F f) {
        QMetaObject::invokeMethod(
            manager, [m = manager, f] { f(*m); }, Qt::QueuedConnection);
    }
    // Runs f on the acquisition thread and returns its result.
    template <class F> auto query(F f) {
        decltype(f(*manager)) result{};
        QMetaObject::invokeMethod(
            manager, [&] { result = f(*manager); }, Qt::BlockingQueuedConnection);
        return result;
    }
    Acquisition_state state() {
        return query([](AcquisitionManager& m) { return m.state(); });
    }
    bool wait_stopped(size_t count = 1, int timeout_ms = hang_bound::ms) {
        return wait_until([&] { return stops.size() >= count; }, timeout_ms);
    }

    std::shared_ptr<Hud_widget> hud;
    AcquisitionManager* manager = nullptr;
    QThread thread;
    QObject gui;
    bool return_at_once = false;
    std::function<void(const AcquisitionManager::frame_t&)> on_frame;
    std::vector<AcquisitionManager::frame_t> held;
    std::vector<bool> must_display;
    std::vector<stop_t> stops;
    std::vector<float> throughputs;
    int frames_received = 0;
    int wait_buffers = 0;
    int buffer_readies = 0;
    int parameter_reports = 0;
    std::vector<parameters_t> parameters;
};

} // namespace acquisition_test
