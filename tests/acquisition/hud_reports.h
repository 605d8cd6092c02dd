#pragma once
// What the heads-up display is told, as the acquisition manager and the boards tell it, for the
// tables of the section's tests: each gives the report that makes a field show a given value.

#include "acquisition/hud_widget.h"
#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"

#include <bit>
#include <cstdint>
#include <functional>

namespace hud_reports {

using report = std::function<void(Acquisition_manager_hud_section&)>;

inline report fft_per_second(float rate) {
    return [rate](Acquisition_manager_hud_section& s) { s.onSetFftPerSecond(rate); };
}
inline report throughput(float rate) {
    return [rate](Acquisition_manager_hud_section& s) { s.onSetThroughput(rate); };
}
inline report parameters(uint64_t sample_rate, uint32_t samples) {
    return [=](Acquisition_manager_hud_section& s) {
        s.onSetAcquisitionParameters(sample_rate, samples, Acquisition_mode::time_domain, qvx::adma_mode_t::traditional,
                                     qvx::clock_source_t::internal);
    };
}
// The board's temperature parameter holds the bits of the reading; the section reads it.
inline report temperature(float celsius) {
    return [celsius](Acquisition_manager_hud_section& s) {
        qvx::set_parameter(qvx::get_board_by_system_id(1, 1), qvx::parameter_t{qvxapi::parameter::temperature},
                           std::bit_cast<int32_t>(celsius));
        s.onSetMaxTemperature();
    };
}

} // namespace hud_reports
