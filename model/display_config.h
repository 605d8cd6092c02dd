#pragma once
// The display settings of the configuration tree: what each display shows, how its graphs are
// drawn and where their views stand. Plain value records with member-wise equality; their JSON
// form is in model/config_tree.h.
//
// Floats and doubles compare exactly, except that a NaN equals a NaN in the same field. The main
// window applies a configuration only when it differs from the applied one, and applying
// restarts a running acquisition; a view read from a file can hold NaN, and with plain == such a
// configuration would differ from itself and every Apply would restart the acquisition.

#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace display_equality {

// Equal, or both NaN.
inline bool same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace display_equality

// A channel's vertical view on a 1-D graph.
struct vertical_scaling_t {
    double scaling = 0;
    double offset = 0;

    friend bool operator==(const vertical_scaling_t& a, const vertical_scaling_t& b) {
        return display_equality::same(a.scaling, b.scaling) && display_equality::same(a.offset, b.offset);
    }
};

// The view of a 1-D graph: the vertical view of each channel and the horizontal one.
struct graph_view_t {
    std::unordered_map<uint8_t, vertical_scaling_t> vertical; // channel to its vertical view
    double horizontal_scaling = 0;
    double horizontal_offset = 0;

    // The hash order of `vertical` does not count: std::unordered_map's == looks every key up.
    friend bool operator==(const graph_view_t& a, const graph_view_t& b) {
        return a.vertical == b.vertical && display_equality::same(a.horizontal_scaling, b.horizontal_scaling) &&
               display_equality::same(a.horizontal_offset, b.horizontal_offset);
    }
};

// The view of a 2-D image: its extent and the colour-map limits.
struct image_view_t {
    double lowerLimit = 0;
    double upperLimit = 0;
    double leftLimit = 0;
    double rightLimit = 0;
    double clim_min = 0;
    double clim_max = 0;

    friend bool operator==(const image_view_t& a, const image_view_t& b) {
        using display_equality::same;
        return same(a.lowerLimit, b.lowerLimit) && same(a.upperLimit, b.upperLimit) && same(a.leftLimit, b.leftLimit) &&
               same(a.rightLimit, b.rightLimit) && same(a.clim_min, b.clim_min) && same(a.clim_max, b.clim_max);
    }
};

struct config_1d_t {
    uint32_t output_style = 0;
    double saturation = 0;
    int32_t marker_size = 0;
    int32_t line_width = 0;
    float persistence = 0;
    graph_view_t graph_view;

    friend bool operator==(const config_1d_t& a, const config_1d_t& b) {
        using display_equality::same;
        return a.output_style == b.output_style && same(a.saturation, b.saturation) && a.marker_size == b.marker_size &&
               a.line_width == b.line_width && same(a.persistence, b.persistence) && a.graph_view == b.graph_view;
    }
};

struct config_2d_t {
    bool show_channel = false;
    bool autoscale = false;
    image_view_t image_view;
    int32_t cmap = 0;
    int32_t aspect_ratio = 0;
    int32_t orientation = 0;
    double pixel_height = 0;
    double pixel_width = 0;

    friend bool operator==(const config_2d_t& a, const config_2d_t& b) {
        using display_equality::same;
        return a.show_channel == b.show_channel && a.autoscale == b.autoscale && a.image_view == b.image_view &&
               a.cmap == b.cmap && a.aspect_ratio == b.aspect_ratio && a.orientation == b.orientation &&
               same(a.pixel_height, b.pixel_height) && same(a.pixel_width, b.pixel_width);
    }
};

struct display_conf_t {
    bool display_all_records = false;
    int32_t display_all_records_delay = 0; // milliseconds
    bool display_all_buffers = false;
    bool display_entire_frame = false;
    std::map<uint32_t, bool> plot_channels;
    uint32_t buffers_per_frame = 0;

    friend bool operator==(const display_conf_t&, const display_conf_t&) = default;
};

struct td_display_conf_t {
    bool show_output = false;
    config_1d_t config_1d;
    std::map<uint8_t, bool> show_references; // reference slot to shown

    friend bool operator==(const td_display_conf_t&, const td_display_conf_t&) = default;
};

struct dsp1d_display_conf_t {
    bool show_dsp_output = false;
    bool show_cpu_dsp_output = false;
    config_1d_t config_1d;
    std::map<uint8_t, bool> show_references;

    friend bool operator==(const dsp1d_display_conf_t&, const dsp1d_display_conf_t&) = default;
};

struct dsp2d_display_conf_t {
    bool show_output = false;
    std::map<uint32_t, config_2d_t> configs_2d;

    friend bool operator==(const dsp2d_display_conf_t&, const dsp2d_display_conf_t&) = default;
};

// The display settings, with the record types named by the configuration's type list.
template <class Types> struct DisplayNode {
    typename Types::display_conf data;
    typename Types::td_display_conf td;
    typename Types::dsp1d_display_conf dsp1d;
    typename Types::dsp2d_display_conf dsp2d;

    friend bool operator==(const DisplayNode&, const DisplayNode&) = default;
};
