// The programming of one board at an acquisition start: dual-edge sampling, the capture clock
// (and the sync device's clock), every input channel, the trigger engines, the AUX I/O and the
// back end's processing set-up.
#include "acquisition/acquisition_manager.h"

#include <algorithm>
#include <variant>

#include "acquisition/syncbox.h"
#include "board/board_programming.h"
#include "board/capabilities.h"
#include "board/float_conversion.h"
#include "board/qvx_error.h"
#include "board/supported_settings.h"
#include "model/checked_map.h"
#include "model/config_values.h"
#include "platform/api/board_parameters.h"

namespace {

using qvx::clock_source_t;
constexpr qvx::board_option_low_t alternate_input_ranges{1u << 6};

// The frequency in Hz of the kind's highest internal sample rate; empty when it has none.
std::optional<double> highest_internal_rate_hz(qvx::board_type_t kind) {
    return qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt));
}

// A channel the configuration lacks is programmed with the kind's default input: the choices
// the configuration pages preselect for a new channel.
Channel_configuration default_channel(const Board& board) {
    Channel_configuration channel;
    const uint32_t ohms = sqvx::default_impedance(board.kind);
    channel.impedance = sqvx::to_impedance(ohms);
    channel.coupling = sqvx::to_coupling(sqvx::default_coupling(board.kind, board.board_revision));
    channel.range = sqvx::to_input_range(sqvx::default_input_range(
        board.kind, ohms, board.options.contains(qvx::board_option_t{alternate_input_ranges}), board.board_revision));
    return channel;
}

// A trigger engine the configuration lacks takes no part in triggering.
Trigger_engine_configuration default_trigger_engine() {
    return {qvx::trigger_source_t::disable, qvx::trigger_slope_t::positive, 128};
}

} // namespace

void AcquisitionManager::configureBoard(const HostNode<Config_types>& requested, uint32_t board_id) {
    // Skip rule: the boards keep what they were last programmed with when nothing changed and
    // no benchmark drove them since. Otherwise every board of this start is programmed.
    if (m_programmed && !m_benchmark_ran && (m_programmed == m_start || m_programmed->config == requested))
        return;
    m_programmed.reset();
    // The programming fills in what the tree lacks (default inputs and trigger engines).
    HostNode<Config_types> config = requested;

    const auto handle = m_board_handles.at(board_id);
    const Board& board = checked_at(boards(), board_id);
    SystemNode& node = checked_at(config.systems, m_system_id);
    auto& channels = checked_at(node.boards, board_id).channels;
    const Clock_configuration& clock = node.clock;
    const auto& syncbox_index = config.system_config.syncbox_index;

    // The steps are the board layer's (board/board_programming.h), shared with the request
    // layer. Unlike that layer, the manager programs every input the kind has (a channel the
    // configuration lacks gets the kind's default input), sends no bandwidth limit, sends the
    // external clock level where the clock uses it, adds the software-trigger bit to the AUX
    // I/O mode, and refuses dual-edge sampling with more than one enabled channel.

    // Dual-edge sampling.
    if (qvu::supports_dual_edge_sampling(board.kind, board.options, board.fpga_version)) {
        bool wanted = clock.dual_edge_sampling;
        if (clock.clock_type == clock_source_t::internal) {
            const auto highest = highest_internal_rate_hz(board.kind);
            wanted = highest && double(clock.internal_clock_freq_hz) > *highest;
        }
        if (!wanted) {
            qvx::program_dual_edge(handle, std::nullopt);
        } else {
            std::vector<qvx::channel_t> enabled;
            for (const auto& [key, channel] : channels)
                if (channel.enable)
                    enabled.push_back(static_cast<qvx::channel_t>(key));
            if (enabled.size() > 1)
                throw std::runtime_error(
                    QObject::tr("Cannot acquire in dual edge sampling with more than one enabled channel")
                        .toStdString());
            // With no enabled channel there is no channel to sample on both edges.
            if (enabled.size() == 1)
                qvx::program_dual_edge(handle, enabled.front());
        }
    }

    // Capture clock, and the sync device's clock.
    qvx::capture_clock_t capture{clock.clock_type, double(clock.external_clock_freq_hz),
                                 static_cast<qvx::clock_edge_t>(clock.edge), clock.decimation, std::nullopt};
    uint64_t sample_rate = clock.external_clock_freq_hz;
    bool send_level = false;
    if (!syncbox_index) {
        if (clock.clock_type == clock_source_t::internal) {
            capture.rate = qvx::sample_rate_from_hz(double(clock.internal_clock_freq_hz));
            sample_rate = clock.internal_clock_freq_hz;
        } else if (clock.clock_type != clock_source_t::external_10mhz_ref &&
                   clock.clock_type != clock_source_t::internal_10mhz_ref) {
            send_level = clock.ext_clk_level_enalbed;
        }
    } else if (clock.clock_type == clock_source_t::internal_10mhz_ref) {
        syncbox::set_internal_clock(*syncbox_index, clock.external_clock_freq_hz);
        const auto table = qvu::supported_external_clock_frequencies(board.kind);
        const bool usable = std::any_of(table.begin(), table.end(), [](const qvu::external_clock_range_t& entry) {
            return entry.clock_source == clock_source_t::external || entry.clock_source == clock_source_t::external_ac;
        });
        if (!usable)
            throw std::runtime_error(
                QObject::tr("Board type does not support external clock. Cannot be used with QVXsync").toStdString());
        capture.source = table.front().clock_source;
    } else {
        syncbox::set_external_clock(*syncbox_index);
        send_level = clock.clock_type != clock_source_t::external_10mhz_ref && clock.ext_clk_level_enalbed;
    }
    if (send_level)
        capture.external_level = float(clock.ext_clk_level);
    qvx::program_clock(handle, capture);

    // Every input the kind has, enabled or not.
    std::vector<qvx::input_t> inputs;
    for (const auto channel_id : qvu::supported_channels(board.kind)) {
        auto entry = channels.find(static_cast<int32_t>(channel_id));
        if (entry == channels.end())
            entry = channels.emplace(static_cast<int32_t>(channel_id), default_channel(board)).first;
        const Channel_configuration& channel = entry->second;
        inputs.push_back({channel_id, channel.coupling, channel.range, channel.impedance, std::nullopt});
    }
    qvx::program_inputs(handle, inputs);

    const auto& acquire = node.acquire;
    emit setAcquisitionParameters(sample_rate, acquire.record_length, acquire.mode, acquire.adma_mode,
                                  clock.clock_type);

    // Trigger.
    auto& trigger = node.trigger;
    const Trigger_engine_configuration engine_j = checked_at(trigger.engines, 0);
    const Trigger_engine_configuration engine_k =
        trigger.engines.try_emplace(1, default_trigger_engine()).first->second;
    int64_t timeout_us = 0;
    if (trigger.trig_mode == trig_mode_t::automatic) {
        // An automatic trigger fires after one record's time, at least a millisecond.
        double rate_hz = double(sample_rate);
        if (rate_hz == 0)
            rate_hz = highest_internal_rate_hz(board.kind).value_or(0);
        const double seconds = rate_hz > 0 ? std::max(double(acquire.record_length) / rate_hz, 0.001) : 0.001;
        // At most 2^32 samples at 1 Hz: always a whole number of microseconds in range.
        timeout_us = qvx::truncated_to<int64_t>(seconds * 1e6).value_or(0);
    }
    qvx::program_trigger(handle, {trigger.operation, engine_j.source, engine_j.slope, engine_j.level, engine_k.source,
                                  engine_k.slope, engine_k.level, trigger.external_configuration.coupling,
                                  trigger.external_configuration.range, trigger.delay_samples, timeout_us});

    // AUX I/O.
    const auto& auxio = node.auxio;
    qvx::program_aux_io(handle, {auxio.mode, auxio.software_trigger_enable, auxio.parameter});

    m_acquisition->setupProcessing(handle, node);
}
