// The display engine core: the paint queue, construction, the paint, the update and the
// display type.
#include "display/display_engine.h"

#include "display/engine_access.h"

#include "display/display_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

// ---------------------------------------------------------------------------------------
// Paint queues. Every queue of the process is listed, so that memory about to be released
// can be checked against all displays at once.

namespace {

// Lists the live queues. The mutex also guards their lifetime: a queue leaves the set in its
// destructor under this lock, so a thread walking the set with the lock held cannot meet a
// destroyed one. The order is this mutex first, then a queue's own; push and pop take only the
// queue's.
struct paint_queue_registry {
    std::mutex mutex;
    std::set<paint_queue*> queues;
};

// Built on first use, inside the constructor of the first queue. It is therefore complete before
// that queue is, and outlives queues with static storage too, whose destructors still need it.
paint_queue_registry& registry() {
    static paint_queue_registry instance;
    return instance;
}

} // namespace

paint_queue::paint_queue() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.queues.insert(this);
}

paint_queue::~paint_queue() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.queues.erase(this);
}

uint64_t paint_queue::push(const void* address) {
    std::lock_guard lock(m_mutex);
    // The number is taken under the same lock as the append, which keeps the deque sorted by
    // number; finished_through depends on that. An address pushed twice gets two entries.
    m_addresses.push_back({address, ++m_pushes});
    return m_pushes;
}

bool paint_queue::pop(const void* finished) {
    std::lock_guard lock(m_mutex);
    // The search starts at the oldest entry and removes just one. An address queued twice stays
    // queued until its second pop, so its memory is not reported free after the first paint.
    const auto it = std::find_if(m_addresses.begin(), m_addresses.end(),
                                 [finished](const entry& e) { return e.address == finished; });
    if (it == m_addresses.end())
        return false;
    m_addresses.erase(it);
    return true;
}

void paint_queue::flush() {
    std::lock_guard lock(m_mutex);
    if (m_addresses.empty())
        return;
    // Stored before the listener runs, so a back end woken by it already sees the new mark. With 5
    // pushes made and numbers 4 and 5 still queued the mark becomes 5, and a later push 6 is not
    // covered.
    m_flushed_through.store(m_pushes, std::memory_order_release);
    // Runs with m_mutex held: the listener must not call a queue method that locks, or it would
    // deadlock. flushed_through reads an atomic and may be called.
    if (m_flush_listener)
        m_flush_listener();
}

void paint_queue::set_flush_listener(std::function<void()> listener) {
    // Shares the lock with flush, so once this returns the previous listener is neither running
    // nor called again.
    std::lock_guard lock(m_mutex);
    m_flush_listener = std::move(listener);
}

bool paint_queue::empty() const {
    std::lock_guard lock(m_mutex);
    return m_addresses.empty();
}

size_t paint_queue::size() const {
    std::lock_guard lock(m_mutex);
    return m_addresses.size();
}

bool paint_queue::contains(const void* address) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_addresses.begin(), m_addresses.end(),
                       [address](const entry& e) { return e.address == address; });
}

uint64_t paint_queue::pushes() const {
    std::lock_guard lock(m_mutex);
    return m_pushes;
}

uint64_t paint_queue::finished_through() const {
    // With pushes 1, 2 and 3, if 2 finishes first the queue holds 1 and 3 and the answer is 0.
    // When 1 finishes it becomes 2, and when 3 does the queue is empty and it is 3.
    std::lock_guard lock(m_mutex);
    // The queue holds its entries in the order of their pushes.
    return m_addresses.empty() ? m_pushes : m_addresses.front().number - 1;
}

bool paint_queue::contains_range(const void* begin, size_t bytes) const {
    // Compared as integers, because < on pointers into unrelated objects has no specified result.
    // A length of 0 counts as 1, so the address itself is still matched.
    const auto first = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t end = first + std::max<size_t>(bytes, 1);
    std::lock_guard lock(m_mutex);
    return std::any_of(m_addresses.begin(), m_addresses.end(), [&](const entry& e) {
        const auto p = reinterpret_cast<uintptr_t>(e.address);
        return p >= first && p < end;
    });
}

void wait_until_no_paint_reads(const void* begin, size_t bytes) {
    auto& r = registry();
    for (;;) {
        {
            std::lock_guard lock(r.mutex);
            bool read = false;
            // No early exit: one pass flushes every queue that holds such an address. An entry may
            // finish between the test and the flush, which does no harm, as the next pass tests
            // again.
            for (paint_queue* q : r.queues)
                if (q->contains_range(begin, bytes)) {
                    q->flush();
                    read = true;
                }
            if (!read)
                return;
        }
        // The registry lock is released by now, so displays can be created and destroyed during
        // the wait. Each round flushes again because a paint pushed after an earlier flush may be
        // held back.
        std::this_thread::yield();
    }
}

// ---------------------------------------------------------------------------------------
// Construction.

namespace {

// Display ids count from 1 for the whole process and are never reused.
std::mutex display_id_mutex;
// Guarded by display_id_mutex.
int32_t display_id_counter = 0;

} // namespace

displayEngine::displayEngine(std::unique_ptr<frame_renderer> renderer) : m_renderer(std::move(renderer)) {
    m_view.config_1d.title = m_view.config_1d.horizontalAxisLabel = m_view.config_1d.verticalAxisLabel = "";
    for (auto& scale : m_view.config_1d.verticalScale)
        scale = {1.0, 0.0};
    // The range is a divisor in place_slider, so it must not start at 0. Range 1 around centre 0
    // spans -0.5 to 0.5.
    m_view.config_1d.horizontalRange_displayUnits = 1.0;
    m_view.config_1d.horizontalCenter_displayUnits = 0.0;
    // Together with autoscale_once, which starts true, this makes an autoscale due at the first
    // paint that has a trace.
    m_view.config_1d.axisRefreshMode = refresh_mode::once;
    m_view.config_1d.persistence = 0.0f;

    m_view.config_2d.lowerLimit = 0.0;
    m_view.config_2d.upperLimit = 1.0;
    m_view.config_2d.leftLimit = 0.0;
    m_view.config_2d.rightLimit = 1.0;
    m_view.config_2d.colormap = colormapId::INFERNO;
    m_view.config_2d.colormapMinLimit = 0.0;
    m_view.config_2d.colormapMaxLimit = 1.0;
    m_view.config_2d.gridRefreshMode = refresh_mode::once;
    m_view.config_2d.aspectRatio = aspect_ratio::equal;
    m_view.config_2d.orientation = image_orientation::deg0;
    set_texts("", "", "");

    std::lock_guard lock(display_id_mutex);
    m_display_id = ++display_id_counter;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    // Every possible buffer id gets an entry, with its handle shown and its line hidden.
    for (int id = 0; id < 256; ++id)
        m_cursors.buffer_flags[uint8_t(id)] = {true, false};
}

displayEngine::~displayEngine() = default;

void displayEngine::finish_construction(int32_t width, int32_t height) {
    // Called from the back end's constructor, where virtual calls already reach its own slots;
    // during the base constructor they would not.
    update_layout(width, height);
    m_view.relayout = true;
}

void displayEngine::queue_next_paint(CUstream_st*) {}

// ---------------------------------------------------------------------------------------
// Paint.

bool displayEngine::autoscale_due(const view_state& view, int32_t refresh_mode) {
    // The parameter hides the name refresh_mode, but before :: only types and namespaces are
    // looked up, so the qualified names still resolve. The flags are only read here, so paint_1d
    // can ask first and prepare_paint_1d gets the same answer later in that paint.
    return (refresh_mode == refresh_mode::every_buffer && view.new_data) ||
           (refresh_mode == refresh_mode::once && view.autoscale_once) || view.autoscale_requested;
}

int displayEngine::find_buffer_1d(uint8_t id) const {
    for (size_t i = 0; i < m_data.buffers_1d.size(); ++i)
        if (m_data.buffers_1d[i].bufferID == id)
            return int(i);
    return -1;
}

void displayEngine::prepare_paint_1d() {
    // Scales to the trace set last, whichever trace is being painted. The first paintData_1d of a
    // paint thus settles the axes before any configuration is copied to the rasteriser. If that
    // trace is gone, the autoscale stays due.
    if (autoscale_due(m_view.view_1d, m_view.config_1d.axisRefreshMode)) {
        const int index = find_buffer_1d(m_view.view_1d.last_buffer_id);
        if (index >= 0)
            autoscale_1d(uint8_t(index));
    }
    if (m_view.texture_1d_stale) {
        m_view.texture_1d_stale = false;
        allocate_texture_1d();
    }
}

void displayEngine::prepare_paint_2d() {
    set_2d_texture_size_from_paintbuffer();
    if (autoscale_due(m_view.view_2d, m_view.config_2d.gridRefreshMode))
        autoscale_2d();
}

bool displayEngine::is_data_consumed(const void* address) const {
    // Looks at this display's queue alone, and is also true for an address that was never pushed.
    return !m_paint_queue.contains(address);
}

void displayEngine::wait_until_consumed(const void* address) {
    // A paint held back for pacing could keep the loop waiting, so it is released first. One flush
    // is enough: pushes come from the caller's thread, which is busy here.
    m_paint_queue.flush();
    while (!is_data_consumed(address))
        std::this_thread::yield();
}

void displayEngine::paint() {
    switch (m_view.display_type) {
    case displayType::ONE_DIMENSIONAL: paint_1d(); break;
    case displayType::TWO_DIMENSIONAL: paint_2d(); break;
    case displayType::NONE: break; // nothing to paint
    }
}

void displayEngine::place_slider() {
    // The record's span comes from the override when one is in force, else from the first trace.
    // The caller must make sure there is a trace, as front() needs one.
    double offset, samples_per_unit, count;
    if (m_slider.overridden) {
        offset = m_slider.override_offset;
        samples_per_unit = m_slider.override_samples_per_unit;
        count = m_slider.override_sample_count;
    } else {
        const auto& first = m_data.buffers_1d.front();
        offset = first.horizontalOffset_displayUnits;
        samples_per_unit = first.samplesPerHorizontalDisplayUnit;
        count = first.sampleCount;
    }
    // Width of the graph in NDC, where the whole view spans 2: 400 graph pixels of size 2 in a
    // view 1600 wide give 1.0. A view not yet laid out gives 0 instead of a division by zero.
    const double width = m_view.view_1d.width > 0
                             ? double(m_view.view_1d.image_width) * m_view.graph_pixel_size * 2.0 / m_view.view_1d.width
                             : 0.0;
    const double range = m_view.config_1d.horizontalRange_displayUnits;
    const double centre = m_view.config_1d.horizontalCenter_displayUnits;
    // With left -1, width 2, centre 5 and range 10, a record at offset 0 starts at x0 = -1. Its
    // 1000 samples at 200 per unit last 5 units, half the range, so x1 = 0.
    const double x0 = m_view.view_1d.left + ((offset - centre) / range + 0.5) * width;
    const double x1 = x0 + (count / samples_per_unit) / range * width;
    const double s0 = offset;
    const double s1 = offset + count / samples_per_unit;
    // Marks the axes as changed only when a value differs, so repainting the same record keeps the
    // persistent trace image.
    auto store = [this](double& field, double value) {
        if (field != value) {
            field = value;
            m_view.view_1d.axes_changed = true;
        }
    };
    store(m_slider.record_start_x, x0);
    store(m_slider.record_end_x, x1);
    store(m_slider.record_start, s0);
    store(m_slider.record_end, s1);
}

void displayEngine::paint_1d() {
    // The autoscale itself happens later, inside paintData_1d. It is foreseen here because the
    // persistence has to be zeroed before the first trace is handed over.
    if (autoscale_due(m_view.view_1d, m_view.config_1d.axisRefreshMode) &&
        find_buffer_1d(m_view.view_1d.last_buffer_id) >= 0)
        m_view.view_1d.axes_changed = true;
    // Must come before the test of axes_changed below, since it may set that flag.
    if (!m_data.buffers_1d.empty())
        place_slider();

    // While the axes change, the back end starts a fresh trace image: nothing drawn on the
    // old axes may persist. The persistence comes back afterwards, also when a paint fails.
    std::optional<float> kept_persistence;
    if (m_view.view_1d.axes_changed) {
        kept_persistence = m_view.config_1d.persistence;
        m_view.config_1d.persistence = 0.0f;
        m_view.view_1d.static_redraw = 3;
    }
    try {
        for (size_t i = 0; i < m_data.buffers_1d.size(); ++i) {
            const void* data = m_data.buffers_1d[i].data;
            // Only a warning: the trace is painted anyway, and its address is then queued twice.
            if (!is_data_consumed(data))
                display_log(spdlog::level::warn,
                            fmt::format("ID{}. buffer[ {} ] is already is painting queue. KorvelDisplay::paint() "
                                        "calling rate may exceed backend rendering rate",
                                        m_display_id, fmt::ptr(data)));
            paintData_1d(uint8_t(i));
        }
        // With no trace the slot is still called once, so that the back end clears the 1-D image.
        if (m_data.buffers_1d.empty())
            paintData_1d(0);
    } catch (...) {
        // axes_changed stays set on this path, so the next paint starts a fresh image again.
        if (kept_persistence)
            m_view.config_1d.persistence = *kept_persistence;
        throw;
    }
    if (m_view.view_1d.axes_changed) {
        if (kept_persistence)
            m_view.config_1d.persistence = *kept_persistence;
        m_view.view_1d.axes_changed = false;
    }
}

void displayEngine::paint_2d() {
    if (autoscale_due(m_view.view_2d, m_view.config_2d.gridRefreshMode))
        m_view.view_2d.axes_changed = true;
    // Done before the test for an image, so the static layer is redrawn even when there is none.
    if (m_view.view_2d.axes_changed) {
        m_view.view_2d.static_redraw = 3;
        m_view.view_2d.axes_changed = false;
    }
    if (m_data.buffers_2d.empty())
        return;
    setViewingBox();
    const void* data = m_data.buffers_2d.front().data;
    if (!is_data_consumed(data))
        display_log(spdlog::level::warn,
                    fmt::format("ID{}. buffer[{}] is already is painting queue. KorvelDisplay::paint() calling rate "
                                "may exceed backend rendering rate",
                                m_display_id, fmt::ptr(data)));
    paintData_2d();
}

// ---------------------------------------------------------------------------------------
// Update.

void displayEngine::update() {
    for (;;) {
        // The viewport follows the active view's drawing size; with NONE it stays as it was.
        if (m_view.display_type == displayType::ONE_DIMENSIONAL)
            m_renderer->set_viewport(m_view.viewport_x, m_view.viewport_y, m_view.view_1d.width, m_view.view_1d.height);
        else if (m_view.display_type == displayType::TWO_DIMENSIONAL)
            m_renderer->set_viewport(m_view.viewport_x, m_view.viewport_y, m_view.view_2d.width, m_view.view_2d.height);
        m_renderer->bind_render_target();
        switch (m_view.display_type) {
        case displayType::ONE_DIMENSIONAL: update_1d(); break;
        case displayType::TWO_DIMENSIONAL: update_2d(); break;
        case displayType::NONE: m_renderer->clear(); break;
        }
        // A type value that names none of the three shows a cleared frame, as NONE does.
        if (m_view.display_type != displayType::NONE && m_view.display_type != displayType::ONE_DIMENSIONAL &&
            m_view.display_type != displayType::TWO_DIMENSIONAL)
            m_renderer->clear();
        m_renderer->present();
        if (!m_view.relayout)
            return;
        // A new layout: present once more with data painted for it.
        m_view.relayout = false;
        update_layout(m_view.window_width, m_view.window_height);
        paint();
        // The next round composes the finished image, so the paints for the new layout must be
        // complete first.
        paintSynchronize();
    }
}

bool displayEngine::frame_settled() {
    // Both views count, whichever is shown. A back end that keeps the default image_waiting never
    // settles, and so is composed on every update.
    return m_view.view_1d.static_redraw <= 0 && m_view.view_2d.static_redraw <= 0 && !m_view.relayout &&
           !m_renderer->last_present_changed() && !image_waiting();
}

// ---------------------------------------------------------------------------------------
// Display type and settings.

void displayEngine::setDisplayType(displayType type) {
    if (m_view.display_type == displayType::ONE_DIMENSIONAL)
        clearBufferData();
    // Each removal shifts the list, so the id is read afresh from the front; the loop ends because
    // every call takes that trace out.
    if (m_view.display_type == displayType::TWO_DIMENSIONAL)
        while (!m_data.buffers_1d.empty())
            clearBufferData(m_data.buffers_1d.front().bufferID);
    m_view.display_type = type;
}

bool displayEngine::is_log_x_active() const {
    // A logarithm needs a positive left edge. Centre 5 with range 8 starts at 1 and is
    // logarithmic; with range 10 it starts at 0 and is drawn linear, while the switch stays on.
    return m_view.view_1d.log_x &&
           m_view.config_1d.horizontalCenter_displayUnits - m_view.config_1d.horizontalRange_displayUnits * 0.5 > 0;
}

void displayEngine::request_autoscale() {
    // The request is kept per view and served by a later paint. With type NONE it is dropped.
    if (m_view.display_type == displayType::ONE_DIMENSIONAL)
        m_view.view_1d.autoscale_requested = true;
    else if (m_view.display_type == displayType::TWO_DIMENSIONAL)
        m_view.view_2d.autoscale_requested = true;
}

void displayEngine::set_text_scale_factor(float scale) {
    m_texts.text_scale = scale;
    // The casts truncate: scale 1 gives 4, 5 and 10, the defaults, and 1.2 gives 4, 5 and 12. The
    // + 1 keeps the tick at least one pixel at small scales.
    m_slider.bar_half_height = int32_t(4 * scale);
    m_slider.tick_size = int32_t(4 * scale + 1);
    m_cursors.handle_size = int32_t(10 * scale);
    m_view.relayout = true;
}

void displayEngine::set_1d_graph_pixel_size(int32_t size) {
    m_view.graph_pixel_size = size;
    m_view.relayout = true;
}

void displayEngine::legend_set_state(bool on) {
    // An unchanged state returns early, as a relayout costs an extra paint and present in update.
    if (on == m_view.legend)
        return;
    m_view.legend = on;
    m_view.view_2d.colorbar = on;
    m_view.relayout = true;
}

void displayEngine::override_slider_span(double offset, double samples_per_unit, double sample_count) {
    m_slider.override_offset = offset;
    m_slider.override_samples_per_unit = samples_per_unit;
    m_slider.override_sample_count = sample_count;
    // Takes effect when the next 1-D paint places the slider. samples_per_unit is a divisor there
    // and must not be 0.
    m_slider.overridden = true;
}

DisplayAreaSize displayEngine::get_display_area_size() const {
    switch (m_view.display_type) {
    // Counted in graph pixels, not multiplied by graph_pixel_size.
    case displayType::ONE_DIMENSIONAL: return {m_view.view_1d.image_width, m_view.view_1d.image_height};
    case displayType::TWO_DIMENSIONAL:
        // The extents are NDC, where 2 is the full view: a data_width of 1.5 in a view 800 wide
        // gives 600 pixels. Fractions are cut off.
        return {int32_t(m_view.view_2d.data_width * 0.5 * m_view.view_2d.width),
                int32_t(m_view.view_2d.data_height * 0.5 * m_view.view_2d.height)};
    case displayType::NONE: break;
    }
    return {0, 0};
}
