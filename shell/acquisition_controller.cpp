#include "shell/acquisition_controller.h"

#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "shell/main_window.h"

#include "board/qvxapi_wrappers.h"
#include "config/acquire_conf_widget.h"
#include "config/clock_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "config/trigger_conf_widget.h"
#include "display_manager/display_manager_widget.h"
#include "model/notifier.h"
#include "platform/api/return_codes.h"
#include "platform/ui/dialogs.h"
#include "shell/main_menu_widget.h"
#include "shell/window_texts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

namespace {

// How long a stop may take before the window gives up waiting for it, and how often it looks.
constexpr auto acquisition_stop_wait = std::chrono::seconds(10);
constexpr auto acquisition_stop_poll_ms = std::chrono::milliseconds(5);

// How long a restart waits for a busy display before it looks again.
constexpr int acquisition_restart_poll_ms = 5;

// A restart that waits for the graphs' windows to present the last frame is woken by the
// display (pictureShown); it looks again on its own after this long (a window's replot may have
// taken the picture off the wait without a present), and at most for a second: where a window
// presents within two of its 33 ms ticks, only a display whose paints never end waits that long,
// and it keeps no loop from going on.
constexpr int acquisition_restart_picture_look_ms = 50;
constexpr int64_t acquisition_restart_picture_bound_ms = 1000;

// How long the acquisition manager keeps the buffers of an acquisition that ended, for the start
// that the loop or an apply makes right after it.
constexpr int acquisition_kept_buffers_ms = 2000;

// Wall-clock time in 100 ns ticks.
int64_t acquisition_wall_ticks() {
    using ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

QString acquisition_code_text(RETURN_CODE ret_code) {
    const char* text = KorvelErrorToText(ret_code);
    return orvane_tr(text ? text : "");
}

bool acquisition_text_says_nothing(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    return trimmed.isEmpty() || trimmed.compare("No error", Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList acquisition_stopped_lines(const QString& description, RETURN_CODE ret_code, bool gpu_mode,
                                      const std::function<qvx::last_error_t()>& last_error) {
    if (ret_code == 0)
        return {description + "\n"};
    const QString with_code = description + " (" + acquisition_code_text(ret_code) + ")\n";
    if (gpu_mode)
        return {with_code};
    try {
        // The board API's report, second text first; a text that says nothing (empty, or "No
        // error" after a failure) is left out, and with nothing left the description and the
        // code's text are shown instead.
        const qvx::last_error_t texts = last_error();
        QStringList lines;
        for (const std::string* text : {&texts.second, &texts.first})
            if (!acquisition_text_says_nothing(*text))
                lines << QString::fromStdString(*text) + "\n";
        if (!lines.isEmpty())
            return lines;
    } catch (const std::exception& e) {
        spdlog::warn("The board API's last error could not be read: {}", e.what());
    } catch (...) {
        spdlog::warn("The board API's last error could not be read");
    }
    return {with_code};
}

QStringList acquisition_stopped_lines(const QString& description, RETURN_CODE ret_code, bool gpu_mode) {
    return acquisition_stopped_lines(description, ret_code, gpu_mode, [] { return qvx::get_last_error(); });
}

QStringList acquisition_stopped_lines(const QString& description, RETURN_CODE ret_code, bool gpu_mode,
                                      uint64_t failed_calls_at_start) {
    return acquisition_stopped_lines(description, ret_code, gpu_mode, [failed_calls_at_start] {
        // The board API keeps its texts until a call fails again: when none of this acquisition's
        // calls failed, they tell of an earlier one, and the acquisition's own description stands.
        if (qvx::failed_call_count() == failed_calls_at_start)
            return qvx::last_error_t{};
        return qvx::get_last_error();
    });
}

AcquisitionController::AcquisitionController(context_t context) : m_context(std::move(context)) {}

AcquisitionController::~AcquisitionController() = default;

AcquisitionManager* AcquisitionController::make_acquisition_manager(std::shared_ptr<Hud_widget> hud) {
    m_acquisition_manager = new AcquisitionManager(std::move(hud));
    // The loop button starts the acquisition again as soon as it ends: its buffers stay for that
    // while, and go a little after the last stop.
    m_acquisition_manager->setKeptBuffersLinger(acquisition_kept_buffers_ms);
    m_acquisition_manager->moveToThread(&m_acquisition_thread);
    // Freed on its own thread, as the thread's event loop ends.
    connect(&m_acquisition_thread, &QThread::finished, m_acquisition_manager, &QObject::deleteLater,
            Qt::DirectConnection);
    return m_acquisition_manager;
}

void AcquisitionController::start_acquisition_thread() {
    m_acquisition_thread.start(QThread::InheritPriority);
    m_acquisition_thread.setPriority(QThread::HighestPriority);
}

void AcquisitionController::stop_before_exit() {
    // A capture still running ends before the boards and the thread go, so that what it writes
    // is complete. It ends as a user's stop: a loop's end arriving meanwhile must not start
    // another capture, which the thread would then leave running.
    if (!m_acquisition_running || !m_acquisition_thread.isRunning())
        return;
    m_user_stop = true;
    QEventLoop loop;
    connect(m_acquisition_manager, &AcquisitionManager::acquisitionStopped, &loop, &QEventLoop::quit,
            Qt::QueuedConnection);
    // An end sent before this wait began reaches only the window's own slot.
    QTimer idle;
    connect(&idle, &QTimer::timeout, &loop, [this, &loop] {
        if (!m_acquisition_running)
            loop.quit();
    });
    idle.start(acquisition_stop_poll_ms);
    QTimer::singleShot(acquisition_stop_wait, &loop, &QEventLoop::quit);
    m_context.request_stop();
    loop.exec();
}

void AcquisitionController::end_acquisition_thread() {
    m_acquisition_thread.quit();
    m_acquisition_thread.wait();
}

QPushButton* AcquisitionController::make_acquire_state_button() {
    QWidget* window = m_context.window;
    m_acquire_state_button = new QPushButton(window);
    m_acquire_state_button->setFixedSize(QSize(13, 13));
    m_acquire_state_button->setIcon(QIcon(":/res/stop_cyan.png"));
    m_acquire_state_button->setIconSize(QSize(13, 13));
    m_acquire_state_button->setContentsMargins(0, 0, 0, 0);
    m_acquire_state_button->setStyleSheet("QPushButton {background-color: black}");
    m_hourglass_pixmap = QPixmap(":/res/Hourglass_cyan.png");
    m_acquire_state_timer = new QTimer(window);
    connect(m_acquire_state_timer, &QTimer::timeout, this, &AcquisitionController::update_acquire_state_text,
            Qt::DirectConnection);
    m_acquire_state_timer->start(1000);
    return m_acquire_state_button;
}

bool AcquisitionController::wait_for_acquisition_end() {
    if (!m_acquisition_running)
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(acquisition_stop_poll_ms);
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!m_acquisition_running)
            loop.quit();
    });
    QTimer::singleShot(acquisition_stop_wait, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return !m_acquisition_running;
}

void AcquisitionController::start() {
    if (m_acquisition_running || m_context.record_viewer || !m_acquisition_manager)
        return;
    if (m_context.answer_pages && !m_context.answer_pages())
        return;
    DisplayManagerWidget* display = m_context.display_manager;
    if (display) {
        display->clear_frame();
        display->acquisition_running = true;
    }
    m_acquisition_running = true;
    if (const auto started = m_context.applied.systems.find(m_context.current_system_id);
        started != m_context.applied.systems.end())
        m_hud_programming = hud_programming_t{started->first, started->second.acquire, started->second.clock};
    else
        m_hud_programming.reset();
    if (MainMenuWidget* menu = m_context.main_menu) {
        const auto& systems = m_context.applied.systems;
        const auto system = systems.find(m_context.current_system_id);
        const auto mode = system == systems.end() ? trig_mode_t::automatic : system->second.trigger.trig_mode;
        menu->acquisition_started(static_cast<int>(mode));
    }
    request_start();
}

void AcquisitionController::wait_for_picture(DisplayManagerWidget& display, const QString& description) {
    m_restart_description = description;
    if (!m_picture_watch) {
        // Queued: the restart runs after the window's tick, not inside it.
        m_picture_watch = connect(&display, &DisplayManagerWidget::pictureShown, this,
                                  &AcquisitionController::look_for_picture, Qt::QueuedConnection);
        m_picture_look = new QTimer(this);
        m_picture_look->setSingleShot(true);
        connect(m_picture_look, &QTimer::timeout, this, &AcquisitionController::look_for_picture);
    }
    m_waiting_for_picture = true;
    m_picture_look->start(acquisition_restart_picture_look_ms);
}

void AcquisitionController::look_for_picture() {
    if (!m_waiting_for_picture)
        return;
    m_waiting_for_picture = false;
    m_picture_look->stop();
    end_acquisition(m_restart_description, qvxapi::code::success);
}

void AcquisitionController::request_start() {
    m_failed_calls_at_start = qvx::failed_call_count();
    m_context.request_start();
}

void AcquisitionController::show_configuration_in_force(const HostNode<Config_types>& tree) {
    if (m_acquisition_running || !m_hud_programming || !m_acquisition_manager)
        return;
    const hud_programming_t& shown = *m_hud_programming;
    const auto system = tree.systems.find(m_context.current_system_id);
    if (system != tree.systems.end() && system->first == shown.system_id &&
        system->second.acquire.record_length == shown.acquire.record_length &&
        system->second.acquire.mode == shown.acquire.mode &&
        system->second.acquire.adma_mode == shown.acquire.adma_mode && system->second.clock == shown.clock)
        return;
    if (Acquisition_manager_hud_section* hud = m_acquisition_manager->hud_section())
        hud->clear_acquisition_fields();
    m_hud_programming.reset();
}

void AcquisitionController::stop() {
    if (!m_acquisition_running)
        return;
    m_user_stop = true;
    m_context.request_stop();
}

void AcquisitionController::stop_for_restart() {
    // Restarted with the new tree when the manager reports the stop.
    m_restart_after_apply = true;
    m_context.request_stop();
}

// A software trigger on board 1 of the system the window shows (system 1 is not necessarily
// the one acquiring); a failure is reported, never thrown out of the slot.
void AcquisitionController::force_trigger() {
    try {
        const system_info_t system(m_context.current_system_id);
        system.master.force_trigger();
    } catch (const std::exception& e) {
        spdlog::warn("Force trigger failed: {}", e.what());
        ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Force Trigger"),
                    orvane_tr("The trigger could not be forced: %1").arg(QString::fromUtf8(e.what())), QMessageBox::Ok);
    }
}

void AcquisitionController::main_menu_signal(const main_menu_signal_t& signal) {
    const SystemPages pages = m_context.current_pages();
    const auto reopen = [](QWidget* page) {
        if (!page)
            return;
        page->hide();
        page->show();
    };
    switch (signal.command) {
    case 0: start(); break;
    case 1: stop(); break;
    case 2: m_context.request_force_trigger(); break;
    case 3: reopen(pages.acquire); break;
    case 4: reopen(pages.trigger); break;
    case 5: reopen(pages.clock); break;
    case 6:
        if (signal.flag)
            if (auto* page = m_context.channels_page()) {
                page->hide();
                page->setCurrentChannel(signal.channel - 1);
                page->show();
            }
        break;
    default: break;
    }
}

void AcquisitionController::acquisition_stopped(const QString& description, RETURN_CODE ret_code) {
    // A normal end comes at every pass of a loop, hundreds a second with short records: only an
    // end with a fault is worth a line at the default level.
    if (ret_code == qvxapi::code::success)
        spdlog::debug("Acquisition ended: {}", description.toStdString());
    else
        spdlog::info("Acquisition stopped: {} ({})", description.toStdString(), static_cast<int>(ret_code));
    // A restart still waiting for the last picture is this end's now.
    m_waiting_for_picture = false;
    if (m_picture_look)
        m_picture_look->stop();
    end_acquisition(description, ret_code);
}

void AcquisitionController::end_acquisition(const QString& description, RETURN_CODE ret_code) {
    DisplayManagerWidget* display = m_context.display_manager;
    if (display) {
        display->acquisition_running = false;
        if (m_clear_display_at_stop) {
            display->clear_frame();
            display->display_suspended = false;
            m_clear_display_at_stop = false;
        }
        if (!display->has_frame())
            display->clear_displays();
    }
    MainMenuWidget* menu = m_context.main_menu;
    if (ret_code == qvxapi::code::success) {
        // An Apply still on its way came while this acquisition ran: answered now, it asks for
        // the restart with its tree (a system switch stops instead).
        if (m_context.answer_pages)
            m_context.answer_pages();
        const bool loop = menu && menu->loop_checked();
        const bool restart = (loop || m_restart_after_apply) && !m_user_stop;
        if (!restart) {
            m_picture_wait.invalidate();
            m_acquisition_running = false;
        } else {
            // The display is ready for a new frame once its pass is over and the graphs' windows
            // show the last one: a frame taken sooner would only replace it unseen.
            const bool idle = !display || display->display_suspended;
            if (!idle && display->display_ready && display->picture_pending()) {
                if (!m_picture_wait.isValid())
                    m_picture_wait.start();
                if (m_picture_wait.elapsed() <= acquisition_restart_picture_bound_ms) {
                    wait_for_picture(*display, description);
                    return;
                }
                spdlog::debug("Acquisition restarts before the graphs showed the last frame");
            } else if (!idle && !display->display_ready) {
                // The restart waits for the pass, looking again every few milliseconds.
                QTimer::singleShot(acquisition_restart_poll_ms, this,
                                   [this, description] { end_acquisition(description, qvxapi::code::success); });
                return;
            }
            m_picture_wait.invalidate();
            if (display) {
                display->release_frame();
                display->acquisition_running = true;
            }
            request_start();
        }
    } else {
        m_acquisition_running = false;
        const auto& systems = m_context.applied.systems;
        const auto system = systems.find(m_context.current_system_id);
        const bool gpu_mode = system != systems.end() && system->second.acquire.mode == Acquisition_mode::gpu;
        QDialog dialog;
        dialog.setWindowTitle(orvane_tr("Acquisition Stopped"));
        dialog.setContentsMargins(20, 10, 20, 0);
        auto* layout = new QVBoxLayout(&dialog);
        for (const QString& line : acquisition_stopped_lines(description, ret_code, gpu_mode, m_failed_calls_at_start))
            layout->addWidget(new QLabel(line, &dialog));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        layout->addWidget(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        dialog.exec();
    }
    if (!m_acquisition_running) {
        show_acquire_state("stop", ":/res/stop_cyan.png");
        if (menu)
            menu->acquisition_stopped();
    }
    m_user_stop = false;
    m_restart_after_apply = false;
}

void AcquisitionController::show_acquire_state(const char* name, const char* resource) {
    m_acquire_state_icon = name;
    if (!m_acquire_state_button)
        return;
    m_acquire_state_button->setIcon(QIcon(resource));
    m_acquire_state_button->repaint();
}

void AcquisitionController::wait_buffer() {
    if (m_acquire_state_icon == "hourglass") {
        m_hourglass_transform.rotate(20, Qt::ZAxis);
        if (m_acquire_state_button)
            m_acquire_state_button->setIcon(
                QIcon(m_hourglass_pixmap.transformed(m_hourglass_transform, Qt::FastTransformation)));
    } else {
        m_acquire_state_icon = "hourglass";
        m_hourglass_transform.reset();
        m_wait_started = acquisition_wall_ticks();
        if (m_acquire_state_button)
            m_acquire_state_button->setIcon(QIcon(":/res/Hourglass_cyan.png"));
    }
    if (m_acquire_state_button)
        m_acquire_state_button->repaint();
}

void AcquisitionController::buffer_ready() {
    if (m_acquire_state_icon != "play")
        show_acquire_state("play", ":/res/play_cyan.png");
}

void AcquisitionController::update_acquire_state_text() {
    if (!m_acquire_state_button)
        return;
    QString text;
    if (m_acquire_state_icon == "hourglass") {
        const int64_t seconds = std::max<int64_t>(0, (acquisition_wall_ticks() - m_wait_started) / 10'000'000);
        text = QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600 % 24),
                                 static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60)) +
               orvane_tr("\nWaiting for buffer...");
    } else {
        text = orvane_tr("Acquire State");
    }
    // At rest the text stays "Acquire State": nothing is done then.
    if (m_acquire_state_button->toolTip() == text)
        return;
    m_acquire_state_button->setToolTip(text);
    // An open tool tip over the button counts the seconds live.
    if (QToolTip::isVisible()) {
        const QRect area(m_acquire_state_button->mapToGlobal(QPoint(0, 0)), m_acquire_state_button->size());
        if (area.contains(QCursor::pos()))
            QToolTip::showText(QCursor::pos(), text, m_acquire_state_button);
    }
}

void AcquisitionController::show_progress_dialog(const QString& text, int max_value, bool closable) {
    if (!m_progress_dialog) {
        m_progress_dialog = new QProgressDialog(QString(), QString(), 0, 0, m_context.window);
        m_progress_dialog->setCancelButton(nullptr);
        m_progress_dialog->setWindowModality(Qt::WindowModal);
        m_progress_dialog->setAutoClose(false);
        m_progress_dialog->setAutoReset(false);
        // The window keeps Escape from closing it.
        m_progress_dialog->installEventFilter(m_context.window);
        // A step that never ends (a board that does not stop) must not hold the window behind a
        // dialog that cannot be closed: after a while the dialog offers to close.
        m_progress_patience = new QTimer(m_context.window);
        m_progress_patience->setSingleShot(true);
        connect(m_progress_patience, &QTimer::timeout, this, [this] {
            if (!m_progress_dialog->isVisible())
                return;
            m_progress_dialog->setLabelText(
                m_progress_dialog->labelText() +
                orvane_tr("\n\nThis takes longer than expected. You may close this window and go on."));
            m_progress_dialog->setWindowFlags(m_progress_dialog->windowFlags() | Qt::WindowCloseButtonHint);
            m_progress_dialog->setCancelButtonText(orvane_tr("Close"));
            m_progress_dialog->show();
        });
        connect(m_progress_dialog, &QProgressDialog::canceled, m_progress_dialog, &QWidget::hide);
    }
    m_progress_patience->stop();
    m_progress_dialog->setCancelButton(nullptr);
    Qt::WindowFlags flags = m_progress_dialog->windowFlags();
    if (closable)
        flags |= Qt::WindowCloseButtonHint;
    else
        flags = (flags & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint;
    m_progress_dialog->setWindowFlags(flags);
    m_progress_dialog->setMaximum(max_value);
    m_progress_dialog->setValue(0);
    m_progress_dialog->setLabelText(text);
    m_progress_dialog->show();
    if (!closable)
        m_progress_patience->start(m_progress_patience_ms);
}

void AcquisitionController::hide_progress_dialog(const QString& title) {
    if (m_progress_dialog) {
        m_progress_patience->stop();
        m_progress_dialog->setValue(0);
        m_progress_dialog->hide();
    }
    if (!title.isEmpty())
        ui::message(m_context.window, ui::message_kind::information, title,
                    orvane_tr("Done") + QString(title.size(), QChar(' ')), QMessageBox::Ok);
}

void AcquisitionController::hud_line_edit_clicked(const std::string& str) {
    const SystemPages pages = m_context.current_pages();
    QWidget* window = m_context.window;
    const auto bring_up = [window](QWidget* page) {
        if (!page || page->isVisible())
            return;
        page->show();
        window->setFocus(Qt::OtherFocusReason);
        page->setFocus(Qt::OtherFocusReason);
    };
    if (str == "acquire") {
        bring_up(pages.acquire);
    } else if (str == "record_length") {
        if (pages.acquire && !pages.acquire->isVisible())
            pages.acquire->focus_record_length();
        bring_up(pages.acquire);
    } else if (str == "clock") {
        bring_up(pages.clock);
    } else if (str == "temperature") {
        m_context.show_board_1_power_monitor();
    }
}

#include "moc_acquisition_controller.cpp"
