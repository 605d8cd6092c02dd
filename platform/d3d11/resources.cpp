// The software device's objects and the device calls that create them, with the checks a
// Direct3D 11 device makes on their descriptions (restricted to what this device offers).
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <strings.h>

namespace d3d11 {

namespace {

std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height) {
    // The bit width of the larger side is the number of halvings down to 1, counting the full
    // size: 256x64 gives 9 levels, 5x3 gives 3 (5, 2, 1).
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

// Components of a vertex-input format; 0 for a format that cannot be a vertex input.
std::uint32_t float_components(format fmt) {
    switch (fmt) {
    case format::r32_float: return 1;
    case format::r32g32_float: return 2;
    case format::r32g32b32_float: return 3;
    case format::r32g32b32a32_float: return 4;
    default: return 0;
    }
}

// Turns an allocation failure into the result a device reports for it.
template <typename T, typename... Args> hresult make(ref<T>* out, Args&&... args) {
    // The caller's ref is assigned only after construction has succeeded, so it keeps its old
    // value when memory runs out.
    try {
        *out = std::make_shared<T>(std::forward<Args>(args)...);
        return s_ok;
    } catch (const std::bad_alloc&) {
        return e_outofmemory;
    }
}

} // namespace

// Storage covers the top level only, four bytes a texel, whatever mip_levels says. The cast comes
// first so that the whole product is computed in std::size_t.
texture2d::texture2d(const texture2d_desc& desc)
    : m_desc(desc), m_pixels(static_cast<std::size_t>(desc.width) * desc.height * 4, 0), m_written(int(desc.height)) {}

buffer::buffer(const buffer_desc& desc) : m_desc(desc), m_bytes(desc.byte_width, std::byte{0}) {}

hresult device::create_texture2d(const texture2d_desc& desc, const subresource_data* initial, ref<texture2d>* out) {
    // Runs ahead of the argument checks, so a call with a bad description still counts and still
    // uses up an injected failure.
    if (const auto injected = detail::enter("create_texture2d"))
        return *injected;
    if (!out)
        return e_invalidarg;
    // Refusing zero sizes here also means that the mip chain computed below has at least one
    // level.
    if (desc.width == 0 || desc.height == 0 || desc.width > max_texture_dimension ||
        desc.height > max_texture_dimension || desc.array_size != 1 || desc.fmt != format::r8g8b8a8_unorm ||
        desc.sample_count != 1 || desc.sample_quality != 0)
        return e_invalidarg;
    const auto full_chain = full_mip_chain(desc.width, desc.height);
    // A count of 0 passes and is replaced by the full chain further down; for a 4x4 texture 0 to 3
    // are accepted and 4 is refused.
    if (desc.mip_levels > full_chain)
        return e_invalidarg;
    if (desc.use != usage::default_usage && desc.use != usage::immutable)
        return e_invalidarg;
    // Immutable contents must arrive at creation and cannot be drawn into later.
    if (desc.use == usage::immutable && (!initial || (desc.bind_flags & bind_render_target)))
        return e_invalidarg;
    // Masking out the supported bits leaves the unsupported ones, so a single unknown flag is
    // enough to refuse the description.
    if ((desc.bind_flags & ~(bind_shader_resource | bind_render_target)) != 0 || desc.cpu_access_flags != 0 ||
        (desc.misc_flags & ~resource_misc_shared) != 0)
        return e_invalidarg;
    const auto pitch = desc.width * 4;
    if (initial && (!initial->data || initial->row_pitch < pitch))
        return e_invalidarg;

    // Works on a copy because desc is const; the texture then reports the resolved level count
    // instead of 0.
    auto described = desc;
    if (described.mip_levels == 0)
        described.mip_levels = full_chain;
    // Held locally until the pixels are copied, so out changes only on success.
    ref<texture2d> texture;
    if (const auto result = make(&texture, described); failed(result))
        return result;
    if (initial) {
        const auto* source = static_cast<const std::uint8_t*>(initial->data);
        // Copies row by row because the source rows may be padded while the texture's are tightly
        // packed: at width 3 and a source pitch of 16, row 2 is read from byte 32 and written to
        // byte 24.
        for (std::uint32_t row = 0; row < desc.height; ++row)
            std::memcpy(texture->data() + std::size_t(row) * pitch, source + std::size_t(row) * initial->row_pitch,
                        pitch);
    }
    *out = std::move(texture);
    return s_ok;
}

hresult device::create_buffer(const buffer_desc& desc, const subresource_data* initial, ref<buffer>* out) {
    if (const auto injected = detail::enter("create_buffer"))
        return *injected;
    if (!out || desc.byte_width == 0)
        return e_invalidarg;
    constexpr std::uint32_t known = bind_vertex_buffer | bind_index_buffer | bind_constant_buffer;
    if ((desc.bind_flags & ~known) != 0 || desc.misc_flags != 0)
        return e_invalidarg;
    // A constant buffer cannot share its binding with another kind, and its size must be a
    // multiple of 16 up to 65536: 32 bytes pass, 20 do not.
    if ((desc.bind_flags & bind_constant_buffer) &&
        (desc.bind_flags != bind_constant_buffer || desc.byte_width % 16 != 0 || desc.byte_width > 65536))
        return e_invalidarg;
    switch (desc.use) {
    case usage::default_usage:
        if (desc.cpu_access_flags != 0)
            return e_invalidarg;
        break;
    case usage::immutable:
        if (desc.cpu_access_flags != 0 || !initial)
            return e_invalidarg;
        break;
    // Requires exactly the write flag, with no other access bit beside it; initial data stays
    // optional.
    case usage::dynamic:
        if (desc.cpu_access_flags != cpu_access_write)
            return e_invalidarg;
        break;
    case usage::staging: return e_invalidarg;
    }
    // The immutable case above checks only that initial exists; its data pointer is checked here
    // for every usage.
    if (initial && !initial->data)
        return e_invalidarg;
    ref<buffer> created;
    if (const auto result = make(&created, desc); failed(result))
        return result;
    // Reads byte_width bytes and ignores the row pitch, so the caller's block must be at least
    // that long.
    if (initial)
        std::memcpy(created->data(), initial->data, desc.byte_width);
    *out = std::move(created);
    return s_ok;
}

hresult device::create_shader_resource_view(const ref<texture2d>& texture, const shader_resource_view_desc* desc,
                                            ref<shader_resource_view>* out) {
    if (const auto injected = detail::enter("create_shader_resource_view"))
        return *injected;
    if (!out || !texture || !(texture->desc().bind_flags & bind_shader_resource))
        return e_invalidarg;
    shader_resource_view_desc described;
    if (desc)
        described = *desc;
    // An unknown format means the texture's own, so it has to be filled in before the comparison
    // below, which accepts no other format.
    if (described.fmt == format::unknown)
        described.fmt = texture->desc().fmt;
    if (described.fmt != texture->desc().fmt || described.most_detailed_mip != 0 || described.mip_levels == 0)
        return e_invalidarg;
    return make(out, texture, described);
}

hresult device::create_render_target_view(const ref<texture2d>& texture, ref<render_target_view>* out) {
    if (const auto injected = detail::enter("create_render_target_view"))
        return *injected;
    if (!out || !texture || !(texture->desc().bind_flags & bind_render_target))
        return e_invalidarg;
    return make(out, texture);
}

// This call and the creators after it do not go through detail::enter(), so fail_next() cannot
// make them fail and call_count() does not see them.
hresult device::create_sampler_state(const sampler_desc& desc, ref<sampler_state>* out) {
    if (!out || desc.max_anisotropy < 1 || desc.max_anisotropy > 16 || desc.min_lod > desc.max_lod)
        return e_invalidarg;
    return make(out, desc);
}

hresult device::create_blend_state(const blend_desc& desc, ref<blend_state>* out) {
    if (!out || desc.alpha_to_coverage_enable)
        return e_invalidarg;
    return make(out, desc);
}

hresult device::create_rasterizer_state(const rasterizer_desc& desc, ref<rasterizer_state>* out) {
    if (!out || desc.fill != fill_mode::solid || desc.multisample_enable || desc.antialiased_line_enable)
        return e_invalidarg;
    return make(out, desc);
}

hresult device::create_vertex_shader(const vertex_shader_code& code, ref<vertex_shader>* out) {
    // A null inputs array is accepted only together with an input count of 0, which keeps the loop
    // below from dereferencing it.
    if (!out || !code.main || code.varying_count > max_varyings || code.input_count > 16 ||
        (code.input_count > 0 && !code.inputs))
        return e_invalidarg;
    for (std::uint32_t i = 0; i < code.input_count; ++i)
        if (!code.inputs[i].semantic_name || code.inputs[i].components < 1 || code.inputs[i].components > 4)
            return e_invalidarg;
    return make(out, code);
}

hresult device::create_pixel_shader(const pixel_shader_code& code, ref<pixel_shader>* out) {
    if (!out || !code.main || code.varying_count > max_varyings)
        return e_invalidarg;
    return make(out, code);
}

hresult device::create_input_layout(const input_element_desc* elements, std::uint32_t count,
                                    const vertex_shader_code& shader, ref<input_layout>* out) {
    if (!out || !elements || count == 0 || count > 32)
        return e_invalidarg;
    // Resolve appended offsets slot by slot, as the input assembler lays them out.
    std::vector<std::uint32_t> offsets(count);
    // The end of the latest element in each slot, starting at 0. Three floats followed by two
    // appended floats in one slot get offsets 0 and 12, and leave 20 for the next.
    std::uint32_t next_offset[device_context::vertex_buffer_slots] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& e = elements[i];
        const auto components = float_components(e.fmt);
        // The slot is checked before it indexes next_offset, and the name before it is compared
        // further down.
        if (!e.semantic_name || components == 0 || e.input_slot >= device_context::vertex_buffer_slots ||
            e.classification != input_classification::per_vertex_data)
            return e_invalidarg;
        offsets[i] =
            e.aligned_byte_offset == append_aligned_element ? next_offset[e.input_slot] : e.aligned_byte_offset;
        if (offsets[i] % 4 != 0)
            return e_invalidarg;
        // Explicit offsets move the running end too: two floats placed at 16 make the next
        // appended element of that slot start at 24.
        next_offset[e.input_slot] = offsets[i] + components * 4;
    }
    std::vector<input_layout::fetch> fetches;
    // Fetches follow the order of the shader's inputs, not that of the elements. Elements that no
    // input asks for are validated above but produce no fetch, and when two elements share a
    // semantic the earlier one is used.
    for (std::uint32_t input = 0; input < shader.input_count; ++input) {
        const auto& wanted = shader.inputs[input];
        const auto* end = elements + count;
        const auto* found = std::find_if(elements, end, [&](const input_element_desc& e) {
            // Semantic names match regardless of case, so "Position" finds "POSITION", while the
            // index must be equal.
            return e.semantic_index == wanted.semantic_index && strcasecmp(e.semantic_name, wanted.semantic_name) == 0;
        });
        // One input without a matching element refuses the whole layout.
        if (found == end)
            return e_invalidarg;
        // offsets runs parallel to elements, so the distance from the start of the array picks the
        // resolved offset; the element's own field may still hold the append marker.
        fetches.push_back({found->input_slot, offsets[std::size_t(found - elements)], found->fmt});
    }
    return make(out, std::move(fetches));
}

} // namespace d3d11
