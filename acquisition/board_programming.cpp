// The programming of one board at an acquisition start: dual-edge sampling, the capture clock
// (and the sync device's clock), every input channel, the trigger engines, the AUX I/O and the
// back end's processing set-up.
#include "acquisition/acquisition_manager.h"

#include <algorithm>
#include <variant>

#include "acquisition/syncbox.h"
#include "board/capabilities.h"
#include "board/qvx_error.h"
#include "board/qvxapi_wrappers.h"
#include "board/supported_settings.h"
#include "model/config_values.h"

namespace {

constexpr RETURN_CODE success = 512;
constexpr uint32_t dual_edge_parameter = 0x10000047;
constexpr uint32_t software_trigger_enable_bit = 0x10;
constexpr int32_t internal_clock = 1;
constexpr int32_t external_10mhz_ref = 7;
constexpr int32_t internal_10mhz_ref = 8;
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

void AcquisitionManager::configureBoard(HostNode<Config_types> config, uint32_t board_id) {
    // Skip rule: the boards keep what they were last programmed with when nothing changed and
    // no benchmark drove them since. Otherwise every board of this start is programmed.
    if (m_config_programmed && m_config == config && !m_benchmark_ran)
        return;
    m_config = HostNode<Config_types>{};
    m_config_programmed = false;

    const auto handle = m_board_handles.at(board_id);
    const auto board_entry = m_boards.find(board_id);
    if (board_entry == m_boards.end())
        throw std::out_of_range("invalid map<K, T> key");
    const Board board = board_entry->second;
    const auto system_entry = config.systems.find(m_system_id);
    if (system_entry == config.systems.end())
        throw std::out_of_range("invalid map<K, T> key");
    SystemNode& node = system_entry->second;
    const auto board_node = node.boards.find(board_id);
    if (board_node == node.boards.end())
        throw std::out_of_range("invalid map<K, T> key");
    auto& channels = board_node->second.channels;
    const Clock_configuration& clock = node.clock;
    const auto& syncbox_index = config.system_config.syncbox_index;

    // Dual-edge sampling.
    if (qvu::supports_dual_edge_sampling(board.kind, board.options, board.fpga_version)) {
        bool wanted = clock.dual_edge_sampling;
        if (clock.clock_type == internal_clock) {
            const auto highest = highest_internal_rate_hz(board.kind);
            wanted = highest && double(clock.internal_clock_freq_hz) > *highest;
        }
        if (!wanted) {
            qvx::set_channel_parameter_ul(handle, qvx::channel_t::A, qvx::parameter_ul_t{dual_edge_parameter}, 0);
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
                qvx::set_channel_parameter_ul(handle, enabled.front(), qvx::parameter_ul_t{dual_edge_parameter}, 1);
        }
    }

    // Capture clock, and the sync device's clock.
    auto source = static_cast<qvx::clock_source_t>(clock.clock_type);
    qvx::clock_rate_t rate = double(clock.external_clock_freq_hz);
    uint64_t sample_rate = clock.external_clock_freq_hz;
    bool send_level = false;
    if (!syncbox_index) {
        if (clock.clock_type == internal_clock) {
            rate = qvx::sample_rate_from_hz(double(clock.internal_clock_freq_hz));
            sample_rate = clock.internal_clock_freq_hz;
        } else if (clock.clock_type != external_10mhz_ref && clock.clock_type != internal_10mhz_ref) {
            send_level = clock.ext_clk_level_enalbed;
        }
    } else if (clock.clock_type == internal_10mhz_ref) {
        syncbox::set_internal_clock(*syncbox_index, clock.external_clock_freq_hz);
        const auto table = qvu::supported_external_clock_frequencies(board.kind);
        const bool usable = std::any_of(table.begin(), table.end(), [](const qvu::external_clock_range_t& entry) {
            return entry.clock_source == qvx::clock_source_t::external ||
                   entry.clock_source == qvx::clock_source_t::external_ac;
        });
        if (!usable)
            throw std::runtime_error(
                QObject::tr("Board type does not support external clock. Cannot be used with QVXsync").toStdString());
        source = table.front().clock_source;
    } else {
        syncbox::set_external_clock(*syncbox_index);
        send_level = clock.clock_type != external_10mhz_ref && clock.ext_clk_level_enalbed;
    }
    qvx::set_capture_clock(handle, source, &rate, static_cast<qvx::clock_edge_t>(clock.edge), clock.decimation);
    if (send_level)
        qvx::set_external_clock_level(handle, float(clock.ext_clk_level));

    // Every input the kind has, enabled or not.
    for (const auto channel_id : qvu::supported_channels(board.kind)) {
        auto entry = channels.find(static_cast<int32_t>(channel_id));
        if (entry == channels.end())
            entry = channels.emplace(static_cast<int32_t>(channel_id), default_channel(board)).first;
        const Channel_configuration& channel = entry->second;
        qvx::input_control_ex(handle, channel_id, channel.coupling, channel.range, channel.impedance);
    }

    const auto& acquire = node.acquire;
    emit setAcquisitionParameters(sample_rate, acquire.record_length, acquire.mode, acquire.adma_mode,
                                  static_cast<qvx::clock_source_t>(clock.clock_type));

    // Trigger.
    auto& trigger = node.trigger;
    const auto engine_j_entry = trigger.engines.find(0);
    if (engine_j_entry == trigger.engines.end())
        throw std::out_of_range("invalid map<K, T> key");
    const Trigger_engine_configuration engine_j = engine_j_entry->second;
    const Trigger_engine_configuration engine_k =
        trigger.engines.try_emplace(1, default_trigger_engine()).first->second;
    qvx::set_trigger_operation(handle, trigger.operation, engine_j.source, engine_j.slope, engine_j.level,
                               engine_k.source, engine_k.slope, engine_k.level);
    qvx::set_external_trigger(handle, trigger.external_configuration.coupling, trigger.external_configuration.range);
    qvx::set_trigger_delay(handle, trigger.delay_samples);
    int64_t timeout_us = 0;
    if (trigger.trig_mode == trig_mode_t::automatic) {
        // An automatic trigger fires after one record's time, at least a millisecond.
        double rate_hz = double(sample_rate);
        if (rate_hz == 0)
            rate_hz = highest_internal_rate_hz(board.kind).value_or(0);
        const double seconds = rate_hz > 0 ? std::max(double(acquire.record_length) / rate_hz, 0.001) : 0.001;
        timeout_us = int64_t(seconds * 1e6);
    }
    qvx::set_trigger_timeout(handle, timeout_us);

    // AUX I/O.
    const auto& auxio = node.auxio;
    uint32_t aux_mode = qvx::to_c(auxio.mode);
    if (auxio.software_trigger_enable)
        aux_mode |= software_trigger_enable_bit;
    if (const RETURN_CODE code = KorvelConfigureAuxIO(handle, aux_mode, auxio.parameter); code != success)
        throw qvx::qvx_error(static_cast<qvx::return_code_t>(code), "KorvelConfigureAuxIO");

    m_acquisition->setupProcessing(handle, node);
}
