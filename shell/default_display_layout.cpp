// The default display layout of a system.
#include "shell/default_display_layout.h"

#include "board/capabilities.h"
#include "board/input_ranges.h"

// The share of one division is brought into the range from 10 up to 100, then raised to the next
// of 20, 50 and 100. A span of 2 over 8 divisions asks for 0.25 each: v becomes 25 with a factor
// of 0.01, 50 is taken, and the result is 0.01 * 50 * 8 = 4.
double nice_scale(double span, int divisions) {
    if (span == 0 || divisions == 0)
        return 1.0;
    double v = span / divisions;
    double factor = 1;
    while (v >= 100) {
        v /= 10;
        factor *= 10;
    }
    while (v < 10) {
        v *= 10;
        factor /= 10;
    }
    double m = 100;
    // The comparison is strict, so a share of exactly 20 moves on to 50.
    for (const double candidate : {20.0, 50.0, 100.0})
        if (candidate > v) {
            m = candidate;
            break;
        }
    return factor * m * divisions;
}

void apply_default_display_layout(HostNode<Config_types>& tree, systems_map_t systems, uint32_t system_id) {
    const auto a = static_cast<int>(tree.display.data.plot_channels.size());
    const int b = qvu::records_per_trigger(systems[system_id][1].kind);
    auto& system = tree.systems[system_id];
    auto& channel = system.boards[1].channels[1];
    const double span = qvx::get_input_range_pkpk(channel.range);
    auto& view = tree.display.td.config_1d.graph_view;
    for (int i = 0; i < a * b; ++i) {
        const double s = nice_scale(a * span * b, 8);
        auto& lane = view.vertical[static_cast<uint8_t>(i + 1)];
        lane.scaling = s;
        // Two traces of one record each on a scale of 4 get the offsets 1 - 2 = -1 and -1 + 2 = 1,
        // the middles of the two halves. Without plot channels the loop does not run, so a is no
        // divisor of zero.
        lane.offset = s / (2.0 * a) - s / 2.0 + i * s / a;
    }
    // Without a known rate the axis counts samples.
    const uint64_t hz = configured_sample_rate_hz(system.clock);
    const double rate = hz != 0 ? static_cast<double>(hz) : 1.0;
    const double duration = system.acquire.record_length / rate;
    // 1000 samples without a rate give a span of 2000 around 500.
    view.horizontal_scaling = nice_scale(duration, 10);
    view.horizontal_offset = duration * 0.5;
}

uint64_t configured_sample_rate_hz(const Clock_configuration& clock) {
    using qvx::clock_source_t;
    const bool reference = clock.clock_type == clock_source_t::external_10mhz_ref ||
                           clock.clock_type == clock_source_t::internal_10mhz_ref;
    if (reference && clock.external_clock_freq_hz != 0)
        return clock.external_clock_freq_hz;
    if (reference || clock.clock_type == clock_source_t::internal)
        return clock.internal_clock_freq_hz;
    return 0;
}

bool horizontal_units_in_samples(const Clock_configuration& clock) {
    return configured_sample_rate_hz(clock) == 0;
}
