#pragma once
// What a window shows: the frame of the last present, kept beside the window and put on
// screen through Qt's backing store. Internal to the software device.

#include "platform/d3d11/row_set.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QBackingStore;

namespace d3d11 {
class texture2d;
}

namespace d3d11::detail {

// A part of a frame, in frame pixels: columns [left, right), rows [top, bottom).
struct frame_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
};

// Lives as a child of its window, on the window's thread, and dies with it.
class window_surface : public QObject {
  public:
    explicit window_surface(QWindow* window);
    ~window_surface() override;

    // The surface of a window, made when `create` is set and there is none yet.
    static window_surface* of(QWindow* window, bool create);

    // Takes the colours of the part `changed` of the back buffer into the frame, from any
    // thread, and puts what changed on screen on the window's thread: at once when called
    // there, else at that thread's next turn of its event loop. The rest of the frame is
    // kept from the presents before; a back buffer of another size than the frame replaces it
    // whole. With nothing changed, nothing is copied, and the window is drawn only when it
    // needs the whole frame again (exposed anew, resized). The frame image is reused from
    // present to present. `stamp` names the presenter (see stamp()).
    void show(const texture2d& back_buffer, frame_rect changed, std::uint64_t stamp);
    // Like show() for a presenter whose last present the frame shows: in one pass over the rows,
    // each pixel whose colour differs from the frame's is converted into it (nothing else is
    // written), and only the changed spans are put on screen (in bands of consecutive rows, see
    // row_set::for_each_band). `whole` puts every row (the frame shows another presenter's
    // picture). `compared`, when not null, holds the columns of each row that may differ from
    // the last present: the rest is known to hold its colours and is passed over (unless `whole`
    // is set or the frame's size changes, which compare every row). Returns whether any colour
    // differed (a frame made anew always does). The window shows colour only: a change of alpha
    // alone changes nothing.
    bool show_changes(const texture2d& back_buffer, bool whole, std::uint64_t stamp,
                      const row_set* compared = nullptr);
    QImage frame() const;
    // The stamp of the last show; 0 before the first. A presenter that finds another stamp
    // than the one it gave last sends the whole frame.
    std::uint64_t stamp() const;
    // The flushes into the window so far and the pixels they covered (tests).
    std::uint64_t flushes() const { return m_flushes; }
    std::uint64_t flushed_pixels() const { return m_flushed_pixels; }

    // The window may have lost what it shows: the next show draws the whole frame.
    void invalidate();

  private:
    void blit();
    // The end of a show: records the stamp, and puts the pending part on screen (or queues it).
    void finish_show(std::unique_lock<std::mutex>& lock, std::uint64_t stamp);

    QPointer<QWindow> m_window;
    mutable std::mutex m_mutex; // guards m_frame, m_pending, m_whole and m_stamp
    QImage m_frame;             // Format_RGB32
    row_set m_pending{0};       // converted into the frame, not yet in the window
    row_set m_blit_part{0};     // the part a blit takes (window's thread; kept to reuse its memory)
    bool m_whole = true;        // the window needs the whole frame at the next blit
    std::uint64_t m_stamp = 0;
    std::unique_ptr<QBackingStore> m_store;
    std::atomic<bool> m_blit_queued{false};
    std::uint64_t m_flushes = 0, m_flushed_pixels = 0; // window's thread
};

} // namespace d3d11::detail
