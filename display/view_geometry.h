#pragma once
// The geometry and text helpers of a view, shared by the frame layout, the grid, the axes,
// the cursors, the composition and the probe: the size of one pixel, the active view, the
// 1-D image's drawn edges, the foreground colour, and measuring and drawing a text at a
// nominal size. They only read the engine; nothing here lays out or draws a frame part.
//
// Everything is in normalised device coordinates (NDC) of a view: x from -1 (left) to 1
// (right), y from -1 (bottom) to 1 (top); one pixel is 2/width by 2/height.

#include "display/display_engine.h"
#include "display/glyph_text.h"

#include <array>
#include <string>

class displayRenderer;

// One pixel of a view in NDC (a view without a size yet counts as one pixel wide).
inline double pixel_width_ndc(const view_state& view) {
    return 2.0 / (view.width > 0 ? view.width : 1);
}
inline double pixel_height_ndc(const view_state& view) {
    return 2.0 / (view.height > 0 ? view.height : 1);
}

// A hit box as its corners: min x, min y, max x, max y.
inline void set_box(double (&box)[4], double min_x, double min_y, double max_x, double max_y) {
    box[0] = min_x;
    box[1] = min_y;
    box[2] = max_x;
    box[3] = max_y;
}

// The view of the current display type: the 1-D view for type 1, the 2-D view otherwise
// (both have the window's size outside the oscilloscope letterbox).
view_state& active_view(displayEngine& engine);
const view_state& active_view(const displayEngine& engine);
// One pixel of the active view in NDC.
double pixel_width_ndc(const displayEngine& engine);
double pixel_height_ndc(const displayEngine& engine);

// The right and top edges of the 1-D image as drawn: it starts at the data area's left and
// bottom edges and is image_width x image_height graph pixels of m_graph_pixel_size pixels.
double image_right_1d(const displayEngine& engine);
double image_top_1d(const displayEngine& engine);

// The colour called white: (1, 1, 1), or black on a white background.
std::array<float, 3> foreground_colour(const displayEngine& engine);

// The width of a text drawn at a nominal size, in NDC of the view: the sum of its glyphs'
// whole-pixel advances times one pixel. 0 when the engine has no drawing renderer.
double text_width(displayEngine& engine, const view_state& view, const std::string& text, int size);
// Draws a text into the view through the engine's renderer at a nominal size (scaled by
// m_text_scale), anchored as the flags say; returns the covered rectangle.
text_bounds draw_view_text(displayRenderer& renderer, const displayEngine& engine, const view_state& view,
                           const std::string& text, double x, double y, int size, int orientation, unsigned flags,
                           const std::array<float, 3>& colour);
