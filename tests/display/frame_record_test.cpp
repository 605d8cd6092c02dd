// The frame's record, which tells a frame that repeats the one before but for the back end's image
// (so that a frame restricted to where the image changed leaves everything else right): a frame of
// every kind of draw a display makes over its image repeats when drawn again as it was, and no
// longer repeats once any input of any draw changes, nor when something is drawn before the image
// or a translucent draw reaches beyond it.
#include "tests/display/render_fixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace render_test;

namespace {

// Everything one frame draws over its image.
struct record_frame_inputs {
    std::vector<float> lines;      // opaque lines, x0, y0, x1, y1 in NDC
    std::vector<float> grid_lines; // translucent ones
    char glyph = 'A';
    float glyph_colour[3] = {1, 1, 1};
    pixel_rect glyph_rect{10, 10, 20, 22};
    std::vector<uint8_t> cursor_texels{255, 0, 0, 255, 255, 0, 0, 255}; // the 1x2 cursor texture
    pixel_rect cursor_rect{30, 2, 31, 38};
    pixel_rect marker_rect{28, 2, 34, 6}; // the cursor's handle: a triangle of the texture
    std::vector<uint8_t> graticule;       // the render texture's texels (4 x 4)
    uint64_t graticule_generation = 1;
    std::vector<uint8_t> colour_map; // the colour map's texels (1 x 256)
    bool something_before_the_image = false;
    bool grid_beyond_the_image = false;
};

class FrameRecord : public render_fixture {
  protected:
    static constexpr int width = 64, height = 40;

    void open_frames() {
        open(width, height);
        renderer->create_texture_1d(8, 4);
        renderer->create_render_texture_1d(4, 4);
        renderer->create_colormap_texture();
        renderer->get_glyph(14, 'A');
        renderer->get_glyph(14, 'B');
        renderer->present(); // the clear of open() is a frame of its own
    }

    record_frame_inputs base() const {
        record_frame_inputs in;
        in.lines = {ndc_x(2), ndc_y(30), ndc_x(60), ndc_y(30)};
        in.grid_lines = {ndc_x(2), ndc_y(20), ndc_x(60), ndc_y(20)};
        in.graticule.assign(4 * 4 * 4, 0);
        for (size_t i = 0; i < in.graticule.size(); i += 4)
            in.graticule[i + 3] = i % 8 == 0 ? 255 : 0;
        for (int i = 0; i < 256; ++i)
            in.colour_map.insert(in.colour_map.end(), {uint8_t(i), uint8_t(255 - i), 9, 255});
        return in;
    }

    // An opaque image over the whole window (its texels change from frame to frame, as a back
    // end's do), then every other kind of draw.
    void draw_frame(const record_frame_inputs& in, int frame) {
        if (in.something_before_the_image)
            renderer->draw_lines({ndc_x(1), ndc_y(1), ndc_x(3), ndc_y(1)});
        std::vector<uint8_t> image(8 * 4 * 4, 255);
        image[size_t(frame % 32) * 4] = uint8_t(frame);
        renderer->draw_image_1d(image.data(), corners({0, 0, width, height}), whole_texture());
        renderer->draw_lines(in.lines);
        std::vector<float> grid = in.grid_lines;
        if (in.grid_beyond_the_image)
            grid.insert(grid.end(), {ndc_x(2), ndc_y(5), ndc_x(2), 2.0f});
        renderer->draw_grid_lines(grid, {});
        renderer->draw_glyph(in.glyph, corners(in.glyph_rect), whole_texture(), in.glyph_colour[0], in.glyph_colour[1],
                             in.glyph_colour[2], 14);
        renderer->draw_cursor_shape(in.cursor_texels.data(), true, false, corners(in.cursor_rect), whole_texture());
        renderer->draw_cursor_shape(in.cursor_texels.data(), true, true, corners(in.marker_rect), whole_texture());
        renderer->draw_render_texture_1d(in.graticule.data(), corners({40, 20, 60, 36}), whole_texture(),
                                         in.graticule_generation);
        renderer->draw_colormap(in.colour_map.data(), corners({4, 34, 24, 38}), whole_texture());
    }
};

} // namespace

TEST_F(FrameRecord, AnyInputOfAnyDrawChangedMakesTheFrameDrawnAgain) {
    struct record_case {
        std::string name;
        std::function<void(record_frame_inputs&)> change;
        bool repeats;
    };
    const std::vector<record_case> cases = {
        {"nothing but the image", [](record_frame_inputs&) {}, true},
        {"a line's point", [](record_frame_inputs& in) { in.lines[3] += 0.05f; }, false},
        {"a line more",
         [](record_frame_inputs& in) {
             in.lines.insert(in.lines.end(), {0, 0, 0.5f, 0.5f});
         },
         false},
        {"a grid line's point", [](record_frame_inputs& in) { in.grid_lines[0] += 0.05f; }, false},
        {"a glyph's character", [](record_frame_inputs& in) { in.glyph = 'B'; }, false},
        {"a glyph's colour", [](record_frame_inputs& in) { in.glyph_colour[1] = 0.5f; }, false},
        {"a glyph's place", [](record_frame_inputs& in) { in.glyph_rect.x0 += 1; }, false},
        {"a cursor's place",
         [](record_frame_inputs& in) {
             in.cursor_rect = {31, 2, 32, 38};
         },
         false},
        {"a cursor's colour", [](record_frame_inputs& in) { in.cursor_texels[1] = 200; }, false},
        {"a marker's place", [](record_frame_inputs& in) { in.marker_rect.y1 += 1; }, false},
        {"a texture's content",
         [](record_frame_inputs& in) {
             in.graticule[3] = 0;
             in.graticule_generation = 2;
         },
         false},
        {"a texture's content, the same generation (not uploaded again)",
         [](record_frame_inputs& in) { in.graticule[3] = 0; }, true},
        {"a small texture's content", [](record_frame_inputs& in) { in.colour_map[5] = 1; }, false},
        {"a draw before the image", [](record_frame_inputs& in) { in.something_before_the_image = true; }, false},
        {"a translucent draw beyond the image", [](record_frame_inputs& in) { in.grid_beyond_the_image = true; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_frames();
        record_frame_inputs in = base();
        draw_frame(in, 0);
        renderer->present();
        draw_frame(in, 1);
        ASSERT_TRUE(renderer->frame_repeats()) << "the same draws over another image repeat the frame";
        renderer->present();
        c.change(in);
        draw_frame(in, 2);
        EXPECT_EQ(renderer->frame_repeats(), c.repeats);
    }
}

// A frame repeats only a frame presented whole: after a frame drawn restricted that did not repeat,
// or a back buffer made anew, the next frame is drawn whole.
TEST_F(FrameRecord, OnlyAFramePresentedWholeIsRepeated) {
    open_frames();
    const record_frame_inputs in = base();
    draw_frame(in, 0);
    renderer->present();
    frame_damage some;
    some.add({0, 1, 0, 8});
    ASSERT_TRUE(renderer->restrict_to_image_damage(some, 8, 4, corners({0, 0, width, height}), whole_texture()));
    record_frame_inputs moved = in;
    moved.lines[1] += 0.1f;
    draw_frame(moved, 1);
    EXPECT_FALSE(renderer->frame_repeats());
    renderer->present(); // restricted, not repeating: a picture of two frames
    draw_frame(moved, 2);
    EXPECT_FALSE(renderer->frame_repeats()) << "the frame before was not presented whole";
    renderer->present();
    draw_frame(moved, 3);
    EXPECT_TRUE(renderer->frame_repeats());
    renderer->present();
    renderer->set_viewport(0, 0, width, height - 1);
    renderer->bind_render_target();
    draw_frame(moved, 4);
    EXPECT_FALSE(renderer->frame_repeats()) << "a new back buffer";
}
