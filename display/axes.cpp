// Axes, legends, banner and slider.
#include "display/axes.h"

#include "display/engine_access.h"

#include "display/glyph_text.h"
#include "display/grid.h"
#include "display/renderer.h"
#include "display/view_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace axis_numbers;

namespace {

// The value scaled by powers of 1000 into [1, 1000) (into [1, 1000] when only values above
// 1000 are divided), as whole digits, the prefix of the power and the units. A value that is
// not positive and finite is printed unscaled: scaling it would never end.
std::string scaled_units_text(double value, bool divide_at_1000, const std::string& units) {
    int exponent = 0;
    if (value > 0 && std::isfinite(value)) {
        // Each pass moves the value by one power of 1000 and the exponent by 3: 0.002 becomes 2
        // with exponent -3. Exactly 1000 becomes 1 with exponent 3 if divide_at_1000 is set, and
        // otherwise stays 1000. The pass limit is a further guard against an endless loop.
        for (int i = 0; i < 400 && ((divide_at_1000 ? value >= 1000 : value > 1000) || value < 1); ++i) {
            if (divide_at_1000 ? value >= 1000 : value > 1000) {
                value /= 1000;
                exponent += 3;
            }
            if (value < 1) {
                value *= 1000;
                exponent -= 3;
            }
        }
    }
    // Rounded after scaling, so 999.6 is printed as 1000 without moving on to the next prefix.
    const double whole = std::round(value);
    // Converting a double outside the range of int is undefined, so large values, infinities and
    // NaN, for which the comparison is false, are formatted as doubles instead.
    const std::string digits = std::abs(whole) < 2147483647.0 ? fmt::format("{}", int(whole)) : format_fixed(whole, 0);
    return digits + si_prefix(exponent) + units;
}

// A quad from its left, bottom, right and top edges, corners in the renderer's order.
quad_points rectangle(double left, double bottom, double right, double top) {
    return {{{float(right), float(top)},
             {float(right), float(bottom)},
             {float(left), float(bottom)},
             {float(left), float(top)}}};
}

quad_points triangle(double x0, double y0, double x1, double y1, double x2, double y2) {
    // The renderer takes four corners, so the third is given twice and the quad collapses into a
    // triangle.
    return {{{float(x0), float(y0)}, {float(x1), float(y1)}, {float(x2), float(y2)}, {float(x2), float(y2)}}};
}

constexpr quad_points zero_coords = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}};

// A slider colour as the two-texel pattern the cursor textures take: the colour twice.
std::array<uint8_t, 8> two_texels(const uint8_t (&colour)[4]) {
    return {colour[0], colour[1], colour[2], colour[3], colour[0], colour[1], colour[2], colour[3]};
}

void draw_axis_texts(displayRenderer& r, displayEngine& e, view_state& v) {
    const double px = pixel_width_ndc(v), py = pixel_height_ndc(v);
    const auto white = foreground_colour(e);
    // Title and labels are placed against the edges of the whole drawing surface, which run from
    // -1 to 1, with one pixel of margin, but centred on the data area, which need not be in the
    // middle.
    draw_view_text(r, e, v, texts_of(e).title, (v.left + v.right) / 2, 1 - py, texts_of(e).title_text_size, 0,
                   TEXT_ALIGN_CENTER | TEXT_ALIGN_TOP, white);
    draw_view_text(r, e, v, texts_of(e).horizontal_label, (v.left + v.right) / 2, -1 + py, texts_of(e).label_text_size,
                   0, TEXT_ALIGN_CENTER | TEXT_ALIGN_BOTTOM, white);
    draw_view_text(r, e, v, texts_of(e).vertical_label, -1 + px, (v.bottom + v.top) / 2, texts_of(e).label_text_size, 1,
                   TEXT_ALIGN_LEFT | TEXT_ALIGN_MIDDLE, white);
}

} // namespace

std::string horizontal_division_text(double range, const std::string& units) {
    // Ten divisions across, the same number autoscale uses in oscilloscope mode. A range of 10000
    // gives 1000 per division, printed as 1 with the prefix for 3.
    return scaled_units_text(range / 10, true, units);
}

std::string vertical_division_text(double range, const std::string& units) {
    // Eight divisions in height. A range of 8000 gives 1000, which stays 1000 here. The two
    // trailing spaces separate the texts that draw_axes_1d places one after another.
    return scaled_units_text(range / 8, false, units) + "  ";
}

std::vector<double> colour_bar_values(const DisplayConfig_2d& config) {
    std::vector<double> values;
    const double min = config.colormapMinLimit, max = config.colormapMaxLimit;
    // Five evenly spaced values with both limits included: limits 0 and 8 give 0, 2, 4, 6, 8. Even
    // spacing matters, as the number texts take their step from the first two values only.
    for (int i = 0; i <= 4; ++i)
        values.push_back(min + (max - min) * i * 0.25);
    return values;
}

colour_bar_numbers colour_bar_number_texts(const std::vector<double>& values) {
    colour_bar_numbers numbers{0, 1, 0, {}};
    // A single value has no step, so the neutral result with offset 0, multiplier 1 and no texts
    // is returned.
    if (values.size() < 2)
        return numbers;
    const double step = values[1] - values[0];
    const auto om = offset_and_multiplier(values[0], step);
    numbers.offset = om.offset;
    numbers.multiplier = om.multiplier;
    numbers.digits = std::max(decimal_exponent(step) - 1, last_digit_exponent(step));
    // The texts are divided by the multiplier, which shifts the last printed place by its power of
    // ten: digits -2 with multiplier 0.001 gives -2 + 3 = 1. Rounding the logarithm removes its
    // floating-point error before the conversion to int.
    const int shown = numbers.digits - int(std::lround(std::log10(om.multiplier)));
    for (const double v : values)
        numbers.texts.push_back(format_fixed((round_to_step(v, step) - om.offset) / om.multiplier, shown));
    return numbers;
}

void draw_axes_1d(displayRenderer& r, displayEngine& e) {
    view_state& v = view_of(e).view_1d;
    draw_axis_texts(r, e, v);
    if (!view_of(e).oscilloscope)
        return;
    const double py = pixel_height_ndc(v);
    // Distance in pixels from the data area down to the range texts, chosen to clear the slider.
    // With bar_half_height 4, the bar of draw_slider ends 12 pixels below the number text and half
    // handle, and these texts start at 15. Keep both sums in step.
    const float below = float(texts_of(e).number_text_size) * texts_of(e).text_scale +
                        // NOLINTNEXTLINE(bugprone-integer-division): whole pixels on purpose
                        float(cursors_of(e).handle_size / 2) + float(slider_of(e).bar_half_height) + 10.0f;
    const double ys = v.bottom - double(below) * py;

    double limit = v.right;
    if (view_of(e).show_horizontal_range) {
        const auto box = draw_view_text(
            r, e, v,
            horizontal_division_text(view_of(e).config_1d.horizontalRange_displayUnits, texts_of(e).horizontal_units),
            v.right, ys - py, texts_of(e).label_text_size, 0, TEXT_ALIGN_RIGHT | TEXT_ALIGN_TOP, foreground_colour(e));
        // Only the start of a vertical range text is checked against the limit, not its end, so
        // two widths of the horizontal text are kept free to its left.
        limit = box.minX - 2 * (box.maxX - box.minX);
    }
    if (!view_of(e).show_vertical_ranges)
        return;
    double x = v.left;
    for (const auto& b : data_of(e).buffers_1d) {
        // Written as a negation so that a NaN position also ends the loop.
        if (!(x < limit))
            break;
        const auto box = draw_view_text(
            r, e, v,
            vertical_division_text(view_of(e).config_1d.verticalScale[b.bufferID].verticalRange_displayUnits,
                                   texts_of(e).vertical_units),
            x, ys - py, texts_of(e).label_text_size, 0, TEXT_ALIGN_LEFT | TEXT_ALIGN_TOP, {b.red, b.green, b.blue});
        // The next text starts where this one ended, so the position depends on the measured width
        // of every text before it.
        x = box.maxX;
    }
}

void draw_axes_2d(displayRenderer& r, displayEngine& e) {
    view_state& v = view_of(e).view_2d;
    draw_axis_texts(r, e, v);
    const double px = pixel_width_ndc(v), py = pixel_height_ndc(v);
    const double l = v.left, rt = v.right, b = v.bottom, t = v.top;
    // Four numbers per line, in the order bottom, left, top, right. The bottom and right lines lie
    // one pixel outside the image, while the left and top lines lie on its edge; the ends are
    // extended so that the corners meet.
    r.draw_lines({float(l - px), float(b - py), float(rt + px), float(b - py), //
                  float(l), float(b - py), float(l), float(t + py),            //
                  float(l - px), float(t), float(rt + px), float(t),           //
                  float(rt + px), float(b), float(rt + px), float(t)});
}

void draw_legend_1d(displayRenderer& r, displayEngine& e, view_state& v) {
    if (data_of(e).buffers_1d.empty())
        return;
    const double px = pixel_width_ndc(v), py = pixel_height_ndc(v);
    double y = v.top - py;
    for (const auto& b : data_of(e).buffers_1d) {
        // Labels stack downwards, each starting at the lower edge of the previous one. Near the
        // bottom of the data area the remaining buffers get no label.
        if (y < v.bottom + 0.025)
            break;
        // A null or empty label falls back to the ID, such as buffer3 for bufferID 3.
        const std::string label = b.label && *b.label ? std::string(b.label) : fmt::format("buffer{}", b.bufferID);
        y = draw_view_text(r, e, v, label, v.right - px, y, texts_of(e).label_text_size, 0,
                           TEXT_ALIGN_RIGHT | TEXT_ALIGN_TOP, {b.red, b.green, b.blue})
                .minY;
    }
}

void draw_legend_2d(displayRenderer& r, displayEngine& e, view_state& v) {
    r.create_colormap_texture();
    const double px = pixel_width_ndc(v);
    // An eighth of the height is left free above and below, so the bar covers the middle three
    // quarters. draw_colour_bar_numbers repeats these fractions, and changing one alone would move
    // the numbers off their colours.
    const double g = (v.top - v.bottom) * 0.125;
    const double inner = v.right + 2 * px;
    const double outer = v.right + float(texts_of(e).legend_bar_width) * texts_of(e).text_scale * px;
    // Listed in the corner order of rectangle: right top, right bottom, left bottom, left top.
    const quad_points coords = {{{1, 1}, {1, 0}, {0, 0}, {0, 1}}};

    // Entry 0 of the colour map at the bottom, entry 255 at the top.
    std::vector<uint8_t> texels(colormap_entries * 4);
    const double* table = e.get_colormap(view_of(e).config_2d.colormap);
    for (size_t i = 0; i < colormap_entries; ++i) {
        // The table holds three components per entry as doubles; the cast truncates, so 0.5
        // becomes 127. The fourth byte makes the texel opaque.
        for (size_t k = 0; k < 3; ++k)
            texels[i * 4 + k] = uint8_t(int(table[i * 3 + k] * 255));
        texels[i * 4 + 3] = 255;
    }
    r.draw_colormap(texels.data(), rectangle(inner, v.bottom + g, outer, v.top - g), coords);
    draw_colour_bar_numbers(r, e, v, colour_bar_values(view_of(e).config_2d));
}

void draw_colour_bar_numbers(displayRenderer& r, displayEngine& e, view_state& v, const std::vector<double>& values) {
    if (values.size() < 2)
        return;
    const double px = pixel_width_ndc(v), py = pixel_height_ndc(v);
    const colour_bar_numbers numbers = colour_bar_number_texts(values);
    // The offset and multiplier taken out of the numbers are written at the upper right, without
    // which the short texts beside the bar could not be read as real values.
    draw_corner_text(r, e, numbers.offset, numbers.multiplier, numbers.digits, v, 1 - px, v.top + py,
                     texts_of(e).number_text_size, 0, TEXT_ALIGN_RIGHT | TEXT_ALIGN_BOTTOM);
    const double x = v.right + float(texts_of(e).legend_bar_width + 1) * texts_of(e).text_scale * px;
    const double n = double(values.size());
    for (size_t i = 0; i < numbers.texts.size(); ++i) {
        // With five values, number 2 lies at 0.125 + 2 * 0.75 / 4 = 0.5, halfway up. The size
        // check above keeps n - 1 from being zero.
        const double y = v.bottom + (v.top - v.bottom) * 0.125 + double(i) * (v.top - v.bottom) * 0.75 / (n - 1);
        draw_view_text(r, e, v, numbers.texts[i], x, y, texts_of(e).number_text_size, 0,
                       TEXT_ALIGN_LEFT | TEXT_ALIGN_MIDDLE, foreground_colour(e));
    }
}

void draw_overflow_banner(displayRenderer& r, displayEngine& e, view_state& v) {
    const double px = pixel_width_ndc(v), py = pixel_height_ndc(v);
    // Black first, so the white text stands out over a bright trace.
    for (const auto& colour : {std::array<float, 3>{0, 0, 0}, foreground_colour(e)})
        draw_view_text(r, e, v, "DATA OVERFLOW", v.right - px, v.bottom + py, texts_of(e).number_text_size, 0,
                       TEXT_ALIGN_RIGHT, colour);
}

// ---------------------------------------------------------------------------------------

void init_slider(slider_record& slider) {
    slider = slider_record{};
}

void draw_slider(displayRenderer& r, displayEngine& e) {
    slider_record& s = slider_of(e);
    const view_state& v = view_of(e).view_1d;
    const double px = pixel_width_ndc(v), py = pixel_height_ndc(v);
    const double l = v.left, rt = image_right_1d(e), b = v.bottom;
    const double s0 = s.record_start_x, s1 = s.record_end_x;
    const double len = s.record_end - s.record_start;
    const double range = view_of(e).config_1d.horizontalRange_displayUnits;
    const double centre = view_of(e).config_1d.horizontalCenter_displayUnits;
    // A record without extent (an overridden span of no samples, or a NaN in it) has no
    // position on the bar: the bar spans the data area and the record marks are left out.
    const bool placed = len > 0 && std::isfinite(len) && std::isfinite(s0) && std::isfinite(s1);

    for (double* box : {s.bar_box, s.left_tick_box, s.right_tick_box})
        std::fill(box, box + 4, -1.0);

    double left = l, right = rt;
    if (placed) {
        // The bar shows which part of the record is visible. For a record from 0 to 10 with range
        // 2 and centre 5 on 500 pixels, it is 100 pixels wide and starts (5 - 1 - 0) / 10 of the
        // way, at pixel 200.
        const double visible = std::ceil(range / len * (rt - l) / px) * px;
        if (s0 < l && s1 > rt) {
            left = (centre - range / 2 - s.record_start) / len * (rt - l) + l;
            // Here the record ends inside the view, so the bar sits at the right end; the next
            // case mirrors it for a visible start. In all remaining cases, such as a record that
            // fits into the view, the bar keeps the full width.
            right = left + visible;
        } else if (s0 < l && s1 < rt && len > range) {
            right = rt;
            left = rt - visible;
        } else if (s0 > l && s1 > rt && len > range) {
            left = l;
            right = l + visible;
        }
    }
    // A long record would shrink the bar to almost nothing, so it gets at least 12 pixels. At 7
    // pixels, 5 are missing: 3 go to the right and 2 to the left, which keeps whole pixels and may
    // pass the edge of the data area.
    if (std::round((right - left) / px) < 12) {
        const double grow = (12 - std::round((right - left) / px)) * 0.5;
        right += std::ceil(grow) * px;
        left -= std::floor(grow) * px;
    }

    const float c = std::roundf(float(texts_of(e).number_text_size) * texts_of(e).text_scale) +
                    // NOLINTNEXTLINE(bugprone-integer-division): whole pixels on purpose
                    float((s.bar_half_height + 10) / 2) + float(cursors_of(e).handle_size / 2);
    const double yc = b - double(c) * py;
    const int h = s.bar_half_height, t = s.tick_size;
    // The box is stored as left, bottom, right, top and then drawn from those same numbers, so the
    // record matches what is on screen. With h = 4 the bar is 9 pixels high.
    set_box(s.bar_box, left, b - (double(c) + h + 1) * py, right, b - (double(c) - h) * py);
    r.draw_cursor_shape(two_texels(s.bar_colour).data(), false, false,
                        rectangle(s.bar_box[0], s.bar_box[1], s.bar_box[2], s.bar_box[3]), zero_coords);

    const auto tick = two_texels(s.tick_colour);
    r.draw_cursor_shape(tick.data(), true, true,
                        triangle(l - (t + 1) * px, yc, l - px, yc + (t - 1) * py, l - px, yc - t * py), zero_coords);
    set_box(s.left_tick_box, l - (t + 1) * px, yc - t * py, l, yc + t * py);
    r.draw_cursor_shape(tick.data(), false, true,
                        triangle(rt + (t + 1) * px, yc, rt + px, yc + (t - 1) * py, rt + px, yc - (t + 1) * py),
                        zero_coords);
    set_box(s.right_tick_box, rt, yc - t * py, rt + (t + 1) * px, yc + t * py);
    if (!placed)
        return;

    // The line shows the record's extent cut to the data area. If the record lies wholly to one
    // side, both ends fall on that edge and the max keeps the line from running backwards.
    const double a = std::clamp(s0, l, rt);
    const double end = std::max(a, std::min(s1, rt));
    r.draw_cursor_shape(two_texels(s.record_line_colour).data(), false, false, rectangle(a, yc - py, end, yc),
                        zero_coords);

    // Fractions of the record before and after horizontal position 0: a record from -2 to 8 gives
    // 0.2 and 0.8. They leave the range 0 to 1 when the record does not contain 0.
    const double f0 = (0 - s.record_start) / len;
    const double f1 = (s.record_end - 0) / len;
    // A record longer than the view is scaled to the full width, as the bar is; a shorter one
    // keeps its drawn length. The mark for 0 is then measured from whichever record end is
    // visible, or across the whole area if neither is.
    const double span = len > range ? rt - l : s1 - s0;
    double x;
    if (s0 > l && s1 < rt)
        x = s0 + (s1 - s0) * f0;
    else if (s0 > l && s1 > rt)
        x = s0 + span * f0;
    else if (s0 < l && s1 < rt)
        x = s1 - span * f1;
    else
        x = l + (rt - l) * f0;
    // A mark outside the data area is left out rather than clamped, as it would point at a wrong
    // position. The triangle hangs below the record line with its tip towards it.
    if (l <= x && x <= rt)
        r.draw_cursor_shape(tick.data(), true, true,
                            triangle(x, yc - py, x + h * px, yc - (h + 1) * py, x - h * px, yc - (h + 1) * py),
                            zero_coords);
}
