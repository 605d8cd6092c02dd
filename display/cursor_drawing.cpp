// Cursor drawing: built-in oscilloscope cursors, lines, handles and edge arrows with their
// hit boxes, tags, and the slider.
#include "display/cursor_drawing.h"

#include "display/engine_access.h"

#include "display/axes.h"
#include "display/cursor_store.h"
#include "display/glyph_text.h"
#include "display/renderer.h"
#include "display/view_geometry.h"

#include <algorithm>
#include <cstring>

namespace {

// Corners keep the order in which they are given, since each shape's two lists are matched corner
// by corner. A triangle passes three corners and its third is repeated. The first loop has no
// bound check, so a list must not be longer than quad_points.
quad_points points(std::initializer_list<std::pair<double, double>> corners) {
    quad_points out{};
    size_t i = 0;
    for (const auto& [x, y] : corners)
        out[i++] = {float(x), float(y)};
    // The last corner given fills the rest (none given: all at the origin).
    for (; i > 0 && i < out.size(); ++i)
        out[i] = out[i - 1];
    return out;
}

// Position 0 is time zero for the vertical line and a trace's zero level for a horizontal one. In
// `flags` the first is the handle and the second the line. `range` must be above 0, or
// add_cursor_line refuses the cursor; `name` need only last until that call has copied it.
paintCursor builtin_cursor(int32_t axis, double range, double centre, std::array<float, 3> colour,
                           std::pair<bool, bool> flags, bool label, const char* name) {
    paintCursor c{};
    c.axis = axis;
    c.position = 0.0;
    c.verticalRange = range;
    c.verticalCenter = centre;
    c.red = colour[0];
    c.green = colour[1];
    c.blue = colour[2];
    c.showHandle = flags.first;
    c.showLine = flags.second;
    c.showLabel = label;
    c.name = name;
    return c;
}

// The oscilloscope's own cursors follow the current traces, colours, scales and flags.
void add_builtin_cursors(displayEngine& e) {
    e.add_cursor_line(builtin_cursor(cursor_axis::vertical_line, 1.0, 0.0, foreground_colour(e), cursors_of(e).t0_flags,
                                     false, t0_cursor_name));
    // Each frame adds the same names again, so add_cursor_line replaces the records of the frame
    // before and moves them behind the user's cursors.
    for (const auto& b : data_of(e).buffers_1d) {
        const std::string name = buffer_cursor_name(b.bufferID);
        const auto& scale = view_of(e).config_1d.verticalScale[b.bufferID];
        // The trace's own scale places position 0: with range 8 and centre 2, draw_cursors gets (0
        // - 2) / 8, a quarter of the data area's height below its middle.
        e.add_cursor_line(builtin_cursor(cursor_axis::horizontal_line, scale.verticalRange_displayUnits,
                                         scale.verticalCenter_displayUnits, {b.red, b.green, b.blue},
                                         cursors_of(e).buffer_flags[b.bufferID], true, name.c_str()));
    }
}

} // namespace

std::vector<paintBuffer_1d>::const_iterator find_buffer_of_cursor(const std::vector<paintBuffer_1d>& buffers,
                                                                  const cursor_record& cursor) {
    return std::find_if(buffers.begin(), buffers.end(), [&](const paintBuffer_1d& b) {
        // c_str() ends both texts at the first NUL, so the padding of the stored name does not
        // count.
        return std::strstr(cursor.name.c_str(), buffer_cursor_name(b.bufferID).c_str()) != nullptr;
    });
}

std::vector<cursor_record>::iterator find_cursor_of_buffer(std::vector<cursor_record>& cursors, uint8_t id) {
    const std::string own = buffer_cursor_name(id);
    return std::find_if(cursors.begin(), cursors.end(),
                        [&](const cursor_record& c) { return std::strstr(c.name.c_str(), own.c_str()) != nullptr; });
}

std::string cursor_tag(const displayEngine& e, const cursor_record& record) {
    if (const auto buffer = find_buffer_of_cursor(data_of(e).buffers_1d, record); buffer != data_of(e).buffers_1d.end())
        return buffer->label ? buffer->label : "";
    // Going through c_str() drops the NUL padding, which would otherwise be part of the text that
    // is measured and drawn.
    return record.name.c_str();
}

double widest_left_tag_pixels(displayEngine& e, const view_state& view) {
    double widest = 0;
    auto measure = [&](const std::string& text) {
        // text_width and the pixel width are both in view coordinates, so their quotient is a
        // number of pixels.
        widest = std::max(widest, text_width(e, view, text, texts_of(e).number_text_size) / pixel_width_ndc(view));
    };
    for (const cursor_record& record : cursors_of(e).records)
        if (record.cursor.showLabel && record.cursor.axis == cursor_axis::horizontal_line)
            measure(cursor_tag(e, record));
    // Once a frame has been drawn, these labels may also have been measured through the records
    // above; a maximum is not changed by that.
    if (view_of(e).oscilloscope)
        for (const paintBuffer_1d& buffer : data_of(e).buffers_1d)
            measure(buffer.label ? buffer.label : "");
    return widest;
}

// Works in two passes: the first draws lines and handles and sets the hit boxes, the second places
// the tags by those boxes. Records are drawn in stored order, so later ones cover earlier ones.
void draw_cursors(displayRenderer& r, displayEngine& e) {
    // Must come before the loops: adding a cursor erases and appends records, which would
    // invalidate references into the vector.
    if (view_of(e).oscilloscope)
        add_builtin_cursors(e);

    const view_state& v = view_of(e).view_1d;
    const double px = pixel_width_ndc(v), py = pixel_height_ndc(v);
    const double l = v.left, b = v.bottom, rt = image_right_1d(e), tt = image_top_1d(e);
    const double rh = view_of(e).config_1d.horizontalRange_displayUnits;
    const double ch = view_of(e).config_1d.horizontalCenter_displayUnits;
    // h2 is rounded down, while the arrow tips use h / 2.0: a size of 15 gives 7 and 7.5.
    const int h = cursors_of(e).handle_size, h2 = h / 2;

    for (cursor_record& record : cursors_of(e).records) {
        const paintCursor& c = record.cursor;
        // The configured centre falls on the middle of the data area. With range 10 and centre 0,
        // position 2.5 lies a quarter of the width right of the middle, and position 5 exactly on
        // the right edge, where the arrow replaces the line.
        const double x = (rt - l) * (c.position - ch) / rh + (l + rt) / 2;
        const double y = (c.position - c.verticalCenter) * (tt - b) / c.verticalRange + (b + tt) / 2;
        quad_points handle;
        if (c.axis == cursor_axis::vertical_line) {
            // The line fills the pixel from x to x + px, so it must start more than one pixel
            // before the right edge. A cursor exactly on the left edge gets the arrow.
            if (l < x && x < rt - px) {
                if (c.showLine)
                    r.draw_cursor_shape(record.color_bytes, true, false,
                                        points({{x + px, tt}, {x + px, b}, {x, b}, {x, tt}}),
                                        points({{1, 20.5}, {1, 0}, {0, 0}, {0, 20.5}}));
                // Five pixels on either side make the thin line easier to hit. Edges are given as
                // left, bottom, right, top.
                set_box(record.line_box, x - 5 * px, b, x + 5 * px, tt);
                // The tip touches the axis at x. With a handle size of 16 the triangle is 16
                // pixels wide and 8 high, but its box is 16 high.
                handle = points({{x, b}, {x + h2 * px, b - h2 * py}, {x - h2 * px, b - h2 * py}});
                set_box(record.handle_box, x - h2 * px, b - h * py, x + h2 * px, b);
            } else if (x >= rt - px) {
                // Beyond the right edge: the tip points right and ends on the edge, half a handle
                // below the data area.
                handle = points({{rt - h2 * px, b}, {rt - h2 * px, b - h * py}, {rt, b - (h / 2.0) * py}});
                set_box(record.handle_box, rt - h * px, b - h * py, rt, b);
            } else {
                // Beyond the left edge: the same arrow mirrored, with its tip on the left edge.
                handle = points({{l, b - h2 * py}, {l + h2 * px, b - h * py}, {l + h2 * px, b}});
                set_box(record.handle_box, l, b - h * py, l + h * px, b);
            }
            // Only the drawing depends on showHandle; the box is set regardless, because the tag
            // is placed by it.
            if (c.showHandle)
                r.draw_cursor_shape(record.color_bytes, true, true, handle, points({{1, 0.5}, {1, 0}, {0, 0}}));
        } else if (c.axis == cursor_axis::horizontal_line) {
            // The same three cases turned by a quarter: the handle lies left of the data area, and
            // the arrows point up or down.
            if (b < y && y < tt - py) {
                if (c.showLine)
                    r.draw_cursor_shape(record.color_bytes, false, false,
                                        points({{rt, y + py}, {rt, y}, {l, y}, {l, y + py}}),
                                        points({{20.5, 1}, {20.5, 0}, {0, 0}, {0, 1}}));
                set_box(record.line_box, l, y - 5 * py, rt, y + 5 * py);
                handle = points({{l, y}, {l - h2 * px, y + h2 * py}, {l - h2 * px, y - h2 * py}});
                set_box(record.handle_box, l - h * px, y - h2 * py, l, y + h2 * py);
            } else if (y >= tt - py) {
                handle = points({{l - (h / 2.0) * px, tt}, {l - h * px, tt - h2 * py}, {l, tt - h2 * py}});
                set_box(record.handle_box, l - h * px, tt - h * py, l, tt);
            } else {
                handle = points({{l, b + h2 * py}, {l - h * px, b + h2 * py}, {l - (h / 2.0) * px, b}});
                set_box(record.handle_box, l - h * px, b, l, b + h * py);
            }
            if (c.showHandle)
                r.draw_cursor_shape(record.color_bytes, false, true, handle, points({{0.5, 1}, {0.5, 0}, {0, 0}}));
        }
    }

    // Tags and the slider belong to the static layer.
    if (v.static_redraw <= 0)
        return;
    // A separate pass, so that no cursor's line or handle is drawn over a tag.
    for (const cursor_record& record : cursors_of(e).records) {
        const paintCursor& c = record.cursor;
        if (!c.showLabel)
            continue;
        const std::string text = cursor_tag(e, record);
        const std::array<float, 3> colour = {c.red, c.green, c.blue};
        // The layout widens the left margin for the widest tag (widest_left_tag_pixels); a
        // tag that still does not fit, in a window too narrow for it, is pushed inwards one
        // pixel from the window's edge rather than cut there.
        const double width = text_width(e, v, text, texts_of(e).number_text_size);
        if (c.axis == cursor_axis::horizontal_line) {
            // x is the right end of the text. With px 0.002 and a width of 0.1 it is at least
            // -0.898, so the text starts no further left than -0.998.
            const double x = std::max(l - (h2 + 1) * px, -1 + px + width);
            // The middle of the box is the line's own height when the cursor is in range, and the
            // arrow's middle otherwise.
            draw_view_text(r, e, v, text, x, (record.handle_box[1] + record.handle_box[3]) / 2,
                           texts_of(e).number_text_size, 0, TEXT_ALIGN_RIGHT | TEXT_ALIGN_MIDDLE, colour);
        } else {
            // Centred: kept clear of both edges; a text wider than the view starts at its left.
            const double lowest = -1 + px + width / 2, highest = std::max(1 - px - width / 2, lowest);
            // std::clamp needs lowest <= highest, which the max above ensures: a width of 2.5
            // would otherwise give 0.25 + px and -0.25 - px.
            const double x = std::clamp(record.handle_box[0], lowest, highest);
            draw_view_text(r, e, v, text, x, b - (h2 + 2) * py, texts_of(e).number_text_size, 0,
                           TEXT_ALIGN_CENTER | TEXT_ALIGN_TOP, colour);
        }
    }
    if (view_of(e).oscilloscope)
        draw_slider(r, e);
}
