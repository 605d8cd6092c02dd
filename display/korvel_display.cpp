// KorvelDisplay: every exported method locks the display mutex, logs its call line and
// steps into the engine.
#include "display/korvel_display.h"

#include "display/display_engine.h"
#include "display/display_log.h"
#include "display/display_mutex.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <utility>

namespace {

// Takes the display mutex and logs the call line; the lock is released when the returned
// guard goes, on every path. Arguments are checked after this, so a rejected call still
// leaves its call line in the log.
template <typename... Args>
[[nodiscard]] std::unique_lock<std::mutex> enter(fmt::format_string<Args...> line, Args&&... args) {
    // Locked before the line is written, so the call lines of different threads stand in the log
    // in the order the calls run.
    std::unique_lock lock(display_mutex);
    // Tested first to spare the formatting when info lines are off.
    if (display_log_enabled(spdlog::level::info))
        display_log(spdlog::level::info, fmt::format(line, std::forward<Args>(args)...));
    // The caller must keep the guard in a named variable until it returns; a discarded guard would
    // unlock at once, which is why the result is nodiscard.
    return lock;
}

// The plain call line "ID{}. KorvelDisplay::{}.".
[[nodiscard]] std::unique_lock<std::mutex> enter(const displayEngine& engine, const char* method) {
    // For an engine with id 3 and the method "paint" this logs "ID3. KorvelDisplay::paint."
    return enter("ID{}. KorvelDisplay::{}.", engine.get_id(), method);
}

} // namespace

// Does not go through enter(): there is no engine id to log yet, and set_logging_level takes the
// display mutex itself, so holding that non-recursive mutex here would deadlock.
KorvelDisplay::KorvelDisplay(int32_t width, int32_t height, rendererBackend backend, uint32_t device_index) {
    ensure_display_logger();
    // May differ from the requested back end; the engine is built for this one, and the log lines
    // below report it.
    const rendererBackend effective = effective_backend(backend, device_index);
    m_engine = construct_display_engine(effective, width, height, device_index);
    // Takes the display mutex and writes the level back. Should it fail, the engine made
    // above goes with the half-built display.
    set_logging_level(get_logging_level());

    const int32_t id = m_engine->get_id();
    const char* sharing = m_engine->device_memory_sharing() ? "enabled" : "disabled";
    switch (effective) {
    case rendererBackend::CUDA:
        display_log(spdlog::level::info, fmt::format("ID{}. Using CUDA display engine.", id));
        display_log(spdlog::level::info, fmt::format("ID{}. Resource sharing {}.", id, sharing));
        break;
    case rendererBackend::OPENCL:
        display_log(spdlog::level::info, fmt::format("ID{}. Using OPENCL display engine.", id));
        display_log(spdlog::level::info, fmt::format("ID{}. Resource sharing {}.", id, sharing));
        break;
    default: display_log(spdlog::level::info, fmt::format("ID{}. Using CPU display engine.", id)); break;
    }
}

// The engine is destroyed explicitly, before the flush. Left to the member's own destruction it
// would go after this body, and anything logged on the way would miss the flush.
KorvelDisplay::~KorvelDisplay() {
    m_engine.reset();
    flush_display_log();
}

void KorvelDisplay::setDisplayType(displayType type) {
    auto lock = enter(*m_engine, "setDisplayType");
    // Tells update() that the picture may have changed, so that it cannot skip the next frame. It
    // is set before the engine call, so even a call that throws halfway is followed by a full
    // update. A new method that can alter what is drawn must set it too; plain queries leave it
    // alone.
    m_handed_over = true;
    m_engine->setDisplayType(type);
}

displayType KorvelDisplay::getDisplayType() {
    auto lock = enter(*m_engine, "getDisplayType");
    return m_engine->view().display_type;
}

rendererBackend KorvelDisplay::getRendererBackend() {
    auto lock = enter(*m_engine, "getRendererBackend");
    return m_engine->renderer_backend();
}

const char* KorvelDisplay::getDisplayEngineInfo() {
    auto lock = enter(*m_engine, "getDisplayEngineInfo");
    return m_engine->engine_info().c_str();
}

void KorvelDisplay::setDisplayConfig(DisplayConfig_1d config) {
    auto lock = enter("ID{}. KorvelDisplay::{} 1d.", m_engine->get_id(), "setDisplayConfig");
    m_handed_over = true;
    m_engine->setDisplayConfig(config);
}

void KorvelDisplay::setDisplayConfig(DisplayConfig_2d config) {
    auto lock = enter("ID{}. KorvelDisplay::{} 2d.", m_engine->get_id(), "setDisplayConfig");
    m_handed_over = true;
    m_engine->setDisplayConfig(config);
}

DisplayConfig_1d KorvelDisplay::getDisplayConfig_1d() {
    auto lock = enter("ID{}. KorvelDisplay::{} 1d.", m_engine->get_id(), "getDisplayConfig_1d");
    // The copy is made before the guard unlocks, so the caller gets a consistent configuration
    // even if another thread sets a new one right after.
    return m_engine->view().config_1d;
}

DisplayConfig_2d KorvelDisplay::getDisplayConfig_2d() {
    auto lock = enter("ID{}. KorvelDisplay::{} 2d.", m_engine->get_id(), "getDisplayConfig_2d");
    return m_engine->view().config_2d;
}

void KorvelDisplay::setBufferData(paintBuffer_1d buffer) {
    auto lock = enter("ID{}. KorvelDisplay::{} 1d with id : {}.", m_engine->get_id(), "setBufferData",
                      unsigned(buffer.bufferID));
    m_handed_over = true;
    m_engine->setBufferData(buffer);
}

void KorvelDisplay::setBufferData(paintBuffer_2d buffer) {
    auto lock = enter("ID{}. KorvelDisplay::{} 2d.", m_engine->get_id(), "setBufferData");
    m_handed_over = true;
    m_engine->setBufferData(buffer);
}

// The overload with an id clears one 1-D buffer; the one without arguments clears the 2-D data.
// The log line tells them apart.
void KorvelDisplay::clearBufferData(uint8_t id) {
    auto lock = enter("ID{}. KorvelDisplay::{} 1d with id : {}.", m_engine->get_id(), "clearBufferData", unsigned(id));
    m_handed_over = true;
    m_engine->clearBufferData(id);
}

void KorvelDisplay::clearBufferData() {
    auto lock = enter("ID{}. KorvelDisplay::{} 2d.", m_engine->get_id(), "clearBufferData");
    m_handed_over = true;
    m_engine->clearBufferData();
}

void KorvelDisplay::set_buffer_colormap(uint8_t id, int32_t colormap) {
    auto lock = enter(*m_engine, "set_buffer_colormap");
    m_handed_over = true;
    m_engine->set_buffer_colormap(id, colormap);
}

// The pointer and count go to the engine as given; nothing is checked at this level.
void KorvelDisplay::set_buffer_x_axis_value(uint8_t id, const double* values, int32_t count) {
    auto lock = enter(*m_engine, "set_buffer_x_axis_value");
    m_handed_over = true;
    m_engine->set_buffer_x_axis_value(id, values, count);
}

void KorvelDisplay::set_log_x_axis(bool on) {
    auto lock = enter(*m_engine, "set_log_x_axis");
    m_handed_over = true;
    m_engine->set_log_x_axis(on);
}

// A query, so it leaves m_handed_over as it is and does not by itself cause a redraw.
bool KorvelDisplay::is_data_consumed(const void* data) {
    auto lock = enter(*m_engine, "is_data_consumed");
    return m_engine->is_data_consumed(data);
}

// Leaves m_handed_over alone: the paints concerned came in through paint(), which has already set
// it.
void KorvelDisplay::flush_paints() {
    auto lock = enter(*m_engine, "flush_paints");
    m_engine->flush_paints();
}

void KorvelDisplay::paint() {
    auto lock = enter(*m_engine, "paint");
    m_handed_over = true;
    m_engine->paint();
}

// The only place that clears m_handed_over. Take one paint() followed by three updates: the first
// draws because the flag is set; the second finds it cleared but draws again if the first frame
// differed from the one before; once two frames in a row came out the same, the third only
// presents. Both conditions are needed, since a frame can still change after the last call, for
// instance when a queued paint finishes later.
void KorvelDisplay::update() {
    auto lock = enter(*m_engine, "update");
    // Read before the back end takes its finished images: every paint finished by now is in them.
    m_paints_shown.store(m_engine->queued_paints().finished_through(), std::memory_order_release);
    // Nothing handed over since a frame that drew the same bytes as the one before it: the
    // next would draw them again.
    if (!m_handed_over && m_engine->frame_settled()) {
        // Presents the picture already drawn. The flag is false on this path, so there is nothing
        // to clear.
        m_engine->present_unchanged();
        return;
    }
    // Cleared under the mutex, so no other thread's call can slip in between this and the drawing
    // and have its change forgotten; such a call waits and sets the flag again afterwards.
    m_handed_over = false;
    m_engine->update();
}

// Takes no lock and writes no log line, unlike the other methods, so it does not wait behind a
// frame or a paint in progress and can be polled often.
uint64_t KorvelDisplay::paints_handed() const {
    return m_engine->queued_paints().pushes();
}

// Runs with the display mutex held. That mutex is shared by all displays and by allocBuffer and
// freeBuffer, so their calls wait until this one returns.
void KorvelDisplay::paintSynchronize() {
    auto lock = enter(*m_engine, "paintSynchronize");
    m_handed_over = true;
    m_engine->paintSynchronize();
}

bool KorvelDisplay::is_paintSynchronized() {
    auto lock = enter(*m_engine, "is_paintSynchronized");
    // True when the engine's queue holds no paint, which includes a display that was never given
    // one.
    return m_engine->queued_paints().empty();
}

void KorvelDisplay::queue_next_paint(CUstream_st* stream) {
    auto lock = enter(*m_engine, "queue_next_paint");
    m_handed_over = true;
    m_engine->queue_next_paint(stream);
}

void KorvelDisplay::onResize(int32_t width, int32_t height) {
    auto lock = enter("ID{}. KorvelDisplay::{}({},{}).", m_engine->get_id(), "onResize", width, height);
    m_handed_over = true;
    // The new size is applied first and the relayout requested after it, so that the relayout
    // works from the new dimensions.
    m_engine->update_layout(width, height);
    m_engine->request_relayout();
}

DisplayAreaSize KorvelDisplay::get_display_area_size() {
    auto lock = enter(*m_engine, "get_display_area_size");
    return m_engine->get_display_area_size();
}

// Only places a request with the engine; the flag keeps the next update() from taking the shortcut
// that would pass over it.
void KorvelDisplay::autoscale() {
    auto lock = enter(*m_engine, "autoscale");
    m_handed_over = true;
    m_engine->request_autoscale();
}

void KorvelDisplay::set_display_1d_oscilloscope(bool on) {
    auto lock = enter(*m_engine, "set_display_1d_oscilloscope");
    m_handed_over = true;
    m_engine->set_display_1d_oscilloscope(on);
}

bool KorvelDisplay::is_display_1d_oscilloscope() {
    auto lock = enter(*m_engine, "is_display_1d_oscilloscope");
    return m_engine->view().oscilloscope;
}

void KorvelDisplay::show_oscilloscope_ranges(bool horizontal, bool vertical) {
    auto lock = enter(*m_engine, "show_oscilloscope_ranges");
    m_handed_over = true;
    m_engine->show_oscilloscope_ranges(horizontal, vertical);
}

void KorvelDisplay::legend_set_state(bool on) {
    // The state is part of the call line: an engine with id 2 switched on logs "ID2.
    // KorvelDisplay::legend_set_state(true)."
    auto lock = enter("ID{}. KorvelDisplay::{}({}).", m_engine->get_id(), "legend_set_state", on);
    m_handed_over = true;
    m_engine->legend_set_state(on);
}

void KorvelDisplay::overflow_warning_set_state(bool on) {
    auto lock = enter("ID{}. KorvelDisplay::{}({}).", m_engine->get_id(), "overflow_warning_set_state", on);
    m_handed_over = true;
    m_engine->overflow_warning_set_state(on);
}

void KorvelDisplay::override_slider_span(double horizontal_offset, double samples_per_unit, double sample_count) {
    auto lock = enter(*m_engine, "override_slider_span");
    m_handed_over = true;
    m_engine->override_slider_span(horizontal_offset, samples_per_unit, sample_count);
}

void KorvelDisplay::set_persistence(float persistence) {
    auto lock = enter(*m_engine, "set_persistence");
    m_handed_over = true;
    // Written as a negated range so that NaN, for which every comparison is false, is rejected as
    // well. The bounds themselves pass: 0, 0.5 and 1 are accepted, -0.1 and 1.01 are not. A
    // rejected value never reaches the engine, which keeps its earlier persistence.
    if (!(persistence >= 0 && persistence <= 1))
        log_and_throw("ID{}. Error in {} : invalid persistence: {}. Must be between 0 and 1", m_engine->get_id(),
                      "set_persistence", persistence);
    m_engine->set_persistence(persistence);
}

void KorvelDisplay::set_1d_graph_pixel_size(int32_t size) {
    auto lock = enter(*m_engine, "set_1d_graph_pixel_size");
    m_handed_over = true;
    // The smallest size accepted is 1; 0 and negative sizes leave the engine's setting unchanged.
    if (size <= 0)
        log_and_throw("ID{}. Error in {} : pixel size must be >= 1.", m_engine->get_id(), "set_1d_graph_pixel_size");
    m_engine->set_1d_graph_pixel_size(size);
}

void KorvelDisplay::set_text_scale_factor(float scale) {
    auto lock = enter("ID{}. KorvelDisplay::{}({}).", m_engine->get_id(), "set_text_scale_factor", scale);
    m_handed_over = true;
    // NaN and infinity give no text size either.
    if (!(scale > 0) || !std::isfinite(scale))
        log_and_throw("ID{}. Error in {} : scale factor must be > 0.", m_engine->get_id(), "set_text_scale_factor");
    // Only finite scales above 0 get here: 0.5 and 2 do, 0 and -1 do not.
    m_engine->set_text_scale_factor(scale);
}

void KorvelDisplay::set_units(const char* vertical_units, const char* horizontal_units) {
    auto lock = enter(*m_engine, "set_units");
    m_handed_over = true;
    m_engine->set_units(vertical_units, horizontal_units);
}

void KorvelDisplay::set_line_width(int32_t width) {
    auto lock = enter(*m_engine, "set_line_width");
    m_handed_over = true;
    // Passed on as given: unlike the graph pixel size, the width has no range check at this level.
    m_engine->set_line_width(width);
}

void KorvelDisplay::set_marker_size(int32_t size) {
    auto lock = enter(*m_engine, "set_marker_size");
    m_handed_over = true;
    m_engine->set_marker_size(size);
}

void KorvelDisplay::set_white_background(bool on) {
    auto lock = enter(*m_engine, "set_white_background");
    m_handed_over = true;
    m_engine->set_white_background(on);
}

void KorvelDisplay::add_cursor_line(paintCursor cursor) {
    auto lock = enter(*m_engine, "add_cursor_line");
    m_handed_over = true;
    m_engine->add_cursor_line(cursor);
}

// Cursor lines are removed by name, not by the paintCursor value that was added.
void KorvelDisplay::clear_cursor_line(const char* name) {
    auto lock = enter(*m_engine, "clear_cursor_line");
    m_handed_over = true;
    m_engine->clear_cursor_line(name);
}

void KorvelDisplay::cursor_t0_config(bool show_handle, bool show_line) {
    auto lock = enter(*m_engine, "cursor_t0_config");
    m_handed_over = true;
    m_engine->cursor_t0_config(show_handle, show_line);
}

void KorvelDisplay::cursor_buffer_config(uint8_t id, bool show_handle, bool show_line) {
    auto lock = enter(*m_engine, "cursor_buffer_config");
    m_handed_over = true;
    m_engine->cursor_buffer_config(id, show_handle, show_line);
}

// Counts as a change although it returns text: the next update() runs the engine instead of
// presenting the old picture. The guard is released on return, so the caller reads the text
// outside the mutex.
const char* KorvelDisplay::probe_display(int32_t x, int32_t y) {
    auto lock = enter(*m_engine, "probe_display");
    m_handed_over = true;
    return m_engine->probe_display(x, y);
}

// Asks the renderer directly and leaves m_handed_over alone, so taking a screenshot does not force
// a redraw. The mutex keeps update() from drawing during the grab.
const char* KorvelDisplay::grab_screenshot(int32_t* width, int32_t* height) {
    auto lock = enter(*m_engine, "grab_screenshot");
    return m_engine->renderer()->grab_screenshot(width, height);
}
