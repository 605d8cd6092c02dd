#pragma once
// The display layout a system starts with: the time-domain traces stacked in lanes of their own
// over a nice span of the channels' input range, and the record length spanned horizontally.

#include "model/board.h"
#include "model/config_tree.h"

#include <cstdint>

// Raises a span to a whole number of divisions of a nice size (2, 5 or 10 times a power of
// ten per division, strictly more than the span asks); 1 for a span or a count of 0.
double nice_scale(double span, int divisions);

// Stacks the time-domain traces in lanes of their own over the nice span of the channels'
// input range, and spans the record length horizontally.
void apply_default_display_layout(HostNode<Config_types>& tree, systems_map_t systems, uint32_t system_id);

// The rate in hertz the boards of a system with this clock sample at, as far as its settings
// tell: the internal clock's, or for the 10 MHz references the rate made from the reference (the
// external frequency; settings without one keep the internal rate they hold); 0 for every other
// clock and where the settings hold no rate.
uint64_t configured_sample_rate_hz(const Clock_configuration& clock);

// Whether the horizontal axes count samples and bins: the settings tell no sample rate.
bool horizontal_units_in_samples(const Clock_configuration& clock);
