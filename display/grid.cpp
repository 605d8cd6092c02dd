// Grid and axis numbers: the number functions, the 1-D grid lines, the 2-D tick anchors and
// the tick numbers with their corner texts.
#include "display/grid.h"

#include "display/engine_access.h"

#include "display/device_frame_renderer.h"
#include "display/display_log.h"
#include "display/glyph_text.h"
#include "display/view_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace axis_numbers;

namespace {

double power_of_ten(int exponent) {
    return std::pow(10.0, exponent);
}

// v rounded (or cut towards zero) to a multiple of 10^exponent. Negative exponents divide
// by the positive power, so that 0.1 comes out as the double nearest 0.1; where the scaled
// value would overflow, v is its own nearest multiple.
double to_power_multiple(double v, int exponent, double (*to_whole)(double)) {
    if (exponent < 0) {
        const double p = power_of_ten(-exponent);
        const double scaled = v * p;
        return std::isfinite(scaled) ? to_whole(scaled) / p : v;
    }
    const double p = power_of_ten(exponent);
    return to_whole(v / p) * p;
}

double round_to_power(double v, int exponent) {
    return to_power_multiple(v, exponent, [](double x) { return std::round(x); });
}

double truncate_to_power(double v, int exponent) {
    return to_power_multiple(v, exponent, [](double x) { return std::trunc(x); });
}

double positive_zero(double v) {
    return v == 0 ? 0.0 : v;
}

// The exponent of ten of a multiplier, which is always a power of 1000.
int multiplier_exponent(double multiplier) {
    return int(std::lround(std::log10(multiplier)));
}

// Loops on numbers stop after this many steps whatever the input; finite doubles need far
// fewer (they span about 630 decades).
constexpr int loop_bound = 2000;

} // namespace

namespace axis_numbers {

int decimal_exponent(double x) {
    x = std::abs(x);
    if (!(x > 0) || !std::isfinite(x))
        return 0;
    int e = 0;
    if (x >= 1) {
        while (e < loop_bound && power_of_ten(e + 1) <= x)
            ++e;
    } else {
        while (e > -loop_bound && power_of_ten(e) > x)
            --e;
    }
    return e;
}

int last_digit_exponent(double x) {
    x = std::abs(x);
    if (x == 0 || !std::isfinite(x))
        return 0;
    const int e = decimal_exponent(x);
    const double t = power_of_ten(e - 4);
    auto off_whole = [](double v) { return std::abs(std::round(v) - v); };
    if (off_whole(x) < t) {
        if (!(off_whole(x / 10) < t))
            return 0;
        int n = 1;
        while (n < loop_bound && off_whole(x / power_of_ten(n + 1)) < power_of_ten(e - 4 - n))
            ++n;
        return n;
    }
    if (off_whole(x) <= t)
        return 0;
    // Scaled up one decade at a time, so that even the smallest values never overflow.
    double scaled = x;
    for (int k = 1; k < loop_bound; ++k) {
        scaled *= 10;
        if (off_whole(scaled) <= power_of_ten(e - 4 + k))
            return -k;
    }
    return -loop_bound;
}

int thousands_exponent(double x) {
    x = std::abs(x);
    if (x == 0 || x == 1 || !std::isfinite(x))
        return 0;
    int k = 0;
    if (x > 1) {
        while (k < loop_bound && std::pow(1000.0, k + 1) <= x)
            ++k;
        return k;
    }
    while (k < loop_bound && x <= std::pow(1000.0, -(k + 1)))
        ++k;
    return -k;
}

std::string si_prefix(int exponent) {
    switch (exponent) {
    case 0: return "";
    case 3: return "K";
    case 6: return "M";
    case 9: return "G";
    case 12: return "T";
    case 15: return "P";
    case -3: return "m";
    case -6: return "u";
    case -9: return "n";
    case -12: return "p";
    case -15: return "f";
    default: return fmt::format("E{}", exponent);
    }
}

double round_to_step(double value, double step) {
    return positive_zero(round_to_power(value, decimal_exponent(step) - 4));
}

std::string format_fixed(double value, int digits) {
    std::string text = fmt::format("{:.{}f}", value, std::max(0, -digits));
    // A value that rounds to zero is printed as zero, without a sign.
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string format_si(double value) {
    if (!(value > 0) || !std::isfinite(value))
        return format_fixed(value, 0);
    int exponent = 0;
    while (value >= 1000) {
        value /= 1000;
        exponent += 3;
    }
    while (value < 1) {
        value *= 1000;
        exponent -= 3;
    }
    return fmt::format("{}", int(std::round(value))) + si_prefix(exponent);
}

offset_multiplier offset_and_multiplier(double value, double step) {
    const double s = round_to_step(step, step);
    const int p = decimal_exponent(s);
    const double v = positive_zero(round_to_power(value, p - 4));
    const int g = last_digit_exponent(s);
    double offset = 0;
    // Numbers that would need four or more digits beyond the step's last one get an offset.
    if (decimal_exponent(v) - g >= 4)
        offset = truncate_to_power(v, p + 2);
    const double unit = std::pow(1000.0, thousands_exponent(power_of_ten(p)));
    const double multiplier = std::abs(v - offset) > unit * 1000 ? unit * 1000 : unit;
    return {offset, multiplier};
}

std::string format_axis_offset(double value, int thousands, int digits) {
    if (value == 0)
        return "";
    std::string number = format_fixed(std::abs(value) / std::pow(1000.0, thousands), digits - 3 * thousands);
    const size_t point = std::min(number.find('.'), number.size());
    for (size_t at = point + 4; at < number.size(); at += 4)
        number.insert(at, 1, ' ');
    for (auto at = std::ptrdiff_t(point) - 3; at >= 1; at -= 3)
        number.insert(size_t(at), 1, ' ');
    return std::string(value > 0 ? " +" : " -") + number + "*E" + format_fixed(3.0 * thousands, 0);
}

std::string corner_text(double offset, double multiplier, int digits) {
    const int g = multiplier_exponent(multiplier);
    const std::string multiplier_text = multiplier != 1 ? "*E" + format_fixed(g, 0) : "";
    if (offset != 0)
        return multiplier_text + format_axis_offset(offset, thousands_exponent(offset), std::min(digits, g));
    return multiplier_text;
}

} // namespace axis_numbers

void draw_corner_text(displayRenderer& renderer, displayEngine& engine, double offset, double multiplier, int digits,
                      view_state& view, double x, double y, int size, int orientation, unsigned anchor) {
    const std::string text = corner_text(offset, multiplier, digits);
    if (!text.empty())
        draw_view_text(renderer, engine, view, text, x, y, size, orientation, anchor, foreground_colour(engine));
}

// ---------------------------------------------------------------------------------------
// Grid lines.

namespace {

// Moves a view's grid step along the 1-2-5 ladder until the spacing it gives lies in the
// band (lower, upper): down while spacing >= upper, up while spacing <= lower. Returns false,
// and puts the step back to its initial 0.5, when no step of the ladder gives a usable
// spacing (a range so extreme that the step would underflow or overflow).
template <typename Spacing>
bool settle_step(double& step, int32_t& index, const double (&factors)[3], Spacing spacing, double upper,
                 double lower) {
    for (int i = 0; i < loop_bound && spacing() >= upper; ++i) {
        index = (index + 1) % 3;
        step /= factors[index];
    }
    for (int i = 0; i < loop_bound && spacing() <= lower; ++i) {
        step *= factors[index];
        index = (index + 2) % 3;
    }
    // Above the lower band the walk visits a bounded number of positions.
    const double a = spacing();
    if (step > 0 && std::isfinite(step) && a > lower && std::isfinite(a))
        return true;
    step = 0.5;
    index = 0;
    return false;
}

// Visits at most `count` positions: start, start + a, start + 2a, ... until one lies beyond
// `high`, then start - a, start - 2a, ... until one lies below `low`.
template <typename Visit>
void walk_positions(double start, double a, double count, double low, double high, Visit visit) {
    // A position a rounding error below the low edge still counts as on it (lines are kept
    // in single precision, far coarser than this).
    const double low_edge = low - 1e-6;
    bool upwards = true;
    double k = 0;
    // NOLINTNEXTLINE(bugprone-float-loop-counter): the count is a double of whole ticks; the steps multiply it
    for (double i = 0; i < count; ++i) {
        double p = upwards ? start + k * a : start - k * a;
        if (upwards && p > high) {
            upwards = false;
            k = 1;
            p = start - a;
        }
        if (!upwards && p < low_edge)
            return;
        visit(p);
        ++k;
    }
}

// The lines of a linear axis showing `range` display units around `centre` across `extent`
// NDC whose middle lies at `middle`: the step settled into the band (lower, upper), then a
// line at every multiple of half the step, walked from the middle up to `high` and down to
// `low` (at most extent / spacing + 1 positions, rounded up or truncated as the axis wants);
// `add` takes each one below `high` less one pixel.
template <typename Add>
void linear_lines(double& step, int32_t& index, const double (&factors)[3], double extent, double range, double centre,
                  double middle, double upper, double lower, bool round_up, double low, double high, double pixel,
                  Add add) {
    auto spacing = [&] { return step * extent / (2 * range); };
    if (!settle_step(step, index, factors, spacing, upper, lower))
        return;
    const double a = spacing();
    const double z = -extent * centre / range;
    const double start = z - std::floor(z / a) * a + middle;
    const double count = (round_up ? std::ceil(extent / a) : std::trunc(extent / a)) + 1;
    walk_positions(start, a, count, low, high, [&](double p) {
        if (p < high - pixel)
            add(p);
    });
}

// The decade points lo, 10 lo, 100 lo, ... up to hi (a rounding error above hi included).
std::vector<double> decade_points(double lo, double hi) {
    std::vector<double> points;
    // NOLINTNEXTLINE(bugprone-float-loop-counter): decades from the lowest, bounded by loop_bound
    for (double p = lo; p <= hi * (1 + 1e-12) && points.size() < size_t(loop_bound); p *= 10)
        points.push_back(p);
    return points;
}

} // namespace

void displayEngine::build_grid_1d() {
    view_state& v = m_view.view_1d;
    v.horizontal_lines.clear();
    v.vertical_lines.clear();
    // The oscilloscope graticule replaces the grid.
    if (m_view.oscilloscope)
        return;
    const double px = pixel_width_ndc(v);
    const double py = pixel_height_ndc(v);
    const double xr = image_right_1d(*this);
    const double yt = image_top_1d(*this);

    if (v.data_height > 0) {
        const double rv = m_view.config_1d.verticalScale[0].verticalRange_displayUnits;
        const double cv = m_view.config_1d.verticalScale[0].verticalCenter_displayUnits;
        linear_lines(
            v.grid_step_v, v.grid_step_index_v, v.grid_step_factors, v.data_height, rv, cv, v.center_y,
            200.0 / v.height, 75.0 / v.height, true, v.bottom, yt, py, [&](double y) {
                v.horizontal_lines.insert(v.horizontal_lines.end(), {float(v.left), float(y), float(xr), float(y)});
            });
    }

    if (v.data_width > 0) {
        const double rh = m_view.config_1d.horizontalRange_displayUnits;
        const double ch = m_view.config_1d.horizontalCenter_displayUnits;
        auto add = [&](double x) {
            v.vertical_lines.insert(v.vertical_lines.end(), {float(x), float(v.bottom), float(x), float(yt)});
        };
        if (v.log_x && ch - rh / 2 > 0) {
            const auto points = decade_points(ch - rh / 2, ch + rh / 2);
            if (points.size() < 2) {
                // Less than one decade: only the decade point at the left edge.
                add(v.left);
            } else {
                const double last = (points.back() - ch) * v.data_width / rh + v.center_x;
                const double d = (last - v.left) / double(points.size() - 1);
                for (size_t k = 0; k < points.size(); ++k)
                    add(v.left + double(k) * d);
            }
        } else {
            linear_lines(v.grid_step_h, v.grid_step_index_h, v.grid_step_factors, v.data_width, rh, ch, v.center_x,
                         200.0 / v.width, 100.0 / v.width, false, v.left, xr, px, add);
        }
    }
}

namespace {

struct image_grid {
    int32_t columns, rows;
    double column_pitch, row_pitch; // the cell's width and height as the image is shown
};

// Columns and rows of the image as shown and the pitch of each; false for an orientation
// outside 0..3.
bool shown_image(const paintBuffer_2d& image, int32_t orientation, image_grid& out) {
    switch (orientation) {
    case image_orientation::deg0:
    case image_orientation::deg180:
        out = {image.samplesPerLine, image.lineCount, image.pixelWidth, image.pixelHeight};
        return true;
    case image_orientation::deg90:
    case image_orientation::deg270:
        out = {image.lineCount, image.samplesPerLine, image.pixelHeight, image.pixelWidth};
        return true;
    default: return false;
    }
}

} // namespace

void displayEngine::updateGrid_2d() {
    view_state& v = m_view.view_2d;
    v.horizontal_lines.clear();
    v.vertical_lines.clear();
    if (m_data.buffers_2d.empty())
        return;
    image_grid grid{};
    if (!shown_image(m_data.buffers_2d.front(), m_view.config_2d.orientation, grid))
        log_and_throw("ID{}. Error in {} : invalid image orientation.", m_display_id, "updateGrid_2d");
    const DisplayConfig_2d& c = m_view.config_2d;
    // Tick positions along one side of the data area: the centres of image cells (`count`
    // of them across the limits lo..hi, an extent NDC long around `centre`), every cell or
    // every 2nd, 5th, 10th ... so that ticks are at least `least` apart, between the edges.
    auto ticks = [&](double extent, double centre, double lo, double hi, int32_t count, double least, double low_edge,
                     double high_edge, auto add) {
        if (!(extent > 0) || count <= 0)
            return;
        const double m = extent / (hi - lo);
        const double mid = (hi + lo) / 2;
        const double first = centre - mid * m + m / (2.0 * count);
        const double end = centre + mid * m + m / (2.0 * count);
        double a = m / count;
        for (int i = 0; i < loop_bound && a > 0 && a < least; ++i)
            a *= v.grid_step_factors[i % 3];
        for (int32_t k = 0; k < count && a > 0; ++k) {
            const double p = first + k * a;
            if (p > high_edge || p > end - a / 2)
                break;
            if (p > low_edge)
                add(float(p));
        }
    };
    ticks(v.data_height, v.center_y, c.lowerLimit, c.upperLimit, grid.rows, 75.0 / v.height, v.bottom, v.top,
          [&](float y) {
              v.horizontal_lines.insert(v.horizontal_lines.end(), {float(v.left), y, float(v.left), y});
          });
    ticks(v.data_width, v.center_x, c.leftLimit, c.rightLimit, grid.columns, 100.0 / v.width, v.left, v.right,
          [&](float x) {
              v.vertical_lines.insert(v.vertical_lines.end(), {x, float(v.bottom), x, float(v.bottom)});
          });
}

// ---------------------------------------------------------------------------------------
// Tick numbers.

namespace {

// How the numbers of one axis are printed.
struct axis_scale {
    double offset = 0;
    double multiplier = 1;
    int digits = 0;
    double step = 0;
    bool has_step = false; // two or more positions gave the step
};

// Positions (x or y of each element) of a line list.
std::vector<double> positions_of(const std::vector<float>& lines, size_t coordinate) {
    std::vector<double> out;
    for (size_t i = 0; i + 3 < lines.size(); i += 4)
        out.push_back(lines[i + coordinate]);
    return out;
}

// The scale of an axis from its values (in list order) at their positions. One position
// prints the value itself: for a 1-D axis rounded to 10^-4 with the multiplier of its
// magnitude, for a 2-D axis with the image's cell pitch as the step.
axis_scale scale_of(const std::vector<double>& positions, const std::vector<double>& values, bool two_d,
                    double cell_pitch) {
    axis_scale scale;
    auto digits_for = [two_d](double step) {
        return two_d ? std::max(decimal_exponent(step) - 1, last_digit_exponent(step)) : last_digit_exponent(step);
    };
    if (values.size() >= 2) {
        const auto lowest = std::min_element(positions.begin(), positions.end()) - positions.begin();
        const auto highest = std::max_element(positions.begin(), positions.end()) - positions.begin();
        const double lo = values[size_t(lowest)], hi = values[size_t(highest)];
        const double base = std::abs(hi) >= std::abs(lo) ? lo : hi; // the end nearer zero
        const double difference = std::abs(values[1] - values[0]);
        scale.step = round_to_step(difference, difference);
        scale.has_step = true;
        const auto om = offset_and_multiplier(base, scale.step);
        scale.offset = om.offset;
        scale.multiplier = om.multiplier;
        scale.digits = digits_for(scale.step);
    } else if (values.size() == 1) {
        if (two_d) {
            scale.step = round_to_step(cell_pitch, cell_pitch);
            const auto om = offset_and_multiplier(values[0], scale.step);
            scale.offset = om.offset;
            scale.multiplier = om.multiplier;
            scale.digits = digits_for(scale.step);
        } else {
            const double value = round_to_power(values[0], -4);
            scale.multiplier = std::pow(1000.0, thousands_exponent(power_of_ten(decimal_exponent(value))));
            scale.digits = last_digit_exponent(value);
        }
    }
    return scale;
}

// The printed number of a value on an axis; `fallback` rounds it when the axis has no step.
std::string number_text(double value, const axis_scale& scale, double fallback) {
    const double unit = scale.has_step && scale.step != 0 ? scale.step : fallback;
    const double r = positive_zero(round_to_power(value, decimal_exponent(unit) - 4));
    return format_fixed((r - scale.offset) / scale.multiplier, scale.digits - multiplier_exponent(scale.multiplier));
}

} // namespace

axis_number_set axis_number_texts(displayEngine& e, view_state& view) {
    axis_number_set set;
    const bool one_d = view_of(e).display_type == displayType::ONE_DIMENSIONAL;
    const bool two_d = view_of(e).display_type == displayType::TWO_DIMENSIONAL;
    if ((one_d && view_of(e).oscilloscope) || (two_d && data_of(e).buffers_2d.empty()) || (!one_d && !two_d))
        return set;

    image_grid grid{};
    if (two_d && !shown_image(data_of(e).buffers_2d.front(), view_of(e).config_2d.orientation, grid))
        log_and_throw("ID{}. Error in {}: invalid image orientation.", e.get_id(), "grid_numerical_values");
    const DisplayConfig_2d& c2 = view_of(e).config_2d;
    // A negative pitch counts the axis from the far end.
    auto image_value = [](double cells, double pitch, int32_t count) {
        return (cells - 0.5) * pitch + (pitch < 0 ? std::abs((count - 1) * pitch) : 0.0);
    };

    // Vertical axis.
    set.vertical_positions = positions_of(view.horizontal_lines, 1);
    const double rv = view_of(e).config_1d.verticalScale[0].verticalRange_displayUnits;
    const double cv = view_of(e).config_1d.verticalScale[0].verticalCenter_displayUnits;
    std::vector<double> vertical_values;
    for (const double y : set.vertical_positions) {
        if (one_d) {
            vertical_values.push_back((y - (view.top + view.bottom) / 2) * rv / view.data_height + cv);
        } else {
            const double cells = ((y - view.center_y) * (c2.upperLimit - c2.lowerLimit) / view.data_height +
                                  (c2.upperLimit + c2.lowerLimit) / 2) *
                                 grid.rows;
            vertical_values.push_back(image_value(cells, grid.row_pitch, grid.rows));
        }
    }
    const axis_scale vertical = scale_of(set.vertical_positions, vertical_values, two_d, grid.row_pitch);
    set.y_corner_text = vertical.offset != 0 || vertical.multiplier != 1;
    set.vertical_corner = corner_text(vertical.offset, vertical.multiplier, vertical.digits);
    for (const double value : vertical_values)
        set.vertical_texts.push_back(number_text(value, vertical, one_d ? rv : grid.row_pitch));

    // Horizontal axis.
    set.horizontal_positions = positions_of(view.vertical_lines, 0);
    const double rh = view_of(e).config_1d.horizontalRange_displayUnits;
    const double ch = view_of(e).config_1d.horizontalCenter_displayUnits;
    const bool logarithmic = one_d && view.log_x && ch - rh / 2 > 0;
    std::vector<double> horizontal_values;
    for (const double x : set.horizontal_positions) {
        if (one_d) {
            horizontal_values.push_back((x - view.center_x) * rh / view.data_width + ch);
        } else {
            const double cells = ((x - view.center_x) * (c2.rightLimit - c2.leftLimit) / view.data_width +
                                  (c2.rightLimit + c2.leftLimit) / 2) *
                                 grid.columns;
            horizontal_values.push_back(image_value(cells, grid.column_pitch, grid.columns));
        }
    }
    if (logarithmic) {
        // Decade k reads 10^k times the axis start, with an SI prefix; no corner text.
        const double lo = ch - rh / 2;
        const size_t count = set.horizontal_positions.size();
        for (size_t k = 0; k < count; ++k) {
            const double decade = power_of_ten(int(k)) * lo;
            set.horizontal_texts.push_back(format_si(round_to_step(decade, decade)));
            set.horizontal_anchors.push_back(TEXT_ALIGN_TOP | (k == 0           ? TEXT_ALIGN_LEFT
                                                               : k + 1 == count ? TEXT_ALIGN_RIGHT
                                                                                : TEXT_ALIGN_CENTER));
        }
        return set;
    }
    const axis_scale horizontal = scale_of(set.horizontal_positions, horizontal_values, two_d, grid.column_pitch);
    set.x_corner_text = horizontal.offset != 0 || horizontal.multiplier != 1;
    set.horizontal_corner = corner_text(horizontal.offset, horizontal.multiplier, horizontal.digits);
    for (const double value : horizontal_values) {
        set.horizontal_texts.push_back(number_text(value, horizontal, one_d ? rh : grid.column_pitch));
        set.horizontal_anchors.push_back(TEXT_ALIGN_CENTER | TEXT_ALIGN_TOP);
    }
    return set;
}

axis_numbers_info& grid_numerical_values(displayEngine& e, axis_numbers_info& out, view_state& view, bool draw) {
    const axis_number_set set = axis_number_texts(e, view);
    out = {set.y_corner_text, set.x_corner_text, 0};
    for (const auto& text : set.vertical_texts)
        out.widest_y_label = std::max(out.widest_y_label, text_width(e, view, text, texts_of(e).number_text_size));
    displayRenderer* renderer = draw ? drawing_renderer(e) : nullptr;
    if (!renderer)
        return out;

    const double px = pixel_width_ndc(view);
    const double py = pixel_height_ndc(view);
    const int size = texts_of(e).number_text_size;
    const auto colour = foreground_colour(e);
    // The corner texts sit above the data area's top left corner and in the window's
    // bottom right corner.
    draw_view_text(*renderer, e, view, set.vertical_corner, view.left, view.top + 4 * py, size, 0,
                   TEXT_ALIGN_LEFT | TEXT_ALIGN_BOTTOM, colour);
    for (size_t i = 0; i < set.vertical_texts.size(); ++i)
        draw_view_text(*renderer, e, view, set.vertical_texts[i], view.left - 4 * px, set.vertical_positions[i], size,
                       0, TEXT_ALIGN_RIGHT | TEXT_ALIGN_MIDDLE, colour);
    draw_view_text(*renderer, e, view, set.horizontal_corner, view.right, -1 + 4 * py, size, 0,
                   TEXT_ALIGN_RIGHT | TEXT_ALIGN_BOTTOM, colour);
    for (size_t k = 0; k < set.horizontal_texts.size(); ++k)
        draw_view_text(*renderer, e, view, set.horizontal_texts[k], set.horizontal_positions[k], view.bottom - 4 * py,
                       size, 0, set.horizontal_anchors[k], colour);
    return out;
}

axis_numbers_info displayEngine::grid_numerical_values(view_state& view) {
    axis_numbers_info out;
    return ::grid_numerical_values(*this, out, view, false);
}
