#pragma once
// Frame layout: where the data area of a display lies for a window size, how wide the
// margins around it are (title, axis labels, tick numbers, corner texts, colour bar, and in
// oscilloscope mode the scale texts and the record slider), how large the 1-D image is, how
// an oscilloscope display keeps its 10 by 8 division aspect, and the oscilloscope graticule.
//
// Everything is in normalised device coordinates (NDC) of a view: x from -1 (left) to 1
// (right), y from -1 (bottom) to 1 (top); one pixel is 2/width by 2/height. The layout pass
// itself is displayEngine::update_layout; this header also holds the small geometry and
// text helpers that the grid, the axes, the cursors, the composition and the probe share.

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

// Lays one view out for a drawing of width x height pixels: its size, margins and data area.
void layout_view(displayEngine& engine, view_state& view, int width, int height);
// Rebuilds m_graticule_image for the current 1-D image size.
void build_graticule(displayEngine& engine);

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
