#pragma once
// Grid and axis numbers: where grid lines and ticks lie and what numbers stand at them.
//
// A 1-D display's grid lines follow a 1-2-5 ladder of steps, kept in its view from frame to
// frame, so that lines stay between fixed pixel distances (37.5 to 100 pixels vertically,
// 50 to 100 horizontally); a logarithmic horizontal axis gets one line per decade. A 2-D
// display gets tick anchors at whole image rows and columns. The tick numbers are the
// values at those positions, rounded to the fifth significant digit of the step, with a
// common offset and a power-of-1000 multiplier factored out into a corner text when they
// would otherwise grow long, printed with just the decimals the step needs.
//
// The grid itself is built by the engine members build_grid_1d and updateGrid_2d; the
// numbers by grid_numerical_values (measuring for the layout, or drawing). The number
// functions below also serve the autoscale and the oscilloscope scale texts. None of them
// loops on an infinite or NaN argument: such values have no decimal exponent (0).

#include "display/display_config.h"
#include "display/display_engine.h"

#include <string>
#include <utility>
#include <vector>

class displayRenderer;

// The number functions are in their own namespace: the data model has an si_prefix of its
// own, which writes micro as the UTF-8 sign the glyph text cannot draw.
namespace axis_numbers {

// The largest e with 10^e <= |x|; 0 for 0 and for values that are not finite.
int decimal_exponent(double x);
// The exponent of the lowest non-zero decimal digit of |x| read at about five significant
// digits: the number of trailing zeros of a whole number (100 gives 2, 5 gives 0), minus the
// number of decimals otherwise (0.25 gives -2). 0 for 0 and for values that are not finite.
int last_digit_exponent(double x);
// The power of 1000 of x: 1000 gives 1, 100 and 0.01 give 0, 0.001 and 0.0001 give -1; 0 for
// 0, 1 and values that are not finite.
int thousands_exponent(double x);
// The prefix of a power of ten: "" K M G T P for 0 to 15, m u n p f for -3 to -15, else "E"
// and the exponent (E18, E-18).
std::string si_prefix(int exponent);
// v rounded to a multiple of 10^(decimal_exponent(step) - 4), never -0.
double round_to_step(double value, double step);
// v in fixed notation with max(0, -digits) decimals and '.' whatever the locale; never a
// minus sign on a zero.
std::string format_fixed(double value, int digits);
// A positive v scaled by powers of 1000 into [1, 1000), whole, with its prefix: 0.5 gives
// 500m, 2000 gives 2K. Other values print as whole numbers.
std::string format_si(double value);

// The common offset and multiplier of the numbers of an axis whose values lie around
// `value` with ticks `step` apart. A number then reads as (value - offset) / multiplier.
struct offset_multiplier {
    double offset;
    double multiplier;
};
offset_multiplier offset_and_multiplier(double value, double step);
// The offset part of a corner text: " +" or " -", |v| / 1000^k with groups of three digits
// separated by blanks, then "*E" and 3k. Empty for 0.
std::string format_axis_offset(double value, int thousands, int digits);
// The corner text of an axis ("*E" and the multiplier's exponent, then the offset); empty
// when there is neither.
std::string corner_text(double offset, double multiplier, int digits);

} // namespace axis_numbers

// Draws the corner text of an axis at (x, y) with the anchor given; nothing when it is empty.
void draw_corner_text(displayRenderer& renderer, displayEngine& engine, double offset, double multiplier, int digits,
                      view_state& view, double x, double y, int size, int orientation, unsigned anchor);

// The tick numbers of a view at its grid positions (the y of each horizontal line, the x of
// each vertical line or anchor), with the corner texts. Nothing for an oscilloscope, for a
// 2-D display without an image, or without a display type.
struct axis_number_set {
    std::vector<double> vertical_positions;
    std::vector<std::string> vertical_texts;
    std::string vertical_corner; // drawn above the data area's top left corner
    std::vector<double> horizontal_positions;
    std::vector<std::string> horizontal_texts;
    std::vector<unsigned> horizontal_anchors;
    std::string horizontal_corner; // drawn in the bottom right corner
    bool y_corner_text = false, x_corner_text = false;
};
axis_number_set axis_number_texts(displayEngine& engine, view_state& view);

// The tick numbers of a view: measured into `out` (corner texts, widest vertical number) and,
// when `draw` is set and the engine has a drawing renderer, drawn. Returns `out`.
axis_numbers_info& grid_numerical_values(displayEngine& engine, axis_numbers_info& out, view_state& view, bool draw);
