// The settings a display window keeps for its display.
#include "display/display_window_settings.h"

#include "display/korvel_display.h"

#include <QObject>

// Builds the configurations a window starts with, keeps later ones, and replays the whole record
// onto a display. A configuration given to keep is split: its numbers stay in the kept copy, while
// its title and axis labels go to the text store shared by both kinds, so the last keep of either
// kind sets the texts of both. Readers, apply included, go through config_1d and config_2d, which
// point a copy back at those shared texts.
DisplayConfig_1d display_window_settings::initial_config_1d() {
    DisplayConfig_1d config{};
    for (auto& scale : config.verticalScale)
        scale = {1.0, 0.0};
    config.horizontalRange_displayUnits = 1.0;
    config.horizontalCenter_displayUnits = 0.0;
    config.axisRefreshMode = refresh_mode::never;
    config.persistence = 0;
    return config;
}

DisplayConfig_2d display_window_settings::initial_config_2d() {
    DisplayConfig_2d config{};
    config.lowerLimit = 0;
    config.upperLimit = 1;
    config.leftLimit = 0;
    config.rightLimit = 1;
    config.colormap = colormapId::INFERNO;
    config.colormapMinLimit = 0;
    config.colormapMaxLimit = 1;
    config.gridRefreshMode = refresh_mode::never;
    config.aspectRatio = aspect_ratio::equal;
    config.orientation = image_orientation::deg0;
    return config;
}

std::string display_window_settings::initial_unit(const char* unit) {
    // The lookup runs while the record is being constructed, so a translator installed later
    // leaves the unit unchanged. Without a translation, tr gives back the unit as passed.
    return QObject::tr(unit).toStdString();
}

DisplayConfig_1d display_window_settings::config_1d() const {
    DisplayConfig_1d config = kept_config_1d;
    // Until this call the copy may still carry the text pointers of the caller that handed it to
    // keep.
    texts.point(config);
    return config;
}

DisplayConfig_2d display_window_settings::config_2d() const {
    DisplayConfig_2d config = kept_config_2d;
    texts.point(config);
    return config;
}

void display_window_settings::keep(const DisplayConfig_1d& config) {
    kept_config_1d = config;
    texts.assign(config.title, config.horizontalAxisLabel, config.verticalAxisLabel);
}

void display_window_settings::keep(const DisplayConfig_2d& config) {
    kept_config_2d = config;
    texts.assign(config.title, config.horizontalAxisLabel, config.verticalAxisLabel);
}

void display_window_settings::apply(KorvelDisplay& display, const std::function<void()>& hand_over_data) const {
    display.setDisplayType(display_type);
    display.set_display_1d_oscilloscope(oscilloscope_1d);
    display.setDisplayConfig(config_1d());
    display.setDisplayConfig(config_2d());
    display.legend_set_state(legend);
    display.set_1d_graph_pixel_size(graph_pixel_size_1d);
    display.set_units(vertical_units.c_str(), horizontal_units.c_str());
    hand_over_data();
    display.set_line_width(line_width);
    display.set_marker_size(marker_size);
    display.overflow_warning_set_state(overflow_warning);
}
