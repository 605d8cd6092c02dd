#pragma once
// Cursor drawing: the cursors of a 1-D display as dashed lines across the data area, each
// with a small triangular handle at the edge of the data area (an arrow at the edge instead
// when the cursor lies outside the visible range) and an optional text tag, and the hit
// boxes of the handles that the probe tests. In oscilloscope mode the display keeps cursors
// of its own: "T0_CURSOR" at time zero and one "BUFFER_ID_<id>_CURSOR" per trace at the
// trace's zero level, rebuilt every frame. Drawing ends with the record slider.

#include "display/display_engine.h"

#include <string>
#include <vector>

class displayRenderer;

// Draws every cursor of the 1-D display (and, in static frames, their tags and the slider).
void draw_cursors(displayRenderer& renderer, displayEngine& engine);

// The first trace whose "BUFFER_ID_<id>_CURSOR" occurs in the cursor's name, or end.
std::vector<paintBuffer_1d>::const_iterator find_buffer_of_cursor(const std::vector<paintBuffer_1d>& buffers,
                                                                  const cursor_record& cursor);
// The tag a cursor shows: its name up to the first NUL, or the label of the trace whose
// built-in cursor name its name contains.
std::string cursor_tag(const displayEngine& engine, const cursor_record& cursor);
// The width in pixels of the widest tag left of the data area: those of the horizontal
// cursors that show one and, in oscilloscope mode, the labels of the traces (whose built-in
// cursors are made only when the frame is drawn). 0 without a drawing renderer.
double widest_left_tag_pixels(displayEngine& engine, const view_state& view);

// The first cursor whose name contains "BUFFER_ID_<id>_CURSOR", or end.
std::vector<cursor_record>::iterator find_cursor_of_buffer(std::vector<cursor_record>& cursors, uint8_t id);
