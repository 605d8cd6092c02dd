#pragma once
// displayEngine: the drawing engine behind one display.
//
// It holds everything a display shows (the display type, the 1-D and 2-D configurations,
// the traces and the image handed in by value, the cursors, the texts and switches of the
// frame, the two view records the layout fills) and decides when data goes to the back end
// (paint), when the frame is drawn and presented (update) and which changes force a new
// layout. A back end derives from it and fills the virtual slots: rasterising, device-side
// storage, texture allocation. Every operation but construction and destruction runs on
// the caller's thread with the process-wide display mutex held by KorvelDisplay, so the
// operations never overlap; the only state shared with the back end's own threads is the
// paint queue, which has its own lock.
//
// The state is private, in four groups (view, texts, cursors, slider) and the data handed
// in, each with a read-only query; the engine's own passes change it in place through
// display/engine_access.h, and a back end stores what its slots are given through the
// protected store_ operations. Sample data is never copied: the stored records point into the
// caller's memory, which stays valid until is_data_consumed reports its address free.

#include "display/backend.h"
#include "display/colour_maps.h"
#include "display/display_types.h"
#include "display/frame_damage.h"
#include "display/frame_texts.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Data addresses handed to the back end and not yet finished, oldest first. Pushed and
// searched on the caller's thread, removed by the back end's worker or completion
// callbacks. Each operation holds the queue's mutex for its whole run and takes no other
// lock but the flush listener's. Addresses are only compared, never dereferenced.
class paint_queue {
  public:
    paint_queue();
    ~paint_queue();
    paint_queue(const paint_queue&) = delete;
    paint_queue& operator=(const paint_queue&) = delete;

    // Returns the address's number in the order of pushes, from 1.
    uint64_t push(const void* address);
    // Removes the oldest entry of the address that finished. A back end may finish paints
    // out of the order it was handed them (the CPU worker serves every 1-D paint before
    // any 2-D one), so removing the front instead would free an address still being
    // painted. Returns false when the address is not queued.
    bool pop(const void* finished);
    bool empty() const;
    size_t size() const;
    bool contains(const void* address) const;
    // Whether any queued address lies in [begin, begin + bytes).
    bool contains_range(const void* begin, size_t bytes) const;
    // Someone is about to wait for the queue's memory: a back end that holds paints back to
    // pace them to the window paints those queued so far at once. Those pushed later are
    // paced again. `listener` (called within the flush, from the flushing thread) wakes the
    // back end. No effect on an empty queue. Only a wait flushes: asking whether an address
    // is queued never does.
    void flush();
    // The number of the last push the flushes so far cover (0: none).
    uint64_t flushed_through() const { return m_flushed_through.load(std::memory_order_acquire); }
    void set_flush_listener(std::function<void()> listener);
    // The number of the last push (0: none yet).
    uint64_t pushes() const;
    // The number of the last push up to which every push has finished (all of them when the queue
    // is empty): whatever the back end painted of those is in its finished images.
    uint64_t finished_through() const;

  private:
    struct entry {
        const void* address;
        uint64_t number;
    };
    mutable std::mutex m_mutex;
    std::deque<entry> m_addresses;
    uint64_t m_pushes = 0;
    std::atomic<uint64_t> m_flushed_through{0};
    std::function<void()> m_flush_listener;
};

// Returns once no paint queue of any display holds an address inside [begin, begin +
// bytes): the memory may then be released. Flushes the queues that hold such an address and
// polls; the back ends empty the queues from their own threads, so the wait ends once their
// paints of that memory are done.
void wait_until_no_paint_reads(const void* begin, size_t bytes);

// What grid_numerical_values measures of the axis numbers for the layout.
struct axis_numbers_info {
    bool y_corner_text = false;
    bool x_corner_text = false;
    double widest_y_label = 0;
};

// The layout and paint state of one display type (the engine has one for 1-D, one for 2-D).
// Coordinates are normalised device coordinates of the view, y upwards.
struct view_state {
    int32_t width = 0, height = 0; // drawing size in pixels
    bool colorbar = false;         // (2-D) the colour bar column is reserved
    double grid_step_h = 0.5, grid_step_v = 0.5;
    int32_t grid_step_index_h = 0, grid_step_index_v = 0;
    double grid_step_factors[3] = {2.0, 2.5, 2.0};
    double data_width = 0, data_height = 0;
    double left = 0, right = 0, center_x = 0, bottom = 0, top = 0, center_y = 0;
    int32_t image_width = 0, image_height = 0; // 1-D: graph pixels; 2-D: allocated image size
    int8_t static_redraw = 0;                  // frames left on which the static layer is redrawn
    bool axes_changed = true;
    bool new_data = false;
    bool autoscale_once = true;
    bool autoscale_requested = false;
    bool reset_box = true;      // (2-D) the first full viewing box is normalised once
    uint8_t last_buffer_id = 0; // (1-D) bufferID of the buffer set last
    std::vector<float> horizontal_lines, vertical_lines;
    int32_t requested_width = 0, requested_height = 0; // (2-D) image size asked for by the buffer
    bool y_corner_text = false, x_corner_text = false;
    double widest_y_label = 0;
    double colorbar_text_width = 0; // (2-D)
    bool log_x = false;             // (1-D) logarithmic horizontal axis
    float image_corners[8] = {};    // (2-D) corners of the drawn image quad
};

// One stored cursor. Cursors are told apart by their name's first 256 characters.
struct cursor_record {
    paintCursor cursor;          // as passed in; its name pointer is not used after the call
    uint8_t color_bytes[8] = {}; // R, G, B, 255, then four zeros
    std::string name;            // exactly 256 characters, NUL-padded
    double line_box[4] = {};     // written when the cursor is drawn
    double handle_box[4] = {};
};

// The names the probe gives the slider's parts; the display window drags the view by them.
inline constexpr const char* slider_bar_name = "slider";
inline constexpr const char* slider_left_tick_name = "left_slider_tick";
inline constexpr const char* slider_right_tick_name = "right_slider_tick";

// The record slider under an oscilloscope display.
struct slider_record {
    double record_start_x = 0, record_end_x = 0; // where the record's ends lie, NDC
    int32_t bar_half_height = 4, tick_size = 5;
    double record_start = 0, record_end = 0; // the record's extent, horizontal display units
    double bar_box[4] = {-1, -1, -1, -1};
    double left_tick_box[4] = {-1, -1, -1, -1};
    double right_tick_box[4] = {-1, -1, -1, -1};
    std::string bar_name = slider_bar_name, left_tick_name = slider_left_tick_name,
                right_tick_name = slider_right_tick_name;
    float tex_coords[8] = {};
    uint8_t bar_colour[4] = {255, 255, 255, 80};
    float vertices[8] = {};
    uint8_t record_line_colour[4] = {255, 255, 255, 255};
    uint8_t tick_colour[4] = {255, 255, 255, 255};
    // The record's span as the caller gave it (override_slider_span), in force until the
    // next trace is set.
    double override_offset = 0, override_samples_per_unit = 0, override_sample_count = 0;
    bool overridden = false;
};

// The engine's state, in four groups the queries of displayEngine hand out read-only. The
// engine's own passes (layout, grid, axes, cursors, composition, probe) change them in place
// through display/engine_access.h.

// What is shown and where: the display type and mode, both configurations and views, the
// window's layout and the frame's switches.
struct engine_view {
    displayType display_type = displayType::NONE;
    bool oscilloscope = false;
    view_state view_1d;
    view_state view_2d;
    DisplayConfig_1d config_1d;
    DisplayConfig_2d config_2d;
    int32_t graph_pixel_size = 1;
    int32_t marker_size = 1;
    bool white_background = false;
    int32_t viewport_x = 0, viewport_y = 0;
    int32_t window_width = 0, window_height = 0;
    bool relayout = false;         // the next update lays the frame out again
    bool texture_1d_stale = true;  // the 1-D image is reallocated before the next paint
    bool overflow_warning = false; // the "DATA OVERFLOW" banner
    bool legend = false;
    bool show_horizontal_range = true;
    bool show_vertical_ranges = true;
    std::vector<uint8_t> graticule_image;
    uint64_t graticule_generation = 0; // counts the builds of graticule_image
};

// The texts of the frame and their sizes: the configurations' texts point into these.
struct engine_texts : frame_texts {
    std::string vertical_units = "V";
    std::string horizontal_units = "s";
    std::map<uint8_t, std::string> buffer_labels; // the traces' labels point into these
    float text_scale = 1.0f;
    int32_t title_text_size = 16;
    int32_t label_text_size = 14;
    int32_t number_text_size = 14;
    int32_t legend_bar_width = 10;
};

// The cursors and the switches of the built-in ones.
struct engine_cursors {
    std::vector<cursor_record> records;
    int32_t handle_size = 10;
    std::pair<bool, bool> t0_flags = {true, false}; // handle, line
    std::map<uint8_t, std::pair<bool, bool>> buffer_flags;
};

// The data handed in: traces and image (by value, pointing into the caller's memory), and
// what belongs to each trace.
struct engine_data {
    std::vector<paintBuffer_1d> buffers_1d; // at most one per bufferID, the last one set last
    std::vector<paintBuffer_2d> buffers_2d; // none or one
    std::map<uint8_t, int32_t> buffer_colormaps;
    std::map<uint8_t, std::vector<double>> bode_x_values;
    std::map<uint8_t, std::vector<double>> bode_samples;
};

class displayEngine : public colormap_data {
  public:
    virtual ~displayEngine();
    displayEngine(const displayEngine&) = delete;
    displayEngine& operator=(const displayEngine&) = delete;

    // The back end's slots, in slot order (the destructor is slot 0).
    virtual void queue_next_paint(CUstream_st* stream); // only the CUDA back end does anything
    virtual void set_marker_size(int32_t size) = 0;
    virtual void set_line_width(int32_t width) = 0;
    // Returns once every paint handed over so far has finished.
    virtual void paintSynchronize() = 0;
    virtual void set_white_background(bool on) = 0;
    virtual void load_colormap(colormapId id) = 0;
    // Duties, in order: prepare_paint_1d(); with no 1-D buffer clear the 1-D image;
    // otherwise push the buffer's data address onto m_paint_queue and hand copies of the
    // buffer, the configuration, the image size, the buffer's colour table and whether it
    // is the last of the list to the rasteriser. The address is popped when it is done.
    virtual void paintData_1d(uint8_t index) = 0;
    // Duties: prepare_paint_2d(), then as paintData_1d for the one image.
    virtual void paintData_2d() = 0;
    // Make the finished image available to the renderer and compose the frame.
    virtual void update_1d() = 0;
    virtual void update_2d() = 0;
    virtual void allocate_texture_1d() = 0;
    virtual void allocate_texture_2d() = 0;
    virtual void autoscale_1d(uint8_t index);
    virtual void autoscale_2d();
    // The autoscale of the buffer at `index` (of the 2-D image) from extremes found elsewhere,
    // as a device search: the ranges, warnings and configuration the base's autoscale gives.
    // `warning_end` ends the 2-D warning text; with `ordered_limits` a constant image gets
    // ordered, non-empty limits (else 0.9 v and 1.1 v as they come, inverted for v < 0).
    void apply_autoscale_1d(uint8_t index, double min, double max);
    void apply_autoscale_2d(double min, double max, const char* warning_end = "", bool ordered_limits = false);

    // Whether the back end holds a finished image that update has not taken yet. A back end
    // that cannot tell says it does.
    virtual bool image_waiting() { return true; }

    // The core.
    void paint();
    void update();
    // Whether an update now would compose the same bytes as the last one, given that nothing
    // was handed over since it: no static layer or layout is due, no image waits, and the last
    // update's present found its frame equal to the one before (so composing is a fixed point).
    bool frame_settled();
    // Presents the back buffer as it is, in place of an update that frame_settled() spares.
    void present_unchanged() { m_renderer->present(); }
    // Whether no paint reads the address any more. Only asks: a paint held back to pace it
    // to the window stays held.
    bool is_data_consumed(const void* address) const;
    // Whoever is about to wait for the memory of what was handed over so far has it painted at
    // once (paint_queue::flush).
    void flush_paints() { m_paint_queue.flush(); }
    void setDisplayType(displayType type);
    int32_t get_id() const { return m_display_id; }
    bool is_log_x_active() const;

    // Buffer intake.
    void setBufferData(paintBuffer_1d buffer);
    void setBufferData(paintBuffer_2d buffer);
    void set_buffer_colormap(uint8_t id, int32_t colormap);
    void set_buffer_x_axis_value(uint8_t id, const double* values, int32_t count);
    void set_log_x_axis(bool on) { m_view.view_1d.log_x = on; }

    // Configuration and viewing.
    void setDisplayConfig(DisplayConfig_1d config);
    void setDisplayConfig(DisplayConfig_2d config);
    void set_display_1d_oscilloscope(bool on);
    void setViewingBox();
    void set_2d_texture_size_from_paintbuffer();
    void set_units(const char* vertical, const char* horizontal);

    // Cursors and buffer removal.
    void add_cursor_line(paintCursor cursor);
    void clear_cursor_line(const char* name);
    void cursor_t0_config(bool show_handle, bool show_line) { m_cursors.t0_flags = {show_handle, show_line}; }
    void cursor_buffer_config(uint8_t id, bool show_handle, bool show_line) {
        m_cursors.buffer_flags[id] = {show_handle, show_line};
    }
    // Removes a trace once the back end no longer reads it, with its label and built-in cursor.
    void clearBufferData(uint8_t id);
    // Removes the image once the back end no longer reads it.
    void clearBufferData();

    // Settings the exported interface forwards (validation is KorvelDisplay's).
    void request_autoscale();
    void set_text_scale_factor(float scale);
    void set_1d_graph_pixel_size(int32_t size);
    void legend_set_state(bool on);
    void override_slider_span(double offset, double samples_per_unit, double sample_count);
    DisplayAreaSize get_display_area_size() const;

    // Frame layout, grid, composition and probe: the frame side of the engine.
    // Lays the frame out for a window of width x height pixels.
    void update_layout(int32_t width, int32_t height);
    // Draw the 1-D or 2-D frame over the back end's finished image (m_host_image, or the
    // shared texture).
    void compose_frame_1d();
    void compose_frame_2d();
    // Recompute the grid lines of the 1-D and the 2-D view.
    void build_grid_1d();
    void updateGrid_2d();
    // Measures the axis numbers of a view for the layout.
    axis_numbers_info grid_numerical_values(view_state& view);
    // Width of the 2-D colour-bar number column, NDC of the 2-D drawing.
    double colorbar_text_width();
    // What lies under a pixel (origin bottom-left) as a short text owned by the library.
    const char* probe_display(int32_t x, int32_t y);

    // Read-only views of the state.
    const engine_view& view() const { return m_view; }
    const engine_texts& texts() const { return m_texts; }
    const engine_cursors& cursors() const { return m_cursors; }
    const slider_record& slider() const { return m_slider; }
    const engine_data& data() const { return m_data; }
    const paint_queue& queued_paints() const { return m_paint_queue; }
    frame_renderer* renderer() const { return m_renderer.get(); }
    const std::string& engine_info() const { return m_engine_info; }
    rendererBackend renderer_backend() const { return m_renderer_backend; }
    bool device_memory_sharing() const { return m_device_memory_sharing; }

    // Switches the exported interface sets directly.
    void request_relayout() { m_view.relayout = true; }
    void show_oscilloscope_ranges(bool horizontal, bool vertical) {
        m_view.show_horizontal_range = horizontal;
        m_view.show_vertical_ranges = vertical;
    }
    void overflow_warning_set_state(bool on) { m_view.overflow_warning = on; }
    void set_persistence(float persistence) { m_view.config_1d.persistence = persistence; }

  protected:
    // Builds the base part and takes the next display id. A back end's constructor then sets
    // m_renderer_backend, m_device_memory_sharing and m_engine_info and calls
    // finish_construction.
    explicit displayEngine(std::unique_ptr<frame_renderer> renderer);
    // What the back end's set_marker_size and set_white_background slots store.
    void store_marker_size(int32_t size) { m_view.marker_size = size; }
    void store_white_background(bool on) { m_view.white_background = on; }

    // The back end's side: the paint queue its threads pop, the renderer it allocates its
    // textures with, what it tells about itself, and the finished image it hands to the frame.
    paint_queue m_paint_queue;
    std::unique_ptr<frame_renderer> m_renderer;
    std::string m_engine_info;
    rendererBackend m_renderer_backend = rendererBackend(0);
    bool m_device_memory_sharing = false;
    const uint8_t* m_host_image = nullptr;
    // Where m_host_image may differ from its background, when the back end knows (else null).
    const image_damage* m_host_image_damage = nullptr;
    int32_t m_display_id = 0;
    // Lays the frame out for the window and asks the next update to lay it out again.
    void finish_construction(int32_t width, int32_t height);

    // Whether a paint of that view autoscales: refresh mode 2 with new data, mode 1 while
    // the one autoscale is owed, or an explicit request.
    static bool autoscale_due(const view_state& view, int32_t refresh_mode);
    // Duties 1 and 2 of paintData_1d: autoscale the buffer set last when due, and
    // reallocate the 1-D image when the layout marked it stale.
    void prepare_paint_1d();
    // The first duties of paintData_2d: size the 2-D image from the buffer and autoscale
    // when due.
    void prepare_paint_2d();

  private:
    friend engine_view& view_of(displayEngine& engine);
    friend engine_texts& texts_of(displayEngine& engine);
    friend engine_cursors& cursors_of(displayEngine& engine);
    friend slider_record& slider_of(displayEngine& engine);
    friend engine_data& data_of(displayEngine& engine);
    friend const uint8_t* host_image_of(const displayEngine& engine);

    engine_view m_view;
    engine_texts m_texts;
    engine_cursors m_cursors;
    slider_record m_slider;
    engine_data m_data;
    // Where the image the last 1-D frame drew may differ from its background (not known() when
    // nothing is), to tell where the next frame's image differs from it.
    image_damage m_composed_damage;
    const uint8_t* m_composed_image = nullptr; // the image it was told of

    void paint_1d();
    void paint_2d();
    void place_slider();
    // Index in m_buffers_1d of the buffer with that id, or -1.
    int find_buffer_1d(uint8_t id) const;
    void resample_for_log_axis(paintBuffer_1d& buffer);
    void set_texts(const char* title, const char* horizontal, const char* vertical);
    bool text_presence_changes(const char* title, const char* horizontal, const char* vertical) const;
    void check_axis_numbers();
    // Flushes the paints and returns once no paint reads the address.
    void wait_until_consumed(const void* address);
    template <typename T> void autoscale_1d_typed(uint8_t index);
    template <typename T> void autoscale_2d_typed();
};
