// Frame layout: the layout pass, the margins of one view, the graticule image and the text
// measuring the margins depend on.
#include "display/frame_layout.h"

#include "display/engine_access.h"

#include "display/axes.h"
#include "display/cursor_drawing.h"
#include "display/device_frame_renderer.h"
#include "display/grid.h"
#include "display/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace axis_numbers;

void layout_view(displayEngine& e, view_state& view, int width, int height) {
    view.width = width;
    view.height = height;
    const double px = pixel_width_ndc(view);
    const double py = pixel_height_ndc(view);
    const bool oscilloscope = view_of(e).oscilloscope && view_of(e).display_type == displayType::ONE_DIMENSIONAL;

    // Bottom: the horizontal label or the corner text, the tick numbers, and in
    // oscilloscope mode the scale texts and the slider with its handles.
    float bottom_px = float(texts_of(e).label_text_size) * texts_of(e).text_scale;
    if (!texts_of(e).horizontal_label.empty() || view.x_corner_text)
        bottom_px *= 2;
    if (oscilloscope)
        bottom_px += float(texts_of(e).number_text_size) * texts_of(e).text_scale +
                     // NOLINTNEXTLINE(bugprone-integer-division): half the handle, in whole pixels
                     float(cursors_of(e).handle_size / 2) + float(slider_of(e).bar_half_height + 10);
    const double bottom_margin = std::round(bottom_px) * py;

    const double top_margin =
        (!texts_of(e).title.empty() || view.y_corner_text)
            ? double(std::roundf(float(texts_of(e).title_text_size) * texts_of(e).text_scale)) * py
            : 2 * py;

    double left_px = std::round(view.widest_y_label / px) + 3;
    if (!texts_of(e).vertical_label.empty())
        left_px += std::roundf(float(texts_of(e).label_text_size) * texts_of(e).text_scale);
    // In oscilloscope mode the traces' tags stand left of their handles, in 38 pixels of their
    // own. A wider tag gets the room it needs: from the data area, the handle's half and a
    // pixel, the tag, a pixel, the vertical label, a pixel to the edge (3 + label + w + h / 2),
    // so that no tag runs off the window's edge or over the vertical label.
    if (oscilloscope)
        // NOLINTNEXTLINE(bugprone-integer-division): half the handle, in whole pixels
        left_px += std::max(38.0, std::round(widest_left_tag_pixels(e, view)) + cursors_of(e).handle_size / 2);
    const double left_margin = left_px * px;

    const double right_margin =
        view.colorbar ? std::round(view.colorbar_text_width / px) * px : double(texts_of(e).number_text_size) * px;

    view.axes_changed = true;
    view.right = 1 - right_margin;
    view.top = 1 - top_margin;
    view.left = -1 + left_margin;
    view.bottom = -1 + bottom_margin;
    view.data_width = std::max(view.right - view.left, 0.0);
    view.center_x = (view.left + view.right) / 2;
    view.data_height = std::max(view.top - view.bottom, 0.0);
    view.center_y = (view.top + view.bottom) / 2;
}

double displayEngine::colorbar_text_width() {
    const colour_bar_numbers numbers = colour_bar_number_texts(colour_bar_values(m_view.config_2d));
    double widest = 0;
    for (const auto& text : numbers.texts)
        widest = std::max(widest, text_width(*this, m_view.view_2d, text, m_texts.number_text_size));
    return (m_texts.legend_bar_width + 3) * pixel_width_ndc(m_view.view_2d) + widest;
}

void displayEngine::update_layout(int32_t width, int32_t height) {
    int32_t w = std::max(width, 0) / 2 * 2;
    int32_t h = std::max(height, 0) / 2 * 2;
    m_view.window_width = w;
    m_view.window_height = h;

    // The grid and the tick numbers are measured on the layout of the previous pass: the
    // measured widths feed the margins of this one.
    build_grid_1d();
    if (m_view.display_type == displayType::ONE_DIMENSIONAL) {
        const axis_numbers_info info = grid_numerical_values(m_view.view_1d);
        m_view.view_1d.y_corner_text = info.y_corner_text;
        m_view.view_1d.x_corner_text = info.x_corner_text;
        m_view.view_1d.widest_y_label = info.widest_y_label;
    } else if (m_view.display_type == displayType::TWO_DIMENSIONAL) {
        const axis_numbers_info info = grid_numerical_values(m_view.view_2d);
        m_view.view_2d.y_corner_text = info.y_corner_text;
        m_view.view_2d.x_corner_text = info.x_corner_text;
        m_view.view_2d.widest_y_label = info.widest_y_label;
        m_view.view_2d.colorbar_text_width = colorbar_text_width();
    }

    // An oscilloscope keeps 10 by 8 divisions: the view is letterboxed inside the window.
    m_view.viewport_x = 0;
    m_view.viewport_y = 0;
    if (m_view.oscilloscope && m_view.display_type == displayType::ONE_DIMENSIONAL) {
        const double fitted = h * 1.25;
        if (w > fitted) {
            m_view.viewport_x = int32_t(std::round((w - std::round(fitted)) * 0.5));
            w = int32_t(std::round(fitted) * 0.5) * 2;
        } else if (w < fitted) {
            m_view.viewport_y = int32_t(std::round((h - std::round(w / 1.25)) * 0.5));
            h = int32_t(std::round(w / 1.25) * 0.5) * 2;
        }
    }
    w = std::max(w, 1);
    h = std::max(h, 1);

    // The back end reads the views while it paints.
    paintSynchronize();
    layout_view(*this, m_view.view_1d, w, h);
    layout_view(*this, m_view.view_2d, w, h);

    const double pixel = m_view.graph_pixel_size;
    m_view.view_1d.image_width =
        std::max(1, int32_t(std::round(m_view.view_1d.width * m_view.view_1d.data_width * 0.5 / pixel)));
    m_view.view_1d.image_height =
        std::max(1, int32_t(std::round(m_view.view_1d.height * m_view.view_1d.data_height * 0.5 / pixel)));
    m_view.texture_1d_stale = true;

    build_graticule(*this);
}

// ---------------------------------------------------------------------------------------
// The graticule: 10 by 8 divisions, border and centre cross solid, division lines dotted at
// every fifth of a division, five-pixel ticks across the centre cross. Built from five row
// patterns copied whole into the rows; only the three solid columns are set per pixel.

void build_graticule(displayEngine& e) {
    const int32_t wg = view_of(e).graph_pixel_size * view_of(e).view_1d.image_width;
    const int32_t hg = view_of(e).graph_pixel_size * view_of(e).view_1d.image_height;
    const size_t row_bytes = size_t(wg) * 4;
    view_of(e).graticule_image.assign(row_bytes * size_t(hg), 0);
    ++view_of(e).graticule_generation;
    if (wg <= 0 || hg <= 0)
        return;

    using row = std::vector<uint8_t>;
    auto turn_on = [&](row& r, int32_t x) {
        if (x >= 0 && x < wg)
            std::memset(&r[size_t(x) * 4], 255, 4);
    };
    auto dotted = [&](int parts, bool centre) {
        row r(row_bytes, 0);
        for (int j = 0; j < parts && j < wg; ++j)
            turn_on(r, int32_t(std::round(double(j) * wg / parts)));
        if (centre && wg > 5)
            for (int32_t x = wg / 2 - 2; x <= wg / 2 + 2; ++x)
                turn_on(r, x);
        return r;
    };
    const row full(row_bytes, 255);
    const row fifths_centre = dotted(50, true);
    const row fifths = dotted(50, false);
    const row divisions_centre = dotted(10, true);
    const row divisions = dotted(10, false);

    std::vector<uint8_t> major(size_t(hg), 0), minor(size_t(hg), 0);
    for (int i = 0; i <= 8; ++i)
        if (const auto y = int32_t(i * hg * 0.125); y < hg)
            major[size_t(y)] = 1;
    for (int j = 0; j < 40; ++j)
        minor[size_t(j * hg / 40)] = 1;
    auto in_band = [&](int32_t y) { return y >= hg / 2 - 2 && y <= hg / 2 + 2; };

    for (int32_t y = 0; y < hg; ++y) {
        const row* pattern = nullptr;
        if (minor[size_t(y)])
            pattern = &divisions_centre;
        if (in_band(y))
            pattern = &divisions;
        if (major[size_t(y)])
            pattern = &fifths_centre;
        if (in_band(y))
            pattern = &fifths;
        if (y == 0 || y == hg / 2 || y == hg - 1)
            pattern = &full;
        uint8_t* out = view_of(e).graticule_image.data() + size_t(y) * row_bytes;
        if (pattern)
            std::memcpy(out, pattern->data(), row_bytes);
        for (const int32_t x : {0, wg / 2, wg - 1})
            std::memset(out + size_t(x) * 4, 255, 4);
    }
}
