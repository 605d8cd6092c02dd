/*
 * Assembles the application's main window from controllers for the systems, configuration,
 * acquisition, records, displays and board tools, and takes it down again. The controllers reach
 * one another through lambdas given to them here, which look at the window's members when called.
 * Sidebar commands arrive over the notification hub; start, stop and force requests leave as the
 * window's signals to the acquisition manager, whose frames return queued to the display manager.
 * Pages and stored configuration come first, then sidebar and graphs, and the acquisition thread
 * starts once its signals are connected. The same class, with its own pages, serves as record
 * viewer.
 */
#include "shell/main_window.h"

#include "acquisition/hud_widget.h"
#include "board/capabilities.h"
#include "board/input_ranges.h"
#include "board/typed_calls.h"
#include "config/acquire_conf_widget.h"
#include "config/auxio_conf_widget.h"
#include "config/board_conf_widget.h"
#include "config/clock_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/gpu_conf_widget.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "config/trigger_conf_widget.h"
#include "display/host_buffers.h"
#include "display_manager/cursor_window.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/display_manager_widget.h"
#include "display_manager/fft_metrics_dialog.h"
#include "display_manager/system_channels.h"
#include "model/channel_configs.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"
#include "platform/ui/dialogs.h"
#include "records/record_loading.h"
#include "records/save_records_widget.h"
#include "shell/acquisition_controller.h"
#include "shell/board_tools_controller.h"
#include "shell/display_controller.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "shell/records_controller.h"
#include "shell/settings_dialogs.h"
#include "shell/settings_files.h"
#include "shell/startup.h"
#include "shell/window_minimum.h"
#include "shell/window_texts.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Connects a notice the acquisition thread sends to `slot`, run on the thread of `receiver` as one
// queued call. The window's answer to a notice holds until the returned flag is cleared: until
// then further notices are dropped (clear it to have the next notice queued again).
template <typename Signal>
std::shared_ptr<std::atomic_bool> latch_notices(AcquisitionManager* manager, Signal signal, QObject* receiver,
                                                std::function<void()> slot) {
    // Shared by the connected lambda and the caller, either of which may outlast the other. It is
    // atomic because the sending thread and whoever clears it need not be the same.
    auto answered = std::make_shared<std::atomic_bool>(false);
    // Connected directly, so that the flag is tested on the sending thread. A queued connection
    // would put each notice into the receiver's event queue before it could be dropped.
    QObject::connect(
        manager, signal, receiver,
        [receiver, answered, slot = std::move(slot)] {
            // exchange() returns the previous value: the first notice finds false and queues the
            // slot, and later ones find true and do nothing. A call still queued when the receiver
            // is destroyed is discarded by Qt.
            if (!answered->exchange(true))
                QMetaObject::invokeMethod(receiver, slot, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    return answered;
}

constexpr const char* orvane_feedback_address = "support@korvel.example";

// The icon may be null and the tip empty; each is then left out. An icon is scaled to the button's
// fixed size.
QPushButton* orvane_hud_button(QWidget* parent, QSize size, const char* icon, const QString& tip) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(size);
    if (icon) {
        button->setIcon(QIcon(icon));
        button->setIconSize(size);
    }
    if (!tip.isEmpty())
        button->setToolTip(tip);
    button->setContentsMargins(0, 0, 0, 0);
    // The selector limits the black background to the button itself; a bare rule would colour its
    // tooltip as well.
    button->setStyleSheet("QPushButton {background-color: black}");
    return button;
}

} // namespace

window_settings_t window_settings_t::process_defaults() {
    // Filled by position: the settings folder, the channel configurations file, the display engine
    // file.
    return {settings_folder(), channel_configs_path(), display_engine_settings_path()};
}

Orvane::Orvane(QWidget* parent) : Orvane(parent, window_settings_t::process_defaults()) {}

// Builds a working window in a fixed order and leaves early when the stored configuration is
// refused. In that case there is no sidebar, display manager, acquisition manager or shortcut,
// which is why code reachable in that state tests these pointers or the rejection flag. The
// startup code learns of the refusal through configuration_rejected().
Orvane::Orvane(QWidget* parent, window_settings_t settings)
    : QMainWindow(parent), m_ui(std::make_unique<Ui_Orvane>()), m_hud(std::make_shared<Hud_widget>()),
      m_settings(std::move(settings)) {
    // These three are made before the form is set up and the pages exist. That works because their
    // lambdas read the window's members only when called.
    make_acquisition();
    make_records();
    make_display(std::make_unique<channel_configs_t>(m_settings.channel_configs_file));
    setStyleSheet("QToolTip {background-color: white}");
    m_ui->setupUi(this);
    text_aliases::load(ui_label_table());
    // Made now, so that the settings dialogs and saving work on the first run already.
    make_settings_folder(m_settings.folder);
    tell_unwritable_settings_folder(m_settings.folder);
    // Comes after setupUi(), since it takes the API log action from the form.
    make_board_tools();
    m_board_tools->build_board_properties();

    m_systems->set_systems(read_board_systems());
    // The systems page opens the sync connection wizard, which lives above it.
    SystemConfWidget::set_connect_wizard_factory([](QWidget* parent) { return new QVXsyncConnectWizard(parent); });
    m_configuration->build_pages(host_info_t{});
    m_board_tools->build_power_monitors();

    // Three outcomes: a refused file ends the construction, an absent one asks for an autoscale
    // once the window is up, and a loaded one simply goes on.
    const auto stored = m_configuration->load_stored_configuration(m_settings.folder);
    if (stored == ConfigurationController::stored_t::rejected) {
        m_systems->release_sync_system(); // one the refused file had made again
        m_configuration->tell_stored_rejection();
        return;
    }
    if (stored == ConfigurationController::stored_t::absent) {
        const uint64_t window_id = m_window_id;
        // A timer of 0 ms fires from the event loop, after this constructor has returned, so the
        // graphs that are to answer exist by then. The window is the timer's context: if it is
        // destroyed first, nothing is published.
        QTimer::singleShot(0, this, [window_id] {
            hub::publish<notification_t::autoscale_requested>(autoscale_channel_t{1, -1}, 0, window_id);
        });
    }
    // A copy of what the pages show after loading. System id 0 means that none is selected, and
    // system 1 is taken instead.
    const HostNode<Config_types> shown = m_pages->pages().get_config();
    m_current_system_id = shown.system_config.system_id != 0 ? shown.system_config.system_id : 1;
    m_configuration->take_units_of_shown();

    // The callback lets the reader check a stored backend and device index against the devices
    // present: a device without a name does not exist.
    const auto engine = read_display_engine_file(m_settings.display_engine_file, [](rendererBackend b, uint32_t i) {
        return getDeviceName(b, i) != nullptr;
    });
    m_display_backend = engine.backend;
    m_display_device_index = engine.device_index;

    // Built before the graphs: its horizontal list publishes its first entry while it is filled.
    m_main_menu = new MainMenuWidget(m_window_id, m_horizontal_units_samples, m_display->channel_configs(), this);
    m_main_menu->add_system_tabs(m_board_map);
    m_main_menu->select_system(m_current_system_id);
    hub::subscribe<notification_t::graph_view_updated>(this, &Orvane::on_updated_graph_view, 0, m_window_id);
    // Queued, so the sidebar has finished updating its tabs when the window reacts.
    connect(m_main_menu, &MainMenuWidget::notify_channel_configs_changed, this, &Orvane::on_channel_configs_changed,
            Qt::QueuedConnection);

    build_layout(to_display_configuration(shown.display));
    m_display->place_docks(to_display_configuration(shown.display));
    // Display reactions: graph views, references and cursors.
    connect_display_reactions();

    // The manager must exist before the next two calls, which both fetch its pointer to connect to
    // it.
    m_acquisition->make_acquisition_manager(m_hud);
    start_acquisition_thread();
    connect_window_commands();

    // This shortcut and the next two work only while this window is the active one. Their pointers
    // are kept because the destructor deletes them itself.
    m_configure_register_shortcut = new QShortcut(QKeySequence(orvane_tr("Ctrl+F5")), this);
    m_configure_register_shortcut->setContext(Qt::WindowShortcut);
    connect(m_configure_register_shortcut, &QShortcut::activated, this, &Orvane::onConfigureRegister);
    m_board_properties_shortcut = new QShortcut(QKeySequence(orvane_tr("F4")), this);
    m_board_properties_shortcut->setContext(Qt::WindowShortcut);
    connect(m_board_properties_shortcut, &QShortcut::activated, this, &Orvane::onBoardProperties);
    m_clear_frame_shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), this);
    m_clear_frame_shortcut->setContext(Qt::WindowShortcut);
    // Delete clears the held frame only when nothing is being acquired; during a run the key has
    // no effect.
    connect(m_clear_frame_shortcut, &QShortcut::activated, this, [this] {
        if (!acquisition_running())
            m_display_manager->clear_frame();
    });

    // Every page answers the configuration, which tells the window when an apply is done.
    m_configuration->connect_pages();
    // Passed on as the window's own signal, which is the one the stream-to-memory wizard's
    // services connect to.
    connect(m_configuration.get(), &ConfigurationController::configApplied, this, &Orvane::configApplied);
    m_systems->select_system();
    // The applied tree is still the empty one: the first apply finds all of the pages' tree new
    // and sets the window up for it (the FFT boxes for the acquisition mode, the docks).
    m_constructing = false;
    onConfigApply();
}

// The window's place: its geometry and layout, the sidebar, and the user cursors of the display
// controller (none while the window has no graphs yet or has let go of them).
std::unique_ptr<WindowPlaceController> Orvane::make_window_place() {
    WindowPlaceController::context_t context{.window = *this};
    // The form is tested because the destructor releases it while other parts of the window are
    // still there.
    context.sidebar = [this]() -> QWidget* { return m_ui ? m_ui->configToolBar : nullptr; };
    context.shown_cursors = [this] {
        return m_display ? m_display->shown_cursors() : std::vector<shown_user_cursors_t>{};
    };
    context.show_cursors_at = [this](const shown_user_cursors_t& cursors) {
        if (m_display && m_ui)
            m_display->show_cursors_at(cursors);
    };
    return std::make_unique<WindowPlaceController>(std::move(context));
}

// Packs a window together with the questions the startup code may ask of it. Both callbacks hold a
// plain pointer to the window, so they must not be called after the window in the result has been
// destroyed.
startup_window_t orvane_startup_window(const window_settings_t& settings) {
    auto window = std::make_unique<Orvane>(nullptr, settings);
    Orvane* raw = window.get();
    startup_window_t made{std::move(window), [raw] { return raw->configuration_rejected(); }};
    // Works in two steps, so that the old window can go before the new one is made: calling
    // hand_over copies the place out of the old window, and the function it returns holds only
    // that copy and can be applied later.
    made.hand_over = [raw]() -> std::function<void(QMainWindow&)> {
        return [place = raw->place()](QMainWindow& next) {
            // A next window of another class has no place to take, and the call then does nothing.
            if (auto* window = qobject_cast<Orvane*>(&next))
                window->take_place(place);
        };
    };
    return made;
}

// The systems and the configuration ask the window's other roles through these calls; they are
// made with every window (a record viewer uses none of them).
std::unique_ptr<SystemsController> Orvane::make_systems_controller() {
    // Several of these can be called while the window is still being built or after a refused
    // configuration, hence the tests for missing controllers and sidebar.
    SystemsController::calls_t calls;
    calls.pages = [this] { return m_configuration ? m_configuration->pages() : nullptr; };
    // The return type is spelled out to hand back a reference; a lambda without it would copy the
    // whole tree. The configuration controller must exist when this is called.
    calls.applied = [this]() -> const HostNode<Config_types>& { return m_configuration->applied(); };
    calls.apply = [this] { onConfigApply(); };
    calls.acquisition_running = [this] { return acquisition_running(); };
    calls.stop_acquisition = [this] { on_actionAcquireOff_triggered(); };
    calls.show_progress = [this](const QString& text) { onShowProgressDialog(text); };
    calls.hide_progress = [this] { onHideProgressDialog({}); };
    calls.invalidate_displays = [this] { invalidate_displays(); };
    // A new system brings new pages, which need the same connections as those made at start-up.
    // The pages already connected are visited again, which connect_system_page_commands() allows
    // for.
    calls.pages_added = [this] {
        m_configuration->connect_pages();
        connect_system_page_commands();
    };
    calls.system_added = [this](uint32_t system_id) {
        if (m_board_tools)
            m_board_tools->build_power_monitors(system_id);
    };
    calls.system_going = [this](uint32_t system_id) {
        if (m_board_tools)
            m_board_tools->release_power_monitors(system_id);
    };
    calls.add_system_tabs = [this](const systems_map_t& systems) {
        if (m_main_menu)
            m_main_menu->add_system_tabs(systems);
    };
    calls.remove_system_tabs = [this](uint32_t system_id) {
        if (m_main_menu)
            m_main_menu->remove_system_tabs(system_id);
    };
    // Everything that depends on the selected system follows here: the channel menu, the sidebar's
    // pages, the actions for the mode and the window title.
    calls.selected = [this](uint32_t system_id, const QString& title) {
        update_channel_actions();
        if (m_main_menu)
            m_main_menu->select_system(system_id);
        const auto& systems = m_pages->pages().systems;
        const auto system = systems.find(system_id);
        // The on-board FFT action needs a page for FFT 0 in the selected system.
        // update_actions_for_mode() then has its say for the acquisition mode, so it must come
        // after this line.
        m_ui->actionFFT->setVisible(system != systems.end() && system->second.ffts.count(0) != 0);
        m_configuration->update_actions_for_mode();
        setWindowTitle(title);
    };
    return std::make_unique<SystemsController>(this, m_window_id, std::move(calls));
}

std::unique_ptr<ConfigurationController> Orvane::make_configuration_controller() {
    // The counterpart of make_systems_controller(): the systems ask for an apply, and the apply
    // asks the systems to carry out a switch. Each goes through the window, so neither controller
    // needs the other's type here.
    ConfigurationController::calls_t calls;
    calls.switch_system = [this](HostNode<Config_types>& shown) { return m_systems->apply_system_switch(shown); };
    calls.fit_to_systems = [this](HostNode<Config_types>& tree) { m_systems->show_configuration(tree); };
    calls.release_sync_for_load = [this] { return m_systems->release_sync_system_for_load(); };
    calls.drop_sync_system = [this] { m_systems->drop_sync_system(); };
    calls.acquisition_running = [this] { return acquisition_running(); };
    // Restarted with the new tree when the manager reports the stop.
    calls.restart_acquisition = [this] { stop_acquisition_for_restart(); };
    calls.invalidate_displays = [this] { invalidate_displays(); };
    calls.refresh_cursor_window = [this] { refresh_cursor_window(); };
    calls.applied = [this](const HostNode<Config_types>& tree) { on_configuration_applied(tree); };
    calls.fft_kind = [this](const std::string& kind) {
        if (m_main_menu)
            m_main_menu->set_fft_kind(kind);
    };
    calls.show_mode_actions = [this](bool fft, bool gpu, bool cpufft) {
        m_ui->actionFFT->setVisible(fft);
        m_ui->actionQVX_GPU->setVisible(gpu);
        m_ui->actionCPUFFT->setVisible(cpufft);
    };
    // The systems controller must already exist, since its board map and current system are taken
    // from it directly.
    return std::make_unique<ConfigurationController>(this, m_window_id, m_systems->board_map(),
                                                     m_systems->current_system_ref(), std::move(calls));
}

// Used when the set-up has changed and what is on screen no longer fits it. Without a display
// manager there is nothing to clear.
void Orvane::invalidate_displays() {
    if (!m_display_manager)
        return;
    if (acquisition_running()) {
        // The running acquisition still delivers frames of the old set-up: none is shown, and the
        // held frame goes when it stops.
        m_display_manager->clear_displays();
        m_display_manager->display_suspended = true;
        mark_clear_display_at_stop();
    } else {
        // With no acquisition running, no further frame of the old set-up can arrive, so the held
        // one is dropped at once.
        m_display_manager->clear_frame();
    }
}

// Takes the window down in dependency order: viewers, form, hub subscriptions, board tools, then
// the acquisition, the saved configuration, the display manager, the acquisition thread and last
// the pages. The list of viewers is emptied before the first is deleted, so nothing that runs
// during a deletion finds it half done; a viewer already closed is a null pointer, which delete
// ignores.
Orvane::~Orvane() {
    // A viewer has no configuration to save and no acquisition to stop, so its teardown ends here.
    if (m_record_viewer) {
        release_viewer();
        return;
    }
    m_records->abandon_load();
    // A restart clears the hub the viewers listen on and builds a window of another language or
    // display engine: they go with this window rather than stay on screen dead.
    for (const QPointer<Orvane>& viewer : std::exchange(m_record_viewers, {}))
        delete viewer.data();
    // Frees the structure that holds the form's pointers, not the widgets, which belong to the
    // window. From here on the lambdas that test m_ui see null.
    m_ui.reset();
    notifier::instance().erase_window(m_window_id);
    m_board_tools->release();
    notifier::instance().clear();
    // After a refusal neither the acquisition manager nor the shortcuts were made, and nothing is
    // saved, so this exit does not write over the refused file.
    if (!m_configuration_rejected) {
        // Before the save and before the display manager goes: both would otherwise happen under a
        // running acquisition.
        m_acquisition->stop_before_exit();
        // Made again here because the folder may have been removed while the program ran.
        make_settings_folder(m_settings.folder);
        // A window without pages has nothing to save, which counts as saved. The pages must still
        // exist at this point; they are released at the very end.
        const bool saved = !m_pages || m_configuration->save_on_exit();
        if (!saved)
            spdlog::warn("The configuration could not be saved to {}", m_configuration_file);
        // Passes the file's name after a failed save and nothing after a good one.
        note_exit_save(saved ? std::nullopt : std::optional<std::string>(m_configuration_file));
        delete m_board_properties_shortcut;
        delete m_configure_register_shortcut;
        delete m_clear_frame_shortcut;
        notifier::instance().clear();
        text_aliases::clear();
        // Cuts whatever is connected to the window's own signals, so none of them reaches an
        // object deleted below.
        disconnect(this, nullptr, nullptr, nullptr);
        // Deleted explicitly rather than left to the window's child clean-up, which would come
        // only after the members are gone. The pointer is then cleared for the functions that test
        // it, such as invalidate_displays().
        delete m_display_manager;
        m_display_manager = nullptr;
        // The thread ends after the display manager is gone. Frames still queued for that object
        // are discarded by Qt along with it.
        m_acquisition->end_acquisition_thread();
    }
    m_configuration->release_pages();
}

// The controllers of the acquisition, the records, the displays and the board tools, and what
// each is told.

namespace {

// The window's services as the stream-to-memory wizard sees them. The applies it connects are
// taken off again when the wizard's run is over (the wizard goes then too).
class orvane_stream_services_t : public StreamToMemoryMainWindow {
  public:
    // Holds the window by reference, so the services must not outlive it.
    explicit orvane_stream_services_t(Orvane& window) : m_window(window) {}
    ~orvane_stream_services_t() override {
        // Connections that have already ended are harmless here: disconnecting them merely returns
        // false.
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
    }
    // Not copyable: a copy's destructor would cut the connections the original still relies on.
    orvane_stream_services_t(const orvane_stream_services_t&) = delete;
    orvane_stream_services_t& operator=(const orvane_stream_services_t&) = delete;

    const HostNode<Config_types>& applied_configuration() const override { return m_window.applied_configuration(); }
    void set_and_apply_config(const HostNode<Config_types>& config) override { m_window.set_and_apply_config(config); }
    // The section calls go through the same slots as the menu. With `modal` set, a call returns
    // only once the page has been closed.
    void open_acquire_section(bool modal) override { m_window.on_actionAcquireOptions_triggered(modal); }
    void open_clock_section(bool modal) override { m_window.on_actionClock_triggered(modal); }
    void open_trigger_section(bool modal) override { m_window.on_actionTrigger_triggered(modal); }
    void open_display_section(bool modal) override { m_window.on_actionDisplay_triggered(modal); }
    void open_channel_section(int channel_index, bool modal) override {
        m_window.on_actionChannels_triggered(channel_index, modal);
    }
    void focus_display_buffers_per_frame() override {
        // Each step can be null: the window may have no pages, and the pages no display page.
        if (auto* pages = m_window.configuration_pages())
            if (auto* display = pages->pages().display.display)
                display->focus_buffers_per_frame();
    }
    QMetaObject::Connection on_config_applied(QObject* context, std::function<void()> slot,
                                              Qt::ConnectionType type) override {
        // The connection is stored as well as returned, so a caller may cut it early or leave it
        // to the destructor.
        auto connection = QObject::connect(&m_window, &Orvane::configApplied, context, std::move(slot), type);
        m_connections.push_back(connection);
        return connection;
    }

  private:
    Orvane& m_window;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace

void Orvane::make_acquisition() {
    // Gives the controller the window's state and the calls it cannot make itself. The display
    // manager and the sidebar do not exist yet when the main window's constructor comes here.
    AcquisitionController::context_t context{.window = this,
                                             .record_viewer = m_record_viewer,
                                             .display_manager = m_display_manager,
                                             .main_menu = m_main_menu,
                                             .board_map = m_board_map,
                                             .applied = m_config,
                                             .current_system_id = m_current_system_id};
    // Start, stop and force are emitted as signals of the window instead of being called on the
    // manager, so start_acquisition_thread() decides how they cross to the manager's thread. The
    // start carries the board map and the applied tree as they are at that moment.
    context.request_start = [this] { emit acquisitionStart(m_board_map, m_config); };
    // Without a configuration controller no page can have an answer due, and the question is
    // answered with true.
    context.answer_pages = [this] { return !m_configuration || m_configuration->answer_pages_now(); };
    context.request_stop = [this] { emit acquisitionStop(); };
    context.request_force_trigger = [this] { emit forceTrigger(); };
    context.current_pages = [this] { return current_pages(); };
    context.channels_page = [this]() -> ChannelsConfWidget* { return m_pages ? m_pages->channels_page() : nullptr; };
    context.show_board_1_power_monitor = [this] { show_board_1_power_monitor(); };
    m_acquisition = std::make_unique<AcquisitionController>(std::move(context));
}

void Orvane::make_display(std::unique_ptr<channel_configs_t> channel_configs) {
    DisplayController::context_t context{.window = this,
                                         .form = m_ui.get(),
                                         .window_id = m_window_id,
                                         .record_viewer = m_record_viewer,
                                         .display_manager = m_display_manager,
                                         .main_menu = m_main_menu,
                                         .hide_sidebar_button = m_hide_sidebar_button,
                                         .applied = m_config,
                                         .current_system_id = m_current_system_id,
                                         .constructing = m_constructing};
    // Returns a reference that can be written through: a change made by the display controller
    // lands directly in the applied configuration.
    context.applied_display = [this]() -> DisplayNode<Config_types>& { return m_config.display; };
    context.display_pages = [this]() -> const DisplayPages& {
        // A viewer has its own set of display pages; the main window's belong to the
        // configuration.
        return m_record_viewer ? m_viewer_pages->display : m_pages->pages().display;
    };
    // Tells the channel pages of a moved graph view and returns whether one of them ties its input
    // range to the scale.
    context.channel_pages_follow_view = [this](const update_graph_view_t& update) {
        const QVariant view = QVariant::fromValue(update);
        bool range_moved = false;
        if (!m_pages)
            return false;
        // The pages' answers still due are older than this view: a Cancel still due shows the
        // applied tree before the ranges follow the view, not over them, and the time-domain page,
        // which heard the view first, takes it again.
        if (m_configuration && m_configuration->answers_due()) {
            m_configuration->answer_pages_now();
            if (TdDisplayConfWidget* td = m_pages->pages().display.td)
                td->on_updated_graph_view(update);
        }
        // Only the selected system's pages are told: the view belongs to that system's graphs.
        const auto& systems = m_pages->pages().systems;
        if (const auto system = systems.find(m_current_system_id); system != systems.end())
            for (const auto& [board_id, board] : system->second.boards)
                for (const auto& [channel, page] : board.channels) {
                    page->on_updated_graph_view(view);
                    // Once one page has answered yes the result stays true, whatever the later
                    // pages say.
                    range_moved = page->range_from_scale_enabled() || range_moved;
                }
        return range_moved;
    };
    context.apply_pages = [this] { onConfigApply(); };
    m_display = std::make_unique<DisplayController>(std::move(context), std::move(channel_configs));
}

void Orvane::make_records() {
    RecordsController::context_t context{.window = this, .applied = m_config};
    // A viewer's controller is not live, and `available` below gives false for it too, so record
    // commands that need boards can be withheld there.
    context.live = !m_record_viewer;
    context.display_manager = [this] { return m_display_manager; };
    context.acquisition.available = [this] { return !m_record_viewer && acquisition_manager(); };
    context.acquisition.running = [this] { return acquisition_running(); };
    context.acquisition.start = [this] { on_actionAcquireOn_triggered(); };
    // Unlike `start`, which calls the slot directly, this triggers the menu action, and a disabled
    // action does nothing.
    context.acquisition.trigger_acquire_on = [this] { m_ui->actionAcquireOn->trigger(); };
    context.acquisition.stop = [this] { on_actionAcquireOff_triggered(); };
    context.acquisition.wait_for_end = [this] { return wait_for_acquisition_end(); };
    context.acquisition.manager = [this]() -> const AcquisitionManager* { return acquisition_manager(); };
    // Emitted, not called: the signal is queued to the manager's thread by
    // connect_window_commands().
    context.acquisition.set_acquire_to_file = [this](std::shared_ptr<acquire_to_file_manager_t> writer) {
        emit setAcquireToFileManager(std::move(writer));
    };
    context.progress.show = [this](QString text, int max_value, bool closable) {
        onShowProgressDialog(std::move(text), max_value, closable);
    };
    context.progress.hide = [this](QString title) { onHideProgressDialog(std::move(title)); };
    context.progress.dialog = [this] { return progress_dialog(); };
    context.apply_pages = [this] { onConfigApply(); };
    context.board_1_simulated = [this] { return board_1_simulated(); };
    context.save_records = [this](RecordsController::frame_t frame) { emit saveRecords(std::move(frame)); };
    // Opens a loaded record in a window of its own, without a parent, which deletes itself when
    // closed. It is given this window's settings.
    context.open_viewer = [this](RecordsController::frame_t buffers, const QString& file_name) {
        auto* viewer = new Orvane(std::move(buffers), file_name.toUtf8().toStdString(), nullptr, m_settings);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        // Viewers closed since the last call have left null pointers behind; they are removed
        // first, so the list does not grow with each record opened.
        m_record_viewers.erase(std::remove(m_record_viewers.begin(), m_record_viewers.end(), nullptr),
                               m_record_viewers.end());
        m_record_viewers.emplace_back(viewer);
        viewer->show();
        emit recordViewerOpened(viewer);
    };
    // Each wizard run gets its own services object, whose destruction removes the connections made
    // during that run.
    context.stream_services = [this]() -> std::unique_ptr<StreamToMemoryMainWindow> {
        return std::make_unique<orvane_stream_services_t>(*this);
    };
    context.title = [this] { return m_system_titles[m_current_system_id]; };
    m_records = std::make_unique<RecordsController>(std::move(context));
}

void Orvane::make_board_tools() {
    // Called after setupUi(), unlike the three controllers made before it.
    BoardToolsController::context_t context{
        .window = this, .board_map = m_board_map, .current_system_id = m_current_system_id, .applied = m_config};
    context.trace_action = m_ui->actionEnableQVXApiLog;
    // Null while there are no pages.
    context.multi_board_properties = [this](uint32_t system_id) -> QWidget* {
        return m_pages ? m_pages->multi_board_properties(system_id) : nullptr;
    };
    context.current_gpu_page = [this] { return current_pages().gpu; };
    context.acquisition.running = [this] { return acquisition_running(); };
    context.acquisition.user_stop_pending = [this] { return user_stop_pending(); };
    context.acquisition.start = [this] { on_actionAcquireOn_triggered(); };
    context.acquisition.stop = [this] { on_actionAcquireOff_triggered(); };
    // The stop request reaches the manager through a queued connection, so returning from the slot
    // does not mean that the acquisition has ended. The result is that of the wait.
    context.acquisition.stop_and_wait = [this] {
        on_actionAcquireOff_triggered();
        return wait_for_acquisition_end();
    };
    context.acquisition.benchmark_ran = [this] { emit benchmarkRan(); };
    m_board_tools = std::make_unique<BoardToolsController>(std::move(context));
}

// Builds what the main window and a viewer have in common, then leaves early for a viewer. The
// display manager takes over the configuration given; the sidebar is placed only if one was made
// before.
void Orvane::build_layout(Display_configuration config) {
    m_display->build_cursor_window();
    setStyleSheet("QMainWindow::separator{ width: 3px; height: 3px; background: black; }");
    // The display manager first: should its display fail to be made, no layout is left unowned.
    m_display_manager = new DisplayManagerWidget(m_window_id, std::move(config), m_display_backend,
                                                 m_display_device_index, m_hud, m_display->channel_configs(), this);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The path of an applied display setting: the controller's signal is repeated by the window
    // and ends in the display manager.
    connect(this, &Orvane::displayConfigChanged, m_display_manager, &DisplayManagerWidget::onDisplayConfigChanged);
    connect(m_display_manager, &DisplayManagerWidget::take_screenshot, m_records.get(),
            &RecordsController::show_screenshot);
    setDockNestingEnabled(true);
    m_ui->centralWidget->setLayout(layout);
    m_ui->centralWidget->setStyleSheet("QWidget {background-color: black} \nQToolTip {background-color: white}");
    if (m_main_menu) {
        m_ui->configToolBar->addWidget(m_main_menu);
        m_main_menu->setVisible(true);
    }
    m_ui->configToolBar->setVisible(true);
    layout->addWidget(m_hud.get());
    // The central widget holds only the status line and is fixed to its height, which leaves the
    // rest of the window to the docks with the graphs.
    m_ui->centralWidget->setFixedHeight(m_hud->minimumSizeHint().height());

    m_display_settings_button =
        orvane_hud_button(this, QSize(17, 17), ":/res/Gear-01.png", orvane_tr("Configure display settings"));
    m_hud->add_right_widget(m_display_settings_button, 4);
    m_hide_sidebar_button =
        orvane_hud_button(this, QSize(15, 15), ":/res/left_arrow_tip.png", orvane_tr("Hide settings sidebar"));
    m_hide_sidebar_button->setObjectName("hideMenuButton");
    m_hud->add_right_widget(m_hide_sidebar_button, 5);

    // The button and the menu action share one slot, so the sidebar has a single place that hides
    // and shows it.
    connect(m_hide_sidebar_button, &QPushButton::clicked, this, &Orvane::on_hideMenuButton_clicked);
    connect(m_ui->actionHideSidebar, &QAction::triggered, this, &Orvane::on_hideMenuButton_clicked);
    // The lambda drops the bool that clicked() carries, which would otherwise be read as the
    // slot's `modal` argument.
    connect(m_display_settings_button, &QPushButton::clicked, this, [this] { on_actionDisplay_triggered(); });
    keep_minimum_size(this);
    keep_minimum_size(m_display_manager->td_dock);
    keep_minimum_size(m_display_manager->fd_dock);
    for (const auto& [channel, dock] : m_display_manager->docks_2d)
        keep_minimum_size(dock);
    if (m_record_viewer)
        return; // no board API log, acquisition state or Return shortcut in a viewer

    m_hud->add_left_widget(m_board_tools->make_api_log_button(), 4);
    m_hud->add_central_widget(m_acquisition->make_acquire_state_button(), 0);
    // Nothing is connected to this shortcut on purpose: it takes the Return key, so the key does
    // not reach the focused control.
    auto* nothing_on_return = new QShortcut(QKeySequence(Qt::Key_Return), this);
    nothing_on_return->setContext(Qt::WindowShortcut);
}

// Connects the window, the displays and the pages with the acquisition manager and then starts its
// thread. Queued connections are used where a signal crosses to the other thread.
void Orvane::start_acquisition_thread() {
    AcquisitionManager* manager = acquisition_manager();
    // Frames make a round trip: the manager sends one to the display manager, which reports it
    // back as consumed. Both directions are queued, so neither side runs the other's code on its
    // own thread.
    connect(manager, &AcquisitionManager::frameAcquired, m_display_manager,
            &DisplayManagerWidget::onFrameAcquired, Qt::QueuedConnection);
    connect(m_display_manager, &DisplayManagerWidget::frameConsumed, manager,
            &AcquisitionManager::onDisplayFrameConsumed, Qt::QueuedConnection);
    connect(manager, &AcquisitionManager::acquisitionStopped, this, &Orvane::onAcquisitionStopped,
            Qt::QueuedConnection);
    connect(manager, &AcquisitionManager::waitBuffer, this, &Orvane::on_waitBuffer,
            Qt::QueuedConnection);
    // A stream notices every buffer (thousands a second) and every few passes of its read loop.
    // Neither answer depends on how many came, and each holds until the acquisition says something
    // else: "buffers arrived" (the play icon) until a waitBuffer or the stop changes the icon, and
    // the read pass, which changes nothing in the window, until the stop. So the window's thread is
    // woken once for them, not for every buffer. A waitBuffer or acquisitionStopped clears the
    // latch as it is sent, so that the window sees "buffers arrived" after them when it came after
    // them.
    const auto buffer_ready =
        latch_notices(manager, &AcquisitionManager::bufferReady, this, [this] { on_bufferReady(); });
    const auto try_read = latch_notices(manager, &AcquisitionManager::tryRead, this, [this] { on_tryRead(); });
    // Direct, so the flag is cleared on the sending thread, in the order in which the notices were
    // sent. Queued, it could clear the flag after a newer bufferReady had already been dropped.
    connect(
        manager, &AcquisitionManager::waitBuffer, this, [buffer_ready] { buffer_ready->store(false); },
        Qt::DirectConnection);
    // The stop clears both flags, so the first notices of the next acquisition get through again.
    connect(
        manager, &AcquisitionManager::acquisitionStopped, this,
        [buffer_ready, try_read] {
            buffer_ready->store(false);
            try_read->store(false);
        },
        Qt::DirectConnection);
    // The display's fields live on this thread.
    connect(manager, &AcquisitionManager::hudLineEditClicked, this, &Orvane::onHudLineEditClicked);
    if (auto* system_page = m_pages->pages().system)
        connect(system_page, &SystemConfWidget::stop_acquisition, this, &Orvane::on_actionAcquireOff_triggered);
    // Queued as the pages' Apply: the page's slot has returned when the regrouping is applied.
    if (auto* system_page = m_pages->pages().system)
        connect(system_page, &SystemConfWidget::regroupApply, m_configuration.get(),
                &ConfigurationController::onRegroupApply, Qt::QueuedConnection);
    // The sidebar's commands for this window arrive here, start and stop among them.
    hub::subscribe<notification_t::main_menu_signal>(this, &Orvane::on_main_menu_signal, 0, m_window_id);
    // Queued to the manager's thread by the manager itself, which shares an unchanged request
    // instead of copying it again.
    connect(this, &Orvane::acquisitionStart, manager, &AcquisitionManager::requestStart, Qt::DirectConnection);
    connect(this, &Orvane::acquisitionStop, manager, &AcquisitionManager::onStopRequest,
            Qt::QueuedConnection);
    connect(this, &Orvane::benchmarkRan, manager, &AcquisitionManager::onBenchmarkRan,
            Qt::QueuedConnection);
    connect(this, &Orvane::forceTrigger, manager, &AcquisitionManager::onForceTrigger,
            Qt::QueuedConnection);
    connect(this, &Orvane::forceTriggerEnable, manager, &AcquisitionManager::onForceTriggerEnable,
            Qt::QueuedConnection);
    // Last, so that the thread does not send a signal before its receiver is connected.
    m_acquisition->start_acquisition_thread();
}

// Makes the connections between the window, the record saving and the manager. It needs the
// manager to exist and is called once, from the constructor.
void Orvane::connect_window_commands() {
    AcquisitionManager* manager = acquisition_manager();
    connect(this, &Orvane::saveRecords, m_records->save_records_widget(), &Save_records_widget::onSaveRecords,
            Qt::QueuedConnection);
    connect(this, &Orvane::setAcquireToFileManager, manager,
            &AcquisitionManager::onSetAcquireToFileManager, Qt::QueuedConnection);
    // The footer viewer counts its times in the acquisition's sample rate.
    if (m_display_manager)
        connect(manager, &AcquisitionManager::setAcquisitionParameters, m_display_manager,
                &DisplayManagerWidget::onSetSampleRate, Qt::QueuedConnection);
    if (auto* system_page = m_pages->pages().system)
        connect(system_page, &SystemConfWidget::displayBoardProperties, this, &Orvane::displayBoardProperties);
    // Covers the systems present at start-up; those added later come through `pages_added`.
    connect_system_page_commands();
}

void Orvane::connect_system_page_commands() {
    // Lets this function run again whenever a system is added: a connection that exists already is
    // not made twice. Qt can recognise duplicates only for member functions, so a lambda must not
    // be used as a slot here.
    const auto once = Qt::UniqueConnection;
    for (const auto& [system_id, pages] : m_pages->pages().systems) {
        // Not each system has an auxiliary I/O or a GPU page, so both are tested.
        if (pages.auxio)
            connect(pages.auxio, &AuxioConfWidget::force_trigger_enable, this, &Orvane::forceTriggerEnable, once);
        if (pages.gpu)
            connect(pages.gpu, &GpuConfWidget::generate_linearization_function, this,
                    &Orvane::on_generate_linearization_function, once);
    }
}

// Wires the display reactions of a main window and a viewer alike; where the two differ,
// m_record_viewer decides. The display manager and the cursor window must have been built by
// build_layout() first.
void Orvane::connect_display_reactions() {
    hub::subscribe<notification_t::image_view_updated>(this, &Orvane::on_updated_image_view, 0, m_window_id);
    hub::subscribe<notification_t::horizontal_cursors_changed>(this, &Orvane::on_horizontal_cursors_changed, 0,
                                                               m_window_id);
    hub::subscribe<notification_t::vertical_cursors_changed>(this, &Orvane::on_vertical_cursors_changed, 0,
                                                             m_window_id);
    // References written in any window (the viewers' included) are the main window's to show.
    if (!m_record_viewer)
        hub::subscribe<notification_t::reference_received>(this, &Orvane::on_receive_reference, 0, 0);

    connect(m_display.get(), &DisplayController::displayConfigChanged, this, &Orvane::displayConfigChanged);
    // Cursor lines take two hops: the display controller signals the window, and the window's
    // signal of the same name, connected below, reaches the display manager.
    connect(m_display.get(), &DisplayController::addCursorLine, this, &Orvane::addCursorLine);
    connect(m_display.get(), &DisplayController::clearCursorLine, this, &Orvane::clearCursorLine);
    if (m_display_manager) {
        connect(this, &Orvane::addCursorLine, m_display_manager, &DisplayManagerWidget::onAddCursorLine);
        connect(this, &Orvane::clearCursorLine, m_display_manager, &DisplayManagerWidget::onClearCursorLine);
        // Queued: the box is not opened inside the display step that failed.
        connect(m_display_manager, &DisplayManagerWidget::displayStepFailed, m_display.get(),
                &DisplayController::tell_display_failure, Qt::QueuedConnection);
    }
    if (CursorWindow* cursors = m_display->cursor_window())
        connect(cursors, &CursorWindow::closed, this, &Orvane::onCursorWindowClosed);
    // One pair of menu actions per graph kind. A kind without an action is skipped, and each
    // lambda keeps its own copy of the kind.
    for (const Graph_type kind : m_display->graph_kinds()) {
        if (QAction* action = m_ui->horizontal_cursor_actions[kind])
            connect(action, &QAction::triggered, this, [this, kind] { on_actionCursorsHorizontal_triggered(kind); });
        if (QAction* action = m_ui->vertical_cursor_actions[kind])
            connect(action, &QAction::triggered, this, [this, kind] { on_actionCursorsVertical_triggered(kind); });
    }

    // The reference buttons are on the display pages, which a viewer keeps apart from the main
    // window's.
    const DisplayPages& display = m_record_viewer ? m_viewer_pages->display : m_pages->pages().display;
    // Queued: the page's button returns before the graphs capture the trace.
    if (display.td)
        connect(display.td, &TdDisplayConfWidget::set_reference, this, &Orvane::on_set_reference_td,
                Qt::QueuedConnection);
    if (display.dsp1d)
        connect(display.dsp1d, &Dsp1dDisplayConfWidget::set_reference, this, &Orvane::on_set_reference_dsp,
                Qt::QueuedConnection);
    // The menu as the graphs start.
    if (m_display_manager)
        m_display->arrange_cursor_menu(m_display_manager->configuration());
}

// Rebuilds the input menu for the selected system. It runs at each selection, so the actions of
// the previous system have to go first.
void Orvane::update_channel_actions() {
    for (auto* action : m_ui->channel_actions)
        delete action;
    // The loop above deleted the actions but left their pointers in the list; they must not be met
    // by the next rebuild.
    m_ui->channel_actions.clear();
    m_ui->menuInput->clear();
    // The clear took this fixed entry out as well; it is put back first and so stands above the
    // channels.
    m_ui->menuInput->addAction(m_ui->actionAuxIO);
    int total = 0;
    // If the channels cannot be read, the total stays 0 and the menu offers only the auxiliary I/O
    // entry. The failure is logged and the selection of the system goes on.
    try {
        const auto layout = system_channels_t::from_system_id(m_current_system_id);
        // Two boards of four channels give 8 entries, "Ch 1..." to "Ch 8...".
        total = layout.boards_in_system * layout.channels_per_board;
    } catch (const std::exception& e) {
        spdlog::warn("The channels of system {} could not be read: {}", m_current_system_id, e.what());
    }
    for (int i = 1; i <= total; ++i) {
        auto* action = new QAction(QString("Ch %1...").arg(i), this);
        m_ui->channel_actions.push_back(action);
        m_ui->menuInput->addAction(action);
        // Labels count from 1 and the page from 0: "Ch 3..." opens channel index 2.
        connect(action, &QAction::triggered, this, [this, i] { on_actionChannels_triggered(i - 1); });
    }
}

// Called by the configuration controller with the tree that has just come into force. The actions
// are brought in line first, then the acquisition's view of the configuration, then the graphs.
void Orvane::on_configuration_applied(const HostNode<Config_types>& tree) {
    m_configuration->update_actions_for_mode();
    if (m_acquisition)
        m_acquisition->show_configuration_in_force(tree);
    onDisplayConfigChanged(to_display_configuration(tree.display));
}

bool Orvane::eventFilter(QObject* watched, QEvent* event) {
    // Swallows Escape for the progress dialog, which would otherwise close while its work goes on.
    // The first test keeps a null `watched` from matching when there is no such dialog.
    if (watched && watched == progress_dialog() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// Closing the main window, by File > Exit or the title bar's button, ends the program: the record
// viewers and every other window without a parent close with it (otherwise the event loop would go
// on for them, and the configuration be written only when the last of them closed).
void Orvane::closeEvent(QCloseEvent* event) {
    // Closed for a viewer too, before the distinction below.
    if (QWidget* editor = chips_editor())
        editor->close();
    if (!m_record_viewer) {
        close_record_viewers();
        close_other_windows();
    }
    // The close is accepted in each case; windows that refuse their own close do not hold this one
    // up.
    event->accept();
}

// Works in two passes, first collecting and then closing, because closing one window can destroy
// others and change the list being walked.
void Orvane::close_other_windows() {
    std::vector<QPointer<QWidget>> shown;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == this || !top->isVisible())
            continue;
        // Short-lived helper windows and the desktop are not the user's windows to close.
        const Qt::WindowType type = top->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            continue;
        // A dialog is a top-level window but can still have a parent. The climb to the topmost one
        // shows which main window it belongs to.
        QWidget* root = top;
        while (QWidget* parent = root->parentWidget())
            root = parent;
        // Another live main window (a test may hold two) keeps its own.
        if (auto* other = qobject_cast<Orvane*>(root); other && other != this && !other->is_record_viewer())
            continue;
        shown.emplace_back(top);
    }
    // The guarded pointers turn null when an earlier close has destroyed a window further on. The
    // pointer is tested again after close(), which may have destroyed the window itself.
    for (const QPointer<QWidget>& window : shown) {
        if (!window)
            continue;
        // A window that refuses the close (a wizard's step that cannot be left) is hidden: the
        // program ends all the same, and what it holds is let go at the teardown.
        if (!window->close() && window)
            window->hide();
    }
}

void Orvane::close_record_viewers() {
    // Viewers are deleted on close, but Qt defers that to the event loop, so the list does not
    // change during this loop.
    for (const QPointer<Orvane>& viewer : m_record_viewers)
        if (viewer)
            viewer->close();
}

std::vector<Orvane*> Orvane::record_viewers() const {
    // Viewers closed in the meantime are null in the list and left out; the caller gets plain
    // pointers, valid only as long as the windows are open.
    std::vector<Orvane*> open;
    for (const QPointer<Orvane>& viewer : m_record_viewers)
        if (viewer)
            open.push_back(viewer.data());
    return open;
}

namespace {
// Brings a page up anew, blocking until it is closed if `modal` is set. A null page, as for a
// system that lacks it, is ignored.
template <class Page> void orvane_reopen(Page* page, bool modal) {
    if (!page)
        return;
    // Hidden first because a page may already be open: show() does nothing for a visible window,
    // and a change of modality takes effect only once the window has been hidden.
    page->hide();
    if (modal)
        page->exec();
    else
        page->show();
}
} // namespace

void Orvane::on_actionAcquireOptions_triggered(bool modal) {
    orvane_reopen(current_pages().acquire, modal);
}
void Orvane::on_actionDisplay_triggered(bool modal) {
    // The display page belongs to the whole configuration, not to a system, so it does not come
    // from current_pages().
    orvane_reopen(m_record_viewer ? m_viewer_pages->display.display : m_pages->pages().display.display, modal);
}
void Orvane::on_actionClock_triggered(bool modal) {
    orvane_reopen(current_pages().clock, modal);
}
void Orvane::on_actionTrigger_triggered(bool modal) {
    orvane_reopen(current_pages().trigger, modal);
}
// Follows orvane_reopen() step by step, but has to choose the channel between hiding and showing,
// so that the page comes up on the right one. The index counts from 0.
void Orvane::on_actionChannels_triggered(int channel_index, bool modal) {
    auto* page = m_pages->channels_page();
    if (!page)
        return;
    page->hide();
    page->setCurrentChannel(channel_index);
    if (modal)
        page->exec();
    else
        page->show();
}
void Orvane::on_actionSystem_triggered() {
    if (auto* page = m_pages->pages().system) {
        // The button is enabled at each opening, whatever state the page was left in.
        page->enable_create_system_button();
        page->show();
    }
}
void Orvane::on_actionAuxIO_triggered() {
    if (auto* page = current_pages().auxio)
        page->show();
}
void Orvane::on_actionFFT_triggered() {
    // A copy, since current_pages() returns a temporary: the iterator below needs a map that lives
    // on. Page 0 is the same one that decides whether the menu action is visible.
    const auto ffts = current_pages().ffts;
    if (const auto page = ffts.find(0); page != ffts.end() && page->second)
        page->second->show();
}
void Orvane::on_actionQVX_GPU_triggered() {
    if (auto* page = current_pages().gpu)
        page->show();
}
void Orvane::on_actionCPUFFT_triggered() {
    if (auto* page = current_pages().cpufft)
        page->show();
}

// Exit ends the program as the title bar's close button does (closeEvent).
void Orvane::on_actionExit_triggered() {
    close();
}

void Orvane::on_actionAbout_triggered() {
    const QString name = QCoreApplication::applicationName();
    QMessageBox::about(this, orvane_tr("About ") + name + QString::fromUtf8("®"),
                       name + QString::fromUtf8("® ") + QCoreApplication::applicationVersion());
}

void Orvane::on_actionFeedback_triggered() {
    QMessageBox box(this);
    box.setWindowTitle(orvane_tr("Pelorin feedback"));
    box.setText(orvane_tr("Please send your feedback about this application to: ") + "\n" + orvane_feedback_address);
    box.exec();
}

// Gives the page pointers of the selected system, by value, from the viewer's pages or the main
// window's. An unknown system gives an empty set, so callers test a page before they use it.
SystemPages Orvane::current_pages() const {
    const auto& systems = m_record_viewer ? m_viewer_pages->systems : m_pages->pages().systems;
    const auto system = systems.find(m_current_system_id);
    return system == systems.end() ? SystemPages{} : system->second;
}

#include "moc_main_window.cpp"
