#pragma once
// Axes, legends, banner and slider: what a frame draws around and over its data area.
//
// The title and the two axis labels (the vertical one turned to run upwards), the frame
// round a 2-D image, the oscilloscope scale texts (time per division, and volts per
// division for each trace in its colour), the legend (trace names for a 1-D display, the
// colour bar with its numbers for a 2-D display), the "DATA OVERFLOW" banner, and the
// oscilloscope's record slider: a bar under the data area showing which part of the record
// is visible, with end ticks and a marker at time zero. The slider's parts are hit boxes
// that the probe answers for, so the display window can drag the view with them.
//
// Every drawing function takes the renderer the frame goes to; positions are NDC of the
// view drawn.

#include "display/display_engine.h"

#include <string>
#include <vector>

class displayRenderer;

// The oscilloscope's time per division (range / 10) scaled into 1 to 999 with its prefix,
// then the units: 10 ms of "s" gives "1ms", 10000 s gives "1Ks".
std::string horizontal_division_text(double range, const std::string& units);
// Volts per division (range / 8), divided by 1000 only above 1000, then the units and two
// blanks: 8000 of "V" gives "1000V  ".
std::string vertical_division_text(double range, const std::string& units);

// The five values of the colour bar's numbers: min + (max - min) x i / 4 of the colour-map
// range, bottom to top.
std::vector<double> colour_bar_values(const DisplayConfig_2d& config);
// How the colour bar prints its values.
struct colour_bar_numbers {
    double offset;
    double multiplier;
    int digits; // before the multiplier is taken out (the corner text's digits)
    std::vector<std::string> texts;
};
colour_bar_numbers colour_bar_number_texts(const std::vector<double>& values);

void draw_axes_1d(displayRenderer& renderer, displayEngine& engine);
void draw_axes_2d(displayRenderer& renderer, displayEngine& engine);
void draw_legend_1d(displayRenderer& renderer, displayEngine& engine, view_state& view);
void draw_legend_2d(displayRenderer& renderer, displayEngine& engine, view_state& view);
void draw_colour_bar_numbers(displayRenderer& renderer, displayEngine& engine, view_state& view,
                             const std::vector<double>& values);
void draw_overflow_banner(displayRenderer& renderer, displayEngine& engine, view_state& view);

// The slider record as a new engine has it.
void init_slider(slider_record& slider);
// The slider under the 1-D data area, and its hit boxes.
void draw_slider(displayRenderer& renderer, displayEngine& engine);
