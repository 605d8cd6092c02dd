// Texture sampling of the software device's pixel stage: point and bilinear filtering with
// wrap or clamp addressing, and the choice between them for the min-linear/mag-point filter.
//
// A span's coordinates are affine in the pixel index, so the level of detail (the texel
// footprint of one pixel) is the same for every pixel of the span and the filter is chosen
// once per span; the loops are specialised on filter and addressing, with no branch on
// either inside them.
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/unorm.h"

#include <algorithm>
#include <cmath>

namespace d3d11 {

namespace {

// Texel coordinates beyond this are brought back before they become integers; a texture has
// at most 16384 texels a side, so wrapping and clamping give the same texel either way.
constexpr double coordinate_limit = 1 << 30;

// The texel index for a texel-space coordinate, before addressing.
inline std::int64_t texel_floor(double t) {
    if (!(t > -coordinate_limit))
        return std::isnan(t) ? 0 : -static_cast<std::int64_t>(coordinate_limit);
    if (t > coordinate_limit)
        return static_cast<std::int64_t>(coordinate_limit);
    return static_cast<std::int64_t>(std::floor(t));
}

template <address_mode Mode> inline std::int64_t address(std::int64_t i, std::int64_t size) {
    if constexpr (Mode == address_mode::wrap) {
        const auto r = i % size;
        return r < 0 ? r + size : r;
    } else {
        return std::clamp<std::int64_t>(i, 0, size - 1);
    }
}

struct texture_view {
    const std::uint8_t* data;
    std::int64_t width, height;
    const std::uint8_t* texel(std::int64_t x, std::int64_t y) const { return data + (y * width + x) * 4; }
};

template <address_mode U, address_mode V>
void sample_point(const texture_view& t, const varying_span& uv, int count, float4* out) {
    const auto& unorm = detail::unorm_table();
    for (int i = 0; i < count; ++i) {
        const double u = double(uv.start.x) + double(i) * double(uv.ddx.x);
        const double v = double(uv.start.y) + double(i) * double(uv.ddx.y);
        const auto x = address<U>(texel_floor(u * double(t.width)), t.width);
        const auto y = address<V>(texel_floor(v * double(t.height)), t.height);
        const auto* p = t.texel(x, y);
        out[i] = {unorm[p[0]], unorm[p[1]], unorm[p[2]], unorm[p[3]]};
    }
}

template <address_mode U, address_mode V>
void sample_linear(const texture_view& t, const varying_span& uv, int count, float4* out) {
    const auto& unorm = detail::unorm_table();
    for (int i = 0; i < count; ++i) {
        const double u = (double(uv.start.x) + double(i) * double(uv.ddx.x)) * double(t.width) - 0.5;
        const double v = (double(uv.start.y) + double(i) * double(uv.ddx.y)) * double(t.height) - 0.5;
        const auto x = texel_floor(u);
        const auto y = texel_floor(v);
        const float fx = float(u - double(x));
        const float fy = float(v - double(y));
        const auto x0 = address<U>(x, t.width), x1 = address<U>(x + 1, t.width);
        const auto y0 = address<V>(y, t.height), y1 = address<V>(y + 1, t.height);
        const auto* a = t.texel(x0, y0);
        const auto* b = t.texel(x1, y0);
        const auto* c = t.texel(x0, y1);
        const auto* d = t.texel(x1, y1);
        const float wa = (1 - fx) * (1 - fy), wb = fx * (1 - fy), wc = (1 - fx) * fy, wd = fx * fy;
        float r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = unorm[a[k]] * wa + unorm[b[k]] * wb + unorm[c[k]] * wc + unorm[d[k]] * wd;
        out[i] = {r[0], r[1], r[2], r[3]};
    }
}

template <address_mode U, address_mode V>
void sample_with(bool linear, const texture_view& t, const varying_span& uv, int count, float4* out) {
    if (linear)
        sample_linear<U, V>(t, uv, count, out);
    else
        sample_point<U, V>(t, uv, count, out);
}

// log2 of the larger of the two texel footprints of one pixel step, plus the bias.
double level_of_detail(const varying_span& uv, double width, double height, float bias) {
    const double x = std::hypot(uv.ddx.x * width, uv.ddx.y * height);
    const double y = std::hypot(uv.ddy.x * width, uv.ddy.y * height);
    const double rho = std::max(x, y);
    return (rho > 0 ? std::log2(rho) : -1e30) + bias;
}

const sampler_desc& default_sampler() {
    static const sampler_desc desc{};
    return desc;
}

} // namespace

void pixel_stage::sample(std::uint32_t texture_slot, std::uint32_t sampler_slot, const varying_span& uv, int count,
                         float4* out) const {
    const texture2d* texture = texture_slot < shader_resource_slots ? m_textures[texture_slot] : nullptr;
    if (!texture) {
        std::fill(out, out + count, float4{});
        return;
    }
    const sampler_desc* bound = sampler_slot < sampler_slots ? m_samplers[sampler_slot] : nullptr;
    const sampler_desc& sampler = bound ? *bound : default_sampler();
    const texture_view view{texture->data(), texture->width(), texture->height()};

    bool linear = false;
    switch (sampler.filtering) {
    case filter::min_mag_mip_point: linear = false; break;
    case filter::min_mag_mip_linear: linear = true; break;
    case filter::min_linear_mag_mip_point:
        linear = level_of_detail(uv, double(view.width), double(view.height), sampler.mip_lod_bias) > 0;
        break;
    }
    const bool wrap_u = sampler.address_u == address_mode::wrap;
    const bool wrap_v = sampler.address_v == address_mode::wrap;
    if (wrap_u && wrap_v)
        sample_with<address_mode::wrap, address_mode::wrap>(linear, view, uv, count, out);
    else if (wrap_u)
        sample_with<address_mode::wrap, address_mode::clamp>(linear, view, uv, count, out);
    else if (wrap_v)
        sample_with<address_mode::clamp, address_mode::wrap>(linear, view, uv, count, out);
    else
        sample_with<address_mode::clamp, address_mode::clamp>(linear, view, uv, count, out);
}

const float* pixel_stage::constants(std::uint32_t slot, std::size_t* float_count) const {
    const float* data = slot < constant_buffer_slots ? m_constants[slot] : nullptr;
    if (float_count)
        *float_count = data ? m_constant_counts[slot] : 0;
    return data;
}

} // namespace d3d11
