// Window services of the software device: the active window, client sizes, the surfaces
// that hold what windows show, and their capture.
#include "platform/d3d11/window.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"
#include "platform/d3d11/window_surface.h"

#include <QBackingStore>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace d3d11 {

namespace {

thread_local QPointer<QWindow> active;
constexpr const char* surface_name = "pelorin-d3d11-window-surface";
std::atomic<std::uint64_t> surface_compared_rows{0};

} // namespace

void set_active_window(window_handle window) {
    active = window;
}

window_handle active_window() {
    return active.data();
}

client_size client_area(window_handle window) {
    if (!window)
        return {};
    const double ratio = window->devicePixelRatio();
    return {int(window->width() * ratio), int(window->height() * ratio)};
}

QImage capture_client_area(window_handle window) {
    const auto size = client_area(window);
    if (size.width <= 0 || size.height <= 0)
        return {};
    QImage frame;
    if (auto* surface = detail::window_surface::of(window, false))
        frame = surface->frame();
    if (frame.isNull()) {
        QImage black(size.width, size.height, QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    if (frame.width() != size.width || frame.height() != size.height)
        frame = frame.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return frame;
}

namespace detail {

namespace {

// The surfaces made so far, by window: every present asks for its window's, and a search of the
// window's children by name at each one cost more than the present of an unchanged frame. A
// surface leaves the map as it goes (with its window), so that the map holds live ones only.
std::mutex surfaces_by_window_mutex;
std::unordered_map<const QWindow*, window_surface*> surfaces_by_window;

} // namespace

window_surface::window_surface(QWindow* window) : m_window(window) {
    setObjectName(surface_name);
}

window_surface::~window_surface() {
    std::lock_guard lock(surfaces_by_window_mutex);
    for (auto it = surfaces_by_window.begin(); it != surfaces_by_window.end();)
        it = it->second == this ? surfaces_by_window.erase(it) : std::next(it);
}

window_surface* window_surface::of(QWindow* window, bool create) {
    if (!window)
        return nullptr;
    const auto remember = [window](window_surface* surface) {
        std::lock_guard lock(surfaces_by_window_mutex);
        surfaces_by_window[window] = surface;
        return surface;
    };
    {
        std::lock_guard lock(surfaces_by_window_mutex);
        if (const auto known = surfaces_by_window.find(window); known != surfaces_by_window.end())
            return known->second;
    }
    // Searched and made without the map's lock: the child's arrival is an event of the window.
    if (auto* found = window->findChild<QObject*>(surface_name, Qt::FindDirectChildrenOnly))
        return remember(static_cast<window_surface*>(found));
    if (!create)
        return nullptr;
    auto* surface = new window_surface(window);
    if (surface->thread() != window->thread())
        surface->moveToThread(window->thread());
    surface->setParent(window);
    return remember(surface);
}

namespace {

// The window shows colour only: alpha is dropped. Bytes R, G, B, A read as a little-endian word
// are 0xAABBGGRR; the frame wants 0xFFRRGGBB.
void surface_convert_span(const std::uint8_t* source, std::uint32_t* target, int count) {
    for (int x = 0; x < count; ++x) {
        std::uint32_t w;
        std::memcpy(&w, source + 4 * std::size_t(x), 4);
        target[x] = 0xFF000000u | ((w & 0xFFu) << 16) | (w & 0xFF00u) | ((w >> 16) & 0xFFu);
    }
}

// Whether the 32 bytes at `a` and `b` (eight pixels) differ: four word compares, inline (a call of
// the library's compare for each step costs more than the step).
bool surface_eight_differ(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t wa[4], wb[4];
    std::memcpy(wa, a, sizeof wa);
    std::memcpy(wb, b, sizeof wb);
    return ((wa[0] ^ wb[0]) | (wa[1] ^ wb[1]) | (wa[2] ^ wb[2]) | (wa[3] ^ wb[3])) != 0;
}

bool surface_pixel_differs(const std::uint8_t* a, const std::uint8_t* b, int x) {
    std::uint32_t pa, pb;
    std::memcpy(&pa, a + 4 * std::size_t(x), 4);
    std::memcpy(&pb, b + 4 * std::size_t(x), 4);
    return pa != pb;
}

// The first and one past the last pixel where two rows of `width` RGBA pixels differ; the rows
// must differ somewhere.
int surface_first_difference(const std::uint8_t* a, const std::uint8_t* b, int width) {
    int x = 0;
    while (x + 8 <= width && !surface_eight_differ(a + 4 * std::size_t(x), b + 4 * std::size_t(x)))
        x += 8;
    while (!surface_pixel_differs(a, b, x))
        ++x;
    return x;
}

int surface_end_of_difference(const std::uint8_t* a, const std::uint8_t* b, int width) {
    int x = width;
    while (x >= 8 && !surface_eight_differ(a + 4 * std::size_t(x - 8), b + 4 * std::size_t(x - 8)))
        x -= 8;
    while (!surface_pixel_differs(a, b, x - 1))
        --x;
    return x;
}

} // namespace

void window_surface::show(const texture2d& back_buffer, frame_rect changed, std::uint64_t stamp) {
    std::unique_lock lock(m_mutex);
    const int width = int(back_buffer.width()), height = int(back_buffer.height());
    if (m_frame.width() != width || m_frame.height() != height) {
        m_frame = QImage(width, height, QImage::Format_RGB32);
        changed = {0, 0, width, height};
        m_whole = true;
        m_pending.resize(height);
        m_pending.clear();
    }
    changed = {std::max(changed.left, 0), std::max(changed.top, 0), std::min(changed.right, width),
               std::min(changed.bottom, height)};
    if (!changed.empty()) {
        // (bits() copies the image first when a capture still holds the previous frame.)
        auto* target = reinterpret_cast<std::uint32_t*>(m_frame.bits());
        const std::uint8_t* source = back_buffer.data();
        for (int y = changed.top; y < changed.bottom; ++y) {
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(changed.left);
            surface_convert_span(source + 4 * at, target + at, changed.right - changed.left);
        }
        m_pending.mark(changed.top, changed.bottom, changed.left, changed.right);
    }
    finish_show(lock, stamp);
}

bool window_surface::show_changes(const texture2d& back_buffer, std::uint8_t* presented, bool whole,
                                  std::uint64_t stamp, const row_set* compared) {
    std::unique_lock lock(m_mutex);
    const int width = int(back_buffer.width()), height = int(back_buffer.height());
    if (m_frame.width() != width || m_frame.height() != height) {
        m_frame = QImage(width, height, QImage::Format_RGB32);
        m_whole = true;
        whole = true;
        m_pending.resize(height);
        m_pending.clear();
    }
    if (whole)
        compared = nullptr;
    bool differed = false;
    std::uint64_t compared_rows = 0;
    if (width > 0 && height > 0) {
        auto* target = reinterpret_cast<std::uint32_t*>(m_frame.bits());
        const std::uint8_t* source = back_buffer.data();
        const std::size_t row_bytes = std::size_t(width) * 4;
        for (int y = 0; y < height; ++y) {
            // The columns that may have changed in this row.
            int from = 0, to = width;
            if (compared) {
                const row_set::span s = compared->row(y);
                from = std::max(s.left, 0);
                to = std::min(s.right, width);
                if (from >= to)
                    continue;
            }
            ++compared_rows;
            const std::uint8_t* now = source + std::size_t(y) * row_bytes + 4 * std::size_t(from);
            std::uint8_t* before = presented + std::size_t(y) * row_bytes + 4 * std::size_t(from);
            std::uint32_t* shown = target + std::size_t(y) * std::size_t(width);
            if (std::memcmp(now, before, std::size_t(to - from) * 4) == 0) {
                if (whole)
                    surface_convert_span(now, shown, width);
                continue;
            }
            differed = true;
            const int left = from + surface_first_difference(now, before, to - from);
            const int right = from + surface_end_of_difference(now, before, to - from);
            const std::size_t at = 4 * std::size_t(left - from);
            std::memcpy(before + at, now + at, std::size_t(right - left) * 4);
            if (whole)
                surface_convert_span(now, shown, width);
            else
                surface_convert_span(now + at, shown + left, right - left);
            m_pending.mark(y, y + 1, left, right);
        }
        if (whole)
            m_pending.mark_all();
    }
    surface_compared_rows.fetch_add(compared_rows, std::memory_order_relaxed);
    finish_show(lock, stamp);
    return differed;
}

void window_surface::finish_show(std::unique_lock<std::mutex>& lock, std::uint64_t stamp) {
    m_stamp = stamp;
    // Not on screen now: shown again later, it needs everything.
    if (m_window && !m_window->isExposed())
        m_whole = true;
    const bool due = m_whole || !m_pending.empty();
    lock.unlock();
    if (!due)
        return;
    if (QThread::currentThread() == thread()) {
        blit();
    } else if (!m_blit_queued.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_blit_queued = false;
                blit();
            },
            Qt::QueuedConnection);
    }
}

QImage window_surface::frame() const {
    std::lock_guard lock(m_mutex);
    return m_frame;
}

std::uint64_t window_surface::stamp() const {
    std::lock_guard lock(m_mutex);
    return m_stamp;
}

void window_surface::invalidate() {
    std::lock_guard lock(m_mutex);
    m_whole = true;
}

void window_surface::blit() {
    if (!m_window)
        return;
    if (!m_window->isExposed()) {
        std::lock_guard lock(m_mutex);
        m_whole = true; // shown again later, it needs everything
        return;
    }
    QImage shown;
    bool whole;
    {
        std::lock_guard lock(m_mutex);
        shown = m_frame;
        m_blit_part = m_pending;
        m_pending.clear();
        whole = m_whole || m_blit_part.all();
        m_whole = false;
    }
    if (shown.isNull())
        return;
    const QRect area(QPoint(0, 0), m_window->size());
    if (!m_store) {
        m_store = std::make_unique<QBackingStore>(m_window.data());
        whole = true;
    }
    if (m_store->size() != area.size()) {
        m_store->resize(area.size());
        whole = true;
    }
    // A frame of another size than the window is stretched over it: drawn whole.
    if (shown.size() != area.size())
        whole = true;
    QRegion part;
    if (!whole) {
        std::vector<QRect> bands;
        m_blit_part.for_each_band(shown.width(), [&](const row_set::band& b) {
            bands.emplace_back(b.left, b.top, b.right - b.left, b.bottom - b.top);
        });
        part.setRects(bands.data(), int(bands.size()));
    }
    const QRegion target = whole ? QRegion(area) : part.intersected(area);
    if (target.isEmpty())
        return;
    m_store->beginPaint(target);
    std::uint64_t pixels = 0;
    {
        QPainter painter(m_store->paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (whole) {
            painter.drawImage(area, shown);
            pixels = std::uint64_t(area.width()) * std::uint64_t(area.height());
        } else {
            for (const QRect& band : target) {
                painter.drawImage(band.topLeft(), shown, band);
                pixels += std::uint64_t(band.width()) * std::uint64_t(band.height());
            }
        }
    }
    m_store->endPaint();
    m_store->flush(target);
    ++m_flushes;
    m_flushed_pixels += pixels;
}

} // namespace detail

void invalidate_window(window_handle window) {
    if (auto* surface = detail::window_surface::of(window, false))
        surface->invalidate();
}

namespace testing {

window_flushes flushes_of(QWindow* window) {
    const auto* surface = detail::window_surface::of(window, false);
    return surface ? window_flushes{surface->flushes(), surface->flushed_pixels()} : window_flushes{};
}

std::uint64_t compared_rows() {
    return surface_compared_rows.load(std::memory_order_relaxed);
}

} // namespace testing

} // namespace d3d11
