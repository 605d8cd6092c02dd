// The geometry and text helpers of a view.
#include "display/view_geometry.h"

#include "display/engine_access.h"

#include "display/device_frame_renderer.h"
#include "display/renderer.h"

#include <algorithm>

// The choice is made anew at each call. A reference kept across a change of display type still
// names the former view.
view_state& active_view(displayEngine& engine) {
    return view_of(engine).display_type == displayType::ONE_DIMENSIONAL ? view_of(engine).view_1d
                                                                        : view_of(engine).view_2d;
}

const view_state& active_view(const displayEngine& engine) {
    return view_of(engine).display_type == displayType::ONE_DIMENSIONAL ? view_of(engine).view_1d
                                                                        : view_of(engine).view_2d;
}

double pixel_width_ndc(const displayEngine& engine) {
    return pixel_width_ndc(active_view(engine));
}

double pixel_height_ndc(const displayEngine& engine) {
    return pixel_height_ndc(active_view(engine));
}

double image_right_1d(const displayEngine& engine) {
    const view_state& v = view_of(engine).view_1d;
    // Works on the 1-D view even while the 2-D view is active. With a view 800 pixels wide, one
    // pixel is 0.0025; 300 graph pixels of size 2 span 1.5, so a left edge of -0.8 gives 0.7.
    return v.left + double(v.image_width) * view_of(engine).graph_pixel_size * pixel_width_ndc(v);
}

double image_top_1d(const displayEngine& engine) {
    const view_state& v = view_of(engine).view_1d;
    return v.bottom + double(v.image_height) * view_of(engine).graph_pixel_size * pixel_height_ndc(v);
}

std::array<float, 3> foreground_colour(const displayEngine& engine) {
    return view_of(engine).white_background ? std::array<float, 3>{0, 0, 0} : std::array<float, 3>{1, 1, 1};
}

double text_width(displayEngine& engine, const view_state& view, const std::string& text, int size) {
    displayRenderer* renderer = drawing_renderer(engine);
    if (!renderer)
        return 0;
    // The cast cuts the fraction off: size 15 at scale 1.25 is 18.75 and becomes 18.
    const int pixel_size = int(float(size) * texts_of(engine).text_scale);
    int total = 0;
    // Advances count 64 units to a pixel, and each is cut to whole pixels before it is added: two
    // advances of 620 give 9 + 9 = 18, where dividing their sum would give 19.
    for (const char c : text)
        total += renderer->get_glyph(pixel_size, c).advance / 64;
    return total * pixel_width_ndc(view);
}

text_bounds draw_view_text(displayRenderer& renderer, const displayEngine& engine, const view_state& view,
                           const std::string& text, double x, double y, int size, int orientation, unsigned flags,
                           const std::array<float, 3>& colour) {
    // The size goes on unscaled next to the text scale, so callers must not scale it themselves.
    // The minimum of 1 treats a view without a size as pixel_width_ndc does.
    return draw_text(renderer, std::max(view.width, 1), std::max(view.height, 1), texts_of(engine).text_scale, text, x,
                     y, size, orientation, flags, colour.data());
}
