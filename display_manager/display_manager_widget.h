#pragma once
// DisplayManagerWidget: puts the frames of one system window on the screen.
//
// It receives frames (the buffers of one acquisition step) from the acquisition or from the
// record loader, keeps exactly one as the held frame and shows its records one after another
// on its graphs under a single-shot display timer: a pass of one step per record with "display
// all records", else one step of the selected record. Every frame it no longer needs goes back
// with frameConsumed, so that the acquisition can post its buffers again. A busy display never
// holds the acquisition up: a frame that need not be shown goes back at once (and the overflow
// warning goes on); a frame that must be shown waits its turn, offered again every 5 ms, in the
// order the frames came.
//
// It owns the two 1-D graphs (time domain, frequency domain), one 2-D graph per channel, each in
// a dock the owning window places, the record-index section of the heads-up display, the NPT
// footer viewer and the spectral-metrics dialog, and keeps them on the record being shown. The
// graph services (docks, styles, references, cursor lines, autoscale requests, screenshots) are
// in display_manager_graphs.cpp.
//
// Errors of a display step are caught in the slot that ran it: the pass ends with the display
// ready again (so that a stop waiting for the display never waits for ever) and the text goes
// out with displayStepFailed.
//
// Everything runs on the GUI thread.

#include "display_manager/display_configuration.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "graphs/buffer_2d_graph_widget.h"
#include "graphs/plot_request.h"
#include "model/frame.h"
#include "model/notifier.h"
#include "model/npt_footers.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Display_manager_hud_section;
class Hud_widget;
class NptFooterWidget;
class QDockWidget;
class QWidget;
class SpectrumInformation;

class DisplayManagerWidget : public QObject {
    Q_OBJECT

  public:
    // How the graphs are made; the real widgets by default. A test hands in recording ones.
    struct graph_factory_t {
        std::function<Buffer_1d_graph_widget*(uint64_t window_id, Graph_type type, rendererBackend backend,
                                              unsigned device_index, channel_configs_t& configs, QWidget* parent)>
            make_1d;
        std::function<Buffer_2d_graph_widget*(uint64_t window_id, int channel, rendererBackend backend,
                                              unsigned device_index, QWidget* parent)>
            make_2d;
    };

    DisplayManagerWidget(uint64_t window_id, Display_configuration config, rendererBackend renderer_backend,
                         unsigned int device_index, std::shared_ptr<Hud_widget> hud, channel_configs_t& channel_configs,
                         QWidget* parent);
    DisplayManagerWidget(uint64_t window_id, Display_configuration config, rendererBackend renderer_backend,
                         unsigned int device_index, std::shared_ptr<Hud_widget> hud, channel_configs_t& channel_configs,
                         QWidget* parent, graph_factory_t factory);
    // Releases the held frame without frameConsumed; deletes no graph, dock or dialog.
    ~DisplayManagerWidget() override;

    // Stops the pass and empties every graph (reference curves stay).
    void clear_displays();
    // Drop the held frame (and empty the graphs); both refuse while an acquisition runs.
    void clear_frame();
    void release_frame();
    bool has_frame() const { return !held_frame.buffers.empty(); }
    // Whether a graph's window holds traces handed to it that its picture does not show yet
    // (QKDWindow::frame_pending): a frame that the display took is not on the screen before
    // the graphs' windows have presented it, a tick or two after its pass.
    bool picture_pending() const;
    // Starts a new pass over the held frame when the display is ready.
    void refresh_display();
    // Starts a pass; callers have set display_ready to false.
    void show_held_frame();
    void return_frame(std::vector<std::shared_ptr<Buffer>> buffers);
    void set_overflow_warning(bool state);
    int outputs_per_channel() const;

    // Graph services.
    void create_2d_graphs();
    void create_2d_docks();
    void apply_graph_styles();
    void apply_2d_settings();
    void apply_graph_view(Buffer_1d_graph_widget* graph, const graph_view_t& view);
    void reload_references();
    void set_reference_td(uint8_t source_buffer_id, uint8_t dest_ref_id);
    void set_reference_dsp(uint8_t source_buffer_id, uint8_t dest_ref_id);
    void receive_reference(uint64_t value);
    const char* grab_screenshot_1d(int graph, int* width, int* height);
    const char* grab_screenshot_2d(uint32_t channel, int* width, int* height);
    void apply_graph_views();

    // Inspection.
    Buffer_1d_graph_widget* graph_1d(int graph) const;
    Buffer_2d_graph_widget* graph_2d(uint32_t channel) const;
    const std::map<uint32_t, Buffer_2d_graph_widget*>& graphs_2d_map() const { return graphs_2d; }
    const std::set<uint32_t>& channels_with_2d() const { return channels_2d; }
    const Display_configuration& configuration() const { return config; }
    Display_manager_hud_section* hud_section() const { return m_hud_section; }
    NptFooterWidget* footer_viewer() const { return npt_footer_widget; }
    uint32_t current_record_index() const { return current_record; }
    uint32_t last_record_index() const { return last_record; }
    uint32_t selected_record_index() const { return selected_record; }
    bool display_timer_active() const { return display_timer->isActive(); }
    bool overflow_warning() const { return m_overflow_warning; }
    size_t waiting_frame_count() const { return waiting_frames.size(); }
    // How many times the waiting frames were offered again to the display.
    uint64_t reoffer_count() const { return m_reoffers; }
    bool autoscale_pending(int graph) const { return graph == 0 ? autoscale_td_pending : autoscale_dsp_pending; }

    // The highest display buffer id a channel or CPU FFT trace may take: the reference curves
    // use 248 to 251.
    static constexpr uint32_t highest_trace_id = 247;

    QDockWidget* td_dock = nullptr;
    QDockWidget* fd_dock = nullptr;
    std::map<uint32_t, QDockWidget*> docks_2d;
    SpectrumInformation* spectrum_information = nullptr;
    Frame held_frame;
    bool display_ready = true;
    bool acquisition_running = false;
    bool display_suspended = false;

  signals:
    void nptFooterDisabled();
    void updateNptFooter_type0_Widget(std::vector<qvx_footer_type_0> npt_footer);
    void updateNptFooter_type1_Widget(std::vector<qvx_footer_type_1> npt_footer);
    void setRecordIdx(uint32_t record_idx);
    void setRecordMaxIdx(uint32_t record_max_idx);
    void take_screenshot();
    void frameConsumed(std::vector<std::shared_ptr<Buffer>> buffers);
    // A display step, or the framing of a received frame, failed; the display is ready again.
    void displayStepFailed(QString text);
    // A graph's window presented its last traces and no graph's picture is pending any more
    // (picture_pending() turned false at a tick).
    void pictureShown();

  public slots:
    void onDisplayConfigChanged(Display_configuration conf);
    void display_buffer_timer_handle();
    void onRecordIdxChanged(uint32_t record_idx);
    void on_do_autoscaling(const autoscale_channel_t& request);
    void on_timestampButton_clicked();
    void onAddCursorLine(Graph_type graph_type, paintCursor cursor);
    void onClearCursorLine(Graph_type graph_type, const char* cursor_name);
    void onSetSampleRate(uint64_t sample_rate);
    void onFrameAcquired(std::vector<std::shared_ptr<Buffer>> buffers, bool must_display_frame);

  private slots:
    void on_system_selection_changed(uint32_t system_id);

  private:
    // Its graph's window tells when it shows its last traces (pictureShown).
    void watch_picture(QKDWindow* graph);
    // One display step; throws what the graphs and the checks throw.
    void display_step();
    // Runs a pass start or a step, catching its errors: the pass ends, the display is ready.
    void run_guarded(void (DisplayManagerWidget::*step)());
    void report_failure(const QString& text);
    // Hands each 1-D graph its request; the end of a pass clears the pass part first.
    void hand_plot_requests();
    void end_pass_requests();
    // display_ready false and a new pass, when a frame is held and the display is ready.
    void redraw_held_frame();
    // Takes the frame when the display is ready (the waiting frames first), else keeps it
    // waiting (must_display) or hands it back.
    void take_frame(std::vector<std::shared_ptr<Buffer>> buffers);
    void offer_waiting_frame();
    void send_footers();
    // A graph asks for its traces again.
    void on_display_frame(Buffer_1d_graph_widget* graph);
    // Arms the capture of trace `source` into the slot when `channel` is plotted and the trace
    // is on the graph; throws the two refusals otherwise.
    void arm_reference(Buffer_1d_graph_widget& graph, uint8_t source, uint32_t channel, uint8_t slot);
    // The 2-D settings of a channel, reset ones when the configuration lists none.
    config_2d_t settings_2d(uint32_t channel) const;
    void make_1d_dock(QDockWidget*& dock, Buffer_1d_graph_widget* graph, const QString& title);
    QWidget* widget_parent() const;
    // The channels a 2-D graph may be made for at construction: those of the largest system of
    // this computer.
    static uint32_t channel_limit();

    std::map<int, Buffer_1d_graph_widget*> graphs_1d;
    // What each 1-D graph (same keys) is handed for its plots: the settings part follows `config`
    // (the channel count only from the first settings change on), the pass part the autoscale
    // requests a pass serves.
    std::map<int, plot_request_t> plot_requests;
    std::map<uint32_t, Buffer_2d_graph_widget*> graphs_2d;
    Display_configuration config;
    NptFooterWidget* npt_footer_widget = nullptr;
    QTimer* display_timer = nullptr;
    uint32_t selected_record = 0;
    uint32_t last_record = 0;
    uint32_t current_record = 0;
    bool autoscale_td_pending = false;
    bool autoscale_dsp_pending = false;
    int32_t autoscale_td_target = 0;
    int32_t autoscale_dsp_target = 0;
    // Ids 1 to trace_id_limit - 1 are cleared: every id a channel or CPU FFT trace may take.
    uint8_t trace_id_limit = highest_trace_id + 1;
    rendererBackend renderer_backend;
    unsigned int device_index = 0;
    std::set<uint32_t> channels_2d;
    std::set<uint32_t> new_channels_2d;
    uint64_t window_id = 0;
    channel_configs_t& channel_configs;
    uint32_t pending_record = 0;
    bool pending_record_valid = false;

    std::shared_ptr<Hud_widget> m_hud;
    Display_manager_hud_section* m_hud_section = nullptr;
    // The section when there is no heads-up display to own it.
    std::unique_ptr<Display_manager_hud_section> m_own_hud_section;
    graph_factory_t m_factory;
    QWidget* m_parent = nullptr;
    // Frames that must be shown, waiting for the display in the order they came.
    std::deque<std::vector<std::shared_ptr<Buffer>>> waiting_frames;
    bool m_offer_scheduled = false;
    uint64_t m_reoffers = 0;
    bool m_overflow_warning = false;
    // The graphs' display_frame connections, whose context is the graph.
    std::vector<QMetaObject::Connection> m_graph_connections;
    // Counts passes, so that the 0 ms step of a timer tick of an ended pass does nothing.
    uint64_t m_pass = 0;
};
