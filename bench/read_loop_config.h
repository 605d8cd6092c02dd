#pragma once
// The acquisition the read-loop benchmarks run: one system with one board of kind 56, channel A
// enabled, internal clock at the kind's highest rate, NPT records, an infinite acquisition of one
// buffer per frame.

#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "board/capabilities.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "model/config_tree.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace bench {

// The environment every read-loop benchmark runs in, set before the board library loads and
// before the application starts: one board of kind 56 in free pace, offscreen unless a platform
// is chosen.
inline void use_one_free_paced_board() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_SYSTEMS", "56", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A new acquisition manager moved to `thread`, which is started at the highest priority, as the
// main window runs it. The manager's heads-up display section lives in `hud`: the caller keeps it
// until the manager is gone.
inline AcquisitionManager* start_manager_thread(QThread& thread, const std::shared_ptr<Hud_widget>& hud) {
    auto* manager = new AcquisitionManager(hud);
    manager->moveToThread(&thread);
    thread.start();
    thread.setPriority(QThread::HighestPriority);
    return manager;
}

// The acquisition manager back on the GUI thread, its thread ended and the manager deleted, as
// every benchmark ends its runs.
inline void end_manager_thread(AcquisitionManager* manager, QThread& thread) {
    QMetaObject::invokeMethod(
        manager, [manager, gui = QCoreApplication::instance()->thread()] { manager->moveToThread(gui); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete manager;
}

inline HostNode<Config_types> read_loop_config(Acquisition_mode mode, uint32_t record_length,
                                               uint32_t records_per_buffer) {
    const qvx::board_type_t kind{56};
    HostNode<Config_types> tree;
    tree.system_config.system_id = 1;
    SystemNode& system = tree.systems[1];
    system.clock.clock_type = qvx::clock_source_t::internal;
    system.clock.internal_clock_freq_hz =
        uint64_t(*qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt)));
    system.acquire.mode = mode;
    system.acquire.adma_mode = qvx::adma_mode_t::npt;
    system.acquire.record_length = record_length;
    system.acquire.records_per_buffer = records_per_buffer;
    system.acquire.infinite_acquisition = true;
    system.trigger.operation = qvx::trigger_operation_t::j;
    system.trigger.engines[0] = {qvx::trigger_source_t::chan_a, qvx::trigger_slope_t::positive, 128};
    system.trigger.engines[1] = {qvx::trigger_source_t::disable, qvx::trigger_slope_t::positive, 128};
    system.trigger.external_configuration = {qvx::coupling_t::dc, qvx::ext_trigger_range_t::ttl};
    bool first = true;
    for (const auto channel : qvu::supported_channels(kind)) {
        Channel_configuration& c = system.boards[1].channels[int32_t(channel)];
        c.enable = first;
        c.coupling = qvx::coupling_t::dc;
        c.impedance = qvu::supported_impedances(kind).front();
        c.range = qvu::supported_input_ranges(kind, c.impedance, false, {}).front();
        first = false;
    }
    tree.display.data.buffers_per_frame = 1;
    return tree;
}

} // namespace bench
