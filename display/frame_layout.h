#pragma once
// Frame layout: where the data area of a display lies for a window size, how wide the
// margins around it are (title, axis labels, tick numbers, corner texts, colour bar, and in
// oscilloscope mode the scale texts and the record slider), how large the 1-D image is, how
// an oscilloscope display keeps its 10 by 8 division aspect, and the oscilloscope graticule.
//
// Everything is in normalised device coordinates (NDC) of a view: x from -1 (left) to 1
// (right), y from -1 (bottom) to 1 (top); one pixel is 2/width by 2/height. The layout pass
// itself is displayEngine::update_layout. The geometry and text helpers it shares with the
// grid, the axes, the cursors, the composition and the probe are in view_geometry.h, below
// all of them, so that the layout may use the grid's and the axes' measurements.

#include "display/display_engine.h"
#include "display/view_geometry.h"

// Lays one view out for a drawing of width x height pixels: its size, margins and data area.
void layout_view(displayEngine& engine, view_state& view, int width, int height);
// Rebuilds m_graticule_image for the current 1-D image size.
void build_graticule(displayEngine& engine);
