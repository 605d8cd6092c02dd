// Acquisition control of the main window: starting and stopping acquisitions, the sidebar's
// commands, the end of an acquisition (the automatic restart and the report of a failure), the
// acquisition-state button, the shared progress dialog and the heads-up display's fields.
//
// The window's acquisition state changes only here, on the GUI thread. A stop request only marks
// the stop as the user's; the window stays acquiring until the acquisition manager reports the
// end (onAcquisitionStopped).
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

// Free functions have no tr() of their own, so the translation context is named here. Where no
// translation is installed for a text, the text itself comes back.
QString acquisition_control_tr(const char* text) {
    return QCoreApplication::translate("Orvane", text);
}

// How long a stop may take before the window gives up waiting for it.
constexpr auto acquisition_stop_wait = std::chrono::seconds(10);

// How long a restart waits for a busy display before it looks again.
constexpr int acquisition_restart_poll_ms = 5;

// Wall-clock time in 100 ns ticks.
int64_t acquisition_wall_ticks() {
    using ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    // One second is 10,000,000 of these ticks, which is the divisor update_acquire_state_text
    // uses. This clock follows changes to the system time, so a difference between two readings
    // can be negative.
    return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A code without a text may give a null pointer here; it is replaced before it reaches the
// translation.
QString acquisition_code_text(RETURN_CODE ret_code) {
    const char* text = KorvelErrorToText(ret_code);
    return acquisition_control_tr(text ? text : "");
}

// The whole trimmed text has to match, in any case: " no error\n" says nothing, while "No error
// handler installed" is kept as a real message.
bool acquisition_text_says_nothing(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    return trimmed.isEmpty() || trimmed.compare("No error", Qt::CaseInsensitive) == 0;
}

} // namespace

// Builds the lines of the failure dialog, each ending in a line break. The source of the board's
// last error is a parameter and is called only for a failure outside GPU mode, so a success never
// touches the board API.
QStringList acquisition_stopped_lines(const QString& description, RETURN_CODE ret_code, bool gpu_mode,
                                      const std::function<qvx::last_error_t()>& last_error) {
    if (ret_code == 0)
        return {description + "\n"};
    // The fallback line is built first because three paths use it: GPU mode, a report that says
    // nothing, and a report that could not be read.
    const QString with_code = description + " (" + acquisition_code_text(ret_code) + ")\n";
    if (gpu_mode)
        return {with_code};
    // Reading the report can itself throw. That is logged and swallowed, so the original failure
    // still reaches the user through the fallback line.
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

// Waits for the end without asking for it: the stop has to be requested beforehand, for example
// through on_actionAcquireOff_triggered. Returns false if the window is still acquiring after the
// time limit. An automatic restart keeps the flag set, so it does not count as an end.
bool Orvane::wait_for_acquisition_end() {
    if (!m_acquisition_running)
        return true;
    // A nested event loop keeps the GUI thread handling events, so the report of the end can
    // arrive during the wait. Other slots can run in the meantime too, and the caller must allow
    // for that.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!m_acquisition_running)
            loop.quit();
    });
    // The loop is the timer's context object, so if the wait finishes early the pending shot is
    // dropped with the loop instead of reaching a destroyed object.
    QTimer::singleShot(acquisition_stop_wait, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    // The flag decides, not the reason the loop quit: an end that arrives just as the time runs
    // out still counts as success.
    return !m_acquisition_running;
}

// Does nothing while an acquisition runs, in record viewer mode or without a manager. The display,
// the flag and the menu are all set before the start signal goes out, so whatever it triggers
// finds the window already acquiring.
void Orvane::on_actionAcquireOn_triggered() {
    if (m_acquisition_running || m_record_viewer || !m_acquisition_manager)
        return;
    if (m_display_manager) {
        m_display_manager->clear_frame();
        m_display_manager->acquisition_running = true;
    }
    m_acquisition_running = true;
    if (m_main_menu) {
        const auto system = m_config.systems.find(m_current_system_id);
        // A system missing from the configuration is shown to the menu as automatic trigger mode.
        const auto mode = system == m_config.systems.end() ? trig_mode_t::automatic : system->second.trigger.trig_mode;
        m_main_menu->acquisition_started(static_cast<int>(mode));
    }
    emit acquisitionStart(m_board_map, m_config);
}

void Orvane::on_actionAcquireOff_triggered() {
    if (!m_acquisition_running)
        return;
    // Set before the signal goes out: if the end is reported during the emit, end_acquisition must
    // already see the user's stop, or loop mode would start again.
    m_user_stop = true;
    emit acquisitionStop();
}

// A software trigger on board 1 of the system the window shows (system 1 is not necessarily
// the one acquiring); a failure is reported, never thrown out of the slot.
void Orvane::on_actionForce_Trigger_triggered() {
    try {
        // Constructed inside the try block, so a failure to open the system is reported in the
        // same way as a failed trigger.
        const system_info_t system(m_current_system_id);
        system.master.force_trigger();
    } catch (const std::exception& e) {
        spdlog::warn("Force trigger failed: {}", e.what());
        ui::message(this, ui::message_kind::warning, acquisition_control_tr("Force Trigger"),
                    acquisition_control_tr("The trigger could not be forced: %1").arg(QString::fromUtf8(e.what())),
                    QMessageBox::Ok);
    }
}

// Carries out a command of the sidebar. A variant of another type and an unknown command number
// are both ignored.
void Orvane::on_main_menu_signal(QVariant var) {
    if (!var.canConvert<main_menu_signal_t>())
        return;
    const auto signal = var.value<main_menu_signal_t>();
    const SystemPages pages = current_pages();
    // show() does nothing on a page that is already visible, so the page is hidden first and then
    // shown afresh. A missing page is skipped.
    const auto reopen = [](QWidget* page) {
        if (!page)
            return;
        page->hide();
        page->show();
    };
    switch (signal.command) {
    case 0: on_actionAcquireOn_triggered(); break;
    case 1: on_actionAcquireOff_triggered(); break;
    case 2: emit forceTrigger(); break;
    case 3: reopen(pages.acquire); break;
    case 4: reopen(pages.trigger); break;
    case 5: reopen(pages.clock); break;
    case 6:
        if (signal.flag && m_pages)
            if (auto* page = m_pages->channels_page()) {
                page->hide();
                // The sidebar counts channels from 1 and the page from 0, so channel 1 selects
                // index 0.
                page->setCurrentChannel(signal.channel - 1);
                page->show();
            }
        break;
    default: break;
    }
}

void Orvane::onAcquisitionStopped(QString description, RETURN_CODE ret_code) {
    // A normal end comes at every pass of a loop, hundreds a second with short records: only an
    // end with a fault is worth a line at the default level.
    if (ret_code == qvxapi::code::success)
        spdlog::debug("Acquisition ended: {}", description.toStdString());
    else
        spdlog::info("Acquisition stopped: {} ({})", description.toStdString(), static_cast<int>(ret_code));
    // Logging stays in this slot because end_acquisition calls itself again every few milliseconds
    // while it waits for the display, and would repeat the line each time.
    end_acquisition(description, ret_code);
}

// Leads to one of three results: a normal end that stops, a normal end that restarts, or a failure
// that stops and is shown. On a restart the running flag stays true throughout, so a stop request
// is still accepted between two passes.
void Orvane::end_acquisition(const QString& description, RETURN_CODE ret_code) {
    if (m_display_manager) {
        m_display_manager->acquisition_running = false;
        // A one-time request: the flag is cleared at once, so the retries of a waiting restart do
        // not clear the display again.
        if (m_clear_display_at_stop) {
            m_display_manager->clear_frame();
            m_display_manager->display_suspended = false;
            m_clear_display_at_stop = false;
        }
        if (!m_display_manager->has_frame())
            m_display_manager->clear_displays();
    }
    if (ret_code == qvxapi::code::success) {
        const bool loop = m_main_menu && m_main_menu->loop_checked();
        // Either loop mode or a pending apply asks for a restart, and the user's stop overrules
        // both. With the loop box checked and a stop requested, the result is false and the
        // acquisition ends here.
        const bool restart = (loop || m_restart_after_apply) && !m_user_stop;
        if (!restart) {
            m_acquisition_running = false;
        } else {
            // The display can take a new start when it is ready, when it is suspended or when
            // there is none.
            const bool idle =
                !m_display_manager || m_display_manager->display_ready || m_display_manager->display_suspended;
            if (!idle) {
                // The restart waits for the display, looking again every few milliseconds.
                QTimer::singleShot(acquisition_restart_poll_ms, this,
                                   [this, description] { end_acquisition(description, qvxapi::code::success); });
                // Returning here skips the resets at the bottom, so the retry still knows about a
                // pending apply. A stop requested during the wait is seen by the next retry, which
                // then ends the acquisition instead of restarting it.
                return;
            }
            if (m_display_manager) {
                // The display was marked as not acquiring at the top of this function, so the mark
                // is set again before the start signal. The menu needs no call, since it was not
                // told of a stop.
                m_display_manager->release_frame();
                m_display_manager->acquisition_running = true;
            }
            emit acquisitionStart(m_board_map, m_config);
        }
    } else {
        // Cleared before the dialog opens, because exec() runs its own event loop and slots called
        // from there must find the acquisition ended.
        m_acquisition_running = false;
        const auto system = m_config.systems.find(m_current_system_id);
        // Decides whether the board API's last error is consulted for the dialog. A system missing
        // from the configuration counts as not being in GPU mode.
        const bool gpu_mode = system != m_config.systems.end() && system->second.acquire.mode == Acquisition_mode::gpu;
        QDialog dialog;
        dialog.setWindowTitle(acquisition_control_tr("Acquisition Stopped"));
        dialog.setContentsMargins(20, 10, 20, 0);
        auto* layout = new QVBoxLayout(&dialog);
        for (const QString& line : acquisition_stopped_lines(description, ret_code, gpu_mode))
            layout->addWidget(new QLabel(line, &dialog));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        layout->addWidget(buttons);
        // The dialog takes the size its labels need and cannot be resized.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        dialog.exec();
    }
    // False after a restart, so neither the icon nor the menu flickers to the stopped state
    // between the passes of a loop.
    if (!m_acquisition_running) {
        show_acquire_state("stop", ":/res/stop_cyan.png");
        if (m_main_menu)
            m_main_menu->acquisition_stopped();
    }
    // Both flags apply to one end only. A leftover user stop would break the next loop after its
    // first pass, and a leftover apply would restart an acquisition that should end.
    m_user_stop = false;
    m_restart_after_apply = false;
}

// The name is stored even without a button, because on_waitBuffer, on_bufferReady and the tool tip
// take their decisions from it. repaint() draws at once instead of waiting for the event loop.
void Orvane::show_acquire_state(const char* name, const char* resource) {
    m_acquire_state_icon = name;
    if (!m_acquire_state_button)
        return;
    m_acquire_state_button->setIcon(QIcon(resource));
    m_acquire_state_button->repaint();
}

// The first call of a wait shows the hourglass and notes the start time; each further call turns
// it by 20 degrees, so 18 calls make a full turn. Any other icon in between makes the next call
// begin a new wait.
void Orvane::on_waitBuffer() {
    if (m_acquire_state_icon == "hourglass") {
        // The angle builds up in the transform and the stored pixmap stays unturned, so the
        // picture does not degrade from step to step.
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

// Skips the icon change when it is already shown, which matters when buffers arrive in quick
// succession. Leaving the hourglass also ends the wait being timed.
void Orvane::on_bufferReady() {
    if (m_acquire_state_icon != "play")
        show_acquire_state("play", ":/res/play_cyan.png");
}

void Orvane::on_tryRead() {}

void Orvane::update_acquire_state_text() {
    if (!m_acquire_state_button)
        return;
    QString text;
    if (m_acquire_state_icon == "hourglass") {
        // Whole seconds since the wait began. If the system clock was set back meanwhile the
        // difference is negative, and 0 is shown instead.
        const int64_t seconds = std::max<int64_t>(0, (acquisition_wall_ticks() - m_wait_started) / 10'000'000);
        // 3725 seconds give 01:02:05. The hours wrap after a day, so 90000 seconds give 01:00:00.
        text = QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600 % 24),
                                 static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60)) +
               acquisition_control_tr("\nWaiting for buffer...");
    } else {
        text = acquisition_control_tr("Acquire State");
    }
    // At rest the text stays "Acquire State": nothing is done then.
    if (m_acquire_state_button->toolTip() == text)
        return;
    m_acquire_state_button->setToolTip(text);
    // An open tool tip over the button counts the seconds live.
    if (QToolTip::isVisible()) {
        // The cursor position is in screen coordinates, so the button's corner is mapped to the
        // screen before the two are compared.
        const QRect area(m_acquire_state_button->mapToGlobal(QPoint(0, 0)), m_acquire_state_button->size());
        if (area.contains(QCursor::pos()))
            QToolTip::showText(QCursor::pos(), text, m_acquire_state_button);
    }
}

// The dialog and its timer are created at the first call and reused afterwards, so everything an
// earlier use may have changed is set again further down.
void Orvane::onShowProgressDialog(QString text, int max_value, bool closable) {
    if (!m_progress_dialog) {
        m_progress_dialog = new QProgressDialog(QString(), QString(), 0, 0, this);
        m_progress_dialog->setCancelButton(nullptr);
        m_progress_dialog->setWindowModality(Qt::WindowModal);
        // Without these two settings the dialog would reset and hide itself on reaching the
        // maximum; it is meant to stay until onHideProgressDialog or the user closes it.
        m_progress_dialog->setAutoClose(false);
        m_progress_dialog->setAutoReset(false);
        m_progress_dialog->installEventFilter(this);
        // A step that never ends (a board that does not stop) must not hold the window behind a
        // dialog that cannot be closed: after a while the dialog offers to close.
        m_progress_patience = new QTimer(this);
        m_progress_patience->setSingleShot(true);
        connect(m_progress_patience, &QTimer::timeout, this, [this] {
            if (!m_progress_dialog->isVisible())
                return;
            m_progress_dialog->setLabelText(
                m_progress_dialog->labelText() +
                acquisition_control_tr("\n\nThis takes longer than expected. You may close this window and go on."));
            // Changing the window flags hides a visible window, so show() has to follow. The same
            // holds for the flags set at each call further down.
            m_progress_dialog->setWindowFlags(m_progress_dialog->windowFlags() | Qt::WindowCloseButtonHint);
            // The dialog has no cancel button at this point; setting a text creates one.
            m_progress_dialog->setCancelButtonText(acquisition_control_tr("Close"));
            m_progress_dialog->show();
        });
        // Closing the dialog hides it and nothing more: this connection does not stop the work
        // being waited for.
        connect(m_progress_dialog, &QProgressDialog::canceled, m_progress_dialog, &QWidget::hide);
    }
    // Undoes what a previous use may have left: a running timer, or the Close button added when it
    // ran out.
    m_progress_patience->stop();
    m_progress_dialog->setCancelButton(nullptr);
    Qt::WindowFlags flags = m_progress_dialog->windowFlags();
    if (closable)
        flags |= Qt::WindowCloseButtonHint;
    else
        flags = (flags & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint;
    m_progress_dialog->setWindowFlags(flags);
    // A maximum of 0 equals the minimum, which makes the bar a busy indicator without a
    // percentage.
    m_progress_dialog->setMaximum(max_value);
    m_progress_dialog->setValue(0);
    m_progress_dialog->setLabelText(text);
    m_progress_dialog->show();
    // A closable dialog already offers a way out, so only the other kind needs the timer.
    if (!closable)
        m_progress_patience->start(m_progress_patience_ms);
}

// The timer is stopped before hiding, so it cannot offer to close a dialog of a finished step.
// With an empty title the dialog goes away without a message.
void Orvane::onHideProgressDialog(QString title) {
    if (m_progress_dialog) {
        m_progress_patience->stop();
        m_progress_dialog->setValue(0);
        m_progress_dialog->hide();
    }
    // The text is padded with as many blanks as the title has characters, so a long title gives a
    // wider message: a title of 20 characters adds 20 blanks after "Done".
    if (!title.isEmpty())
        ui::message(this, ui::message_kind::information, title,
                    acquisition_control_tr("Done") + QString(title.size(), QChar(' ')), QMessageBox::Ok);
}

void Orvane::onHudLineEditClicked(std::string str) {
    const SystemPages pages = current_pages();
    // A page already on screen is left alone, so a click does not take the focus from a field
    // being edited there.
    const auto bring_up = [this](QWidget* page) {
        if (!page || page->isVisible())
            return;
        page->show();
        setFocus(Qt::OtherFocusReason);
        page->setFocus(Qt::OtherFocusReason);
    };
    if (str == "acquire") {
        bring_up(pages.acquire);
    } else if (str == "record_length") {
        // The visibility has to be checked before bring_up, which shows the page. On an open page
        // the record length field is therefore not focused again.
        if (pages.acquire && !pages.acquire->isVisible())
            pages.acquire->focus_record_length();
        bring_up(pages.acquire);
    } else if (str == "clock") {
        bring_up(pages.clock);
    } else if (str == "temperature") {
        // Temperature opens the power monitor of board 1 instead of a configuration page. A name
        // that matches none of the branches is ignored.
        show_board_1_power_monitor();
    }
}
