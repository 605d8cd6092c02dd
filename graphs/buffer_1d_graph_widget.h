#pragma once
// Buffer_1d_graph_widget: the display window that shows one-dimensional traces.
//
// The display manager creates two per system window, a time-domain graph (seconds and volts)
// and a frequency-domain graph (hertz and dB), and on every tick of its display timer hands
// each plotted channel output of the frame it holds to display_buffer. That picks the plot
// routine by plot kind and sample type; the routine fills the oldest of the channel's four
// display buffers (thinned for a whole record file, through the copy thread for a whole live
// frame), describes it in a paintBuffer_1d and hands it to the display. The display manager
// paints the graph afterwards when a call of the pass left data_updated() true.
//
// The widget also keeps four reference slots per graph kind (captured from a plotted trace,
// saved as files in the settings folder, drawn on request) and prepares the full-resolution
// replot of a record file shown whole.
//
// The display manager hands the graph a plot_request_t (its display settings and what the pass
// asks) and reads back whether a pass handed anything new (data_updated) and how wide a record
// is (record_span); the rest of the state is the widget's own. Everything runs on the GUI thread,
// except the replot task, which calls the plot routines from a pool thread while a window-modal
// dialog keeps the user away.

#include "display/qkd_window_dx11.h"
#include "graphs/channel_colors.h"
#include "graphs/copy_worker.h"
#include "graphs/decimation.h"
#include "graphs/display_buffer_pool.h"
#include "graphs/dsp_scaling.h"
#include "graphs/plot_request.h"
#include "graphs/plot_support.h"
#include "model/frame.h"

#include <QPoint>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;
struct output_records_t;

namespace graph_test {
class recorded_graph;
}

// What the replot task keeps plotting for one buffer id.
struct pending_plot_t {
    int32_t plot_kind = 0; // 0 FFT output, 2 time domain
    uint32_t channel = 0;
    uint32_t output = 0;
    int32_t data_type = 0; // bufferDataType code
    std::string label;
};

// The plot kinds of display_buffer.
namespace plot_kind {
inline constexpr int32_t fft_output = 0; // computed on the board or the GPU
inline constexpr int32_t cpu_fft = 1;    // computed here from a time-domain record
inline constexpr int32_t time_domain = 2;
} // namespace plot_kind

// The display buffer id of reference slot n (1 to 4): 248 to 251.
constexpr uint8_t reference_buffer_id(uint8_t slot) {
    return uint8_t(slot - 9);
}

class Buffer_1d_graph_widget : public QKDWindow_DX11 {
    Q_OBJECT

  public:
    Buffer_1d_graph_widget(uint64_t window_id, Graph_type graph_type, rendererBackend backend, unsigned device_index,
                           channel_configs_t& configs, QWidget* parent);
    // Waits for a running replot, stops the copy thread, then frees the display buffers once no
    // paint reads them, all before the base window destroys the display.
    ~Buffer_1d_graph_widget() override;

    // Plots one channel output of the frame: plot kind 0 FFT output, 1 CPU FFT, 2 time domain;
    // record -1 is every record of the frame. A failure removes the trace and is not reported.
    // Virtual so that a test can stand in for the graph towards the display manager.
    virtual void display_buffer(Frame frame, uint32_t channel, uint32_t output, int32_t record, int32_t kind,
                                uint8_t buffer_id, std::string label, bool autoscale);
    bool is_buffer_displayed(uint8_t buffer_id) const { return m_display_buffers.contains(buffer_id); }
    // Removes one trace from the display (its buffers stay); the overload without an id removes
    // every trace.
    using QKDWindow::clearBuffer;
    // The graphs' own clearBuffer, virtual for the fakes of the tests; the window's stays (using above).
    // NOLINTNEXTLINE(bugprone-derived-method-shadowing-base-method)
    virtual void clearBuffer(uint8_t buffer_id) { QKDWindow::clearBuffer(buffer_id); }

    // Arms a capture of the next plot of `buffer_id` into reference `slot`.
    void set_reference(uint8_t buffer_id, uint8_t slot);
    // Reads the slot's file; a missing or bad file leaves the slot as it was.
    void load_reference(int slot);
    // Hands the slot's trace to the display (it does not paint); an absent or empty slot is not
    // drawn.
    void display_reference(uint8_t slot);

    // Starts the replot task when a replot has been prepared and none runs: the task draws the
    // rest of the view group by group (high_res_loop) while the window only presents, and a
    // 100 ms poll hides the progress dialog once it has ended.
    virtual void plot_high_res();
    // A replot task runs; the GUI thread then plots nothing on this widget.
    bool high_res_running() const;
    void on_horizontal_units_changed(bool samples_axis);

    // Sets the colour map of a trace drawn in one of the two colour-map colours.
    void set_colormap_for_color(uint8_t buffer_id, const channel_configs_t::color_t& color);

    // The plot routines, one instance per sample type T (display_buffer picks it).
    template <typename T>
    void display_td(Frame frame, uint32_t channel, uint32_t output, int32_t record, int32_t data_type,
                    uint8_t buffer_id, std::string label);
    template <typename T>
    void display_dsp(Frame frame, uint32_t channel, uint32_t output, int32_t record, int32_t data_type,
                     uint8_t buffer_id, std::string label);
    template <typename T>
    void display_cpu_fft(Frame frame, uint32_t channel, uint32_t output, int32_t record, uint8_t buffer_id,
                         std::string label);

    // How many points a pass plots and how the channel's pool is sized (see decimation.h).
    // The instances of a family differ only in the bytes per sample.
    template <typename T>
    void decimate_td(Frame frame, uint8_t buffer_id, bool all_records, layout_output_t output, double samples_per_unit,
                     int32_t& points, int32_t& stride, double& offset, uint64_t& factor, uint32_t& first) {
        decimate_td_bytes(sizeof(T), frame, buffer_id, all_records, output, samples_per_unit, points, stride, offset,
                          factor, first);
    }
    template <typename T>
    void decimate_dsp(Frame frame, uint8_t buffer_id, bool all_records, layout_output_t output, double sample_rate,
                      int32_t& record_count, int32_t& points, double& offset, uint64_t& factor, uint32_t& first,
                      int32_t& record_index) {
        decimate_dsp_bytes(sizeof(T), frame, buffer_id, all_records, output, sample_rate, record_count, points, offset,
                           factor, first, record_index);
    }

    // What the display manager hands over: the settings part takes effect when it differs from the
    // last request's (so that the wait for the display set by the start of a replot lasts until
    // the settings change), the pass part always.
    void set_request(const plot_request_t& request);
    const plot_request_t& request() const { return m_request; }
    // A display pass starts: the request takes effect, and data_updated() stays false until a
    // plot of the pass hands a trace over.
    void start_pass(const plot_request_t& request) {
        set_request(request);
        m_data_updated = false;
        ++m_pass_number;
        m_plotted_before.swap(m_plotted_now);
        m_plotted_now.clear();
    }
    // The last plot handed a new trace to the display; false when the display still held the
    // buffer it was to fill (or nothing was plotted since the pass started).
    bool data_updated() const { return m_data_updated; }
    // The width of one record in horizontal display units, from the last plot.
    double record_span() const { return m_record_span; }

    Graph_type graph_type() const { return m_graph_type; }
    uint64_t window_id() const { return m_window_id; }
    bool high_res_available() const { return m_high_res_available; }

  signals:
    void display_frame();
    void take_screenshot_() override;
    // The poll found the replot ended and hid the progress dialog.
    void high_res_finished();

  public slots:
    void show_context_menu(QPoint) {}

  protected:
    // Starts the full-resolution replot of the frame shown (the context menu's "Show high
    // resolution").
    void show_full_res() override;

    // The display calls of the plot routines, in one place.
    virtual void hand_over(const paintBuffer_1d& trace) { setBuffer(trace); }
    virtual bool data_consumed(void* data) { return is_data_consumed(data); }
    virtual void apply_colormap(uint8_t buffer_id, int32_t colormap) { set_buffer_colormap(buffer_id, colormap); }
    virtual void set_slider_span(double position, double samples_per_unit, double samples) {
        override_slider_span(position, samples_per_unit, samples);
    }
    // The replot's one paint per pass.
    virtual void present_pass() { paint(); }

    // Mirrors the progress dialog's visibility for the replot task.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The graph tests' stand-in inspects and prepares the plotting state directly.
    friend class graph_test::recorded_graph;

    // The plotting state, shared by the plot routines (also on the replot task).
    plot_request_t m_request;
    std::map<uint8_t, display_buffer_pool_t> m_display_buffers;
    std::map<uint8_t, int32_t> m_output_styles;
    std::map<uint8_t, double> m_saturations;
    // Written by the plot routines, also on the replot task, and cleared by start_pass.
    std::atomic<bool> m_data_updated{false};
    QString m_horizontal_units;
    QString m_vertical_units;
    bool m_samples_axis = false;
    std::map<uint8_t, std::vector<double>> m_references;
    std::map<uint8_t, double> m_reference_scales;
    bool m_reference_armed = false;
    uint8_t m_reference_buffer_id = 0;
    uint8_t m_reference_slot = 0;
    std::string m_reference_dir;
    uint64_t m_channel_count = 0;
    double m_record_span = 0;
    bool m_display_all_records = false;
    full_scale_reference_t m_full_scale;
    // The CPU FFT plot's work arrays and tables, kept from call to call (rebuilt when the length
    // changes), and the last window the board library computed, with what it was computed for.
    struct cpu_fft_work_t {
        uint32_t length = 0;
        std::vector<double> data;  // 2 N: the windowed record, then its transform
        std::vector<int32_t> bits; // the bit-reversal table
        std::vector<double> trig;  // the cosine/sine table
        int32_t window_code = -1;
        uint32_t window_length = 0, padding_length = 0;
        std::vector<float> window;
    } m_cpu_fft;
    channel_configs_t& m_channel_configs;
    bool m_whole_record = false;
    Frame m_high_res_frame;
    bool m_high_res = false;
    std::map<uint8_t, uint32_t> m_high_res_progress;
    uint32_t m_high_res_groups = 0;
    uint32_t m_high_res_group_limit = 0;
    std::future<void> m_high_res_task;
    std::map<uint8_t, pending_plot_t> m_pending_plots;
    copy_worker_t m_copy_worker;
    // The single-record time-domain traces of this pass and of the pass before, in their order:
    // a record whose outputs are interleaved sample by sample is swept once for every trace of
    // the last pass that reads it, each trace's buffer filled ahead of its own plot.
    struct plotted_trace_t {
        uint32_t channel = 0;
        uint32_t output = 0;
        uint8_t buffer_id = 0;
    };
    std::vector<plotted_trace_t> m_plotted_now, m_plotted_before;
    // What a sweep filled ahead of a trace's own plot, valid within the pass that made it.
    struct swept_trace_t {
        const Buffer* buffer = nullptr;
        int32_t record = -1;
        const void* target = nullptr;
        uint64_t pass = 0;
    };
    std::map<uint8_t, swept_trace_t> m_swept;
    uint64_t m_pass_number = 0;
    // The other traces a sweep fills besides its own (their oldest buffer, their output and where
    // its first sample lies), and the sweep's targets and sources, kept from plot to plot.
    struct sweep_partner_t {
        uint8_t buffer_id = 0;
        void* oldest = nullptr;
        output_selector_t selector;
        const void* first_source = nullptr;
    };
    std::vector<sweep_partner_t> m_sweep_partners;
    std::vector<void*> m_sweep_targets;
    std::vector<const void*> m_sweep_sources;
    // Null until first used; cleared by Qt when its parent deletes it first.
    QPointer<QProgressDialog> m_progress_dialog;
    // The dialog as the object whose events are filtered, compared by address only: its
    // filter also sees the events of its own destruction, when it is no longer a dialog.
    const QObject* m_progress_filtered = nullptr;
    // The 100 ms single-shot poll of a running replot.
    QTimer m_high_res_poll;
    QWidget* m_parent = nullptr;

    void decimate_td_bytes(size_t sample_bytes, const Frame& frame, uint8_t buffer_id, bool all_records,
                           const layout_output_t& output, double samples_per_unit, int32_t& points, int32_t& stride,
                           double& offset, uint64_t& factor, uint32_t& first);
    void decimate_dsp_bytes(size_t sample_bytes, const Frame& frame, uint8_t buffer_id, bool all_records,
                            const layout_output_t& output, double sample_rate, int32_t& record_count, int32_t& points,
                            double& offset, uint64_t& factor, uint32_t& first, int32_t& record_index);
    // The thinning plan of a record file shown whole, from the window's current view.
    thinning_t thinning_for(const Frame& frame, int32_t spr, double record_span);
    // The channel's pool, created (waiting on this window's paints before it frees) when missing.
    display_buffer_pool_t& pool_of(uint8_t buffer_id);
    // Removes the trace of a failed or refused plot and frees its buffers.
    void remove_trace(uint8_t buffer_id);
    // Whether the pool's oldest buffer may be overwritten: after waiting for the display when
    // every record is to be shown; when it is still painted the pass is skipped (m_data_updated
    // false, the overflow warning on).
    bool take_oldest(void* oldest);
    // Flushes the display's paints and busy-waits until it no longer paints from `data`.
    void wait_consumed(void* data);
    // Stores a captured trace and writes its file; publishes it from a record-viewer window.
    void store_reference(std::vector<double> values, double samples_per_unit, const char* suffix);
    std::string reference_path(uint8_t slot, Graph_type kind) const;
    void show_progress_dialog();
    // The 100 ms poll: hides the progress dialog once the task has ended, else polls again.
    void poll_high_res();
    // The replot task: one record group per pending buffer id per pass, one paint per pass, until
    // the view's last group or until the dialog is hidden; the clean-up runs however it ends.
    void high_res_loop();
    // Plots one record group of a pending entry.
    void plot_pending_group(Frame group, uint8_t buffer_id, const pending_plot_t& pending);
    // The end of a replot: the flags cleared, the frame released, the copy thread stopped, and
    // last the mirror the poll reads.
    void finish_high_res() noexcept;
    // Fills `target` with one record's samples of a time-domain trace (the layout's outputs
    // interleaved sample by sample, `stride` apart) unless a sweep of this pass already did, and
    // with them the buffers of the other traces of the last pass that read the same record.
    template <typename T>
    void copy_interleaved_record(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record,
                                 const std::shared_ptr<Buffer>& used, const output_records_t& where, uint8_t buffer_id,
                                 T* target, int32_t points, int32_t stride);
    // The same for every record of a live frame shown whole, record by record through the copy
    // thread; returns the buffer of the last record.
    template <typename T>
    std::shared_ptr<Buffer> copy_interleaved_frame(const Frame& frame, uint32_t channel, uint32_t output,
                                                   const output_records_t& where, uint8_t buffer_id, T* target,
                                                   int32_t spr, int32_t stride);
    // Whether a sweep of this pass filled `target`, the trace's oldest buffer, with the record
    // (-1: every record of the frame whose first buffer is `buffer`); forgets the mark either way.
    bool filled_by_sweep(uint8_t buffer_id, const Buffer* buffer, int32_t record, const void* target);
    // The sweep's targets and sources for a record of `buffer`: this trace's (output `own`, into
    // `target`) and every partner's, each `at` samples into its display buffer.
    template <typename T>
    void list_sweep(const Buffer& buffer, int32_t record, const output_selector_t& own, T* target, uint64_t at);
    // The traces of the last pass, not yet plotted in this one, that read the same records
    // (record -1: all of the frame) from the same buffers as this trace, in the same layout,
    // whose oldest buffer of `bytes` may be written now: into m_sweep_partners, each marked swept.
    template <typename T>
    void find_sweep_partners(const Frame& frame, uint32_t channel, uint32_t output, int32_t record,
                             const output_records_t& where, uint8_t buffer_id, uint64_t bytes);
    // A trace of the buffer id in host memory, stride 1 and unit vertical scale, with the id's
    // style, saturation, the colour and the label (which must outlive the hand-over).
    paintBuffer_1d trace_of(uint8_t buffer_id, const channel_configs_t::color_t& color, const std::string& label);
    // The full-resolution start of a record file shown whole: the replot state, then the group
    // under the view's left edge drawn at once by `plot_group`; the loop continues the rest.
    void start_full_resolution(const Frame& frame, uint8_t buffer_id, double group_span, pending_plot_t pending,
                               const std::function<void(Frame)>& plot_group);

    std::shared_ptr<Buffer_1d_graph_widget*> m_alive;
    // Mirrors shared between the replot task and the GUI thread: the replot frame holds buffers
    // (cleared last by the task), the dialog is visible (kept by the GUI thread), the widget is
    // going away (the task ends after its pass).
    std::atomic<bool> m_high_res_frame_held{false};
    std::atomic<bool> m_progress_visible{false};
    std::atomic<bool> m_high_res_cancel{false};
};
