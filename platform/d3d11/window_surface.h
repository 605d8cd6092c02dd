#pragma once
// What a window shows: the frame of the last present, kept beside the window and put on
// screen through Qt's backing store. Internal to the software device.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <memory>
#include <mutex>

class QBackingStore;

namespace d3d11 {
class texture2d;
}

namespace d3d11::detail {

// Lives as a child of its window, on the window's thread, and dies with it.
class window_surface : public QObject {
  public:
    explicit window_surface(QWindow* window);
    ~window_surface() override;

    // The surface of a window, made when `create` is set and there is none yet.
    static window_surface* of(QWindow* window, bool create);

    // Takes the back buffer's colours as the new frame, from any thread, and puts it on
    // screen on the window's thread: at once when called there, else at that thread's next
    // turn of its event loop. The frame image is reused from present to present.
    void show(const texture2d& back_buffer);
    QImage frame() const;

  private:
    void blit();

    QPointer<QWindow> m_window;
    mutable std::mutex m_mutex; // guards m_frame
    QImage m_frame;             // Format_RGB32
    std::unique_ptr<QBackingStore> m_store;
    std::atomic<bool> m_blit_queued{false};
};

} // namespace d3d11::detail
