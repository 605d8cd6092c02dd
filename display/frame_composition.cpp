// Frame composition: the 1-D and 2-D frames and the 1-D grid.
#include "display/frame_composition.h"

#include "display/engine_access.h"

#include "display/axes.h"
#include "display/cursor_drawing.h"
#include "display/device_frame_renderer.h"
#include "display/grid.h"
#include "display/renderer.h"
#include "display/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Texture coordinates that put texel row 0 at the bottom of a quad whose corners run
// right/top, right/bottom, left/bottom, left/top.
constexpr quad_points whole_texture = {{{1, 1}, {1, 0}, {0, 0}, {0, 1}}};

quad_points image_quad_1d(const displayEngine& e) {
    const view_state& v = view_of(e).view_1d;
    const auto l = float(v.left), b = float(v.bottom);
    const auto rt = float(image_right_1d(e)), tt = float(image_top_1d(e));
    return {{{rt, tt}, {rt, b}, {l, b}, {l, tt}}};
}

} // namespace

std::vector<float> vertical_grid_lines(const displayEngine& e, const view_state& v) {
    std::vector<float> vertical = v.vertical_lines;
    if (e.is_log_x_active() && v.vertical_lines.size() >= 8) {
        const auto& lines = v.vertical_lines;
        for (size_t i = 0; i + 7 < lines.size(); i += 4) {
            const float x0 = lines[i], x1 = lines[i + 4];
            for (int k = 2; k <= 9; ++k) {
                const auto t = float(std::log10(double(k)) * (x1 - x0) + x0);
                vertical.insert(vertical.end(), {t, lines[i + 1], t, lines[i + 3]});
            }
        }
    }
    return vertical;
}

void draw_grid_1d(displayRenderer& r, displayEngine& e, view_state& v) {
    const quad_points quad = image_quad_1d(e);
    if (view_of(e).oscilloscope && view_of(e).display_type != displayType::TWO_DIMENSIONAL) {
        r.draw_render_texture_1d(view_of(e).graticule_image.empty() ? nullptr : view_of(e).graticule_image.data(), quad,
                                 whole_texture, view_of(e).graticule_generation);
        return;
    }
    const float l = quad[2].x, b = quad[2].y, rt = quad[0].x, tt = quad[0].y;
    r.draw_lines({l, b, rt, b, l, b, l, tt});

    r.draw_grid_lines(v.horizontal_lines, vertical_grid_lines(e, v));
}

void displayEngine::compose_frame_1d() {
    view_state& v = m_view.view_1d;
    displayRenderer* r = drawing_renderer(*this);
    if (!r) {
        // Nothing to draw into; the grid and the frame count still follow the frames.
        if (v.static_redraw > 0) {
            build_grid_1d();
            --v.static_redraw;
        }
        return;
    }
    if (v.static_redraw > 0) {
        r->clear();
        build_grid_1d();
        draw_axes_1d(*r, *this);
        axis_numbers_info measured;
        ::grid_numerical_values(*this, measured, v, true);
    }

    // The image of the back end's frame changes from one frame to the next only where its traces
    // lie, now or in the frame before: those texels are what the image's upload takes, and when the
    // rest of the frame repeats the one before, the frame is drawn only where the window shows them.
    // The very image of the last frame (the back end published none since) changed nowhere.
    const image_damage* now = m_device_memory_sharing || !m_host_image ? nullptr : m_host_image_damage;
    frame_damage changed;
    bool changes_known = false;
    if (now && now->width == v.image_width && now->height == v.image_height && now->comparable(m_composed_damage)) {
        if (m_host_image != m_composed_image) {
            changed = now->damage;
            changed.unite(m_composed_damage.damage);
            changed.coarsen();
        }
        changes_known = true;
    }
    const bool restricted =
        changes_known && v.static_redraw <= 0 && now->background[3] == 255 &&
        r->restrict_to_image_damage(changed, v.image_width, v.image_height, image_quad_1d(*this), whole_texture);
    m_composed_damage = now ? *now : image_damage{};
    m_composed_image = now ? m_host_image : nullptr;

    auto draw = [&] {
        if (m_device_memory_sharing)
            r->draw_shared_image_1d(image_quad_1d(*this), whole_texture);
        else
            r->draw_image_1d(m_host_image, image_quad_1d(*this), whole_texture, changes_known ? &changed : nullptr);
        draw_grid_1d(*r, *this, v);
        draw_cursors(*r, *this);
        if (m_view.overflow_warning)
            draw_overflow_banner(*r, *this, v);
        if (m_view.legend)
            draw_legend_1d(*r, *this, v);
    };
    draw();
    if (restricted && !r->frame_repeats()) {
        // Something besides the image changed: the frame is drawn whole after all.
        r->start_frame_over();
        draw();
    }

    if (v.static_redraw > 0)
        --v.static_redraw;
}

void displayEngine::compose_frame_2d() {
    view_state& v = m_view.view_2d;
    displayRenderer* r = drawing_renderer(*this);
    if (v.static_redraw > 0) {
        --v.static_redraw;
        if (r) {
            r->clear();
            draw_axes_2d(*r, *this);
        }
        if (!m_data.buffers_2d.empty()) {
            updateGrid_2d();
            axis_numbers_info measured;
            ::grid_numerical_values(*this, measured, v, r != nullptr);
        }
        if (r && m_view.legend)
            draw_legend_2d(*r, *this, v);
    }
    if (!r)
        return;

    if (!m_data.buffers_2d.empty()) {
        const DisplayConfig_2d& c = m_view.config_2d;
        const double cx = (v.right - v.left) / 2 + v.left;
        const double cy = (v.top - v.bottom) / 2 + v.bottom;
        // A viewing box reaching beyond the image draws the image smaller than the data area.
        auto shrink = [](double edge, double centre, double f) { return (edge - centre) / std::max(f, 1.0) + centre; };
        const auto right = float(shrink(v.right, cx, 2 * c.rightLimit - 1));
        const auto left = float(shrink(v.left, cx, 1 - 2 * c.leftLimit));
        const auto top = float(shrink(v.top, cy, 2 * c.upperLimit - 1));
        const auto bottom = float(shrink(v.bottom, cy, 1 - 2 * c.lowerLimit));
        const float corners[8] = {right, top, right, bottom, left, bottom, left, top};
        std::copy(std::begin(corners), std::end(corners), v.image_corners);

        const auto u0 = float(std::max(0.0, c.leftLimit)), u1 = float(std::min(c.rightLimit, 1.0));
        const auto v0 = float(std::max(0.0, c.lowerLimit)), v1 = float(std::min(c.upperLimit, 1.0));
        const quad_points positions = {{{right, top}, {right, bottom}, {left, bottom}, {left, top}}};
        const quad_points coords = {{{u1, v1}, {u1, v0}, {u0, v0}, {u0, v1}}};
        if (m_device_memory_sharing)
            r->draw_shared_image_2d(positions, coords);
        else
            r->draw_image_2d(m_host_image, positions, coords);
    }
    if (m_view.overflow_warning)
        draw_overflow_banner(*r, *this, v);
}
