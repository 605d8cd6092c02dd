// The acquisition manager: construction, the start path, the read loop, the frame flow towards
// the display and the stop. The programming of each board is in board_programming.cpp.
#include "acquisition/acquisition_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include <QMetaType>
#include <QTimer>

#include "acquisition/hud_widget.h"
#include "acquisition/syncbox.h"
#include "board/capabilities.h"
#include "board/float_conversion.h"
#include "board/qvx_error.h"
#include "model/checked_map.h"
#include "model/host_copy.h"
#include "model/posted_memory.h"
#include "platform/api/board_parameters.h"

#include <spdlog/spdlog.h>

namespace {

namespace code = qvxapi::code;
constexpr uint32_t wait_timeout_ms = 100;
constexpr int64_t ticks_per_second = 10'000'000;
constexpr int idle_passes_per_notice = 10;
constexpr int passes_per_event = 16;
constexpr auto pass_budget = std::chrono::milliseconds(2);

int64_t now_ticks() {
    using ticks = std::chrono::duration<int64_t, std::ratio<1, ticks_per_second>>;
    return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The memory a buffer is posted and waited on with: host memory, or the device memory of a GPU
// buffer (never its host copy).
void* transfer_pointer(const Buffer& buffer) {
    return buffer.dma.memory.pointer;
}

uint32_t transfer_bytes(const Buffer& buffer) {
    const uint64_t bytes = buffer_bytes_of(buffer);
    if (bytes > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error(QObject::tr("A buffer of %1 bytes is too large to post").arg(bytes).toStdString());
    return uint32_t(bytes);
}

// What of a tree an acquisition reads: everything but the graphs' own settings (their views,
// styles and scales, which change as the user looks around and never reach a board), whose
// comparison alone took a tenth of a millisecond a start.
bool same_acquisition_tree(const HostNode<Config_types>& a, const HostNode<Config_types>& b) {
    return a.element == b.element && a.system_config == b.system_config && a.systems == b.systems &&
           a.display.data == b.display.data;
}

} // namespace

void register_acquisition_metatypes() {
    register_buffer_metatypes();
    register_board_metatypes();
    qRegisterMetaType<HostNode<Config_types>>("HostNode<Config_types>");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<qvx::adma_mode_t>("qvx::adma_mode_t");
    qRegisterMetaType<qvx::clock_source_t>("qvx::clock_source_t");
    qRegisterMetaType<Acquisition_mode>("Acquisition_mode");
    qRegisterMetaType<RETURN_CODE>("RETURN_CODE");
    qRegisterMetaType<std::shared_ptr<acquire_to_file_manager_t>>("std::shared_ptr<acquire_to_file_manager_t>");
}

// ---------------------------------------------------------------------------------------------
// Construction

AcquisitionManager::AcquisitionManager(std::shared_ptr<Hud_widget> hud) : QObject(nullptr) {
    register_acquisition_metatypes();

    m_hud_section = new Acquisition_manager_hud_section(nullptr);
    connect(this, &AcquisitionManager::setFftPerSecond, m_hud_section,
            &Acquisition_manager_hud_section::onSetFftPerSecond, Qt::QueuedConnection);
    connect(this, &AcquisitionManager::setThroughput, m_hud_section, &Acquisition_manager_hud_section::onSetThroughput,
            Qt::QueuedConnection);
    connect(this, &AcquisitionManager::setMaxTemperature, m_hud_section,
            &Acquisition_manager_hud_section::onSetMaxTemperature, Qt::QueuedConnection);
    connect(this, &AcquisitionManager::setAcquisitionParameters, m_hud_section,
            &Acquisition_manager_hud_section::onSetAcquisitionParameters, Qt::QueuedConnection);
    connect(this, &AcquisitionManager::waitBuffer, m_hud_section, &Acquisition_manager_hud_section::onWaitBuffer,
            Qt::QueuedConnection);
    connect(m_hud_section, &Acquisition_manager_hud_section::hudLineEditClicked, this,
            &AcquisitionManager::hudLineEditClicked);

    if (hud) {
        hud->add_left_widget(m_hud_section->recordLengthLineEdit(), 1);
        hud->add_left_widget(m_hud_section->modeLineEdit(), 2);
        hud->add_left_widget(m_hud_section->admaModeLineEdit(), 3);
        hud->add_left_widget(m_hud_section->temperatureLineEdit(), 5);
        hud->add_left_widget(m_hud_section->fftPerSecondLineEdit(), 6);
        hud->add_right_widget(m_hud_section->clockTypeLineEdit(), 2);
        hud->add_right_widget(m_hud_section->sampleRateLineEdit(), 3);
    }

    // While idle the heads-up display refreshes the board temperature every 30 s; during an
    // acquisition the read loop asks for it.
    m_temperature_timer = new QTimer(this);
    connect(m_temperature_timer, &QTimer::timeout, this, [this] {
        if (m_state == Acquisition_state::Idle)
            emit setMaxTemperature();
    });
    m_hud_section->onSetMaxTemperature();
    m_temperature_timer->start(30000);

    connect(this, &AcquisitionManager::tryRead, this, &AcquisitionManager::onTryRead, Qt::QueuedConnection);
    m_pace_timer = new QTimer(this);
    m_pace_timer->setSingleShot(true);
    m_pace_timer->setTimerType(Qt::PreciseTimer);
    connect(m_pace_timer, &QTimer::timeout, this, [this] { emit tryRead(); });

    m_kept_linger = new QTimer(this);
    m_kept_linger->setSingleShot(true);
    connect(m_kept_linger, &QTimer::timeout, this, [this] {
        if (m_state == Acquisition_state::Idle)
            releaseKeptBuffers();
    });

    setTickClock(now_ticks);
    m_steps_since_rate = 0;
}

void AcquisitionManager::setTickClock(std::function<int64_t()> clock) {
    m_clock = std::move(clock);
    m_rate_time = m_temperature_time = m_clock();
}

AcquisitionManager::~AcquisitionManager() {
    if (m_hud_section) {
        disconnect(m_hud_section, nullptr, this, nullptr);
        disconnect(this, nullptr, m_hud_section, nullptr);
    }
    m_temperature_timer->deleteLater();
    delete m_hud_section;
    m_acquire_to_file_manager.reset();
    m_posted_buffers.clear();
    m_spare_buffers.clear();
    m_frames.clear();
    m_kept_buffers.clear();
}

size_t AcquisitionManager::posted_buffer_count(uint32_t board_id) const {
    const auto it = m_posted_buffers.find(board_id);
    return it == m_posted_buffers.end() ? 0 : it->second.size();
}

size_t AcquisitionManager::spare_buffer_count(uint32_t board_id) const {
    const auto it = m_spare_buffers.find(board_id);
    return it == m_spare_buffers.end() ? 0 : it->second.size();
}

// ---------------------------------------------------------------------------------------------
// Small slots

void AcquisitionManager::onStopRequest() {
    if (m_state == Acquisition_state::Starting || m_state == Acquisition_state::Running) {
        m_state = Acquisition_state::StopRequested;
        continueReading();
    }
}

// A pass held back by the pace timer runs now: something it waits for has happened.
void AcquisitionManager::continueReading() {
    if (!m_pace_timer->isActive())
        return;
    m_pace_timer->stop();
    emit tryRead();
}

void AcquisitionManager::onBenchmarkRan() {
    m_benchmark_ran = true;
}

void AcquisitionManager::onForceTrigger() {
    m_force_trigger_requested = true;
}

void AcquisitionManager::onForceTriggerEnable() {
    m_force_trigger_enable_requested = true;
}

void AcquisitionManager::onSetAcquireToFileManager(std::shared_ptr<acquire_to_file_manager_t> acquire_to_file_manager) {
    m_acquire_to_file_manager = std::move(acquire_to_file_manager);
}

// ---------------------------------------------------------------------------------------------
// Counts

const SystemNode& AcquisitionManager::system_node() const {
    return checked_at(tree().systems, m_system_id);
}

// The enabled channels of all boards. Parallel DMA splits the buffers by channel, so without
// any enabled channel there is nothing to divide them by.
uint32_t AcquisitionManager::enabled_channel_total() const {
    uint32_t total = 0;
    for (const auto& [board_id, count] : m_enabled_channels)
        total += count;
    if (total == 0)
        throw std::runtime_error(QObject::tr("Parallel DMA needs at least one enabled channel").toStdString());
    return total;
}

uint32_t AcquisitionManager::buffersPerStep(uint32_t board_id) const {
    const auto& acquire = system_node().acquire;
    if (!acquire.parallel_dma || acquire.mode == Acquisition_mode::gpu)
        return 1;
    const auto it = m_enabled_channels.find(board_id);
    const uint32_t channels = it == m_enabled_channels.end() ? 0 : it->second;
    const auto board = boards().find(board_id);
    // With parallel DMA a board fills one buffer per channel for each record it delivers per trigger.
    return board == boards().end() ? channels : channels * uint32_t(qvu::records_per_trigger(board->second.kind));
}

uint32_t AcquisitionManager::buffersPerFrame(uint32_t board_id) const {
    return tree().display.data.buffers_per_frame * buffersPerStep(board_id);
}

uint32_t AcquisitionManager::buffersPerAcquisition() const {
    const auto& acquire = system_node().acquire;
    const auto boards = uint32_t(m_enabled_channels.size());
    if (!acquire.parallel_dma)
        return acquire.buffers_per_acquisition * boards;
    if (acquire.mode == Acquisition_mode::gpu)
        return acquire.buffers_per_acquisition / enabled_channel_total() * boards;
    return acquire.buffers_per_acquisition;
}

// ---------------------------------------------------------------------------------------------
// Start

void AcquisitionManager::requestStart(const systems_map_t& board_map, const HostNode<Config_types>& config) {
    std::shared_ptr<const start_request_t> request = m_last_request;
    if (!request || request->board_map != board_map || !same_acquisition_tree(request->config, config))
        request = std::make_shared<const start_request_t>(start_request_t{board_map, config});
    m_last_request = request;
    QMetaObject::invokeMethod(
        this, [this, request = std::move(request)]() mutable { startWith(std::move(request)); }, Qt::QueuedConnection);
}

void AcquisitionManager::onStart(std::map<uint32_t, std::map<uint32_t, Board>> board_map,
                                 HostNode<Config_types> config) {
    startWith(std::make_shared<const start_request_t>(start_request_t{std::move(board_map), std::move(config)}));
}

const HostNode<Config_types>& AcquisitionManager::tree() const {
    static const HostNode<Config_types> none;
    return m_start ? m_start->config : none;
}

const std::map<uint32_t, Board>& AcquisitionManager::boards() const {
    static const std::map<uint32_t, Board> none;
    if (!m_start)
        return none;
    const auto system = m_start->board_map.find(m_system_id);
    return system == m_start->board_map.end() ? none : system->second;
}

void AcquisitionManager::startWith(std::shared_ptr<const start_request_t> request) {
    if (m_state != Acquisition_state::Idle)
        return;
    m_state = Acquisition_state::Starting;
    m_kept_linger->stop();
    ++m_run;
    m_start = std::move(request);
    const HostNode<Config_types>& config = m_start->config;
    m_system_id = config.system_config.system_id;
    // The buffers kept from the runs before fit this one only when nothing changed.
    if (m_kept_for && m_kept_for != m_start &&
        (m_kept_for->board_map != m_start->board_map || !same_acquisition_tree(m_kept_for->config, config)))
        releaseKeptBuffers();
    m_kept_for = m_start;

    try {
        const SystemNode& system = checked_at(config.systems, m_system_id);

        m_enabled_channels.clear();
        for (const auto& [board_id, board] : system.boards) {
            uint32_t enabled = 0;
            for (const auto& [key, channel] : board.channels)
                enabled += channel.enable ? 1 : 0;
            m_enabled_channels[board_id] = enabled;
        }
        // Parallel DMA divides the buffers by the enabled channels: refuse a start without any
        // before a board is touched.
        if (system.acquire.parallel_dma)
            enabled_channel_total();

        switch (system.acquire.mode) {
        case Acquisition_mode::time_domain: m_acquisition = &m_acquisition_td; break;
        case Acquisition_mode::fpga_fft: m_acquisition = &m_acquisition_fpga; break;
        case Acquisition_mode::gpu:
            m_acquisition = system.gpu.nufft_enabled ? static_cast<Acquisition*>(&m_acquisition_gpu_nufft)
                                                     : static_cast<Acquisition*>(&m_acquisition_gpu_oct);
            break;
        default: throw std::runtime_error(QObject::tr("Invalid acquisition mode").toStdString());
        }

        m_board_handles.clear();
        for (const auto& [board_id, board] : system.boards) {
            const auto handle = qvx::get_board_by_system_id(m_system_id, board_id);
            if (!handle) {
                stopAcquisition(QObject::tr("Error: Unable to open board system Id ") + QString::number(m_system_id) +
                                    QObject::tr(", board Id ") + QString::number(board_id),
                                0);
                return;
            }
            m_board_handles[board_id] = handle;
            configureBoard(config, board_id);
        }

        m_programmed = m_start;
        m_benchmark_ran = false;

        const auto& syncbox_index = config.system_config.syncbox_index;
        if (syncbox_index) {
            syncbox::set_trigger_polarity(*syncbox_index, sb_trigger_polarity_rising);
            syncbox::set_trigger_status(*syncbox_index, sb_trigger_status_disabled);
        }

        // A new run: frames of earlier runs still at the display are no longer counted.
        m_run_buffers.clear();
        for (const auto& [board_id, handle] : m_board_handles)
            setupBuffers(board_id);

        m_buffers_to_acquire = buffersPerAcquisition();
        m_published_buffers_per_acquisition = m_buffers_to_acquire;
        m_display_frame_count = 0;
        m_buffers_acquired = 0;
        m_frames.clear();
        m_force_trigger_enable_requested = false;
        m_step = 0;

        startCapture();

        m_state = Acquisition_state::Running;
        emit tryRead();
    } catch (const qvx::qvx_error& error) {
        stopAcquisition(QString::fromStdString(error.what()), static_cast<RETURN_CODE>(error.code));
    } catch (const std::exception& error) {
        stopAcquisition(QString::fromStdString(error.what()), 0);
    }
}

void AcquisitionManager::setupBuffers(uint32_t board_id) {
    const auto handle = checked_at(m_board_handles, board_id);
    const SystemNode& node = system_node();
    const Board& board = checked_at(boards(), board_id);
    const auto& acquire = node.acquire;

    m_finite = !acquire.infinite_acquisition;

    if (node.clock.ignore_bad_clock) {
        // The configuration reader takes any float: a duration that is not a number, or whose
        // nanoseconds do not fit the board call, is refused by name before the board is asked.
        const auto nanoseconds = [](const char* name, float seconds) {
            const auto ns = qvx::rounded_to<int64_t>(double(seconds) * 1e9);
            if (!ns)
                throw std::runtime_error(QObject::tr("The ignore-bad-clock %1 of %2 s is not a duration the board "
                                                     "takes (a finite number of seconds, at most 9.2e9)")
                                             .arg(QString::fromLatin1(name))
                                             .arg(double(seconds))
                                             .toStdString());
            return *ns;
        };
        const int64_t good_ns = nanoseconds("good clock duration", node.clock.good_clock_duration);
        const int64_t bad_ns = nanoseconds("bad clock duration", node.clock.bad_clock_duration);
        qvx::oct_ignore_bad_clock(handle, qvx::oct_ibc_mode_t(uint32_t(node.clock.ibc_trigger_edge)), good_ns, bad_ns);
    } else if (qvu::supports_oct_ignore_bad_clock(board.kind)) {
        try {
            qvx::oct_ignore_bad_clock(handle, qvx::oct_ibc_mode_t{0}, 0, 0);
        } catch (const std::exception& error) {
            // Switching it off is best effort: a board that refuses keeps acquiring.
            spdlog::warn("AcquisitionManager: board {} did not switch ignore-bad-clock off: {}", board_id,
                         error.what());
        }
    }

    // A board whose last abort failed may still be capturing into that run's buffers: its
    // transfer is aborted again before it is set up anew (a failure here fails the start).
    if (m_abort_failed.count(handle)) {
        sqvx::abort_keeping_posted_memory(handle, [this, handle] { m_acquisition->abortCapture(handle); }, {});
        m_abort_failed.erase(handle);
    }

    const data_layout_t layout =
        m_acquisition->configure(board, node, tree().system_config.syncbox_index, bool(m_acquire_to_file_manager));

    const auto& auxio = node.auxio;
    if ((auxio.software_trigger_enable || uint32_t(auxio.mode) == 1) &&
        qvu::supports_aux_in_parameter(board.kind, board.fpga_version)) {
        const uint32_t count = auxio.buffers_per_trigger_enable == 0 ? 0xFFFFFFFF : auxio.buffers_per_trigger_enable;
        qvx::set_parameter_ul(handle, qvx::parameter_ul_t{qvxapi::parameter::aux_in_buffers_per_trigger}, count);
    }

    const uint64_t size = layout.buffer_bytes();

    const uint32_t per_frame = buffersPerFrame(board_id);
    const uint32_t many = std::max<uint32_t>(16, 16 * per_frame);
    uint32_t count = many;
    if (m_finite) {
        uint64_t n = acquire.buffers_per_acquisition;
        if (acquire.parallel_dma) {
            n /= enabled_channel_total();
            if (acquire.mode != Acquisition_mode::gpu)
                n *= m_enabled_channels[board_id];
        }
        count = n <= per_frame ? per_frame : many;
    }

    auto& posted = m_posted_buffers[board_id];
    auto& spare = m_spare_buffers[board_id];
    std::vector<std::shared_ptr<Buffer>> reused = takeFreeKeptBuffers(board_id, size, layout, count);
    auto& kept = m_kept_buffers[board_id].buffers;
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<Buffer> buffer;
        if (i < reused.size()) {
            buffer = std::move(reused[i]);
            // As made: a frame wrote its channel into the buffer's layout, and a display that
            // dropped its frame without handing it back left the flag as it was.
            buffer->data_layout() = layout;
            buffer->host_copy_current = false;
        } else {
            buffer = std::make_shared<Buffer>(size, tree(), board, layout);
            ++m_buffers_allocated;
        }
        kept.push_back({buffer, m_run});
        m_run_buffers.insert(buffer.get());
        if (posted.size() < m_posting_limit) {
            posted.push_back(buffer);
            m_acquisition->postBuffer(handle, transfer_pointer(*buffer), transfer_bytes(*buffer));
        } else {
            spare.push_back(std::move(buffer));
        }
    }
}

// A kept buffer is free once the manager's is its only holder: the display let go of it, and
// no board whose abort failed still keeps it. The holders' last accesses happen before that is
// seen (the acquire fence pairs with their release of it), so the board may write into it.
// Buffers of the runs before the last one that are not taken now go (a display still holding one
// frees it when it lets go), so that the list never grows from run to run.
std::vector<std::shared_ptr<Buffer>>
AcquisitionManager::takeFreeKeptBuffers(uint32_t board_id, uint64_t size, const data_layout_t& layout, uint32_t count) {
    kept_buffers_t& kept = m_kept_buffers[board_id];
    std::vector<std::shared_ptr<Buffer>> taken;
    if (kept.bytes != size || kept.layout != layout) {
        kept.buffers.clear();
        kept.bytes = size;
        kept.layout = layout;
        return taken;
    }
    std::vector<kept_buffer_t> left;
    for (kept_buffer_t& entry : kept.buffers) {
        if (taken.size() < count && entry.buffer.use_count() == 1)
            taken.push_back(std::move(entry.buffer));
        else if (entry.run + 1 == m_run)
            left.push_back(std::move(entry));
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    kept.buffers = std::move(left);
    return taken;
}

// The kept buffers go; those the display still holds are freed when it lets go of them.
void AcquisitionManager::releaseKeptBuffers() {
    m_kept_buffers.clear();
    m_kept_for.reset();
}

size_t AcquisitionManager::kept_buffer_count(uint32_t board_id) const {
    const auto it = m_kept_buffers.find(board_id);
    return it == m_kept_buffers.end() ? 0 : it->second.buffers.size();
}

void AcquisitionManager::startCapture() {
    const auto& syncbox_index = tree().system_config.syncbox_index;
    if (!syncbox_index) {
        // Without a sync device the boards of a system are one board API system, started as a
        // whole through its first board. Only a sync device, which holds every board until it
        // enables its trigger, needs each board started on its own.
        m_acquisition->startCapture(checked_at(m_board_handles, 1));
        return;
    }
    for (const auto& [board_id, handle] : m_board_handles)
        m_acquisition->startCapture(handle);
    syncbox::set_trigger_status(*syncbox_index, sb_trigger_status_enabled);
    // In continuous mode the boards wait for a trigger edge from the sync device to start.
    if (system_node().acquire.adma_mode == qvx::adma_mode_t::continuous) {
        syncbox::set_trigger_polarity(*syncbox_index, sb_trigger_polarity_falling);
        syncbox::set_trigger_polarity(*syncbox_index, sb_trigger_polarity_rising);
    }
}

// ---------------------------------------------------------------------------------------------
// Read loop

// Passes follow each other within one event while each completes a step, up to
// passes_per_event of them and for at most pass_budget: an event per pass (a wake-up of the
// thread's event loop, a system call) cost a quarter of the loop's throughput with buffers of
// 4 MiB filled as fast as the host can. A pass that waits without completing a step, or that
// waited long, leaves the next pass to the next event, so that stop requests, returned frames
// and force-trigger requests wait at most the budget and one wait.
//
// A pass in which no buffer completed and whose waits all returned before the time-out (a board
// answering "wait timeout" at once, a driver in trouble, or no buffer posted to wait on) waits out
// the rest of the time-out on the pace timer, serving the thread's events meanwhile: a chain of
// such passes would otherwise post a tryRead to the window at every pass, and a waitBuffer at
// every tenth, faster than the window can take them. A stop request or a returned frame ends
// that wait at once.
void AcquisitionManager::onTryRead() {
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 1;; ++pass) {
        const auto pass_start = std::chrono::steady_clock::now();
        const read_pass result = readPass();
        if (result == read_pass::ended)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (result == read_pass::idle && !m_pass_progressed) {
            const auto rest = std::chrono::milliseconds(wait_timeout_ms) - (now - pass_start);
            if (rest > std::chrono::milliseconds(0)) {
                m_pace_timer->start(int(std::chrono::ceil<std::chrono::milliseconds>(rest).count()));
                return;
            }
        }
        if (result == read_pass::idle || pass == passes_per_event || now - start >= pass_budget) {
            emit tryRead();
            return;
        }
    }
}

// One pass of the read loop: one wait per board whose share of the step is incomplete, and the
// step's frame handed on when it completes.
AcquisitionManager::read_pass AcquisitionManager::readPass() {
    if (m_state == Acquisition_state::Stopping || m_state == Acquisition_state::Idle)
        return read_pass::ended;
    if (m_finite && m_buffers_to_acquire == 0) {
        stopAcquisition(QString(), code::success);
        return read_pass::ended;
    }
    try {
        if (m_force_trigger_enable_requested) {
            m_force_trigger_enable_requested = false;
            for (const auto& [board_id, handle] : m_board_handles)
                qvx::force_trigger_enable(handle);
        }
        if (m_force_trigger_requested) {
            m_force_trigger_requested = false;
            forceTriggers();
        }

        m_pass_progressed = readBuffers();

        const bool stepped = stepComplete();
        if (stepped) {
            m_idle_passes = 0;
            const auto& step = m_frames[m_step];
            if (m_acquire_to_file_manager)
                writeStepToFile();
            emit bufferReady();
            ++m_steps_since_rate;
            reportRates(step);

            ++m_step;
            if (m_step == tree().display.data.buffers_per_frame) {
                frame_t frame;
                for (const auto& [step_index, boards] : m_frames)
                    for (const auto& [board_id, buffers] : boards)
                        frame.insert(frame.end(), buffers.begin(), buffers.end());
                m_frames.clear();
                m_step = 0;
                if (tree().display.data.display_all_buffers) {
                    ++m_display_frame_count;
                    emitFrame(std::move(frame), true);
                } else if (m_display_frame_count < 2) {
                    ++m_display_frame_count;
                    emitFrame(std::move(frame), false);
                } else {
                    // The display is busy: the frame's buffers go straight back to the boards.
                    for (auto& buffer : frame)
                        recycleBuffer(std::move(buffer));
                }
            }
        } else if (++m_idle_passes >= idle_passes_per_notice) {
            emit waitBuffer();
            m_idle_passes = 0;
        }

        if (m_state == Acquisition_state::StopRequested) {
            stopAcquisition(QString(), code::success);
            return read_pass::ended;
        }
        return stepped ? read_pass::stepped : read_pass::idle;
    } catch (const qvx::qvx_error& error) {
        stopAcquisition(QString::fromStdString(error.what()), static_cast<RETURN_CODE>(error.code));
    } catch (const std::exception& error) {
        stopAcquisition(QString::fromStdString(error.what()), 0);
    }
    return read_pass::ended;
}

// One wait per board on its oldest posted buffer, for the boards whose share of the step is
// still incomplete; a completed buffer is replaced at once by a spare one.
bool AcquisitionManager::readBuffers() {
    bool completed = false;
    auto& step = m_frames[m_step];
    for (const auto& [board_id, handle] : m_board_handles) {
        auto& collected = step[board_id];
        auto& posted = m_posted_buffers[board_id];
        if (collected.size() >= buffersPerStep(board_id) || posted.empty())
            continue;
        const std::shared_ptr<Buffer>& oldest = posted.front();
        void* stream = nullptr;
        if (m_acquisition->getBuffer(handle, transfer_pointer(*oldest), wait_timeout_ms, &stream) ==
            buffer_wait_timed_out)
            continue;
        if (stream != oldest->dma.stream)
            throw std::runtime_error("invalid cuda stream");
        completed = true;
        collected.push_back(oldest);
        posted.pop_front();
        auto& spare = m_spare_buffers[board_id];
        if (!spare.empty()) {
            const auto& next = spare.front();
            m_acquisition->postBuffer(handle, transfer_pointer(*next), transfer_bytes(*next));
            posted.push_back(next);
            spare.pop_front();
        }
        // Several boards, or several buffers per board, may complete in the pass that reaches
        // the count: it stays at 0 so that the next pass ends a finite acquisition.
        if (m_buffers_to_acquire > 0)
            --m_buffers_to_acquire;
        ++m_buffers_acquired;
    }
    return completed;
}

bool AcquisitionManager::stepComplete() {
    auto& step = m_frames[m_step];
    bool complete = true;
    for (const auto& [board_id, handle] : m_board_handles)
        complete = step[board_id].size() == buffersPerStep(board_id) && complete;
    return complete;
}

void AcquisitionManager::writeStepToFile() {
    for (const auto& [board_id, buffers] : m_frames[m_step]) {
        // GPU buffers are written from their host copies: device memory is not the host's to read.
        queue_host_copies(buffers);
        for (const auto& buffer : buffers)
            m_acquire_to_file_manager->write_buffer(buffer);
    }
    // A full disk ends the acquisition with the writer's words; the recording keeps what it holds.
    if (!m_acquire_to_file_manager->writing())
        throw std::runtime_error(m_acquire_to_file_manager->failure());
}

void AcquisitionManager::reportRates(const std::map<uint32_t, frame_t>& step) {
    const int64_t now = m_clock();
    const float dt = float(now - m_rate_time) / float(ticks_per_second);
    if (dt > 0.5f) {
        // The mode of the data is that of the buffers themselves: board 1's first buffer, or
        // the first buffer of the step when board 1 delivers none.
        const Buffer* first = nullptr;
        if (const auto it = step.find(1); it != step.end() && !it->second.empty())
            first = it->second.front().get();
        for (auto it = step.begin(); !first && it != step.end(); ++it)
            if (!it->second.empty())
                first = it->second.front().get();
        if (first) {
            const Acquisition_mode mode = first->acquisition_configuration().mode;
            uint64_t sum = 0;
            if (mode == Acquisition_mode::gpu || mode == Acquisition_mode::fpga_fft) {
                for (const auto& [board_id, buffers] : step)
                    for (const auto& buffer : buffers)
                        sum += uint64_t(buffer->acquisition_configuration().records_per_buffer) *
                               buffer->enabled_channel_count();
                emit setFftPerSecond(float(uint64_t(m_steps_since_rate) * sum) / dt);
            } else if (mode == Acquisition_mode::time_domain) {
                for (const auto& [board_id, buffers] : step)
                    for (const auto& buffer : buffers)
                        sum += buffer_bytes_of(*buffer);
                emit setThroughput(float(uint64_t(m_steps_since_rate) * sum) / dt);
            }
        }
        m_steps_since_rate = 0;
        m_rate_time = now;
    }
    if (float(now - m_temperature_time) / float(ticks_per_second) > 30.0f) {
        emit setMaxTemperature();
        m_temperature_time = now;
    }
}

// Forces one trigger more than a frame's records on every board, waiting a record's time
// between two rounds so that each trigger starts a record of its own.
void AcquisitionManager::forceTriggers() {
    const SystemNode& node = system_node();
    const auto& clock = node.clock;
    // A tree that never chose a source (0, which settings files hold and no enumerator names) runs
    // on the internal rate.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    constexpr qvx::clock_source_t never_chosen{};
    const uint64_t rate = clock.clock_type == qvx::clock_source_t::internal ? clock.internal_clock_freq_hz
                          : clock.clock_type != never_chosen                ? clock.external_clock_freq_hz
                                                                            : clock.internal_clock_freq_hz;
    // A rate of 0 would make the wait infinite: it then waits the shortest time.
    const double wait = rate == 0 ? 1.0 : (double(node.acquire.record_length) + 256.0) * 1e6 / double(rate);
    const auto microseconds = wait < 1.0 ? uint64_t(1) : qvx::truncated_to<uint64_t>(std::min(wait, 1e15)).value_or(1);
    const uint64_t rounds = uint64_t(node.acquire.records_per_buffer) * tree().display.data.buffers_per_frame + 1;
    for (uint64_t i = 0; i < rounds; ++i) {
        for (const auto& [board_id, handle] : m_board_handles)
            qvx::force_trigger(handle);
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
}

// ---------------------------------------------------------------------------------------------
// Frame flow

bool AcquisitionManager::fromCurrentRun(const frame_t& frame) const {
    return frame.empty() || m_run_buffers.contains(frame.front().get());
}

void AcquisitionManager::recycleBuffer(std::shared_ptr<Buffer> buffer) {
    if (m_state != Acquisition_state::Running)
        return; // released; freed when its last holder lets go
    const uint32_t board_id = buffer->board.board_id;
    auto& posted = m_posted_buffers[board_id];
    if (posted.size() < m_posting_limit) {
        m_acquisition->postBuffer(checked_at(m_board_handles, board_id), transfer_pointer(*buffer),
                                  transfer_bytes(*buffer));
        posted.push_back(std::move(buffer));
    } else {
        m_spare_buffers[board_id].push_back(std::move(buffer));
    }
}

void AcquisitionManager::emitFrame(frame_t frame, bool must_display_frame) {
    queue_host_copies(frame);
    emit frameAcquired(std::move(frame), must_display_frame);
}

void AcquisitionManager::onDisplayFrameConsumed(std::vector<std::shared_ptr<Buffer>> frame) {
    // A frame of an earlier run is neither counted nor posted again (its buffers may not even
    // fit the boards' new set-up): it is released here.
    if (!fromCurrentRun(frame))
        return;
    try {
        if (m_display_frame_count == 0)
            throw std::runtime_error("m_display_frame_count cannot be zero");
        --m_display_frame_count;
        for (auto& buffer : frame)
            recycleBuffer(std::move(buffer));
        // Its buffers are posted again (or spare): a pass that had nothing to wait on can go on.
        if (m_state == Acquisition_state::Running)
            continueReading();
    } catch (const qvx::qvx_error& error) {
        stopAcquisition(QString::fromStdString(error.what()), static_cast<RETURN_CODE>(error.code));
    } catch (const std::exception& error) {
        stopAcquisition(QString::fromStdString(error.what()), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Stop

void AcquisitionManager::stopAcquisition(QString description, RETURN_CODE code) {
    // A stop already under way (or finished) is not started again: its result stands.
    if (m_state == Acquisition_state::Stopping || m_state == Acquisition_state::Idle) {
        spdlog::warn("AcquisitionManager: {} ({}) after the acquisition stopped", description.toStdString(), code);
        return;
    }
    m_state = Acquisition_state::Stopping;
    m_pace_timer->stop();

    const auto keep_first_failure = [&](const QString& text, RETURN_CODE failure) {
        if (code == code::success) {
            description = text;
            code = failure;
        }
    };

    for (const auto& [board_id, handle] : m_board_handles) {
        // A board whose abort fails may still write into what is posted to it: those buffers are
        // kept alive until an abort of that board succeeds.
        const auto& posted = m_posted_buffers[board_id];
        const std::vector<std::shared_ptr<const void>> memory(posted.begin(), posted.end());
        try {
            sqvx::abort_keeping_posted_memory(
                handle, [this, handle = handle] { m_acquisition->abortCapture(handle); }, memory);
            m_abort_failed.erase(handle);
        } catch (const qvx::qvx_error& error) {
            m_abort_failed.insert(handle);
            keep_first_failure(QString::fromStdString(error.what()), static_cast<RETURN_CODE>(error.code));
        } catch (const std::exception& error) {
            m_abort_failed.insert(handle);
            keep_first_failure(QString::fromStdString(error.what()), 0);
        }
    }

    try {
        if (m_acquire_to_file_manager && m_acquire_to_file_manager.use_count() == 1)
            m_acquire_to_file_manager->finish();
    } catch (const qvx::qvx_error& error) {
        keep_first_failure(QString::fromStdString(error.what()), static_cast<RETURN_CODE>(error.code));
    } catch (const std::exception& error) {
        keep_first_failure(QString::fromStdString(error.what()), 0);
    }
    m_acquire_to_file_manager.reset();

    finishStop(description, code);
}

void AcquisitionManager::finishStop(QString description, RETURN_CODE code) {
    // Wait for the display to give frames back, without blocking the thread: returned frames
    // arrive between two tries.
    if (m_display_frame_count >= 2) {
        QTimer::singleShot(10, this, [this, description, code] { finishStop(description, code); });
        return;
    }
    m_posted_buffers.clear();
    m_spare_buffers.clear();
    m_frames.clear();
    m_state = Acquisition_state::Idle;
    // A loop starts again at once; an acquisition that really ended gives its memory back.
    if (m_kept_linger_ms > 0)
        m_kept_linger->start(m_kept_linger_ms);
    else
        releaseKeptBuffers();
    emit acquisitionStopped(description, code);
}

#include "moc_acquisition_manager.cpp"
