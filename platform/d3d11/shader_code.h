#pragma once
// Shaders of the software Direct3D 11 device: plain C++ functions with the signature
// records that compiled shader bytecode would carry.
//
// A vertex shader gets the vertex's inputs (one float4 per input of its signature, in the
// signature's order, missing components filled with 0, 0, 0, 1) and writes a clip-space
// position and up to `max_varyings` float4 varyings.
//
// A pixel shader runs once per span: a run of `count` horizontally adjacent pixels of one
// row of one primitive. It gets each varying at the centre of the span's first pixel with
// its change per pixel to the right (ddx) and per row downwards (ddy), and writes one float4
// colour per pixel. Texture sampling and constant buffers are reached through the
// `pixel_stage`, which resolves the bound resources once per draw, so that nothing in a
// span's inner loop goes through a virtual call.

#include <cstddef>
#include <cstdint>

namespace d3d11 {

class texture2d;
struct sampler_desc;

struct float4 {
    float x = 0, y = 0, z = 0, w = 0;
};

inline constexpr int max_varyings = 4;
inline constexpr std::uint32_t shader_resource_slots = 16;
inline constexpr std::uint32_t sampler_slots = 16;
inline constexpr std::uint32_t constant_buffer_slots = 14;

struct vs_output {
    float4 position;
    float4 varyings[max_varyings];
};

struct varying_span {
    float4 start; // at the centre of the span's first pixel
    float4 ddx;   // per pixel to the right
    float4 ddy;   // per row downwards
};

struct pixel_span {
    int x = 0;     // first pixel of the span
    int y = 0;     // its row
    int count = 0; // pixels in the span, at least 1
    varying_span varyings[max_varyings];
};

class pixel_stage {
  public:
    // Samples the view in `texture_slot` with the sampler in `sampler_slot` at the texture
    // coordinates (x, y) of `uv` for each pixel of a span of `count` pixels, writing
    // red, green, blue and alpha in 0..1. An empty slot reads (0, 0, 0, 0); an empty sampler
    // slot samples with linear filtering and clamp addressing.
    void sample(std::uint32_t texture_slot, std::uint32_t sampler_slot, const varying_span& uv, int count,
                float4* out) const;
    // The bound constant buffer of a slot as floats, with the number of floats it holds;
    // null and 0 when the slot is empty.
    const float* constants(std::uint32_t slot, std::size_t* float_count = nullptr) const;

  private:
    friend class device_context;
    const texture2d* m_textures[shader_resource_slots] = {};
    const sampler_desc* m_samplers[sampler_slots] = {};
    const float* m_constants[constant_buffer_slots] = {};
    std::size_t m_constant_counts[constant_buffer_slots] = {};
};

using vertex_shader_function = void (*)(const float4* inputs, vs_output& out);
using pixel_shader_function = void (*)(const pixel_span& span, const pixel_stage& stage, float4* colours);

struct signature_element {
    const char* semantic_name;
    std::uint32_t semantic_index;
    std::uint32_t components; // 1 to 4
};

struct vertex_shader_code {
    vertex_shader_function main = nullptr;
    const signature_element* inputs = nullptr;
    std::uint32_t input_count = 0;
    std::uint32_t varying_count = 0; // outputs besides the position, 0 to max_varyings
};

// What a pixel shader computes, where the device may compute it without running the shader.
// `textured_times_constant`: the colour is the texture in slot 0 sampled with the sampler in
// slot 0 at varying 0's x and y, times the first float4 of the constant buffer in slot 0
// (0, 0, 0, 0 when that buffer holds fewer than four floats). Where such a draw maps texels one
// to one onto pixels with a colour of (1, 1, 1, 1), the device copies texel rows (see
// texel_copy.h); the shader function is what it runs for every other draw, and it must compute
// the same.
enum class pixel_shader_form { general, textured_times_constant };

struct pixel_shader_code {
    pixel_shader_function main = nullptr;
    std::uint32_t varying_count = 0; // varyings it reads, 0 to max_varyings
    pixel_shader_form form = pixel_shader_form::general;
};

} // namespace d3d11
