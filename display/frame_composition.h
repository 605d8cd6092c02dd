#pragma once
// Frame composition: one frame of a display drawn into the renderer's back buffer over the
// image the back end produced (displayEngine::compose_frame_1d and compose_frame_2d).
//
// A frame has two layers. The static layer (clear, grid numbers, axis texts, the 2-D legend,
// cursor tags, the slider) is drawn only while the view's static_redraw is above 0: the
// paint sets it to 3 whenever axes, layout or data window change, so it is drawn in three
// consecutive frames and then left on screen. The dynamic layer (the data image, the grid
// lines or graticule, the cursors, the banner, the 1-D legend) is drawn in every frame over
// what the back buffer holds. Composition therefore relies on the back buffer keeping its
// pixels from one present to the next, which the window's swap chain does.

#include "display/display_engine.h"

#include <vector>

class displayRenderer;

// The 1-D grid: the axis lines and the translucent grid lines (with eight minor lines per
// decade on a logarithmic axis), or in oscilloscope mode the graticule image.
void draw_grid_1d(displayRenderer& renderer, displayEngine& engine, view_state& view);
// The vertical grid lines a 1-D frame draws: the view's, and on an active logarithmic axis
// eight minor lines per decade after them, at log10(2) .. log10(9) of each decade.
std::vector<float> vertical_grid_lines(const displayEngine& engine, const view_state& view);
