#pragma once
// KorvelDisplay: the exported face of the display library, one object per display window.
//
// It owns exactly one display engine of the effective back end and nothing else; every
// method is a thin, logged, serialised step into that engine: lock the process-wide display
// mutex, log the call line at information level, do the work, unlock (on every path). The
// constructor and destructor take no lock of their own. Errors are std::runtime_error from
// the display log's log-and-throw convention; they leave the display usable.
//
// The free functions of the exported interface are in host_buffers.h (allocBuffer,
// freeBuffer, getDeviceName) and display_log.h (get_logging_level, set_logging_level,
// clear_log).

#include "display/backend.h"
#include "display/display_types.h"

#include <atomic>
#include <cstdint>
#include <memory>

class displayEngine;

class KorvelDisplay {
  public:
    // A display of width x height pixels on the effective back end for (backend,
    // device_index). Applies the logging level stored in the registry.
    KorvelDisplay(int32_t width, int32_t height, rendererBackend backend, uint32_t device_index);
    // Destroys the engine (stopping its back end), then flushes the display log. The caller
    // must not destroy a display while another thread is inside one of its methods.
    ~KorvelDisplay();
    KorvelDisplay(const KorvelDisplay&) = delete;
    KorvelDisplay& operator=(const KorvelDisplay&) = delete;

    void setDisplayType(displayType type);
    displayType getDisplayType();
    rendererBackend getRendererBackend();
    // The back end's description; owned by the display.
    const char* getDisplayEngineInfo();

    void setDisplayConfig(DisplayConfig_1d config);
    void setDisplayConfig(DisplayConfig_2d config);
    // Copies; their text pointers stay valid until the next setDisplayConfig.
    DisplayConfig_1d getDisplayConfig_1d();
    DisplayConfig_2d getDisplayConfig_2d();

    // The samples are not copied: keep them valid until is_data_consumed reports them free.
    void setBufferData(paintBuffer_1d buffer);
    void setBufferData(paintBuffer_2d buffer);
    void clearBufferData(uint8_t id);
    void clearBufferData();
    void set_buffer_colormap(uint8_t id, int32_t colormap);
    void set_buffer_x_axis_value(uint8_t id, const double* values, int32_t count);
    void set_log_x_axis(bool on);
    // Only asks: a paint the back end holds back to pace it to the window stays held.
    bool is_data_consumed(const void* data);
    // Whoever is about to wait until the data handed over so far is consumed has it painted at
    // once instead of paced to the window.
    void flush_paints();

    void paint();
    void update();
    // The number of the last paint handed to the back end so far (paints count from 1; 0: none),
    // and the number up to which every paint handed over is in the picture the last update
    // presented (or was superseded before it). A paint numbered above paints_shown() has not
    // reached the screen yet. Both only ask and take no display lock: they cost next to nothing,
    // for a caller that asks every few milliseconds.
    uint64_t paints_handed() const;
    uint64_t paints_shown() const { return m_paints_shown.load(std::memory_order_acquire); }
    void paintSynchronize();
    bool is_paintSynchronized();
    void queue_next_paint(CUstream_st* stream);

    void onResize(int32_t width, int32_t height);
    DisplayAreaSize get_display_area_size();
    void autoscale();
    void set_display_1d_oscilloscope(bool on);
    bool is_display_1d_oscilloscope();
    void show_oscilloscope_ranges(bool horizontal, bool vertical);
    void legend_set_state(bool on);
    void overflow_warning_set_state(bool on);
    void override_slider_span(double horizontal_offset, double samples_per_unit, double sample_count);
    void set_persistence(float persistence);
    void set_1d_graph_pixel_size(int32_t size);
    void set_text_scale_factor(float scale);
    void set_units(const char* vertical_units, const char* horizontal_units);
    void set_line_width(int32_t width);
    void set_marker_size(int32_t size);
    void set_white_background(bool on);

    void add_cursor_line(paintCursor cursor);
    void clear_cursor_line(const char* name);
    void cursor_t0_config(bool show_handle, bool show_line);
    void cursor_buffer_config(uint8_t id, bool show_handle, bool show_line);

    // What lies under a window pixel (origin bottom-left); read the text before the next call.
    const char* probe_display(int32_t x, int32_t y);
    const char* grab_screenshot(int32_t* width, int32_t* height);

  private:
    std::unique_ptr<displayEngine> m_engine;
    // Set by every call that may change what a frame shows (all but update and the readers);
    // an update with nothing handed over since the last one may present the frame as it is.
    bool m_handed_over = true;
    std::atomic<uint64_t> m_paints_shown{0};
};
