// Device and swap-chain creation, and the swap chain: one back buffer that keeps its
// pixels between presents, of which each present shows in its window what changed.
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"
#include "platform/d3d11/window_surface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace d3d11 {

namespace {

hresult make_back_buffer(std::uint32_t width, std::uint32_t height, ref<texture2d>* out) {
    if (width > max_texture_dimension || height > max_texture_dimension)
        return e_invalidarg;
    texture2d_desc desc;
    desc.width = width;
    desc.height = height;
    desc.fmt = format::r8g8b8a8_unorm;
    desc.bind_flags = bind_render_target | bind_shader_resource;
    try {
        *out = std::make_shared<texture2d>(desc);
        return s_ok;
    } catch (const std::bad_alloc&) {
        return e_outofmemory;
    }
}

// A zero side takes the window's client side; an empty client area still gets one pixel.
std::uint32_t side_or_client(std::uint32_t side, int client) {
    return side != 0 ? side : std::uint32_t(std::max(client, 1));
}

} // namespace

swap_chain::swap_chain(const swap_chain_desc& desc, ref<texture2d> back_buffer)
    : m_desc(desc), m_window(desc.output_window), m_back_buffer(std::move(back_buffer)) {}

swap_chain::~swap_chain() = default;

hresult swap_chain::get_buffer(std::uint32_t index, ref<texture2d>* out) {
    if (const auto injected = detail::enter("get_buffer"))
        return *injected;
    if (!out || index != 0)
        return dxgi_error_invalid_call;
    *out = m_back_buffer;
    return s_ok;
}

hresult swap_chain::resize_buffers(std::uint32_t count, std::uint32_t width, std::uint32_t height, format fmt,
                                   std::uint32_t) {
    if (const auto injected = detail::enter("resize_buffers"))
        return *injected;
    if (m_back_buffer.use_count() > 1)
        return dxgi_error_invalid_call; // someone still holds the old buffer
    if (fmt != format::unknown && fmt != format::r8g8b8a8_unorm)
        return e_invalidarg;
    const auto client = client_area(m_window.data());
    width = side_or_client(width, client.width);
    height = side_or_client(height, client.height);
    ref<texture2d> resized;
    if (const auto result = make_back_buffer(width, height, &resized); failed(result))
        return result;
    m_back_buffer = std::move(resized);
    // The next present shows the new buffer whole.
    m_presented_once = false;
    if (count != 0)
        m_desc.buffer_count = count;
    m_desc.width = width;
    m_desc.height = height;
    return s_ok;
}

std::size_t swap_chain::held_bytes() const {
    return m_back_buffer ? std::size_t(m_back_buffer->width()) * m_back_buffer->height() * 4 : 0;
}

namespace {

// Stamps of presents, unique in the process.
std::uint64_t next_present_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::atomic<bool> present_written_rows_used{true};

} // namespace

namespace detail {
bool written_rows_used() {
    return present_written_rows_used.load(std::memory_order_relaxed);
}
} // namespace detail

namespace testing {
void use_written_rows(bool on) {
    present_written_rows_used.store(on, std::memory_order_relaxed);
}
} // namespace testing

hresult swap_chain::present(std::uint32_t sync_interval, std::uint32_t flags) {
    return present1(sync_interval, flags, nullptr);
}

hresult swap_chain::present1(std::uint32_t, std::uint32_t, const present_parameters* parameters) {
    if (const auto injected = detail::enter("present"))
        return *injected;
    const texture2d& back = *m_back_buffer;
    const int width = int(back.width()), height = int(back.height());
    const bool dirty = parameters && parameters->dirty_rects_count > 0;
    if (parameters && (parameters->scroll_rect || parameters->scroll_offset))
        return e_invalidarg;
    if (dirty && !parameters->dirty_rects)
        return e_invalidarg;
    for (std::uint32_t i = 0; dirty && i < parameters->dirty_rects_count; ++i) {
        const rect& r = parameters->dirty_rects[i];
        if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.left > r.right || r.top > r.bottom)
            return e_invalidarg;
    }
    QWindow* window = m_window.data();
    auto* surface = detail::window_surface::of(window, true);
    if (!surface)
        return dxgi_status_occluded;
    const detail::frame_rect whole{0, 0, width, height};
    // A surface that shows someone else's frame (or none yet) gets the whole of this one.
    const bool foreign = m_stamp == 0 || surface->stamp() != m_stamp;
    if (foreign)
        m_stamp = next_present_stamp();
    if (!m_presented_once) {
        m_presented_once = true;
        m_last_changed = true;
        surface->show(back, whole, m_stamp);
    } else if (back.writes() != m_presented_writes) {
        // Compared with the window's frame (the last present's colours) and converted into it in
        // one pass; only what changed goes to the window. What was not written since the last
        // present, or lies outside the dirty rectangles, holds its colours: it is not compared
        // (everything is for a surface showing another frame).
        const detail::row_set* compared = nullptr;
        if (detail::written_rows_used()) {
            m_compared = back.written();
            if (dirty) {
                m_dirty.resize(height);
                m_dirty.clear();
                for (std::uint32_t i = 0; i < parameters->dirty_rects_count; ++i) {
                    const rect& r = parameters->dirty_rects[i];
                    m_dirty.mark(r.top, r.bottom, r.left, r.right);
                }
                m_compared.intersect(m_dirty);
            }
            compared = m_compared.all() ? nullptr : &m_compared;
        }
        m_last_changed = surface->show_changes(back, foreign, m_stamp, compared);
    } else {
        m_last_changed = false;
        surface->show(back, foreign ? whole : detail::frame_rect{}, m_stamp);
    }
    m_presented_writes = back.writes();
    m_back_buffer->forget_written();
    return window->isExposed() ? s_ok : dxgi_status_occluded;
}

hresult create_device_and_swap_chain(void* adapter, driver_type type, void* software, std::uint32_t flags,
                                     const feature_level* levels, std::uint32_t level_count, std::uint32_t sdk,
                                     const swap_chain_desc* desc, ref<swap_chain>* chain, ref<device>* created,
                                     feature_level* level, ref<device_context>* context) {
    if (const auto injected = detail::enter("create_device_and_swap_chain"))
        return *injected;
    if (sdk != sdk_version || adapter || flags != 0 || (levels == nullptr && level_count != 0))
        return e_invalidarg;
    switch (type) {
    case driver_type::hardware: return dxgi_error_unsupported; // there is no GPU
    case driver_type::software: return software ? dxgi_error_unsupported : e_invalidarg;
    case driver_type::warp: break;
    }
    if (software)
        return e_invalidarg;
    // Every feature level the program asks for is within what this device does; the first
    // one asked for is the one it gets.
    const feature_level chosen = level_count > 0 ? levels[0] : feature_level::level_11_0;

    if (!desc || !chain || !created || !context)
        return e_invalidarg;
    if (!desc->output_window || desc->buffer_count < 1 || !(desc->buffer_usage & usage_render_target_output))
        return dxgi_error_invalid_call;
    if (desc->fmt != format::r8g8b8a8_unorm || desc->sample_count != 1 || desc->sample_quality != 0)
        return e_invalidarg;
    if (!desc->windowed)
        return dxgi_error_unsupported;

    auto described = *desc;
    const auto client = client_area(desc->output_window);
    described.width = side_or_client(desc->width, client.width);
    described.height = side_or_client(desc->height, client.height);
    ref<texture2d> back_buffer;
    if (const auto result = make_back_buffer(described.width, described.height, &back_buffer); failed(result))
        return result;
    detail::window_surface::of(desc->output_window, true);

    *chain = std::make_shared<swap_chain>(described, std::move(back_buffer));
    *created = std::make_shared<device>(chosen);
    *context = std::make_shared<device_context>();
    if (level)
        *level = chosen;
    return s_ok;
}

} // namespace d3d11
