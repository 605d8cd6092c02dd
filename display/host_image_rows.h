#pragma once
// Where a back end's finished host image may differ from a plain background, row by row: what
// lets a frame redraw only the rows of the window whose part of the image changed.

#include <array>
#include <cstdint>
#include <vector>

// rows[y] is not 0 where row y of the image (its first row first) may hold texels other than
// `background` (RGBA bytes); every texel of the other rows is `background`. Two images of one
// size and one background differ at most in the rows either of them flags.
struct host_image_rows {
    std::vector<uint8_t> rows;
    std::array<uint8_t, 4> background{};
};
