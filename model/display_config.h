#pragma once
// The display settings of the configuration tree: what each display shows, how its graphs are
// drawn and where their views stand. Plain value records with member-wise equality; floats and
// doubles compare exactly, so a NaN never equals anything. Their JSON form is in
// model/config_tree.h.

#include <cstdint>
#include <map>
#include <unordered_map>

// A channel's vertical view on a 1-D graph.
struct vertical_scaling_t {
    double scaling = 0;
    double offset = 0;

    friend bool operator==(const vertical_scaling_t&, const vertical_scaling_t&) = default;
};

// The view of a 1-D graph: the vertical view of each channel and the horizontal one.
struct graph_view_t {
    std::unordered_map<uint8_t, vertical_scaling_t> vertical; // channel to its vertical view
    double horizontal_scaling = 0;
    double horizontal_offset = 0;

    friend bool operator==(const graph_view_t&, const graph_view_t&) = default;
};

// The view of a 2-D image: its extent and the colour-map limits.
struct image_view_t {
    double lowerLimit = 0;
    double upperLimit = 0;
    double leftLimit = 0;
    double rightLimit = 0;
    double clim_min = 0;
    double clim_max = 0;

    friend bool operator==(const image_view_t&, const image_view_t&) = default;
};

struct config_1d_t {
    uint32_t output_style = 0;
    double saturation = 0;
    int32_t marker_size = 0;
    int32_t line_width = 0;
    float persistence = 0;
    graph_view_t graph_view;

    friend bool operator==(const config_1d_t&, const config_1d_t&) = default;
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

    friend bool operator==(const config_2d_t&, const config_2d_t&) = default;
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
