// QKDWindow_DX11: display creation and hand-over, size and the 33 ms paint decision.
#include "display/qkd_window_dx11.h"

#include "display/display_busy.h"
#include "platform/d3d11/window.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QResizeEvent>

#include <algorithm>

QKDWindow_DX11::QKDWindow_DX11(uint64_t windowId, rendererBackend backend, unsigned deviceIndex, QWidget* parent)
    : QKDWindow(windowId, backend, deviceIndex, parent) {
    initialize();
    connect(&m_paint_timer, &QTimer::timeout, this, &QKDWindow_DX11::paintSlot);
    connect(this, &QWindow::visibleChanged, this, &QKDWindow_DX11::follow_visibility);
    m_paint_timer.start(33);
}

QKDWindow_DX11::~QKDWindow_DX11() {
    disconnect(this, &QWindow::visibleChanged, this, &QKDWindow_DX11::follow_visibility);
}

void QKDWindow_DX11::follow_visibility() {
    const bool rest = hidden_in_shown_window();
    if (rest == m_resting)
        return;
    if (rest) {
        m_resting = true;
        m_paint_timer.stop();
        // Whoever waits for the picture it owed waits no longer.
        if (picture_owed())
            emit picture_shown();
        return;
    }
    m_resting = false;
    m_needs_repaint = true;
    m_paint_timer.start(33);
}

void QKDWindow_DX11::initialize() {
    // The renderer draws into the thread's active window: make it this one, creating the
    // native window first.
    winId();
    d3d11::set_active_window(this);
    const int w = width(), h = height();
    {
        // Making a display may take seconds (the OpenCL programs' first build): a busy cursor
        // meanwhile.
        const display_busy::listen busy([](bool on) {
            if (on)
                QGuiApplication::setOverrideCursor(Qt::BusyCursor);
            else
                QGuiApplication::restoreOverrideCursor();
        });
        m_display = std::make_unique<KorvelDisplay>(w, h, m_renderer_backend, m_device_index);
    }
    hand_over_stored_state();
    set_text_scale_factor(float(screen_ratio()));
    // The new display has not been given the window's size in device pixels yet.
    m_last_size = {};
    resizeWdw(float(w), float(h));
}

void QKDWindow_DX11::paintSlot() {
    // A window hidden before the window that holds it was first shown learns it on its tick.
    follow_visibility();
    if (!m_resting)
        paintEvent(nullptr);
}

void QKDWindow_DX11::paintEvent(QPaintEvent*) {
    if (!m_display || m_resting)
        return;
    const float f = m_persistence_per_unit_time;
    const bool fading = f > 0 && f < 1;
    bool due = false;
    const bool pending = frame_pending();
    // Traces handed over since the last paint are painted here when no paint of the pass took them.
    guarded([&] {
        due = !m_high_res_running && (m_needs_repaint || fading || m_traces_unpainted) &&
              m_display->is_paintSynchronized();
    });
    if (due) {
        // A paint that fails is not retried on every tick; the next change asks again.
        guarded([&] { paint(); });
        m_needs_repaint = false;
    }
    guarded([&] { m_display->update(); });
    ++m_presents;
    if (pending && !frame_pending())
        emit picture_shown();
}

void QKDWindow_DX11::resizeEvent(QResizeEvent*) {
    if (isVisible())
        guarded([&] { resizeWdw(float(width()), float(height())); });
}

void QKDWindow_DX11::resizeWdw(float width, float height) {
    m_needs_repaint = true;
    if (!m_display)
        return;
    width = std::max(width, 1.0f);
    height = std::max(height, 1.0f);
    if (width == float(m_last_size.width) && height == float(m_last_size.height))
        return;
    m_last_size = {int32_t(width), int32_t(height)};
    const double r = screen_ratio();
    m_display->onResize(int32_t(width * r), int32_t(height * r));
}

void QKDWindow_DX11::set_current() {
    resizeWdw(float(width()), float(height()));
}

const char* QKDWindow_DX11::grab_screenshot(int* width, int* height) {
    return m_display ? m_display->grab_screenshot(width, height) : nullptr;
}

#include "moc_qkd_window_dx11.cpp"
