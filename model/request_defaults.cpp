// The defaults of an acquisition request, each sought from the board kind's capability lists only
// when the request leaves the value out.

#include "model/request_defaults.h"

#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "model/config_values.h"

#include <cmath>
#include <set>

namespace sqvx {

namespace {

// Sets an absent value to what `make` gives; `make` runs only then.
template <class T, class Make> void fill(std::optional<T>& value, Make make) {
    if (!value)
        value = static_cast<T>(make());
}

// Every trigger default but the source, which the two callers treat differently.
trigger_settings_t fill_trigger_settings(trigger_settings_t trigger, qvx::board_type_t kind,
                                         qvx::version_t fpga_version, qvx::version_t cpld_version) {
    fill(trigger.slope, [] { return 0; });
    fill(trigger.level, [] { return 0; });
    fill(trigger.range, [&] { return default_trigger_range(kind, fpga_version, cpld_version); });
    fill(trigger.coupling, [] { return 0; });
    fill(trigger.timeout, [] { return 0; });
    fill(trigger.delay, [] { return 0; });
    return trigger;
}

} // namespace

acquisition_board_t fill_channel_defaults(const acquisition_board_t& entry, qvx::board_type_t kind,
                                          qvx::version_t board_revision, bool alternate_ranges) {
    acquisition_board_t filled = entry;
    fill(filled.impedance_ohms, [&] { return default_impedance(kind); });
    fill(filled.coupling, [&] { return default_coupling(kind, board_revision); });
    fill(filled.input_range_mv,
         [&] { return default_input_range(kind, *filled.impedance_ohms, alternate_ranges, board_revision); });
    return filled;
}

clock_settings_t fill_clock_defaults(const clock_settings_t& clock, qvx::board_type_t kind) {
    clock_settings_t filled = clock;
    fill(filled.clock_type, [] { return 0; });
    fill(filled.clock_edge, [] { return 0; });
    fill(filled.expected_frequency_hz, [] { return 0; });
    // Every kind's highest internal rate has a fixed frequency in whole hertz.
    fill(filled.sample_rate_hz,
         [&] { return std::llround(qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt)).value()); });
    fill(filled.decimation, [] { return 0; });
    return filled;
}

trigger_settings_t fill_trigger_defaults(const trigger_settings_t& trigger, qvx::board_type_t kind,
                                         qvx::version_t fpga_version, qvx::version_t cpld_version) {
    trigger_settings_t filled = fill_trigger_settings(trigger, kind, fpga_version, cpld_version);
    fill(filled.source, [] { return 1; });
    return filled;
}

acquisition_request_t fill_request_defaults(const acquisition_request_t& request, qvx::board_type_t kind,
                                            qvx::version_t fpga_version, qvx::version_t board_revision,
                                            qvx::version_t cpld_version, bool alternate_ranges) {
    // Built in the order channels, parameters, clock, trigger, so that the first fault reported
    // is the first in that order.
    std::vector<acquisition_board_t> boards;
    boards.reserve(request.boards.size());
    for (const auto& entry : request.boards)
        boards.push_back(fill_channel_defaults(entry, kind, board_revision, alternate_ranges));

    const acquisition_parameters_t& given = request.parameters;
    acquisition_parameters_t parameters(given.record_length(), given.records_per_acquisition(),
                                        given.pre_trigger_samples().value_or(0),
                                        given.data_options().value_or(std::set<int32_t>{}));

    clock_settings_t clock = fill_clock_defaults(request.clock, kind);
    trigger_settings_t trigger = fill_trigger_settings(request.trigger, kind, fpga_version, cpld_version);
    return acquisition_request_t{std::move(boards), std::move(parameters), std::move(clock), std::move(trigger),
                                 std::nullopt};
}

} // namespace sqvx
