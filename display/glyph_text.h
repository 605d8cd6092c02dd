#pragma once
// Glyph text: every character of a display's texts is one textured quad.
//
// The glyphs come from one font file, the one the system matches for "Arial", read whole
// into memory and opened with FreeType. A character is rasterised at a pixel size on first
// use, into an 8-bit coverage bitmap that becomes the alpha of a white texture, and kept
// for the life of the renderer; colour comes from the draw's tint. draw_text measures a
// string, aligns it to an anchor, snaps it to the pixel grid and draws it horizontally or
// turned a quarter turn counter-clockwise.

#include "platform/d3d11/d3d11.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class displayRenderer;

// The cached facts of one rasterised character, in pixels unless said.
struct glyphMetrics {
    int32_t width = 0;    // bitmap columns
    int32_t rows = 0;     // bitmap rows
    int32_t bearingX = 0; // from the pen position to the bitmap's left edge
    int32_t bearingY = 0; // from the baseline up to the bitmap's top row
    int32_t advance = 0;  // horizontal pen advance in 1/64 pixel
};

// Keyed by pixel size, then by character (ordered as a signed char).
using glyphMetricsCache = std::map<int, std::map<char, glyphMetrics>>;
// One view per rasterised character; a character without a bitmap (a space) gets a null
// entry when a draw first asks for it. Entries live as long as the renderer.
using glyphViewCache = std::map<int, std::map<char, d3d11::ref<d3d11::shader_resource_view>>>;

// The font: the whole font file and the FreeType face opened on it (face 0). The data
// outlives the face. Not copyable.
class fontFace {
  public:
    // Loads the font; failures are logged and thrown as std::runtime_error.
    fontFace();
    ~fontFace();
    fontFace(const fontFace&) = delete;
    fontFace& operator=(const fontFace&) = delete;

    std::vector<uint8_t> data;
    FT_Face face = nullptr;
};

// How a text is placed against its anchor. A value may combine one horizontal and one
// vertical choice; within a direction the first bit in this order wins. For vertical text
// (which runs upwards) the bits act across: see draw_text.
enum textAlignFlags : unsigned {
    TEXT_ALIGN_CENTER = 0x2,  // horizontal: the middle of the advance at x
    TEXT_ALIGN_RIGHT = 0x4,   // horizontal: the advance ends at x
    TEXT_ALIGN_LEFT = 0x8,    // horizontal: no effect (the advance starts at x)
    TEXT_ALIGN_TOP = 0x10,    // horizontal: the largest glyph height below y
    TEXT_ALIGN_BOTTOM = 0x20, // horizontal: the largest descent above y
    TEXT_ALIGN_MIDDLE = 0x40, // horizontal: half the largest glyph height below y
};

// The rectangle covered by a drawn text's quads, in normalised device coordinates. An empty
// text gives min = the largest double and max = its negative.
struct text_bounds {
    double minX, minY, maxX, maxY;
};

// Draws a text through the renderer into a drawing area of view_width x view_height pixels
// (the active view; one pixel is 2/width by 2/height in normalised device coordinates).
// The glyphs are rasterised at (int)(size x text_scale) pixels. orientation 1 draws the
// text vertically (running upwards), any other value horizontally; color points to red,
// green and blue in 0..1. A glyph failure is thrown before anything of the text is drawn.
text_bounds draw_text(displayRenderer& renderer, int view_width, int view_height, float text_scale, std::string text,
                      double x, double y, int size, int orientation, unsigned flags, const float* color);
