#pragma once
// display_window_settings: what a display window keeps for its display until the display
// exists, with the values a window starts with, written here once. The window answers its
// getters from it while it has no display, and hands it to the display whole when the
// display is created. Adding a setting: a field with its initial value here, and its line
// in apply.

#include "display/display_types.h"
#include "display/frame_texts.h"

#include <cstdint>
#include <functional>
#include <string>

class KorvelDisplay;

struct display_window_settings {
    displayType display_type = displayType::NONE;
    bool oscilloscope_1d = false;
    // The configurations' texts are kept in `texts`, which both configurations show (the
    // texts last given to either); read the configurations with config_1d() and config_2d().
    DisplayConfig_1d kept_config_1d = initial_config_1d();
    DisplayConfig_2d kept_config_2d = initial_config_2d();
    frame_texts texts;
    bool legend = false;
    int32_t graph_pixel_size_1d = 1;
    std::string vertical_units = initial_unit("V"), horizontal_units = initial_unit("s");
    int32_t line_width = 1;
    int32_t marker_size = 1;
    bool overflow_warning = false;

    // A window's configurations before anything is set: every trace with range 1 about 0, a
    // horizontal range of 1 about 0, the whole image, the Inferno map over 0 to 1, and no
    // autoscale (the graph widget sets its own axes).
    static DisplayConfig_1d initial_config_1d();
    static DisplayConfig_2d initial_config_2d();
    // A unit as the user's language writes it.
    static std::string initial_unit(const char* unit);

    // The kept configurations, their texts pointing into this record.
    DisplayConfig_1d config_1d() const;
    DisplayConfig_2d config_2d() const;
    // Keep a configuration and its texts (copied: the caller's may go away).
    void keep(const DisplayConfig_1d& config);
    void keep(const DisplayConfig_2d& config);

    // Hands every setting to a new display, in the order the window always has: the view
    // (type, mode, configurations, legend, graph pixels, units), then what `hand_over_data`
    // gives it (the kept traces, image and cursors), then the drawing (line, markers,
    // banner). The persistence travels in the 1-D configuration.
    void apply(KorvelDisplay& display, const std::function<void()>& hand_over_data) const;
};
