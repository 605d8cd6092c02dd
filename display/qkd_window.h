#pragma once
// QKDWindow: the Qt window through which the graph widgets use a display.
//
// A QWindow (a native surface, placed in a widget through QWidget::createWindowContainer)
// that owns one KorvelDisplay and puts a Qt face on it. It forwards the display calls, keeps
// every setting, buffer and cursor given before the display exists so that they can be
// handed over when it is created, turns mouse and wheel input into view changes, and joins
// the notification hub so that the display settings pages and the graphs stay in step: it
// obeys display-scaling requests for its window, publishes the view it shows, follows the
// horizontal-units mode and keeps the user-cursor positions.
//
// It neither creates the display nor draws: QKDWindow_DX11 creates the display, runs the
// 33 ms paint timer and implements the pure operations. Everything runs on the GUI thread,
// except that a graph widget's high-resolution plot may drive the display operations from a
// pool thread while it sets m_high_res_running; the display library's mutex serialises the
// display calls.
//
// The forwarding operations pass the display's exceptions on to their callers. The Qt event
// handlers, the timers' slots and the hub callbacks catch them instead: the display has
// already logged the error, and an exception must not unwind through Qt's event loop.

#include "display/display_types.h"
#include "display/display_window_settings.h"
#include "display/korvel_display.h"
#include "model/notifier.h"

#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QLabel;
class QMouseEvent;
class QScreen;
class QWheelEvent;
class QWidget;
struct CUstream_st;

class QKDWindow : public QWindow {
    Q_OBJECT

  public:
    // `parent` becomes the parent of the tool-tip label only; the window itself has none.
    QKDWindow(uint64_t windowId, rendererBackend backend, unsigned deviceIndex, QWidget* parent);
    // Deletes the display. The hub callbacks of the window stay registered under its window
    // id (the hub removes them only by window id, for every window sharing it), but from
    // here on they do nothing.
    ~QKDWindow() override;

    // Re-applies the window's size to the display.
    virtual void set_current() = 0;
    // Screenshot of the display's client area as text, its size written to the integers.
    virtual const char* grab_screenshot(int* width, int* height) = 0;
    // The context menu's "Take Screenshot" action; the graph widgets declare it a signal.
    virtual void take_screenshot_() = 0;

    // Forwarding operations: to the display when it exists, else kept for the hand-over.
    // Each one that changes what is shown asks for a repaint.
    void setBuffer(paintBuffer_1d buffer);
    void setBuffer(paintBuffer_2d buffer);
    void add_cursor_line(paintCursor cursor);
    void setDisplayConfig(DisplayConfig_1d config);
    void setDisplayConfig(DisplayConfig_2d config);
    void setDisplayType(displayType type);
    void set_display_1d_oscilloscope(bool on);
    void legend_set_state(bool on);
    void set_1d_graph_pixel_size(int size);
    void set_line_width(int width);
    void set_marker_size(int size);
    void set_persistence(float persistence);
    void set_units(const char* verticalUnits, const char* horizontalUnits);
    // Shows or hides the display's "DATA OVERFLOW" banner; the plotting code calls it.
    void overflow_warning_set_state(bool on);
    // Forwarded only when the display exists.
    void autoscale();
    void clearBuffer(uint8_t bufferId);
    void clearBuffer();
    void clear_cursor_line(const char* name);
    void set_text_scale_factor(float scale);
    void queue_next_paint(CUstream_st* stream);
    // Null without a display; the text is the display's and valid until its next call.
    const char* probe_display(int x, int y);
    // True without a display. Only asks (KorvelDisplay::is_data_consumed).
    bool is_data_consumed(void* data);
    // Before a wait for the data handed over (KorvelDisplay::flush_paints).
    void flush_paints();
    // The display's values, or those kept for it.
    DisplayConfig_1d getDisplayConfig_1d();
    DisplayConfig_2d getDisplayConfig_2d();
    displayType getDisplayType();
    // Null without a display.
    const char* getDisplayEngineInfo();
    // The back end that draws (the effective one, which may differ from the one asked for);
    // nothing without a display.
    std::optional<rendererBackend> getRendererBackend();

    bool is_init() const { return m_display != nullptr; }
    // Paints the stored buffers, first fading the traces by the time-based persistence.
    void paint();
    // Whether a trace handed to the display has not reached the screen yet: it waits for its
    // paint, or was painted after the picture the window presented last. The window's tick
    // paints what no paint took and presents what was painted, so the answer turns false within
    // a tick or two of the hand-over; later paints of the same traces (fading) are not waited
    // for. False without a display, while a high-resolution replot holds the paints back and
    // while the window rests. Only asks; any thread.
    bool frame_pending() const;
    // The window rests: it is hidden (its dock not shown) within a window that is shown, or the
    // widget that holds it lies behind another's tab. It then neither ticks, paints nor presents,
    // and nothing waits for its picture; shown again, it paints the last traces handed over. A
    // window that no shown widget holds (not placed yet, or on its own) never rests. Any thread.
    bool resting() const { return m_resting.load(); }
    // Told by whoever places the window: the widget that holds it is out of sight behind another's
    // tab though not hidden (a dock tabbed behind another), or back in front. GUI thread.
    void set_covered(bool covered);
    // The ticks that presented so far.
    uint64_t presents() const { return m_presents.load(); }
    // Fraction of a trace's brightness left after one second; 0 switches the fading off.
    void set_persistence_per_unit_time(float f);
    // Asks for a repaint only.
    void refresh_kdwindow();
    // Hands the window's size in device pixels to the display.
    void resize_KD();
    // Publishes the 1-D view on the hub when it changed since the last publication.
    void update_graph_view();
    // Publishes the 2-D view on the hub.
    void update_image_view();

  protected slots:
    void onScreenChanged(QScreen* screen);

  signals:
    // A tick presented the picture that shows the last traces handed over (frame_pending() turned
    // false by it).
    void picture_shown();

  protected:
    virtual void show_full_res() {}

    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    void override_slider_span(double horizontalOffset, double samplesPerHorizontalDisplayUnit, double sampleCount);
    void set_buffer_colormap(uint8_t bufferId, int colormap);
    void paintSynchronize();

    bool is_drag_active() const { return m_drag_active; }
    void set_drag_active(bool active) { m_drag_active = active; }

    // View changes of a drag, from pixel distances (device-independent) to the press.
    void translate_buffer_vertically(uint8_t bufferId, float dy);
    void translate_horizontally(float dx);
    void translate_image(float dx, float dy);
    void translate_user_cursor(int dx, int dy);
    // Zooms an image about the pointer; `delta` in wheel degrees, a positive y zooms in.
    void zoom(QPoint delta, bool control, normalized_mouse_pos_t position);
    void showToolTip();

    // Whether the window is hidden, or covered, while the widget window that holds it is shown
    // (GUI thread).
    bool hidden_in_shown_window() const;
    // Called when hidden_in_shown_window() may have changed.
    virtual void follow_visibility() {}
    // Whether a trace handed over has not reached the screen yet, resting or not.
    bool picture_owed() const;

    // Hands everything kept before the display existed to m_display: the settings whole,
    // with the kept traces, image and cursors in their place among them.
    void hand_over_stored_state();
    // The device pixel ratio of the window's screen.
    double screen_ratio() const;
    // Runs a display step from a Qt handler: an error the display raised ends the step.
    template <typename F> void guarded(F&& step);

    // Hub handlers.
    void on_updated_display_scaling(const update_display_scaling_t& request);
    void update_horizontal_units(bool in_samples);
    void on_vertical_cursors_updated(const user_cursors_pos_t& cursors);
    void on_horizontal_cursors_updated(const user_cursors_pos_t& cursors);

    uint64_t m_window_id;
    rendererBackend m_renderer_backend;
    uint32_t m_device_index;
    std::unique_ptr<KorvelDisplay> m_display;
    Graph_type m_graph_type = Graph_type::time_domain; // set by the graph widget
    int32_t m_channel = 0;                             // the channel an image window shows
    std::atomic<bool> m_needs_repaint{true};
    // A trace was handed to the display since its last paint; and the paint that took the last
    // such hand-over, numbered as KorvelDisplay::paints_handed counts them.
    std::atomic<bool> m_traces_unpainted{false};
    std::atomic<uint64_t> m_frame_paint{0};
    std::atomic<bool> m_high_res_running{false};
    std::atomic<bool> m_resting{false};
    bool m_covered = false;
    std::atomic<uint64_t> m_presents{0};
    bool m_high_res_available = false;

    // What the display is given once it exists.
    display_window_settings m_settings;
    std::vector<paintBuffer_1d> m_pending_buffers_1d;
    std::vector<paintBuffer_2d> m_pending_buffer_2d;
    std::vector<paintCursor> m_pending_cursors;
    std::vector<std::string> m_pending_cursor_names; // owned copies of the pending cursors' names

    float m_persistence_per_unit_time = 0;
    int64_t m_last_paint_ticks = 0; // 100 ns ticks of the wall clock

    double m_td_min_range = 0, m_td_max_range = 0, m_dsp_min_range = 0, m_dsp_max_range = 0;
    bool m_horizontal_units_in_samples = false;
    bool m_horizontal_units_known = false;

    std::map<int32_t, user_cursors_pos_t> m_vertical_cursors, m_horizontal_cursors;
    graph_view_t m_published_view;
    double m_last_buffer_span = 0;
    // The graph pixel size the display works with: a 1-D drag converts the data area's
    // graph pixels back to device pixels with it.
    int32_t m_graph_pixel_size = 1;

    QTimer m_paint_timer;
    QTimer m_tool_tip_timer;
    QPointer<QLabel> m_tool_tip_label;
    bool m_tool_tip_label_owned = false; // no parent widget was given: the window deletes it
    bool m_pointer_inside = false;
    bool m_drag_active = false;
    QPointF m_press_position;
    QPointF m_mouse_position;
    QPointF m_global_mouse_position;
    DisplayConfig_1d m_config_1d_at_press{};
    DisplayConfig_2d m_config_2d_at_press{};
    std::string m_grabbed_element;
    std::map<int32_t, user_cursors_pos_t> m_vertical_cursors_at_press, m_horizontal_cursors_at_press;

    struct size2 {
        int32_t width = 0, height = 0;
    };
    size2 m_last_size;

  private:
    // Asks for a repaint, then hands a value to the display when it exists, or keeps it in
    // the settings for the hand-over.
    template <typename Forward, typename Keep> void forward_or_keep(Forward&& forward, Keep&& keep) {
        m_needs_repaint = true;
        if (m_display)
            forward(*m_display);
        else
            keep(m_settings);
    }
    // The probe text under a window position (device-independent pixels, y downwards);
    // empty without a display or text.
    std::string probe_text_at(QPointF position);
    // Subscribes a hub handler under the window's id; it runs as a guarded display step, and not
    // at all once the window is being destroyed.
    template <notification_t Id, class Argument> void subscribe(void (QKDWindow::*handler)(Argument));
    // The display's data area in device pixels, or nullopt when the display is missing or
    // the area is empty.
    std::optional<size2> data_area_pixels();

    // Held only by the window; the hub callbacks keep weak references, so that a callback
    // that outlives the window finds it gone and does nothing.
    std::shared_ptr<QKDWindow*> m_alive;
};

// Reports an exception that ended a step of a Qt handler. The display's own errors are in
// its log already; anything else is written there now.
void report_window_step_failure(const std::exception& error, bool from_display);

template <typename F> void QKDWindow::guarded(F&& step) {
    try {
        step();
    } catch (const std::runtime_error& error) {
        report_window_step_failure(error, true);
    } catch (const std::exception& error) {
        report_window_step_failure(error, false);
    }
}
