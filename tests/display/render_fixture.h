#pragma once
// A window with a renderer drawing into it, for the pixel tests of the renderer, the glyph
// text and the screenshots, with helpers that speak in pixels (x to the right and y
// downwards from the window's top-left corner) rather than in normalised device coordinates.

#include "display/renderer.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace render_test {

struct rgba {
    uint8_t r, g, b, a;
    bool operator==(const rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const rgba& c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// A pixel rectangle, half-open: [x0, x1) x [y0, y1), y downwards.
struct pixel_rect {
    double x0, y0, x1, y1;
};

class render_fixture : public ::testing::Test {
  protected:
    // Shows a window of the given size, makes it active, builds the renderer and prepares a
    // frame covering the whole window, cleared.
    void open(int width, int height, bool white = false) {
        m_width = width;
        m_height = height;
        window = std::make_unique<QWindow>();
        window->resize(width, height);
        window->show();
        QGuiApplication::processEvents();
        d3d11::set_active_window(window.get());
        renderer = std::make_unique<displayRenderer>();
        renderer->set_white_background(white);
        renderer->set_viewport(0, 0, width, height);
        renderer->bind_render_target();
        renderer->clear();
    }

    void TearDown() override {
        renderer.reset();
        window.reset();
        d3d11::testing::clear_faults();
    }

    // Normalised device coordinates of a pixel position of the current viewport.
    float ndc_x(double x) const { return float(-1.0 + 2.0 * x / m_width); }
    float ndc_y(double y) const { return float(1.0 - 2.0 * y / m_height); }

    quad_points corners(const pixel_rect& r) const {
        return {{{ndc_x(r.x1), ndc_y(r.y0)},
                 {ndc_x(r.x1), ndc_y(r.y1)},
                 {ndc_x(r.x0), ndc_y(r.y1)},
                 {ndc_x(r.x0), ndc_y(r.y0)}}};
    }

    // The texture coordinates that put texel row 0 at the top of a quad from corners().
    static quad_points whole_texture() { return {{{1, 0}, {1, 1}, {0, 1}, {0, 0}}}; }

    // A flat-coloured rectangle, drawn as a quad of a one-texel 1-D image.
    void fill(const pixel_rect& r, rgba colour) {
        renderer->create_texture_1d(1, 1);
        const uint8_t texel[4] = {colour.r, colour.g, colour.b, colour.a};
        renderer->draw_image_1d(texel, corners(r), whole_texture());
    }

    // The back buffer's pixels, row after row from the top. The reference to the buffer is
    // dropped again, so that the swap chain can still be resized. Read without writing, so that
    // the next present sees the rows the draws wrote and no more.
    std::vector<rgba> back_buffer() const {
        d3d11::ref<d3d11::texture2d> buffer;
        EXPECT_EQ(renderer->swap_chain()->get_buffer(0, &buffer), d3d11::s_ok);
        std::vector<rgba> pixels(size_t(buffer->width()) * buffer->height());
        const uint8_t* p = std::as_const(*buffer).data();
        for (auto& px : pixels) {
            px = {p[0], p[1], p[2], p[3]};
            p += 4;
        }
        return pixels;
    }

    rgba pixel(int x, int y) const { return back_buffer()[size_t(y) * size_t(m_width) + size_t(x)]; }

    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<QWindow> window;
    std::unique_ptr<displayRenderer> renderer;
};

} // namespace render_test
