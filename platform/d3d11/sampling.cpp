// Texture sampling of the software device's pixel stage: point and bilinear filtering with
// wrap or clamp addressing, and the choice between them for the min-linear/mag-point filter.
//
// A span's coordinates are affine in the pixel index, so the level of detail (the texel
// footprint of one pixel) is the same for every pixel of the span and the filter is chosen
// once per span; the loops are specialised on filter and addressing, with no branch on
// either inside them.
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/texel_copy.h"
#include "platform/d3d11/unorm.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace d3d11 {

namespace {

// Texel coordinates beyond this are brought back before they become integers; a texture has
// at most 16384 texels a side, so wrapping and clamping give the same texel either way.
constexpr double coordinate_limit = 1 << 30;

// floor() for values known to be finite and within the coordinate limit (no library call).
inline std::int64_t fast_floor(double t) {
    const auto i = static_cast<std::int64_t>(t);
    return i - (t < double(i) ? 1 : 0);
}

// The texel index for a texel-space coordinate, before addressing, for any value.
inline std::int64_t texel_floor(double t) {
    if (!(t > -coordinate_limit))
        return std::isnan(t) ? 0 : -static_cast<std::int64_t>(coordinate_limit);
    if (t > coordinate_limit)
        return static_cast<std::int64_t>(coordinate_limit);
    return fast_floor(t);
}

template <address_mode Mode> inline std::int64_t address(std::int64_t i, std::int64_t size) {
    if (i >= 0 && i < size)
        return i;
    if constexpr (Mode == address_mode::wrap) {
        const auto r = i % size;
        return r < 0 ? r + size : r;
    } else {
        return i < 0 ? 0 : size - 1;
    }
}

struct texture_view {
    const std::uint8_t* data;
    std::int64_t width, height;
    const std::uint8_t* texel(std::int64_t x, std::int64_t y) const { return data + (y * width + x) * 4; }
};

// Texel-space coordinates along a span: first + i x step, for i = 0 .. count - 1.
struct texel_line {
    double u, du, v, dv;
    // Every pixel's coordinates are finite and within the limit (the line is affine, so its
    // two ends decide), so fast_floor may be used.
    bool tame(int count) const {
        const double last = count - 1;
        auto within = [](double t) { return t > -coordinate_limit && t < coordinate_limit; };
        return within(u) && within(u + last * du) && within(v) && within(v + last * dv);
    }
    // Every pixel's texel lies inside the texture, so no addressing is needed.
    bool inside(int count, double width, double height) const {
        const double last = count - 1;
        auto in = [](double t, double size) { return t >= 0 && t < size; };
        return in(u, width) && in(u + last * du, width) && in(v, height) && in(v + last * dv, height);
    }
};

texel_line texel_coordinates(const varying_span& uv, const texture_view& t, double offset) {
    return {double(uv.start.x) * double(t.width) - offset, double(uv.ddx.x) * double(t.width),
            double(uv.start.y) * double(t.height) - offset, double(uv.ddx.y) * double(t.height)};
}

inline float4 read(const std::uint8_t* p) {
    return detail::as_float4(detail::load_texel(p));
}

template <address_mode U, address_mode V>
void sample_point(const texture_view& t, const varying_span& uv, int count, float4* out) {
    const auto line = texel_coordinates(uv, t, 0.0);
    if (line.dv == 0 && line.inside(count, double(t.width), double(t.height))) {
        // The common case of an upright quad: one texel row, no addressing.
        const auto* row = t.texel(0, fast_floor(line.v));
        for (int i = 0; i < count; ++i)
            out[i] = read(row + fast_floor(line.u + i * line.du) * 4);
        return;
    }
    const bool tame = line.tame(count);
    for (int i = 0; i < count; ++i) {
        const double tu = line.u + i * line.du, tv = line.v + i * line.dv;
        const auto x = address<U>(tame ? fast_floor(tu) : texel_floor(tu), t.width);
        const auto y = address<V>(tame ? fast_floor(tv) : texel_floor(tv), t.height);
        out[i] = read(t.texel(x, y));
    }
}

template <address_mode U, address_mode V>
void sample_linear(const texture_view& t, const varying_span& uv, int count, float4* out) {
    const auto line = texel_coordinates(uv, t, 0.5);
    const bool tame = line.tame(count);
    for (int i = 0; i < count; ++i) {
        const double u = line.u + i * line.du, v = line.v + i * line.dv;
        const auto x = tame ? fast_floor(u) : texel_floor(u);
        const auto y = tame ? fast_floor(v) : texel_floor(v);
        const float fx = float(u - double(x));
        const float fy = float(v - double(y));
        const auto x0 = address<U>(x, t.width), x1 = address<U>(x + 1, t.width);
        const auto y0 = address<V>(y, t.height), y1 = address<V>(y + 1, t.height);
        const auto* a = t.texel(x0, y0);
        const auto* b = t.texel(x1, y0);
        const auto* c = t.texel(x0, y1);
        const auto* d = t.texel(x1, y1);
        const float wa = (1 - fx) * (1 - fy), wb = fx * (1 - fy), wc = (1 - fx) * fy, wd = fx * fy;
        out[i] = detail::as_float4(detail::load_texel(a) * wa + detail::load_texel(b) * wb +
                                   detail::load_texel(c) * wc + detail::load_texel(d) * wd);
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

} // namespace

namespace detail {

const sampler_desc& sampler_or_default(const sampler_desc* bound) {
    static const sampler_desc desc{};
    return bound ? *bound : desc;
}

bool filters_linearly(const sampler_desc& sampler, const varying_span& uv, double width, double height) {
    switch (sampler.filtering) {
    case filter::min_mag_mip_point: return false;
    case filter::min_mag_mip_linear: return true;
    case filter::min_linear_mag_mip_point: return level_of_detail(uv, width, height, sampler.mip_lod_bias) > 0;
    }
    return false;
}

} // namespace detail

void pixel_stage::sample(std::uint32_t texture_slot, std::uint32_t sampler_slot, const varying_span& uv, int count,
                         float4* out) const {
    const texture2d* texture = texture_slot < shader_resource_slots ? m_textures[texture_slot] : nullptr;
    if (!texture) {
        std::fill(out, out + count, float4{});
        return;
    }
    const sampler_desc& sampler =
        detail::sampler_or_default(sampler_slot < sampler_slots ? m_samplers[sampler_slot] : nullptr);
    const texture_view view{texture->data(), texture->width(), texture->height()};
    const bool linear = detail::filters_linearly(sampler, uv, double(view.width), double(view.height));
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
