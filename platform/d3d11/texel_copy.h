#pragma once
// The software device's shortcut for draws that put texels one to one onto pixels: an upright
// rectangle drawn as two triangles, whose texture coordinates step one texel per pixel (rows
// may run upwards, as the display's images are stored bottom-up) and fall at or near texel
// centres, of a pixel shader that samples a texture times a colour of one, with
// no blend or the display's source-over blend. It copies texel rows into the render target
// instead of sampling every pixel through the pixel stage. Internal to the device.
//
// It gives the bytes that the general path gives, and takes a draw only where that is certain:
// - coverage: the two triangles' pixels are those whose centres lie in the rectangle's snapped
//   corners, left and top edges included (the top-left rule gives the shared diagonal to one of
//   them);
// - point sampling: every pixel centre lies at least a quarter texel inside its texel, far more
//   than the general path's rounding of the coordinates can move it;
// - linear sampling: every pixel centre lies within 1/16384 texel of a texel centre, on textures
//   of at most 2048 texels a side, so that the neighbours' weights stay below 1/1000 and cannot
//   change a rounded byte; with the source-over blend, only where every texel is opaque or fully
//   transparent (a partly transparent one would blend a colour that may round either way);
// - the texels read lie inside the texture, so that addressing never changes one, and the
//   texture is not the render target.

#include "platform/d3d11/raster.h"
#include "platform/d3d11/shader_code.h"

#include <cstddef>
#include <cstdint>

namespace d3d11 {

class texture2d;
struct sampler_desc;
struct render_target_blend_desc;

namespace detail {

// One vertex of the draw after the vertex shader and the viewport transform: its position in
// render-target pixels and varying 0's x and y.
struct copy_vertex {
    point pixel;
    float u, v;
};

struct texel_copy_draw {
    copy_vertex vertices[6]; // two triangles, in index order
    clip_rect clip;          // the viewport within the render target (and the scissor rectangle)
    const texture2d* texture = nullptr;
    const sampler_desc* sampler = nullptr; // null: none bound
    const float* constants = nullptr;
    std::size_t constant_count = 0;
    const render_target_blend_desc* blend = nullptr; // null: no blend state bound
    texture2d* target = nullptr;
};

// Draws it and returns true where the draw puts texels one to one onto pixels; otherwise writes
// nothing and returns false, and the general path draws it.
bool copy_texels(const texel_copy_draw& draw);

// One row of the source-over blend of `count` texels over as many pixels, as the output
// merger blends them (exposed for tests of its vector lanes).
void copy_texel_row_over(std::uint8_t* target, const std::uint8_t* texels, int count);

// Whether the blend is the display's source-over: colour = source x alpha + destination x
// (1 - alpha), alpha = source alpha.
bool blends_source_over(const render_target_blend_desc& blend);

// The sampler a draw samples with: the bound one, or the default (linear, clamp).
const sampler_desc& sampler_or_default(const sampler_desc* bound);
// Whether a span with these coordinates is filtered linearly (else point sampled).
bool filters_linearly(const sampler_desc& sampler, const varying_span& uv, double width, double height);

} // namespace detail

namespace testing {
// The row blend's AVX2 steps: on by default where the processor has them. Returns whether they
// are on.
bool use_texel_copy_avx2(bool on);
} // namespace testing

} // namespace d3d11
