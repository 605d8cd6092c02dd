#pragma once
// The colours and labels of channels and reference traces, shared by every view that draws a
// channel (the graphs, the signal tabs, the cursor window), so that a channel looks the same
// everywhere.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/notifier.h"

// The channel and reference appearance settings, owned by the main window. Colours are r, g, b
// in 0 to 1; keys are channel numbers (channels_*) or reference slots 1 to 4 (refs_*).
struct channel_configs_t {
    using color_t = std::array<float, 3>;
    std::map<uint8_t, color_t> channels_color;
    std::map<uint8_t, color_t> refs_td_color;
    std::map<uint8_t, color_t> refs_dsp_color;
    std::map<uint8_t, std::string> channels_label;
    std::map<uint8_t, std::string> refs_td_label;
    std::map<uint8_t, std::string> refs_dsp_label;
};

// The colour of channel `n`, or of reference slot `n` of the given graph kind: the stored one,
// else the default palette (channels) or tan (references).
channel_configs_t::color_t get_channel_color(const channel_configs_t& configs, uint8_t n,
                                             std::optional<Graph_type> reference_kind);

// The colour map a trace of this colour is drawn through: two colours of the palette of the
// settings pages stand for the colour maps of the same names. Components are taken × 255 and
// truncated.
std::optional<int32_t> colormap_for_color(const channel_configs_t::color_t& color);
