#pragma once
// A display engine drawing into a real (software) window, for the tests of frame layout,
// grid, axes, cursors, composition and the probe.
//
// compose_engine fills the back-end slots with a plain host-side stand-in for the rasteriser:
// each trace is drawn into the 1-D image as one pixel per sample in its colour, joined by
// vertical runs from one sample's row to the next, and the 2-D image is the samples through
// the configured colour map. The frames it composes are therefore the engine's own frames
// over a simple, exactly known data image.

#include "display/colour_maps.h"
#include "display/device_frame_renderer.h"
#include "display/display_engine.h"
#include "display/engine_access.h"
#include "display/probe.h"
#include "display/renderer.h"
#include "platform/d3d11/d3d11.h"

#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/source_tree.h"

namespace compose_test {

class compose_engine : public displayEngine {
  public:
    compose_engine(int32_t width, int32_t height) : displayEngine(std::make_unique<device_frame_renderer>()) {
        m_renderer_backend = rendererBackend::CPU;
        m_engine_info = "COMPOSE;test";
        finish_construction(width, height);
    }

    displayRenderer& renderer() { return *drawing_renderer(*this); }

    void set_marker_size(int32_t size) override { store_marker_size(size); }
    void set_line_width(int32_t) override {}
    void paintSynchronize() override {}
    void set_white_background(bool on) override {
        store_white_background(on);
        renderer().set_white_background(on);
    }
    void load_colormap(colormapId) override {}
    void paintData_1d(uint8_t index) override {
        prepare_paint_1d();
        if (index == 0) {
            // An opaque background, as a rasteriser leaves it: each frame's image covers the last.
            const uint8_t level = view().white_background ? 255 : 0;
            for (size_t i = 0; i < image_1d.size(); i += 4)
                image_1d[i] = image_1d[i + 1] = image_1d[i + 2] = level, image_1d[i + 3] = 255;
        }
        if (!data().buffers_1d.empty())
            draw_trace(data().buffers_1d[index]);
    }
    void paintData_2d() override {
        prepare_paint_2d();
        fill_image_2d(data().buffers_2d.front());
    }
    void update_1d() override {
        m_host_image = image_1d.data();
        compose_frame_1d();
    }
    void update_2d() override {
        m_host_image = image_2d.data();
        compose_frame_2d();
    }
    void allocate_texture_1d() override {
        const auto w = uint32_t(view().view_1d.image_width), h = uint32_t(view().view_1d.image_height);
        image_1d.assign(size_t(w) * h * 4, 0);
        renderer().create_texture_1d(w, h);
        renderer().create_render_texture_1d(w * uint32_t(view().graph_pixel_size),
                                            h * uint32_t(view().graph_pixel_size));
    }
    void allocate_texture_2d() override {
        const auto w = uint32_t(view().view_2d.image_width), h = uint32_t(view().view_2d.image_height);
        image_2d.assign(size_t(w) * h * 4, 0);
        renderer().create_texture_2d(w, h);
    }

    std::vector<uint8_t> image_1d, image_2d;

  private:
    void set_texel(std::vector<uint8_t>& image, int32_t width, int32_t x, int32_t y, const uint8_t (&rgba)[4]) {
        std::copy(rgba, rgba + 4, image.begin() + (ptrdiff_t(y) * width + x) * 4);
    }

    // The sample's column and row in the 1-D image are those the probe looks for.
    void draw_trace(const paintBuffer_1d& b) {
        const int32_t iw = view().view_1d.image_width, ih = view().view_1d.image_height;
        const auto& scale = view().config_1d.verticalScale[b.bufferID];
        const double hr = view().config_1d.horizontalRange_displayUnits,
                     hc = view().config_1d.horizontalCenter_displayUnits;
        const double xf = std::round(((b.horizontalOffset_displayUnits - hc) / hr + 0.5) * iw);
        const double yz = std::round(
            ((b.verticalOffset_displayUnits - scale.verticalCenter_displayUnits) / scale.verticalRange_displayUnits +
             0.5) *
            ih);
        const double q = iw / (hr * b.samplesPerHorizontalDisplayUnit);
        if (!std::isfinite(q) || !std::isfinite(xf) || !std::isfinite(yz))
            return; // nothing a rasteriser could place
        const uint8_t colour[4] = {uint8_t(b.red * 255), uint8_t(b.green * 255), uint8_t(b.blue * 255), 255};
        int32_t previous_row = -1, previous_column = -1;
        for (int32_t k = 0; k < b.sampleCount; ++k) {
            double v = 0;
            read_sample(b.data, b.dataType, int64_t(k) * b.sampleStride, v);
            const auto column = int32_t(std::round(k * q) + xf);
            const auto row =
                int32_t(std::round(v * ih * b.verticalDisplayUnitsPerRawUnit / scale.verticalRange_displayUnits) + yz);
            if (column >= 0 && column < iw) {
                const int32_t from = previous_column >= 0 && b.plotStyle != plot_style::markers ? previous_row : row;
                for (int32_t y = std::min(from, row); y <= std::max(from, row); ++y)
                    if (y >= 0 && y < ih)
                        set_texel(image_1d, iw, column, y, colour);
                previous_column = column;
            }
            previous_row = row;
        }
    }

    void fill_image_2d(const paintBuffer_2d& b) {
        const int32_t w = view().view_2d.image_width, h = view().view_2d.image_height;
        const double* table = get_colormap(view().config_2d.colormap);
        const double lo = view().config_2d.colormapMinLimit, hi = view().config_2d.colormapMaxLimit;
        for (int32_t row = 0; row < h; ++row)
            for (int32_t col = 0; col < w; ++col) {
                // Orientation 0: line 0 at the bottom, sample 0 at the left.
                double v = 0;
                read_sample(b.data, b.dataType, int64_t(row) * b.lineStride + int64_t(col) * b.sampleStride, v);
                const int entry = std::clamp(int((v - lo) / (hi - lo) * 255), 0, 255);
                const uint8_t colour[4] = {uint8_t(table[entry * 3] * 255), uint8_t(table[entry * 3 + 1] * 255),
                                           uint8_t(table[entry * 3 + 2] * 255), 255};
                set_texel(image_2d, w, col, row, colour);
            }
    }
};

// A trace of `count` samples of a double array at one sample per display unit.
inline paintBuffer_1d trace_of(const std::vector<double>& samples, uint8_t id, std::array<float, 3> colour,
                               const char* label) {
    paintBuffer_1d b{};
    b.data = samples.data();
    b.sampleCount = int32_t(samples.size());
    b.dataType = bufferDataType::DOUBLE;
    b.dataLocation = data_location::host;
    b.sampleStride = 1;
    b.verticalDisplayUnitsPerRawUnit = 1;
    b.samplesPerHorizontalDisplayUnit = 1;
    b.saturation = 1;
    b.red = colour[0];
    b.green = colour[1];
    b.blue = colour[2];
    b.plotStyle = plot_style::lines;
    b.bufferID = id;
    b.label = label;
    return b;
}

inline paintCursor cursor_of(int32_t axis, double position, std::array<float, 3> colour, const char* name,
                             bool label = true) {
    paintCursor c{};
    c.axis = axis;
    c.position = position;
    c.verticalRange = 1;
    c.verticalCenter = 0;
    c.red = colour[0];
    c.green = colour[1];
    c.blue = colour[2];
    c.showHandle = true;
    c.showLine = true;
    c.showLabel = label;
    c.name = name;
    return c;
}

class compose_fixture : public ::testing::Test {
  protected:
    void open(int width, int height) {
        window = std::make_unique<QWindow>();
        window->resize(width, height);
        window->show();
        QGuiApplication::processEvents();
        d3d11::set_active_window(window.get());
        engine = std::make_unique<compose_engine>(width, height);
    }

    void TearDown() override {
        engine.reset();
        window.reset();
    }

    // One paint and one update, as the display window's timer does.
    void frame() {
        engine->paint();
        engine->update();
    }

    // The back buffer as an RGB image (the alpha channel is not shown by the window). The
    // reference to the buffer is dropped again, so that the swap chain can still be resized.
    QImage back_buffer() const {
        d3d11::ref<d3d11::texture2d> buffer;
        EXPECT_EQ(engine->renderer().swap_chain()->get_buffer(0, &buffer), d3d11::s_ok);
        QImage rgba(buffer->data(), int(buffer->width()), int(buffer->height()), int(buffer->row_pitch()),
                    QImage::Format_RGBA8888);
        return rgba.convertToFormat(QImage::Format_RGB888);
    }

    // Compares the back buffer with tests/display/expected/<name>.png, exactly. With
    // PELORIN_UPDATE_EXPECTED set, the reference is written instead. On a difference the
    // frame is saved beside the test executable as <name>.actual.png.
    void expect_matches_reference(const std::string& name) const {
        const QImage actual = back_buffer();
        const auto expected_path = source_tree::path("tests/display/expected") / (name + ".png");
        if (qEnvironmentVariableIsSet("PELORIN_UPDATE_EXPECTED")) {
            ASSERT_TRUE(actual.save(QString::fromStdString(expected_path.string()), "PNG"));
            return;
        }
        const QImage expected =
            QImage(QString::fromStdString(expected_path.string())).convertToFormat(QImage::Format_RGB888);
        ASSERT_FALSE(expected.isNull()) << "missing reference " << expected_path;
        ASSERT_EQ(expected.size(), actual.size());
        int differing = 0;
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x)
                differing += actual.pixel(x, y) != expected.pixel(x, y);
        if (differing)
            actual.save(QString::fromStdString(name + ".actual.png"), "PNG");
        EXPECT_EQ(differing, 0) << name << ": pixels differing from the reference; the frame is in " << name
                                << ".actual.png";
    }

    // The pixel at (x, y) from the top-left corner of the back buffer.
    QRgb pixel(int x, int y) const { return back_buffer().pixel(x, y); }

    std::unique_ptr<QWindow> window;
    std::unique_ptr<compose_engine> engine;
};

} // namespace compose_test
