#pragma once
// The display settings a new configuration starts with (no configuration file, or one that was
// refused): what the freshly built display settings widgets show before anything is loaded
// into them. The widgets take their first values from here, so that the start-up configuration
// is written down once.

#include "display_manager/display_configuration.h"
#include "display_manager/system_channels.h"

#include <cstdint>

namespace display_defaults {

// The time-domain graph's first horizontal span, in seconds.
constexpr double td_horizontal_scaling = 1e-5;
// The frequency-domain graph's first horizontal span, in hertz.
constexpr double dsp_horizontal_scaling = 1e8;

// The style both 1-D graphs start with: lines only, full saturation, marker size 4, line width
// 1, no persistence, an empty vertical view and the given horizontal span centred on 0.
config_1d_t config_1d(double horizontal_scaling);

// What a 2-D channel's settings are reset to: channel 1 shown and the others hidden, no
// autoscale, the view 0 to 1 both ways, colour limits 0 to 100, colour map 4 ("Plasma"),
// aspect ratio "Equal", no rotation, pixels of 1 x 1.
config_2d_t reset_config_2d(uint32_t channel);

// The whole start-up configuration of a window showing the layout: every channel plotted, one
// buffer per frame, no stepping through records; both 1-D graphs in the style above, the
// time-domain graph shown and the FFT graph not, reference 1 listed but not shown; the 2-D
// images hidden, every channel reset as above, channel 1 with colour map 1 ("Viridis"), the
// colour map the 2-D settings form shows first and collects into the selected channel.
Display_configuration startup(const system_channels_t& layout);

} // namespace display_defaults
