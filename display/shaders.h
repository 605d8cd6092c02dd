#pragma once
// The display's two shaders, built into the program: every draw of the renderer runs them.
//
// Vertex shader: inputs POSITION (float3) and TEXCOORD (float2); writes the position as
// (x, y, z, 1), unchanged (positions arrive in normalised device coordinates), and passes
// TEXCOORD on as varying 0.
//
// Pixel shader: samples the texture in slot 0 (shaderTexture) with the sampler in slot 0
// (SampleType) at TEXCOORD and multiplies the texel channel by channel by textColor, the
// one float4 of the constant buffer in slot 0 (VS_CONSTANT_BUFFER).

#include "platform/d3d11/shader_code.h"

const d3d11::vertex_shader_code& texture_vertex_shader();
const d3d11::pixel_shader_code& texture_pixel_shader();
