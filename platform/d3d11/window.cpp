// Window services of the software device: the active window, client sizes, the surfaces
// that hold what windows show, and their capture.
#include "platform/d3d11/window.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"
#include "platform/d3d11/window_surface.h"

#include <QBackingStore>
#include <QPainter>
#include <QThread>

#include <immintrin.h>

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
std::uint32_t surface_colour(const std::uint8_t* pixel) {
    std::uint32_t w;
    std::memcpy(&w, pixel, 4);
    return 0xFF000000u | ((w & 0xFFu) << 16) | (w & 0xFF00u) | ((w >> 16) & 0xFFu);
}

void surface_convert_span(const std::uint8_t* source, std::uint32_t* target, int count) {
    for (int x = 0; x < count; ++x)
        target[x] = surface_colour(source + 4 * std::size_t(x));
}

// The pixels of `shown` (count of them) whose colour differs from `source`'s, converted; the first
// and one past the last of them (equal when none differs). Pixels that hold their colour are only
// read: most of a compared row does.
struct changed_span {
    int first = 0, end = 0;
};

changed_span surface_convert_changes_plain(const std::uint8_t* source, std::uint32_t* shown, int count) {
    int first = -1, end = 0;
    for (int x = 0; x < count; ++x) {
        const std::uint32_t colour = surface_colour(source + 4 * std::size_t(x));
        if (colour != shown[x]) {
            shown[x] = colour;
            if (first < 0)
                first = x;
            end = x + 1;
        }
    }
    return first < 0 ? changed_span{} : changed_span{first, end};
}

// Eight pixels a step, where the processor has AVX2: a step whose eight colours all hold is
// only read.
const bool surface_avx2 = __builtin_cpu_supports("avx2") != 0;

__attribute__((target("avx2"))) changed_span surface_convert_changes_avx2(const std::uint8_t* source,
                                                                          std::uint32_t* shown, int count) {
    // R, G, B, A bytes to B, G, R and an opaque alpha.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0, -1, 6, 5,
                                           4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int first = -1, end = 0, x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i now = _mm256_or_si256(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * std::size_t(x))),
                                order),
            opaque);
        __m256i* at = reinterpret_cast<__m256i*>(shown + x);
        const unsigned same =
            unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(now, _mm256_loadu_si256(at)))));
        if (same == 0xFFu)
            continue;
        _mm256_storeu_si256(at, now);
        const unsigned differ = ~same & 0xFFu;
        if (first < 0)
            first = x + __builtin_ctz(differ);
        end = x + 32 - __builtin_clz(differ);
    }
    if (x < count) {
        const changed_span tail = surface_convert_changes_plain(source + 4 * std::size_t(x), shown + x, count - x);
        if (tail.end > tail.first) {
            if (first < 0)
                first = x + tail.first;
            end = x + tail.end;
        }
    }
    return first < 0 ? changed_span{} : changed_span{first, end};
}

changed_span surface_convert_changes(const std::uint8_t* source, std::uint32_t* shown, int count) {
    return surface_avx2 ? surface_convert_changes_avx2(source, shown, count)
                        : surface_convert_changes_plain(source, shown, count);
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

bool window_surface::show_changes(const texture2d& back_buffer, bool whole, std::uint64_t stamp,
                                  const row_set* compared) {
    std::unique_lock lock(m_mutex);
    const int width = int(back_buffer.width()), height = int(back_buffer.height());
    bool differed = false;
    if (m_frame.width() != width || m_frame.height() != height) {
        m_frame = QImage(width, height, QImage::Format_RGB32);
        m_whole = true;
        whole = true;
        differed = true;
        m_pending.resize(height);
        m_pending.clear();
    }
    if (whole)
        compared = nullptr;
    std::uint64_t compared_rows = 0;
    if (width > 0 && height > 0) {
        // (bits() copies the image first when a capture still holds the previous frame.)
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
            const changed_span changed =
                surface_convert_changes(source + std::size_t(y) * row_bytes + 4 * std::size_t(from),
                                        target + std::size_t(y) * std::size_t(width) + from, to - from);
            if (changed.end > changed.first) {
                differed = true;
                m_pending.mark(y, y + 1, from + changed.first, from + changed.end);
            }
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
