// Display configuration and viewing: the 1-D and 2-D configurations with their checks, the
// oscilloscope mode, the 2-D viewing box, the 2-D image size and the axis units.
//
// Every check runs before anything of the engine changes, so a rejected configuration
// leaves the display as it was.
#include "display/display_config.h"

#include "display/display_engine.h"
#include "display/display_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr const char* set_display_config = "setDisplayConfig";

// x in decimal, read at 15 significant digits (the digits every double holds): its digits,
// the first before the point, and the power of ten of that first digit. Scaling in binary
// (repeated division or multiplication by ten) drifts off the decimal value x stands for, and
// so does the caller's range / 10: 0.035 / 10 is the double just above 0.0035, which would
// send a tie the wrong way. At 15 digits both read 3.5 x 10^-3, so ties and steps compare
// exactly whatever arithmetic produced them.
struct decimal_mantissa {
    std::string digits; // without point, exponent or trailing zeros; at least one digit
    int exponent;       // x = d.ddd x 10^exponent
};

decimal_mantissa to_decimal(double x) {
    char text[64];
    const auto end = std::to_chars(std::begin(text), std::end(text), x, std::chars_format::scientific, 14).ptr;
    const std::string_view written(text, size_t(end - text));
    const size_t e = written.find('e');
    decimal_mantissa m{{}, 0};
    for (char c : written.substr(0, e))
        if (c != '.')
            m.digits += c;
    while (m.digits.size() > 1 && m.digits.back() == '0')
        m.digits.pop_back();
    std::from_chars(written.data() + e + 1 + (written[e + 1] == '+'), written.data() + written.size(), m.exponent);
    return m;
}

// Compares the mantissa d.ddd with the decimal whose digits are `other` (one before the
// point): digit strings of equal length compare like the numbers they write.
int compare_mantissa(const decimal_mantissa& m, std::string other) {
    std::string digits = m.digits;
    const size_t length = std::max(digits.size(), other.size());
    digits.resize(length, '0');
    other.resize(length, '0');
    return digits.compare(other);
}

// step x 10^exponent (step a single digit) as the double nearest that decimal: read from
// text, so 2 x 10^-12 is the double written "2e-12". Beyond the double range it is infinite.
double from_decimal(int step, int exponent) {
    const std::string text = std::to_string(step) + "e" + std::to_string(exponent);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return value;
}

bool positive_finite(double x) {
    return x > 0 && std::isfinite(x);
}

bool empty_text(const char* text) {
    return !text || !*text;
}

} // namespace

double get_nice_number_above(double x) {
    if (!positive_finite(x))
        return x;
    const decimal_mantissa m = to_decimal(x);
    int step = compare_mantissa(m, "2") < 0 ? 2 : compare_mantissa(m, "5") < 0 ? 5 : 10;
    int exponent = m.exponent;
    // At the bottom of the subnormal range a step's decimal and x can be the same double
    // (5e-324 is the smallest one): go on up the ladder until the step is truly above.
    for (;;) {
        if (step == 10)
            step = 1, ++exponent;
        const double above = from_decimal(step, exponent);
        if (above > x)
            return above;
        step = step == 1 ? 2 : step == 2 ? 5 : 10;
    }
}

double get_nice_number_nearest(double x) {
    if (!positive_finite(x))
        return x;
    // The ties between 1 and 2 (1.5) and between 2 and 5 (3.5) go to the smaller step; 10 is
    // no candidate, so everything from 5 up stays at 5.
    const decimal_mantissa m = to_decimal(x);
    const int step = compare_mantissa(m, "15") <= 0 ? 1 : compare_mantissa(m, "35") <= 0 ? 2 : 5;
    const double nearest = from_decimal(step, m.exponent);
    // Near the top of the double range 2 x 10^308 does not exist: the step below does.
    return std::isfinite(nearest) ? nearest : from_decimal(1, m.exponent);
}

// ---------------------------------------------------------------------------------------

void displayEngine::set_texts(const char* title, const char* horizontal, const char* vertical) {
    m_texts.assign(title, horizontal, vertical);
    m_texts.point(m_view.config_1d);
    m_texts.point(m_view.config_2d);
}

bool displayEngine::text_presence_changes(const char* title, const char* horizontal, const char* vertical) const {
    return empty_text(title) != m_texts.title.empty() || empty_text(horizontal) != m_texts.horizontal_label.empty() ||
           empty_text(vertical) != m_texts.vertical_label.empty();
}

void displayEngine::check_axis_numbers() {
    view_state* view = m_view.display_type == displayType::ONE_DIMENSIONAL   ? &m_view.view_1d
                       : m_view.display_type == displayType::TWO_DIMENSIONAL ? &m_view.view_2d
                                                                             : nullptr;
    if (!view)
        return;
    const axis_numbers_info info = grid_numerical_values(*view);
    if (info.y_corner_text != view->y_corner_text || info.x_corner_text != view->x_corner_text ||
        info.widest_y_label != view->widest_y_label) {
        view->y_corner_text = info.y_corner_text;
        view->x_corner_text = info.x_corner_text;
        view->widest_y_label = info.widest_y_label;
        m_view.relayout = true;
    }
}

void displayEngine::setDisplayConfig(DisplayConfig_1d config) {
    paintSynchronize();

    // An infinite or NaN range or centre would leave the axis numbers nothing to count
    // with: such values are refused along with ranges of 0 or less.
    const double range = config.horizontalRange_displayUnits;
    if (!(range > 0))
        log_and_throw("ID{}. Error in {} : invalid horizontalRange_displayUnits: {}. Must be greater than 0",
                      m_display_id, set_display_config, range);
    if (!std::isfinite(range))
        log_and_throw("ID{}. Error in {} : invalid horizontalRange_displayUnits: {}. Must be finite", m_display_id,
                      set_display_config, range);
    if (!std::isfinite(config.horizontalCenter_displayUnits))
        log_and_throw("ID{}. Error in {} : invalid horizontalCenter_displayUnits: {}. Must be finite", m_display_id,
                      set_display_config, config.horizontalCenter_displayUnits);
    if (config.persistence < 0 || config.persistence > 1)
        log_and_throw("ID{}. Error in {} : invalid persistence: {}. Must be between 0 and 1", m_display_id,
                      set_display_config, config.persistence);
    // Outside oscilloscope mode entry 0 replaces all others, so only it counts.
    const size_t checked = m_view.oscilloscope ? vertical_scale_count : 1;
    for (size_t i = 0; i < checked; ++i) {
        const auto& scale = config.verticalScale[i];
        if (!(scale.verticalRange_displayUnits > 0))
            log_and_throw("ID{}. Error in {} : invalid verticalRange_displayUnits: {} for buffer ID: {}. Must be "
                          "greater than 0",
                          m_display_id, set_display_config, scale.verticalRange_displayUnits, i);
        if (!std::isfinite(scale.verticalRange_displayUnits) || !std::isfinite(scale.verticalCenter_displayUnits))
            log_and_throw("ID{}. Error in {} : invalid vertical scale: range {} and centre {} for buffer ID: {}. "
                          "Must be finite",
                          m_display_id, set_display_config, scale.verticalRange_displayUnits,
                          scale.verticalCenter_displayUnits, i);
    }

    if (text_presence_changes(config.title, config.horizontalAxisLabel, config.verticalAxisLabel))
        m_view.relayout = true;

    if (m_view.oscilloscope) {
        // Ten horizontal and eight vertical divisions of 1, 2 or 5 units times a power of ten.
        config.horizontalRange_displayUnits = get_nice_number_nearest(range / 10) * 10;
        for (auto& scale : config.verticalScale)
            scale.verticalRange_displayUnits = get_nice_number_nearest(scale.verticalRange_displayUnits / 8) * 8;
    } else {
        std::fill(std::begin(config.verticalScale) + 1, std::end(config.verticalScale), config.verticalScale[0]);
    }

    const char* title = config.title;
    const char* horizontal = config.horizontalAxisLabel;
    const char* vertical = config.verticalAxisLabel;
    m_view.config_1d = config;
    set_texts(title, horizontal, vertical);

    build_grid_1d();
    check_axis_numbers();
    m_view.view_1d.axes_changed = true;
}

void displayEngine::setDisplayConfig(DisplayConfig_2d config) {
    paintSynchronize();

    if (!(config.lowerLimit < config.upperLimit))
        log_and_throw("ID{}. Error in {} : upperLimit: {} must be greater than lowerLimit: {}", m_display_id,
                      set_display_config, config.upperLimit, config.lowerLimit);
    if (!(config.leftLimit < config.rightLimit))
        log_and_throw("ID{}. Error in {} : rightLimit: {} must be greater than leftLimit: {}", m_display_id,
                      set_display_config, config.rightLimit, config.leftLimit);
    for (double limit : {config.lowerLimit, config.upperLimit, config.leftLimit, config.rightLimit})
        if (!std::isfinite(limit))
            log_and_throw("ID{}. Error in {} : invalid viewing limit: {}. Must be finite", m_display_id,
                          set_display_config, limit);
    if (!std::isfinite(config.colormapMinLimit) || !std::isfinite(config.colormapMaxLimit))
        log_and_throw("ID{}. Error in {} : invalid colour-map limits: {} and {}. Must be finite", m_display_id,
                      set_display_config, config.colormapMinLimit, config.colormapMaxLimit);

    load_colormap(config.colormap);
    if (text_presence_changes(config.title, config.horizontalAxisLabel, config.verticalAxisLabel))
        m_view.relayout = true;

    const char* title = config.title;
    const char* horizontal = config.horizontalAxisLabel;
    const char* vertical = config.verticalAxisLabel;
    m_view.config_2d = config;
    set_texts(title, horizontal, vertical);

    if (!m_data.buffers_2d.empty()) {
        updateGrid_2d();
        check_axis_numbers();
        if (m_view.display_type == displayType::TWO_DIMENSIONAL) {
            const double width = colorbar_text_width();
            if (width != m_view.view_2d.colorbar_text_width) {
                m_view.view_2d.colorbar_text_width = width;
                m_view.relayout = true;
            }
        }
    }
    m_view.view_2d.axes_changed = true;
}

void displayEngine::set_display_1d_oscilloscope(bool on) {
    if (m_view.display_type == displayType::TWO_DIMENSIONAL)
        return;
    m_view.oscilloscope = on;
    DisplayConfig_1d config = m_view.config_1d;
    if (on) {
        config.horizontalRange_displayUnits = get_nice_number_nearest(config.horizontalRange_displayUnits / 10) * 10;
        for (auto& scale : config.verticalScale)
            scale.verticalRange_displayUnits = get_nice_number_nearest(scale.verticalRange_displayUnits / 8) * 8;
    } else {
        std::fill(std::begin(config.verticalScale) + 1, std::end(config.verticalScale), config.verticalScale[0]);
    }
    setDisplayConfig(config);
}

void displayEngine::setViewingBox() {
    if (m_data.buffers_2d.empty())
        return;
    const paintBuffer_2d& image = m_data.buffers_2d.front();
    DisplayConfig_2d& c = m_view.config_2d;
    const double g0 = c.rightLimit - c.leftLimit;
    const double f0 = c.upperLimit - c.lowerLimit;
    const bool full = c.leftLimit == 0 && c.rightLimit == 1 && c.lowerLimit == 0 && c.upperLimit == 1;
    const bool rotated = c.orientation == image_orientation::deg90 || c.orientation == image_orientation::deg270;
    const bool upright = c.orientation == image_orientation::deg0 || c.orientation == image_orientation::deg180;

    double g, f;
    if (c.aspectRatio == aspect_ratio::equal || c.aspectRatio == aspect_ratio::square) {
        if (!rotated && !upright)
            log_and_throw("ID{}. Error in {} : invalid image orientation.", m_display_id, "setViewingBox");
        double h, l;
        if (c.aspectRatio == aspect_ratio::equal) {
            h = upright ? std::abs(image.pixelWidth) * image.samplesPerLine
                        : std::abs(image.pixelHeight) * image.lineCount;
            l = upright ? std::abs(image.pixelHeight) * image.lineCount
                        : std::abs(image.pixelWidth) * image.samplesPerLine;
        } else {
            h = upright ? image.samplesPerLine : image.lineCount;
            l = upright ? image.lineCount : image.samplesPerLine;
        }
        // The vertical span that keeps the image's proportions for a horizontal span of 1.
        const double m = (m_view.view_2d.height * m_view.view_2d.data_height * h) /
                         (m_view.view_2d.width * m_view.view_2d.data_width * l);
        // A data area without size gives no proportion: keep the box as it is.
        if (!positive_finite(m))
            return;
        g = (f0 + g0) / (m + 1);
        f = g * m;
        if ((m_view.view_2d.reset_box && full) || (g > 1 && f > 1)) {
            if (m_view.view_2d.reset_box && full)
                m_view.view_2d.reset_box = false;
            if (f > g) {
                g = 1;
                f = m;
            } else {
                f = 1;
                g = 1 / m;
            }
        }
    } else {
        // Auto, and any value that names no mode.
        g = std::min(g0, 1.0);
        f = std::min(f0, 1.0);
    }

    double cx = g > 1 ? 0.5 : (c.leftLimit + c.rightLimit) / 2;
    double cy = f > 1 ? 0.5 : (c.lowerLimit + c.upperLimit) / 2;
    auto keep_inside = [](double& centre, double span) {
        if (span > 1)
            return;
        if (centre + span / 2 > 1)
            centre = 1 - span / 2;
        if (centre - span / 2 < 0)
            centre = span / 2;
    };
    keep_inside(cx, g);
    keep_inside(cy, f);
    c.lowerLimit = cy - f / 2;
    c.upperLimit = cy + f / 2;
    c.leftLimit = cx - g / 2;
    c.rightLimit = cx + g / 2;
}

void displayEngine::set_2d_texture_size_from_paintbuffer() {
    constexpr const char* operation = "set_2d_texture_size_from_paintbuffer";
    const paintBuffer_2d& image = m_data.buffers_2d.front();
    int32_t width, height;
    switch (m_view.config_2d.orientation) {
    case image_orientation::deg0:
    case image_orientation::deg180:
        width = image.samplesPerLine;
        height = image.lineCount;
        break;
    case image_orientation::deg90:
    case image_orientation::deg270:
        width = image.lineCount;
        height = image.samplesPerLine;
        break;
    default: log_and_throw("ID{}. Error in {} : invalid image orientation.", m_display_id, operation);
    }
    m_view.view_2d.requested_width = width;
    m_view.view_2d.requested_height = height;
    if (width > max_image_side)
        log_and_throw("ID{}. Error in {} : image width exceeds limit. Consider reducing image width or using a stride "
                      "factor.",
                      m_display_id, operation);
    if (height > max_image_side)
        log_and_throw("ID{}. Error in {} : image height exceeds limit. Consider reducing image height or using a "
                      "stride factor",
                      m_display_id, operation);
    if (width != m_view.view_2d.image_width || height != m_view.view_2d.image_height) {
        m_view.view_2d.image_width = width;
        m_view.view_2d.image_height = height;
        allocate_texture_2d();
        m_view.view_2d.axes_changed = true;
    }
}

void displayEngine::set_units(const char* vertical, const char* horizontal) {
    m_texts.vertical_units = vertical ? vertical : "";
    m_texts.horizontal_units = horizontal ? horizontal : "";
}
