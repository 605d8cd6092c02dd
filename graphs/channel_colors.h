#pragma once
// The colours and labels of channels and reference traces, shared by every view that draws a
// channel (the graphs, the signal tabs, the cursor window), so that a channel looks the same
// everywhere.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/channel_configs.h"
#include "model/notifier.h"

// The colour of channel `n`, or of reference slot `n` of the given graph kind: the stored one,
// else the default palette (channels) or tan (references).
rgb_color_t get_channel_color(const channel_maps_t& configs, uint8_t n, std::optional<Graph_type> reference_kind);

// The colour map a trace of this colour is drawn through: two colours of the palette of the
// settings pages stand for the colour maps of the same names. Components are taken × 255 and
// truncated.
std::optional<int32_t> colormap_for_color(const rgb_color_t& color);
