#pragma once
// AcquisitionManager runs the acquisitions. The main window builds exactly one, moves it to its
// acquisition thread and talks to it through queued signals only: a start carries copies of the
// systems map and of the applied configuration; frames, rates, the acquisition parameters and
// the end of an acquisition go back as signals.
//
// A start programs every board of the acquiring system (skipped when nothing changed since the
// last programming), sets up and posts the buffers and starts the capture. The read loop is a
// chain of queued tryRead self-invocations, a few passes per event at most (while they complete
// steps, for up to 2 ms), so that the thread's event loop serves stop requests, returned frames
// and force-trigger requests between them. A pass in which no buffer completed and that took
// less than the wait's time-out (a board that answers "wait timeout" at once, or nothing posted
// to wait on) is followed by the next one only when the rest of the time-out has passed, on a
// timer of the thread: tryRead then comes at most every time-out and waitBuffer at most every ten
// of them, whatever the boards answer. Every
// failure of a start, a pass or a returned frame ends in the one stop path: the boards are
// aborted, the acquire-to-file writer is released and acquisitionStopped carries the text and
// the board's return code (512: the acquisition ended normally).
//
// Frames cross threads as std::shared_ptr<Buffer>s; a frame belongs to the display until it is
// handed back with onDisplayFrameConsumed. Frames are tied to the run that made them: a frame of
// an earlier run handed back later is only released.
//
// A loop restarts the acquisition for every few records, so a restart with an unchanged
// configuration costs what the boards' set-up costs and no more: the start request is shared
// rather than copied (requestStart), the boards are not programmed again, and the buffers of the
// run before are posted again rather than allocated anew. The manager keeps its buffers from
// run to run while the configuration stays the same; a buffer is posted again once nobody else
// holds it (a display that still shows it keeps it until it lets go). A start keeps the buffers
// it posts and those of the run before that it did not post (held by the display, or spare), and
// no others, so that a loop keeps at most two runs' buffers however long it runs. The kept
// buffers are released when the configuration changes, and when an acquisition ends without a
// new start: at once, or after the linger its owner set (setKeptBuffersLinger).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>

#include "acquisition/acquire_to_file.h"
#include "acquisition/acquisition.h"
#include "acquisition/acquisition_fpga.h"
#include "acquisition/acquisition_gpu.h"
#include "board/enums.h"
#include "model/board.h"
#include "model/buffer.h"
#include "model/config_tree.h"
#include "platform/api/api_types.h"

class QTimer;
class Hud_widget;
class Acquisition_manager_hud_section;

enum class Acquisition_state : int32_t {
    Starting = 0,      // onStart is configuring the boards
    Running = 1,       // capture started; the read loop runs
    StopRequested = 2, // the read loop stops at the end of its current pass
    Stopping = 3,      // captures aborted; waiting for the display to give frames back
    Idle = 4,          // no acquisition
};

class AcquisitionManager : public QObject {
    Q_OBJECT

  public:
    using frame_t = std::vector<std::shared_ptr<Buffer>>;

    // What a start carries: the systems and the applied tree. Never changed once made, so that
    // the threads share it.
    struct start_request_t {
        systems_map_t board_map;
        HostNode<Config_types> config;
    };

    // Builds the manager's heads-up-display section and puts its fields into the shared
    // heads-up display (the pointer is not kept). Runs on the GUI thread, before the manager is
    // moved to its thread.
    explicit AcquisitionManager(std::shared_ptr<Hud_widget> hud);
    ~AcquisitionManager() override;

    // For the progress dialog, from any thread (each one atomic read of a value the acquisition
    // thread writes): the state, the buffers of the current acquisition (set by each start before
    // the state turns Running) and the buffers read since the start.
    Acquisition_state state() const { return m_state.load(); }
    uint32_t published_buffers_per_acquisition() const { return m_published_buffers_per_acquisition.load(); }
    uint64_t buffers_acquired() const { return m_buffers_acquired.load(); }

    // The section the manager built; it lives on the GUI thread.
    Acquisition_manager_hud_section* hud_section() const { return m_hud_section; }

    // Inspection, on the acquisition thread only.
    size_t posted_buffer_count(uint32_t board_id) const;
    size_t spare_buffer_count(uint32_t board_id) const;
    uint32_t display_frame_count() const { return m_display_frame_count; }
    uint32_t buffers_to_acquire() const { return m_buffers_to_acquire; }

    // The clock of the rates and of the temperature's 30 s period, in ticks of 100 ns: the
    // system clock unless a test sets its own, before the manager is moved to its thread.
    void setTickClock(std::function<int64_t()> clock);

    // A start asked for from the thread that asks for starts (the window's, connected directly
    // to its acquisitionStart): queued to the manager's thread as onStart is. A request equal to
    // the one before in all an acquisition reads of it (the graphs' views, styles and scales are
    // not read) shares it, so that a restart copies nothing; only that one thread may call.
    void requestStart(const systems_map_t& board_map, const HostNode<Config_types>& config);

    // Inspection, on the acquisition thread only: the buffers the manager keeps for the next run
    // of the board (posted, spare, with the display, or idle: this run's and the run before's it
    // did not post), and how many buffers the starts
    // allocated so far (a restart that posts kept buffers allocates none).
    size_t kept_buffer_count(uint32_t board_id) const;
    uint64_t buffers_allocated() const { return m_buffers_allocated; }
    // The start in force (null before the first).
    const start_request_t* start_in_force() const { return m_start.get(); }
    // How long the buffers stay kept after an acquisition ended without a new start: 0 (the
    // default) frees them with the stop; the main window keeps them a while for its loop. Set
    // before the manager is moved to its thread, or on that thread.
    void setKeptBuffersLinger(int ms) { m_kept_linger_ms = ms; }

  signals:
    void frameAcquired(std::vector<std::shared_ptr<Buffer>> buffers, bool must_display_frame);
    void tryRead();
    void acquisitionStopped(QString description, RETURN_CODE ret_code);
    void setFftPerSecond(float fft_per_sec);
    void setThroughput(float throughput);
    void setAcquisitionParameters(uint64_t sample_rate, uint32_t samples_per_record, Acquisition_mode acq_mode,
                                  qvx::adma_mode_t adma_mode, qvx::clock_source_t clock_type);
    void waitBuffer();
    void bufferReady();
    void setMaxTemperature();
    void hudLineEditClicked(std::string str);

  public slots:
    void onStart(std::map<uint32_t, std::map<uint32_t, Board>> board_map, HostNode<Config_types> config);
    void onStopRequest();
    void onDisplayFrameConsumed(std::vector<std::shared_ptr<Buffer>> frame);
    void onBenchmarkRan();
    void onForceTrigger();
    void onForceTriggerEnable();
    void onSetAcquireToFileManager(std::shared_ptr<acquire_to_file_manager_t> acquire_to_file_manager);

  private slots:
    void onTryRead();

  private:
    void startWith(std::shared_ptr<const start_request_t> request);
    // The tree of the start in force (an empty tree before the first start).
    const HostNode<Config_types>& tree() const;
    // The boards of the acquiring system in the start in force.
    const std::map<uint32_t, Board>& boards() const;
    const SystemNode& system_node() const;
    uint32_t enabled_channel_total() const;
    uint32_t buffersPerStep(uint32_t board_id) const;
    uint32_t buffersPerFrame(uint32_t board_id) const;
    uint32_t buffersPerAcquisition() const;
    void configureBoard(const HostNode<Config_types>& requested, uint32_t board_id);
    void setupBuffers(uint32_t board_id);
    // The kept buffers of the board that nobody else holds, oldest run first, `count` at most,
    // when they were made for that size and layout; the board's kept list then holds the run
    // before's buffers that were not taken. One walk over the list, whatever the count.
    std::vector<std::shared_ptr<Buffer>> takeFreeKeptBuffers(uint32_t board_id, uint64_t size,
                                                             const data_layout_t& layout, uint32_t count);
    void releaseKeptBuffers();
    void startCapture();
    enum class read_pass { ended, stepped, idle };
    read_pass readPass();
    // Returns whether a buffer completed.
    bool readBuffers();
    void continueReading();
    bool stepComplete();
    void writeStepToFile();
    void reportRates(const std::map<uint32_t, frame_t>& step);
    void forceTriggers();
    void recycleBuffer(std::shared_ptr<Buffer> buffer);
    void emitFrame(frame_t frame, bool must_display_frame);
    void stopAcquisition(QString description, RETURN_CODE code);
    void finishStop(QString description, RETURN_CODE code);
    bool fromCurrentRun(const frame_t& frame) const;

    Acquisition_manager_hud_section* m_hud_section = nullptr;
    Acquisition* m_acquisition = nullptr;
    Acquisition_TD m_acquisition_td;
    Acquisition_FPGA m_acquisition_fpga;
    Acquisition_GPU_OCT m_acquisition_gpu_oct;
    Acquisition_GPU_NUFFT m_acquisition_gpu_nufft;
    std::atomic<Acquisition_state> m_state{Acquisition_state::Idle}; // written on the acquisition thread only
    QTimer* m_temperature_timer = nullptr;
    // Starts the next pass after a pass whose waits all returned before their time-out.
    QTimer* m_pace_timer = nullptr;
    // Set by a pass in which a buffer completed.
    bool m_pass_progressed = false;
    std::map<uint32_t, std::deque<std::shared_ptr<Buffer>>> m_posted_buffers;
    std::map<uint32_t, std::deque<std::shared_ptr<Buffer>>> m_spare_buffers;
    std::map<uint32_t, std::map<uint32_t, frame_t>> m_frames; // step -> board id -> buffers
    uint32_t m_step = 0;
    // The start in force.
    std::shared_ptr<const start_request_t> m_start;
    // What the boards were last programmed with. Cleared whenever a start begins to program
    // them, set when every board of a start is programmed, so that an unchanged configuration is
    // only skipped after it was really programmed.
    std::shared_ptr<const start_request_t> m_programmed;
    // The request before, on the requesting thread only (requestStart).
    std::shared_ptr<const start_request_t> m_last_request;
    // The buffers kept from run to run, by board, and the start they were made for. A board's
    // buffers share the size and layout they were made with (as the set-up made it, before a
    // frame wrote its channels into a buffer's copy), oldest run first.
    struct kept_buffer_t {
        std::shared_ptr<Buffer> buffer;
        uint64_t run = 0; // the last run that posted it
    };
    struct kept_buffers_t {
        uint64_t bytes = 0;
        data_layout_t layout;
        std::vector<kept_buffer_t> buffers;
    };
    std::map<uint32_t, kept_buffers_t> m_kept_buffers;
    // Counts the starts: the run in force.
    uint64_t m_run = 0;
    std::shared_ptr<const start_request_t> m_kept_for;
    QTimer* m_kept_linger = nullptr;
    int m_kept_linger_ms = 0;
    uint64_t m_buffers_allocated = 0;
    uint32_t m_posting_limit = 16;
    std::map<uint32_t, qvx::board_handle_t> m_board_handles;
    uint32_t m_system_id = 0;
    uint32_t m_buffers_to_acquire = 0;
    bool m_finite = false;
    uint32_t m_display_frame_count = 0;
    std::atomic<uint64_t> m_buffers_acquired{0};
    std::atomic<uint32_t> m_published_buffers_per_acquisition{0};
    std::map<uint32_t, uint32_t> m_enabled_channels;
    std::function<int64_t()> m_clock; // ticks of 100 ns
    int64_t m_rate_time = 0;
    int64_t m_temperature_time = 0;
    uint32_t m_steps_since_rate = 0;
    // Consecutive read-loop passes without a complete step, counted towards the next notice.
    int m_idle_passes = 0;
    bool m_benchmark_ran = false;
    bool m_force_trigger_enable_requested = false;
    bool m_force_trigger_requested = false;
    std::shared_ptr<acquire_to_file_manager_t> m_acquire_to_file_manager;

    // The buffers allocated by the current run; a frame whose buffers are not among them
    // belongs to an earlier run.
    std::unordered_set<const Buffer*> m_run_buffers;
    // Boards whose last abort failed: aborted again before their next set-up.
    std::set<qvx::board_handle_t> m_abort_failed;
};

// Registers the types the manager's queued signals and slots carry under the names they are
// written with, for string-based connections and QVariant.
void register_acquisition_metatypes();

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(qvx::adma_mode_t)
Q_DECLARE_METATYPE(qvx::clock_source_t)
