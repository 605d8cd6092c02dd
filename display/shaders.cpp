// The display's vertex and pixel shader.
#include "display/shaders.h"

namespace {

// The input indices follow the order of vertex_inputs below: 0 is the position, 1 the texture
// coordinate. Reordering one means reordering the other.
void texture_vertex_main(const d3d11::float4* inputs, d3d11::vs_output& out) {
    const auto& position = inputs[0];
    const auto& texcoord = inputs[1];
    out.position = {position.x, position.y, position.z, 1.0f};
    out.varyings[0] = {texcoord.x, texcoord.y, 0.0f, 0.0f};
}

void texture_pixel_main(const d3d11::pixel_span& span, const d3d11::pixel_stage& stage, d3d11::float4* colours) {
    // Fills the whole span with texels first; the loop then multiplies them in place.
    stage.sample(0, 0, span.varyings[0], span.count, colours);
    std::size_t floats = 0;
    const float* constants = stage.constants(0, &floats);
    // The count check keeps the four reads inside the constant buffer; a shorter buffer gives a
    // default float4 as the factor.
    const d3d11::float4 text_color =
        floats >= 4 ? d3d11::float4{constants[0], constants[1], constants[2], constants[3]} : d3d11::float4{};
    for (int i = 0; i < span.count; ++i) {
        colours[i].x *= text_color.x;
        colours[i].y *= text_color.y;
        colours[i].z *= text_color.z;
        colours[i].w *= text_color.w;
    }
}

constexpr d3d11::signature_element vertex_inputs[] = {
    {"POSITION", 0, 3},
    {"TEXCOORD", 0, 2},
};

} // namespace

const d3d11::vertex_shader_code& texture_vertex_shader() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The 2 is the length of vertex_inputs.
    static const d3d11::vertex_shader_code code{texture_vertex_main, vertex_inputs, 2, 1};
    return code;
}

const d3d11::pixel_shader_code& texture_pixel_shader() {
    static const d3d11::pixel_shader_code code{texture_pixel_main, 1,
                                               d3d11::pixel_shader_form::textured_times_constant};
    return code;
}
