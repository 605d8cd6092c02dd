#pragma once
// displayEngine_cpu: the display engine that rasterises on the host processor.
//
// The caller's thread (under the display mutex) only queues: each paint copies the buffer
// record, the configuration and the image size into an item, enters the data address in
// the engine's paint queue and appends the item to the 1-D or the 2-D item queue. One
// worker thread per engine takes one item per turn, every 1-D item before any 2-D item,
// paints it into a host RGBA image, and then removes the item and its address; with
// nothing queued it sleeps until an item is queued (an idle display wakes no thread). An item that cannot be painted is
// reported in the display log and removed all the same: nothing a paint raises leaves the worker, and every queued
// address is removed once its item is done.
//
// The images the worker paints are published whole: update hands the renderer the latest
// finished image, which the worker no longer writes, so a frame is never read while the
// next one is being converted.
//
// A window takes an image at each of its ticks, while an acquisition may hand over frames
// several times as often. The engine's frame pacer (display/frame_pacer.h) is told the window's
// takes and the frames' paint times, and decides whether the worker paints the 1-D frame at the
// front of its queue now or holds it until shortly before the next take, and whether a frame
// handed over drops those queued before it that the worker has not begun. So the window shows
// the newest frame at each tick, painted once. Whoever is about to wait for the queue's memory
// (paintSynchronize, a buffer about to be written or freed) flushes the queue: what it holds is
// painted at once. Asking whether an address is consumed changes nothing. 2-D images are painted
// as they come.

#include "display/backends/cpu_painter.h"
#include "display/display_engine.h"
#include "display/frame_pacer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// One queued paint of one 1-D buffer, with its own copies of what it paints; the samples
// stay in the caller's memory.
struct paint_item_1d {
    paintBuffer_1d buffer;
    uint64_t push = 0; // the number the paint queue gave its address
    uint8_t bufferIndex = 0;
    DisplayConfig_1d config;
    int32_t width = 0, height = 0;    // the 1-D image size when queued
    bool isLast = false;              // the last buffer of the list: the frame ends with it
    const double* colormap = nullptr; // the buffer's colour map (256 RGB entries), or null
};

// One queued paint of the 2-D image.
struct paint_item_2d {
    paintBuffer_2d buffer;
    DisplayConfig_2d config;
    int32_t width = 0, height = 0; // the 2-D image size when queued
};

// The host image of one display type: the worker paints the canvas and publishes it; the
// caller takes the latest published image, which stays untouched until its next take.
class published_image {
  public:
    // Worker side (or the caller while nothing is in flight). `damage` tells where the image
    // published may differ from its background; without it nothing is known.
    std::vector<uint8_t>& canvas() { return m_canvas; }
    void publish(const image_damage* damage = nullptr);
    // Caller side: the newest published image, or null while it is empty. An image published
    // since the last take never lies where the one that take gave does: the same address is the
    // same image, unchanged.
    const uint8_t* latest();
    // Caller side: what was published with the image latest() gave (not known() when nothing is).
    const image_damage& latest_damage() const { return m_shown_damage; }
    // Caller side: whether an image was published since the last take.
    bool waiting();
    // Caller side, while nothing is in flight: every copy becomes `bytes` long (existing
    // bytes kept, new ones 0).
    void resize(size_t bytes);
    size_t size() const { return m_canvas.size(); }
    // The bytes the three copies hold.
    size_t held_bytes();

  private:
    std::mutex m_mutex;
    std::vector<uint8_t> m_canvas, m_ready, m_shown;
    image_damage m_ready_damage, m_shown_damage;
    bool m_fresh = false;
};

// Watches the worker (tests): told before each item is painted, on the worker thread. It
// may throw; the item is then reported and removed like any that fails.
class paint_observer {
  public:
    virtual ~paint_observer() = default;
    virtual void painting(int dimensions, const void* data) = 0;
};

class displayEngine_cpu : public displayEngine {
  public:
    using time_point = frame_pacer::time_point;
    // The clock the worker paces frames by: the steady clock, or a test's.
    using pacing_clock = std::function<time_point()>;

    // A display of width × height pixels drawing through `renderer`. Starts the worker;
    // a failure to start it ends the construction with the system's thread error.
    displayEngine_cpu(std::unique_ptr<frame_renderer> renderer, int32_t width, int32_t height, pacing_clock clock = {});
    // Stops the worker after the item it is painting and discards the items still queued.
    ~displayEngine_cpu() override;

    void set_marker_size(int32_t size) override;
    void set_line_width(int32_t width) override;
    void paintSynchronize() override;
    void set_white_background(bool on) override;
    void load_colormap(colormapId) override {}
    void paintData_1d(uint8_t index) override;
    void paintData_2d() override;
    void update_1d() override;
    void update_2d() override;
    bool image_waiting() override { return m_image_1d.waiting() || m_image_2d.waiting(); }
    void allocate_texture_1d() override;
    void allocate_texture_2d() override;

    // The latest finished 1-D and 2-D images (copies), as update would hand them over.
    std::vector<uint8_t> latest_image_1d();
    std::vector<uint8_t> latest_image_2d();
    const cpu_painter& painter() const { return m_painter; }
    // The bytes the images and the painter hold once the paints queued are done; they follow the
    // display's size down as well as up.
    size_t held_image_bytes();
    void set_paint_observer(paint_observer* observer) { m_observer.store(observer); }
    // Whether the worker waits with a 1-D frame held back for the window's next take (tests).
    bool holding_frame();
    // Makes the worker look at its clock again (tests that move theirs).
    void pacing_clock_moved() { wake(); }
    // The 1-D items queued so far that did not wake the worker, because it held a frame back
    // until a moment the item did not change (tests).
    uint64_t wakes_spared();
    // The 1-D frames the CPU engines of the process have painted so far (benches).
    static uint64_t frames_painted();

  private:
    void paintData_async();
    void paint_1d(const paint_item_1d& item);
    void paint_2d(const paint_item_2d& item);
    // Publishes the 1-D frame just painted.
    void publish_1d();
    template <typename T> void paint_trace_1d(const paint_item_1d& item);
    // Runs `paint`, reporting in the display log what it raises.
    template <typename Paint> void guarded(Paint&& paint);
    void wait_until_idle();

    // Pacing. What the pacer is told of the front 1-D frame (the 1-D queue locked, not
    // empty), and which frame that is.
    struct front_1d {
        frame_pacer::front_frame frame;
        uint64_t push = 0;
    };
    front_1d look_at_front_1d() const;
    // Takes the front 1-D item to paint when it is still the one the pacer was asked about.
    std::optional<paint_item_1d> begin_front_1d(uint64_t push);
    // The caller's side: a frame that clears the image is about to be queued; the frames it
    // supersedes go when the pacer says so.
    void drop_superseded_1d(const DisplayConfig_1d& coming);
    // Wakes the worker. A 1-D item without a persistence (`paced_item`) spares the worker waiting
    // with a frame held back: the item takes the place of the frames it dropped or follows the
    // frame held, and the pacer answers the same for the queue's front, until the same moment.
    void wake(bool paced_item = false);

    cpu_painter m_painter;
    published_image m_image_1d;
    published_image m_image_2d;
    std::mutex m_queue_1d_mutex;
    std::deque<paint_item_1d> m_queue_1d;
    std::mutex m_queue_2d_mutex;
    std::deque<paint_item_2d> m_queue_2d;
    std::atomic<paint_observer*> m_observer{nullptr};
    std::atomic<bool> m_stop{false};
    pacing_clock m_clock;
    // Counts what may change the worker's mind (an item queued, a take, a flush, the stop): the
    // worker waits for it to change. Guarded by m_wake_mutex, as is the pacer; the worker holds
    // no other lock while it asks the pacer.
    std::mutex m_wake_mutex;
    std::condition_variable m_wake;
    uint64_t m_wakes = 0;
    bool m_waiting_held = false; // the worker waits with a 1-D frame held back until it is due
    uint64_t m_wakes_spared = 0;
    frame_pacer m_pacer;
    // The worker paints the front 1-D item (under m_queue_1d_mutex).
    bool m_front_begun = false;
    // The worker's: when the frame being painted began.
    time_point m_frame_start{};
    // The caller's: the addresses of the frames it drops (kept to spare an allocation).
    std::vector<const void*> m_dropped;
    std::thread m_worker;
};

// Makes the CPU engine the registered back end for the CPU: displays that run on it get a
// displayEngine_cpu drawing through a renderer from `make_renderer`.
void register_cpu_display_backend(std::function<std::unique_ptr<frame_renderer>()> make_renderer);
