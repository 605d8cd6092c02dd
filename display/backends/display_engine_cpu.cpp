// The CPU back end: construction, the slots the engine core drives, the worker thread and
// its two item queues.
#include "display/backends/display_engine_cpu.h"

#include "display/display_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr const char* invalid_data_type = "ID{}. Error in {} : invalid buffer data type.";

// One count for the whole process, shared by every engine in it. Only publish_1d raises it, so 2D
// images and the empty 1D image are not counted.
std::atomic<uint64_t> frames_painted_so_far{0};

// Writes an error of the worker to the display log; nothing it raises goes further.
void report(const std::string& message) noexcept {
    try {
        display_log(spdlog::level::err, message);
    } catch (...) {
        // @ignored: the log itself failed; there is nowhere left to write.
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Published images.

void published_image::publish(const image_damage* damage) {
    std::lock_guard lock(m_mutex);
    // The swap exchanges vectors, not pixels. When two images are published with no latest()
    // between them, the second swap brings the unseen first one back as the canvas, and it is
    // never shown.
    std::swap(m_canvas, m_ready);
    // 2D images come without damage. Resetting it here keeps the damage of an earlier image from
    // being attached to this one.
    m_ready_damage = damage ? *damage : image_damage{};
    m_fresh = true;
}

// Hands out the newest published image, or the one shown before when nothing new has come.
// publish() never touches m_shown, so the pointer stays good while the worker paints; a later
// latest() that finds a fresh image, or a resize(), ends that.
const uint8_t* published_image::latest() {
    std::lock_guard lock(m_mutex);
    if (m_fresh) {
        std::swap(m_ready, m_shown);
        std::swap(m_ready_damage, m_shown_damage);
        m_fresh = false;
    }
    return m_shown.empty() ? nullptr : m_shown.data();
}

bool published_image::waiting() {
    std::lock_guard lock(m_mutex);
    return m_fresh;
}

void published_image::resize(size_t bytes) {
    // The lock covers the swaps, not the painter's writes into the canvas. The caller must
    // therefore have drained the queue before the vectors are reallocated, as allocate_texture_1d
    // and allocate_texture_2d do.
    std::lock_guard lock(m_mutex);
    // A smaller image lets go of the memory of the larger one.
    for (std::vector<uint8_t>* copy : {&m_canvas, &m_ready, &m_shown}) {
        copy->resize(bytes);
        copy->shrink_to_fit();
    }
    // What was known of the images no longer holds.
    m_ready_damage = {};
    m_shown_damage = {};
}

size_t published_image::held_bytes() {
    std::lock_guard lock(m_mutex);
    // Capacity rather than size, so memory that a shrink did not give back is still counted.
    return m_canvas.capacity() + m_ready.capacity() + m_shown.capacity();
}

// ---------------------------------------------------------------------------------------
// Construction.

displayEngine_cpu::displayEngine_cpu(std::unique_ptr<frame_renderer> renderer, int32_t width, int32_t height,
                                     pacing_clock clock)
    : displayEngine(std::move(renderer)),
      m_clock(clock ? std::move(clock) : pacing_clock([] { return std::chrono::steady_clock::now(); })) {
    m_renderer_backend = rendererBackend::CPU;
    m_engine_info = std::string("CPU;") + "DirectX 11";
    finish_construction(width, height);
    // The painter alone writes the canvases, so each keeps its last frame between turns.
    m_painter.set_output_kept(true);
    // A flush has to wake the worker: it may be asleep over a held frame whose memory somebody now
    // waits for.
    m_paint_queue.set_flush_listener([this] { wake(); });
    // Started last, because the worker uses the painter, the clock and the queues from its first
    // pass on.
    m_worker = std::thread([this] { paintData_async(); });
}

displayEngine_cpu::~displayEngine_cpu() {
    // Nobody waiting for memory reaches the engine any more.
    m_paint_queue.set_flush_listener({});
    // The flag is set before the wake. A worker that has just read it as false then finds the wake
    // count changed and does not fall asleep. Items still queued at that point are left unpainted.
    m_stop.store(true);
    wake();
    if (m_worker.joinable())
        m_worker.join();
}

uint64_t displayEngine_cpu::frames_painted() {
    return frames_painted_so_far.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Settings.

void displayEngine_cpu::set_marker_size(int32_t size) {
    if (size <= 0)
        log_and_throw("ID{}. Error in {} : invalid marker size.", m_display_id, "set_marker_size");
    m_painter.set_marker_size(size);
    store_marker_size(size);
}

void displayEngine_cpu::set_line_width(int32_t width) {
    if (width <= 0)
        log_and_throw("ID{}. Error in {} : invalid line width.", m_display_id, "set_line_width");
    m_painter.set_line_width(width);
}

void displayEngine_cpu::set_white_background(bool on) {
    m_renderer->set_white_background(on);
    store_white_background(on);
    m_painter.set_white_background(on);
}

// ---------------------------------------------------------------------------------------
// Queueing.

void displayEngine_cpu::wait_until_idle() {
    // The flush raises the number that look_at_front_1d compares with the front item, so a frame
    // held for pacing is reported as awaited instead of plainly waiting out its time.
    m_paint_queue.flush();
    // The worker takes an address out only after painting its item, so an empty queue means that
    // nothing is being painted either, 1D or 2D. Called on the worker while it paints, this would
    // never return.
    while (!m_paint_queue.empty())
        std::this_thread::yield();
}

void displayEngine_cpu::paintSynchronize() {
    wait_until_idle();
}

// Queues one trace of a frame; the caller goes through the buffers in order, starting at index 0.
// The first index opens the frame and may drop older ones, and the last one makes the worker
// publish.
void displayEngine_cpu::paintData_1d(uint8_t index) {
    prepare_paint_1d();
    const int32_t width = view().view_1d.image_width, height = view().view_1d.image_height;
    if (data().buffers_1d.empty()) {
        // Nothing in flight, so the painter and the image are the caller's for a moment.
        wait_until_idle();
        m_painter.paint_empty(m_image_1d.canvas(), width, height);
        m_image_1d.publish(&m_painter.last_image_damage());
        return;
    }
    const paintBuffer_1d& buffer = data().buffers_1d[index];
    if (buffer.dataLocation != data_location::host)
        log_and_throw(invalid_data_type, m_display_id, "paintData_1d");
    if (!buffer.data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "paintData_1d");
    // Stays null when the buffer has no colormap entry of its own.
    const double* colormap = nullptr;
    if (const auto it = data().buffer_colormaps.find(buffer.bufferID); it != data().buffer_colormaps.end())
        colormap = get_colormap(colormapId(it->second));

    // isLast compares index + 1 with the number of buffers: of three buffers, index 2 gives 3 == 3
    // and closes the frame. A single buffer is both first and last.
    paint_item_1d item{
        buffer, 0, index, view().config_1d, width, height, index + size_t(1) == data().buffers_1d.size(), colormap};
    // Done once per frame and before its first item is queued, so the new frame cannot drop parts
    // of itself.
    if (index == 0)
        drop_superseded_1d(item.config);
    // The address goes in first: the worker may finish the item as soon as it is queued.
    item.push = m_paint_queue.push(buffer.data);
    {
        std::lock_guard lock(m_queue_1d_mutex);
        m_queue_1d.push_back(item);
    }
    // Without persistence the item counts as paced and lets a worker that holds a frame sleep on;
    // with persistence it wakes the worker at once.
    wake(item.config.persistence <= 0);
}

void displayEngine_cpu::paintData_2d() {
    if (data().buffers_2d.empty())
        return;
    // Both checks come before prepare_paint_2d, so a rejected buffer leaves that step undone.
    if (data().buffers_2d.front().dataLocation != data_location::host)
        log_and_throw(invalid_data_type, m_display_id, "paintData_2d");
    if (!data().buffers_2d.front().data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "paintData_2d");
    prepare_paint_2d();
    const paintBuffer_2d& buffer = data().buffers_2d.front();
    paint_item_2d item{buffer, view().config_2d, view().view_2d.image_width, view().view_2d.image_height};
    // As for 1D, the address goes in before the item. The push number is not kept, because 2D
    // items are not paced.
    m_paint_queue.push(buffer.data);
    {
        std::lock_guard lock(m_queue_2d_mutex);
        m_queue_2d.push_back(item);
    }
    wake();
}

// ---------------------------------------------------------------------------------------
// Pacing.

void displayEngine_cpu::wake(bool paced_item) {
    {
        std::lock_guard lock(m_wake_mutex);
        // The worker already sleeps until a set time and will look at the whole queue then.
        // Leaving m_wakes unchanged keeps its wait condition false, so the new item costs no
        // wake-up.
        if (paced_item && m_waiting_held) {
            ++m_wakes_spared;
            return;
        }
        ++m_wakes;
    }
    m_wake.notify_one();
}

bool displayEngine_cpu::holding_frame() {
    std::lock_guard lock(m_wake_mutex);
    return m_waiting_held;
}

uint64_t displayEngine_cpu::wakes_spared() {
    std::lock_guard lock(m_wake_mutex);
    return m_wakes_spared;
}

// Asks the pacer whether the 1D frames still waiting are superseded by the coming one, and if so
// removes them together with their addresses. A frame the worker has already started is kept
// whole.
void displayEngine_cpu::drop_superseded_1d(const DisplayConfig_1d& coming) {
    frame_pacer::answer answer = frame_pacer::answer::paint_now;
    {
        std::lock_guard lock(m_wake_mutex);
        // The pacer is shared with the worker and with update_1d, so m_wake_mutex guards it here
        // too.
        answer = m_pacer.queued_before(!(coming.persistence <= 0), m_clock());
    }
    if (answer != frame_pacer::answer::drop)
        return;
    m_dropped.clear();
    {
        std::lock_guard lock(m_queue_1d_mutex);
        size_t first = 0;
        // A begun front is either being painted now, which m_front_begun tells, or is a later
        // buffer of a frame whose first ones are done. With buffers 1 and 2 (last) of one frame
        // and 0 and 1 of the next queued, first stops at 1, becomes 2, and the next frame goes. If
        // no last buffer is queued yet, first is capped at the queue size and nothing is dropped.
        if (!m_queue_1d.empty() && (m_front_begun || m_queue_1d.front().bufferIndex != 0)) {
            // The frame the worker has begun is finished.
            while (first < m_queue_1d.size() && !m_queue_1d[first].isLast)
                ++first;
            first = std::min(first + 1, m_queue_1d.size());
        }
        for (size_t i = first; i < m_queue_1d.size(); ++i)
            m_dropped.push_back(m_queue_1d[i].buffer.data);
        m_queue_1d.erase(m_queue_1d.begin() + std::ptrdiff_t(first), m_queue_1d.end());
    }
    // Released after the items have left the queue: once an address is popped its memory may be
    // reused, and no queued item may point to it then.
    for (const void* address : m_dropped)
        m_paint_queue.pop(address);
}

// Gathers what the pacer needs to know about the front item. The caller holds m_queue_1d_mutex and
// has checked that the queue is not empty.
displayEngine_cpu::front_1d displayEngine_cpu::look_at_front_1d() const {
    const paint_item_1d& front = m_queue_1d.front();
    front_1d look;
    look.push = front.push;
    look.frame.continues_frame = front.bufferIndex != 0;
    // A frame with a persistence is painted as it comes: every one of them shows.
    look.frame.persistent = std::any_of(m_queue_1d.begin(), m_queue_1d.end(),
                                        [](const paint_item_1d& item) { return !(item.config.persistence <= 0); });
    // With everything flushed through push 7, a front item with push 5 is awaited and one with
    // push 8 is not.
    look.frame.memory_awaited = front.push <= m_paint_queue.flushed_through();
    return look;
}

// Claims the front item for painting if it is still the one the pacer decided about. The push
// number identifies it, since the queue was unlocked in between.
std::optional<paint_item_1d> displayEngine_cpu::begin_front_1d(uint64_t push) {
    std::lock_guard lock(m_queue_1d_mutex);
    // The caller may have dropped the frame asked about meanwhile.
    if (m_queue_1d.empty() || m_queue_1d.front().push != push)
        return std::nullopt;
    // Set under the same lock as the check, so drop_superseded_1d sees the item either as free to
    // drop or as begun, never in between.
    m_front_begun = true;
    return m_queue_1d.front();
}

// ---------------------------------------------------------------------------------------
// Images and textures.

void displayEngine_cpu::update_1d() {
    m_host_image = m_image_1d.latest();
    // Read after latest(), which swaps the damage along with the image; before it, this would
    // describe the previous image.
    m_host_image_damage = m_image_1d.latest_damage().known() ? &m_image_1d.latest_damage() : nullptr;
    {
        std::lock_guard lock(m_wake_mutex);
        // Recorded after latest() has cleared the fresh mark, so the worker woken below no longer
        // finds this image untaken. The count is raised here directly because wake() would lock
        // the same mutex again.
        m_pacer.take(m_clock());
        ++m_wakes;
    }
    m_wake.notify_one();
    compose_frame_1d();
}

void displayEngine_cpu::update_2d() {
    m_host_image = m_image_2d.latest();
    compose_frame_2d();
}

void displayEngine_cpu::allocate_texture_1d() {
    // The worker writes into the canvas without a lock, so it must be idle before the memory is
    // replaced.
    paintSynchronize();
    const int32_t width = view().view_1d.image_width, height = view().view_1d.image_height;
    // Four bytes per pixel: 1920 by 1080 takes 8,294,400 bytes. The casts come first so that the
    // product is formed in size_t and not in 32 bits.
    m_image_1d.resize(size_t(width) * size_t(height) * 4);
    m_renderer->create_texture_1d(uint32_t(width), uint32_t(height));
    m_renderer->create_render_texture_1d(uint32_t(view().graph_pixel_size * width),
                                         uint32_t(view().graph_pixel_size * height));
}

void displayEngine_cpu::allocate_texture_2d() {
    paintSynchronize();
    const int32_t width = view().view_2d.image_width, height = view().view_2d.image_height;
    m_image_2d.resize(size_t(width) * size_t(height) * 4);
    m_renderer->create_texture_2d(uint32_t(width), uint32_t(height));
}

size_t displayEngine_cpu::held_image_bytes() {
    // The painter's own buffers belong to the worker while items are in flight, so they are
    // measured once it is idle.
    paintSynchronize();
    return m_image_1d.held_bytes() + m_image_2d.held_bytes() + m_painter.held_bytes();
}

std::vector<uint8_t> displayEngine_cpu::latest_image_1d() {
    // This takes the image just as update_1d does, clearing its fresh mark, but does not tell the
    // pacer. The result is a copy, empty when no image memory has been allocated.
    const uint8_t* bytes = m_image_1d.latest();
    return bytes ? std::vector<uint8_t>(bytes, bytes + m_image_1d.size()) : std::vector<uint8_t>();
}

std::vector<uint8_t> displayEngine_cpu::latest_image_2d() {
    const uint8_t* bytes = m_image_2d.latest();
    return bytes ? std::vector<uint8_t>(bytes, bytes + m_image_2d.size()) : std::vector<uint8_t>();
}

// ---------------------------------------------------------------------------------------
// The worker.

template <typename Paint> void displayEngine_cpu::guarded(Paint&& paint) {
    // An exception that left the thread function would end the program. Stopping it here costs one
    // trace or image, and the worker goes on to the next item.
    try {
        paint();
    } catch (const std::exception& e) {
        report(fmt::format("ID{}. Error in {} : {}", m_display_id, "paintData_async", e.what()));
    } catch (...) {
        report(fmt::format("ID{}. Error in {} : unknown error.", m_display_id, "paintData_async"));
    }
}

template <typename T> void displayEngine_cpu::paint_trace_1d(const paint_item_1d& item) {
    const paintBuffer_1d& buffer = item.buffer;
    // The stride counts elements of T, not bytes: 1000 samples with a stride of 2 span 2000
    // elements.
    const std::span<const T> samples(static_cast<const T*>(buffer.data),
                                     size_t(buffer.sampleCount) * size_t(buffer.sampleStride));
    m_painter.paint_trace<T>(m_image_1d.canvas(), samples, item.width, item.height, item.config, buffer,
                             item.bufferIndex == 0, item.isLast, item.colormap);
    // Publishing swaps the canvas away, so it waits for the last buffer; earlier, the remaining
    // traces would land on another canvas.
    if (item.isLast)
        publish_1d();
}

void displayEngine_cpu::publish_1d() {
    m_image_1d.publish(&m_painter.last_image_damage());
    // Runs from the start of the frame's first buffer, so any wait for later buffers of the same
    // frame is included.
    const auto paint_time = m_clock() - m_frame_start;
    {
        std::lock_guard lock(m_wake_mutex);
        m_pacer.painted(paint_time);
    }
    frames_painted_so_far.fetch_add(1, std::memory_order_relaxed);
}

void displayEngine_cpu::paint_1d(const paint_item_1d& item) {
    if (item.bufferIndex == 0)
        m_frame_start = m_clock();
    // Stays false when the buffer is not in host memory, when its type is unknown or when painting
    // throws; all three lead to the fallback below.
    bool painted = false;
    guarded([&] {
        // Loaded once, so the pointer tested is the pointer called.
        if (paint_observer* observer = m_observer.load())
            observer->painting(1, item.buffer.data);
        if (item.buffer.dataLocation != data_location::host) {
            report(fmt::format(invalid_data_type, m_display_id, "paintData_1d"));
            return;
        }
        // The typed pointer serves only to carry the sample type; the samples are read through
        // item.buffer.
        const bool known = with_sample_type(item.buffer.dataType, [&](auto* type) {
            paint_trace_1d<std::remove_const_t<std::remove_pointer_t<decltype(type)>>>(item);
        });
        painted = known;
        if (!known)
            report(fmt::format(invalid_data_type, m_display_id, "paintData_async"));
    });
    // The rest of the frame still shows: its first buffer clears, its last converts.
    if (!painted)
        guarded([&] {
            // If the second of three buffers fails, the first has cleared the canvas and drawn,
            // this call stands in for the second, and the third still converts and publishes the
            // frame.
            m_painter.skip_trace(m_image_1d.canvas(), item.width, item.height, item.bufferIndex == 0, item.isLast);
            if (item.isLast)
                publish_1d();
        });
}

void displayEngine_cpu::paint_2d(const paint_item_2d& item) {
    guarded([&] {
        if (paint_observer* observer = m_observer.load())
            observer->painting(2, item.buffer.data);
        if (item.buffer.dataLocation != data_location::host) {
            report(fmt::format(invalid_data_type, m_display_id, "paintData_2d"));
            return;
        }
        const double* colormap = get_colormap(item.config.colormap);
        // Kept apart from known so that a size mismatch is reported while an unknown type passes
        // silently. In both cases nothing is published and the previous image stays.
        bool filled = false;
        // A type outside the ten paints nothing.
        const bool known = with_sample_type(item.buffer.dataType, [&](auto* type) {
            using T = std::remove_const_t<std::remove_pointer_t<decltype(type)>>;
            filled = fill_image_2d<T>(m_image_2d.canvas(), item.width, item.height, item.config, item.buffer, colormap,
                                      static_cast<const T*>(item.buffer.data));
        });
        if (known && !filled)
            report(
                fmt::format("ID{}. Error in {} : image size does not match the buffer.", m_display_id, "paintData_2d"));
        if (filled)
            m_image_2d.publish();
    });
}

// Paints one item per pass and then starts over, so 1D work goes ahead of 2D. A 2D item gets its
// turn when the 1D queue is empty or its front is being held.
void displayEngine_cpu::paintData_async() {
    for (;;) {
        uint64_t wakes = 0;
        {
            // Read before the queues: anything that changes after their look wakes again.
            std::lock_guard lock(m_wake_mutex);
            wakes = m_wakes;
        }
        if (m_stop.load())
            return;
        std::optional<front_1d> front;
        {
            std::lock_guard lock(m_queue_1d_mutex);
            if (!m_queue_1d.empty())
                front = look_at_front_1d();
        }
        std::optional<time_point> hold;
        std::optional<paint_item_1d> item_1d;
        if (front) {
            front->frame.image_untaken = m_image_1d.waiting();
            frame_pacer::decision decision;
            {
                // The pacer's lock alone.
                std::lock_guard lock(m_wake_mutex);
                decision = m_pacer.front(front->frame, m_clock());
            }
            if (decision.what == frame_pacer::answer::hold) {
                // Holding does not end the pass: the 2D queue is still looked at before the worker
                // sleeps.
                hold = decision.until;
            } else {
                item_1d = begin_front_1d(front->push);
                if (!item_1d)
                    continue; // dropped meanwhile: look again
            }
        }
        if (item_1d) {
            paint_1d(*item_1d);
            {
                std::lock_guard lock(m_queue_1d_mutex);
                // The item stayed at the front while it was painted, and drop_superseded_1d erases
                // only behind a begun frame, so this removes the very item just painted.
                m_queue_1d.pop_front();
                m_front_begun = false;
            }
            // Last of all, since wait_until_idle takes a missing address as proof that the
            // painting is over.
            m_paint_queue.pop(item_1d->buffer.data);
            continue;
        }
        std::optional<paint_item_2d> item_2d;
        {
            std::lock_guard lock(m_queue_2d_mutex);
            if (!m_queue_2d.empty())
                item_2d = m_queue_2d.front();
        }
        if (item_2d) {
            paint_2d(*item_2d);
            {
                std::lock_guard lock(m_queue_2d_mutex);
                m_queue_2d.pop_front();
            }
            m_paint_queue.pop(item_2d->buffer.data);
            continue;
        }
        // Until an item, a take, a flush or the stop comes; a frame held back until it is due.
        std::unique_lock lock(m_wake_mutex);
        // If the count was 7 at the top of the pass and an item arrived after the queues were
        // looked at, it is 8 by now and the wait returns at once. Spurious wake-ups leave it equal
        // and are slept through.
        const auto woken = [&] { return m_wakes != wakes; };
        if (hold) {
            // Changed under the mutex that the wait releases, so wake() sees it set only while the
            // worker really sleeps over a held frame. A due time already past gives a negative
            // wait, which ends immediately.
            m_waiting_held = true;
            m_wake.wait_for(lock, *hold - m_clock(), woken);
            m_waiting_held = false;
        } else
            m_wake.wait(lock, woken);
    }
}

// ---------------------------------------------------------------------------------------
// Registration.

void register_cpu_display_backend(std::function<std::unique_ptr<frame_renderer>()> make_renderer) {
    // The factory is kept inside the registered function and called anew for each engine, so no
    // two engines share a renderer pointer. The last argument is not used by this back end.
    register_display_backend(rendererBackend::CPU,
                             [make_renderer = std::move(make_renderer)](rendererBackend, int32_t width, int32_t height,
                                                                        uint32_t) -> std::unique_ptr<displayEngine> {
                                 return std::make_unique<displayEngine_cpu>(make_renderer(), width, height);
                             });
}
