#pragma once
// What the display manager hands a 1-D graph for its plots, in one value.
//
// The display manager keeps one request per graph: it fills the settings part from the display
// settings at construction and on every settings change, and the pass part at the start and the
// end of every display pass, and hands the whole value over with
// Buffer_1d_graph_widget::set_request (or start_pass). The graph reads its copy in the plot
// routines. The request is small and holds nothing on the heap, so that handing it over on every
// pass costs no allocation.

#include <cmath>
#include <cstdint>

struct plot_request_t {
    // From the graph's 1-D display settings: the plotStyle (0 markers, 1 lines, 2 both) and the
    // saturation of every trace the graph draws, references included.
    int32_t output_style = 0;
    double saturation = 0.0;
    // From the data settings: every record of a frame is shown, so a plot waits until the display
    // has consumed a buffer before it overwrites it.
    bool display_all_records = false;
    // The number of channels the display settings list: the CPU FFT traces' ids follow the channel
    // traces' ids by this many per output (0 until the settings first change).
    uint64_t channel_count = 0;

    // Set for the pass that serves an autoscale of one trace or of every trace: the decimation
    // takes whole records (or the whole frame) instead of the visible span.
    bool whole_record = false;

    // Whether the two requests agree in their settings part (whole_record aside); a NaN saturation,
    // which a settings file may hold, agrees with a NaN.
    bool same_settings(const plot_request_t& other) const {
        const bool same_saturation =
            saturation == other.saturation || (std::isnan(saturation) && std::isnan(other.saturation));
        return output_style == other.output_style && same_saturation &&
               display_all_records == other.display_all_records && channel_count == other.channel_count;
    }
};
