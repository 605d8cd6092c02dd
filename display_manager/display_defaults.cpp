// The start-up display settings.

#include "display_manager/display_defaults.h"

namespace display_defaults {

namespace {

// The row of "Line" in the settings tabs' style list; the two must change together.
constexpr uint32_t style_line = 1;
constexpr int32_t cmap_viridis = 1;
constexpr int32_t cmap_plasma = 4;

} // namespace

// The vertical map is left untouched, so apply_graph_view sets no vertical axis from a start-up
// configuration.
config_1d_t config_1d(double horizontal_scaling) {
    config_1d_t c;
    c.output_style = style_line;
    c.saturation = 1.0;
    c.marker_size = 4;
    c.line_width = 1;
    c.persistence = 0;
    c.graph_view.horizontal_scaling = horizontal_scaling;
    c.graph_view.horizontal_offset = 0;
    return c;
}

config_2d_t reset_config_2d(uint32_t channel) {
    config_2d_t c;
    c.show_channel = channel == 1;
    c.autoscale = false;
    // The values are matched to the fields by position, so reordering the struct's fields would
    // silently change the view.
    c.image_view = {0, 1, 0, 1, 0, 100};
    c.cmap = cmap_plasma;
    c.aspect_ratio = 0;
    c.orientation = 0;
    c.pixel_height = 1;
    c.pixel_width = 1;
    return c;
}

// The per-channel maps are filled from the layout's own channel list, so every channel has both a
// plot entry and 2-D settings. Each channel first gets the reset colour map, then channel 1's is
// replaced; a layout without channel 1 skips that step.
Display_configuration startup(const system_channels_t& layout) {
    Display_configuration d;
    d.data.display_all_records = false;
    d.data.display_all_records_delay = 0;
    d.data.display_all_buffers = false;
    d.data.display_entire_frame = false;
    for (uint32_t channel : layout.channels)
        d.data.plot_channels.emplace(channel, true);
    d.data.buffers_per_frame = 1;

    d.td.show_output = true;
    d.td.config_1d = config_1d(td_horizontal_scaling);
    d.td.show_references = {{1, false}};

    d.dsp1d.show_dsp_output = false;
    d.dsp1d.show_cpu_dsp_output = false;
    d.dsp1d.config_1d = config_1d(dsp_horizontal_scaling);
    d.dsp1d.show_references = {{1, false}};

    d.dsp2d.show_output = false;
    for (uint32_t channel : layout.channels)
        d.dsp2d.configs_2d.emplace(channel, reset_config_2d(channel));
    // The form's colour map goes into the channel it has selected first.
    if (auto first = d.dsp2d.configs_2d.find(1); first != d.dsp2d.configs_2d.end())
        first->second.cmap = cmap_viridis;
    return d;
}

} // namespace display_defaults
