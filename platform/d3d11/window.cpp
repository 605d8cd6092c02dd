// Window services of the software device: the active window, client sizes, the surfaces
// that hold what windows show, and their capture.
#include "platform/d3d11/window.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/window_surface.h"

#include <QBackingStore>
#include <QPainter>
#include <QThread>

#include <cstring>

namespace d3d11 {

namespace {

thread_local QPointer<QWindow> active;
constexpr const char* surface_name = "pelorin-d3d11-window-surface";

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

window_surface::window_surface(QWindow* window) : m_window(window) {
    setObjectName(surface_name);
}

window_surface::~window_surface() = default;

window_surface* window_surface::of(QWindow* window, bool create) {
    if (!window)
        return nullptr;
    if (auto* found = window->findChild<QObject*>(surface_name, Qt::FindDirectChildrenOnly))
        return static_cast<window_surface*>(found);
    if (!create)
        return nullptr;
    auto* surface = new window_surface(window);
    if (surface->thread() != window->thread())
        surface->moveToThread(window->thread());
    surface->setParent(window);
    return surface;
}

void window_surface::show(const texture2d& back_buffer) {
    {
        std::lock_guard lock(m_mutex);
        const int width = int(back_buffer.width()), height = int(back_buffer.height());
        if (m_frame.width() != width || m_frame.height() != height)
            m_frame = QImage(width, height, QImage::Format_RGB32);
        // The window shows colour only: alpha is dropped. (bits() copies the image first
        // when a capture still holds the previous frame.)
        // Bytes R, G, B, A read as a little-endian word are 0xAABBGGRR; the frame wants
        // 0xFFRRGGBB.
        auto* target = reinterpret_cast<std::uint32_t*>(m_frame.bits());
        const std::size_t texels = std::size_t(width) * std::size_t(height);
        const std::uint8_t* source = back_buffer.data();
        for (std::size_t i = 0; i < texels; ++i) {
            std::uint32_t w;
            std::memcpy(&w, source + 4 * i, 4);
            target[i] = 0xFF000000u | ((w & 0xFFu) << 16) | (w & 0xFF00u) | ((w >> 16) & 0xFFu);
        }
    }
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

void window_surface::blit() {
    if (!m_window || !m_window->isExposed())
        return;
    const QImage shown = frame();
    if (shown.isNull())
        return;
    if (!m_store)
        m_store = std::make_unique<QBackingStore>(m_window.data());
    const QRect area(QPoint(0, 0), m_window->size());
    m_store->resize(area.size());
    m_store->beginPaint(area);
    {
        QPainter painter(m_store->paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area, shown);
    }
    m_store->endPaint();
    m_store->flush(area);
}

} // namespace detail

} // namespace d3d11
