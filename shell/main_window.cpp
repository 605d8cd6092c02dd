#include "shell/main_window.h"

#include "acquisition/hud_widget.h"
#include "board/capabilities.h"
#include "board/input_ranges.h"
#include "board/typed_calls.h"
#include "chips_editor/views/chips_editor.h"
#include "config/board_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "config/acquire_conf_widget.h"
#include "config/auxio_conf_widget.h"
#include "config/clock_conf_widget.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/gpu_conf_widget.h"
#include "config/system_conf_widget.h"
#include "config/trigger_conf_widget.h"
#include "display/host_buffers.h"
#include "display_manager/cursor_window.h"
#include "display_manager/display_manager_widget.h"
#include "display_manager/fft_metrics_dialog.h"
#include "display_manager/system_channels.h"
#include "model/channel_configs.h"
#include "model/text_aliases.h"
#include "platform/ui/dialogs.h"
#include "records/record_loading.h"
#include "records/save_records_widget.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "shell/settings_files.h"
#include "wizards/benchmarks/bus_benchmark.h"
#include "wizards/benchmarks/disk_benchmark.h"
#include "wizards/benchmarks/managed_buffers_benchmark.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace {

constexpr const char* orvane_feedback_address = "support@korvel.example";
constexpr auto orvane_stop_wait = std::chrono::seconds(10);
constexpr auto orvane_stop_poll_ms = std::chrono::milliseconds(5);

QString orvane_tr(const char* text) { return QCoreApplication::translate("Orvane", text); }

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
    button->setStyleSheet("QPushButton {background-color: black}");
    return button;
}

} // namespace

window_settings_t window_settings_t::process_defaults() {
    return {settings_folder(), channel_configs_path(), display_engine_settings_path()};
}

Orvane::Orvane(QWidget* parent) : Orvane(parent, window_settings_t::process_defaults()) {}

Orvane::Orvane(QWidget* parent, window_settings_t settings)
    : QMainWindow(parent), m_ui(new Ui_Orvane), m_hud(std::make_shared<Hud_widget>()),
      m_save_records_widget(std::make_unique<Save_records_widget>()), m_settings(std::move(settings)),
      m_channel_configs(std::make_unique<channel_configs_t>(m_settings.channel_configs_file)) {
    setStyleSheet("QToolTip {background-color: white}");
    m_ui->setupUi(this);
    text_aliases::load(ui_label_table());
    // Made now, so that the settings dialogs and saving work on the first run already.
    make_settings_folder(m_settings.folder);
    m_board_properties = new BoardProperties(this);

    m_systems->set_systems(read_board_systems());
    // The systems page opens the sync connection wizard, which lives above it.
    SystemConfWidget::set_connect_wizard_factory([](QWidget* parent) { return new QVXsyncConnectWizard(parent); });
    m_configuration->build_pages(host_info_t{});
    build_board_tools();

    const auto stored = m_configuration->load_stored_configuration(m_settings.folder);
    if (stored == ConfigurationController::stored_t::rejected) {
        m_systems->release_sync_system(); // one the refused file had made again
        m_configuration->tell_stored_rejection();
        return;
    }
    if (stored == ConfigurationController::stored_t::absent) {
        const uint64_t window_id = m_window_id;
        QTimer::singleShot(0, this, [window_id] {
            notifier::instance().notify(notification_t::autoscale_requested,
                                        QVariant::fromValue(autoscale_channel_t{1, -1}), 0, window_id);
        });
    }
    const HostNode<Config_types> shown = m_pages->pages().get_config();
    m_current_system_id = shown.system_config.system_id != 0 ? shown.system_config.system_id : 1;
    m_configuration->take_units_of_shown();

    const auto engine = read_display_engine_file(m_settings.display_engine_file, [](rendererBackend b, uint32_t i) {
        return getDeviceName(b, i) != nullptr;
    });
    m_display_backend = engine.backend;
    m_display_device_index = engine.device_index;

    // Built before the graphs: its horizontal list publishes its first entry while it is filled.
    m_main_menu = new MainMenuWidget(m_window_id, m_horizontal_units_samples, *m_channel_configs, this);
    m_main_menu->add_system_tabs(m_board_map);
    m_main_menu->select_system(m_current_system_id);
    notifier::instance().subscribe(notification_t::graph_view_updated, this, &Orvane::on_updated_graph_view, 0,
                                   m_window_id);
    connect(m_main_menu, &MainMenuWidget::notify_channel_configs_changed, this, &Orvane::on_channel_configs_changed,
            Qt::QueuedConnection);

    build_layout(to_display_configuration(shown.display));
    place_docks(to_display_configuration(shown.display));
    // Display reactions: graph views, references and cursors.
    connect_display_reactions();

    m_save_records_widget->hide();
    connect_save_progress();

    m_acquisition_manager = new AcquisitionManager(m_hud);
    m_acquisition_manager->moveToThread(&m_acquisition_thread);
    // Freed on its own thread, as the thread's event loop ends.
    connect(&m_acquisition_thread, &QThread::finished, m_acquisition_manager, &QObject::deleteLater,
            Qt::DirectConnection);
    start_acquisition_thread();
    connect_window_commands();

    m_configure_register_shortcut = new QShortcut(QKeySequence(orvane_tr("Ctrl+F5")), this);
    m_configure_register_shortcut->setContext(Qt::WindowShortcut);
    connect(m_configure_register_shortcut, &QShortcut::activated, this, &Orvane::onConfigureRegister);
    m_board_properties_shortcut = new QShortcut(QKeySequence(orvane_tr("F4")), this);
    m_board_properties_shortcut->setContext(Qt::WindowShortcut);
    connect(m_board_properties_shortcut, &QShortcut::activated, this, &Orvane::onBoardProperties);
    m_clear_frame_shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), this);
    m_clear_frame_shortcut->setContext(Qt::WindowShortcut);
    connect(m_clear_frame_shortcut, &QShortcut::activated, this, [this] {
        if (!m_acquisition_running)
            m_display_manager->clear_frame();
    });

    connect_api_log_button();

    // Every page answers the configuration, which tells the window when an apply is done.
    m_configuration->connect_pages();
    connect(m_configuration.get(), &ConfigurationController::configApplied, this, &Orvane::configApplied);
    m_systems->select_system();
    // The applied tree is still the empty one: the first apply finds all of the pages' tree new
    // and sets the window up for it (the FFT boxes for the acquisition mode, the docks).
    m_constructing = false;
    onConfigApply();
}

// The systems and the configuration ask the window's other roles through these calls; they are
// made with every window (a record viewer uses none of them).
std::unique_ptr<SystemsController> Orvane::make_systems_controller() {
    SystemsController::calls_t calls;
    calls.pages = [this] { return m_configuration ? m_configuration->pages() : nullptr; };
    calls.applied = [this]() -> const HostNode<Config_types>& { return m_configuration->applied(); };
    calls.apply = [this] { onConfigApply(); };
    calls.acquisition_running = [this] { return m_acquisition_running; };
    calls.stop_acquisition = [this] {
        m_user_stop = true;
        emit acquisitionStop();
    };
    calls.show_progress = [this](const QString& text) { onShowProgressDialog(text); };
    calls.hide_progress = [this] { onHideProgressDialog({}); };
    calls.invalidate_displays = [this] { invalidate_displays(); };
    calls.pages_added = [this] {
        m_configuration->connect_pages();
        connect_system_page_commands();
    };
    calls.add_system_tabs = [this](const systems_map_t& systems) {
        if (m_main_menu)
            m_main_menu->add_system_tabs(systems);
    };
    calls.remove_system_tabs = [this](uint32_t system_id) {
        if (m_main_menu)
            m_main_menu->remove_system_tabs(system_id);
    };
    calls.selected = [this](uint32_t system_id, const QString& title) {
        update_channel_actions();
        if (m_main_menu)
            m_main_menu->select_system(system_id);
        const auto& systems = m_pages->pages().systems;
        const auto system = systems.find(system_id);
        m_ui->actionFFT->setVisible(system != systems.end() && system->second.ffts.count(0) != 0);
        m_configuration->update_actions_for_mode();
        setWindowTitle(title);
    };
    return std::make_unique<SystemsController>(this, m_window_id, std::move(calls));
}

std::unique_ptr<ConfigurationController> Orvane::make_configuration_controller() {
    ConfigurationController::calls_t calls;
    calls.switch_system = [this](HostNode<Config_types>& shown) { return m_systems->apply_system_switch(shown); };
    calls.fit_to_systems = [this](HostNode<Config_types>& tree) { m_systems->show_configuration(tree); };
    calls.release_sync_for_load = [this] { return m_systems->release_sync_system_for_load(); };
    calls.drop_sync_system = [this] { m_systems->drop_sync_system(); };
    calls.acquisition_running = [this] { return m_acquisition_running; };
    calls.restart_acquisition = [this] {
        // Restarted with the new tree when the manager reports the stop.
        m_restart_after_apply = true;
        emit acquisitionStop();
    };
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
    return std::make_unique<ConfigurationController>(this, m_window_id, m_systems->board_map(),
                                                     m_systems->current_system_ref(), std::move(calls));
}

void Orvane::invalidate_displays() {
    if (!m_display_manager)
        return;
    if (m_acquisition_running) {
        // The running acquisition still delivers frames of the old set-up: none is shown, and the
        // held frame goes when it stops.
        m_display_manager->clear_displays();
        m_display_manager->display_suspended = true;
        m_clear_display_at_stop = true;
    } else {
        m_display_manager->clear_frame();
    }
}

Orvane::~Orvane() {
    if (m_record_viewer) {
        release_viewer();
        return;
    }
    if (m_records_load)
        m_records_load->abandon();
    delete m_chips_editor;
    m_chips_editor = nullptr;
    delete m_ui;
    m_ui = nullptr;
    notifier::instance().erase_window(m_window_id);
    delete m_board_properties;
    m_board_properties = nullptr;
    release_power_monitors();
    notifier::instance().clear();
    if (!m_configuration_rejected) {
        // A capture still running ends before the boards and the thread go, so that what it
        // writes is complete. It ends as a user's stop: a loop's end arriving meanwhile must not
        // start another capture, which the thread would then leave running.
        if (m_acquisition_running && m_acquisition_thread.isRunning()) {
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
            idle.start(orvane_stop_poll_ms);
            QTimer::singleShot(orvane_stop_wait, &loop, &QEventLoop::quit);
            emit acquisitionStop();
            loop.exec();
        }
        make_settings_folder(m_settings.folder);
        if (m_pages && !m_configuration->save_on_exit())
            spdlog::warn("The configuration could not be saved to {}", m_configuration_file);
        delete m_board_properties_shortcut;
        delete m_configure_register_shortcut;
        delete m_clear_frame_shortcut;
        notifier::instance().clear();
        text_aliases::clear();
        disconnect(this, nullptr, nullptr, nullptr);
        delete m_display_manager;
        m_display_manager = nullptr;
        m_acquisition_thread.quit();
        m_acquisition_thread.wait();
    }
    m_configuration->release_pages();
}

void Orvane::build_layout(Display_configuration config) {
    m_cursor_window = new CursorWindow(this);
    setStyleSheet("QMainWindow::separator{ width: 3px; height: 3px; background: black; }");
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_display_manager = new DisplayManagerWidget(m_window_id, std::move(config), m_display_backend,
                                                 m_display_device_index, m_hud, *m_channel_configs, this);
    connect(this, &Orvane::displayConfigChanged, m_display_manager, &DisplayManagerWidget::onDisplayConfigChanged);
    connect(m_display_manager, &DisplayManagerWidget::take_screenshot, this, &Orvane::show_screenshot);
    setDockNestingEnabled(true);
    m_ui->centralWidget->setLayout(layout);
    m_ui->centralWidget->setStyleSheet("QWidget {background-color: black} \nQToolTip {background-color: white}");
    if (m_main_menu) {
        m_ui->configToolBar->addWidget(m_main_menu);
        m_main_menu->setVisible(true);
    }
    m_ui->configToolBar->setVisible(true);
    layout->addWidget(m_hud.get());
    m_ui->centralWidget->setFixedHeight(m_hud->minimumSizeHint().height());

    m_display_settings_button =
        orvane_hud_button(this, QSize(17, 17), ":/res/Gear-01.png", orvane_tr("Configure display settings"));
    m_hud->add_right_widget(m_display_settings_button, 4);
    m_hide_sidebar_button =
        orvane_hud_button(this, QSize(15, 15), ":/res/left_arrow_tip.png", orvane_tr("Hide settings sidebar"));
    m_hide_sidebar_button->setObjectName("hideMenuButton");
    m_hud->add_right_widget(m_hide_sidebar_button, 5);

    connect(m_hide_sidebar_button, &QPushButton::clicked, this, &Orvane::on_hideMenuButton_clicked);
    connect(m_ui->actionHideSidebar, &QAction::triggered, this, &Orvane::on_hideMenuButton_clicked);
    connect(m_display_settings_button, &QPushButton::clicked, this, [this] { on_actionDisplay_triggered(); });
    if (m_record_viewer)
        return; // no board API log, acquisition state or Return shortcut in a viewer

    m_api_log_button = new QPushButton(this);
    m_api_log_button->setFixedSize(24, 18);
    m_api_log_button->setContentsMargins(0, 0, 0, 0);
    QPixmap log_pixmap = QIcon(":/res/page.png").pixmap(m_api_log_button->size());
    if (!log_pixmap.isNull()) {
        QPainter painter(&log_pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(log_pixmap.rect(), Qt::white);
    }
    m_api_log_button->setIcon(QIcon(log_pixmap));
    m_hud->add_left_widget(m_api_log_button, 4);
    m_acquire_state_button = orvane_hud_button(this, QSize(13, 13), ":/res/stop_cyan.png", {});
    m_hourglass_pixmap = QPixmap(":/res/Hourglass_cyan.png");
    m_hud->add_central_widget(m_acquire_state_button, 0);
    m_acquire_state_timer = new QTimer(this);
    connect(m_acquire_state_timer, &QTimer::timeout, this, &Orvane::update_acquire_state_text, Qt::DirectConnection);
    m_acquire_state_timer->start(1000);
    auto* nothing_on_return = new QShortcut(QKeySequence(Qt::Key_Return), this);
    nothing_on_return->setContext(Qt::WindowShortcut);
}

void Orvane::place_dock(QDockWidget* dock, bool shown) {
    if (!dock)
        return;
    if (shown) {
        if (dockWidgetArea(dock) == Qt::NoDockWidgetArea && !dock->isFloating())
            addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->show();
    } else {
        removeDockWidget(dock);
        dock->hide();
    }
}

void Orvane::place_docks(const Display_configuration& config) {
    if (!m_display_manager)
        return;
    place_dock(m_display_manager->td_dock, config.td.show_output);
    place_dock(m_display_manager->fd_dock, config.dsp1d.show_dsp_output || config.dsp1d.show_cpu_dsp_output);
    for (const auto& [channel, dock] : m_display_manager->docks_2d) {
        const auto entry = config.dsp2d.configs_2d.find(channel);
        const bool shown = config.dsp2d.show_output && entry != config.dsp2d.configs_2d.end() && entry->second.show_channel;
        place_dock(dock, shown);
        if (shown)
            if (auto* graph = m_display_manager->graph_2d(channel))
                graph->show();
    }
}

void Orvane::start_acquisition_thread() {
    connect(m_acquisition_manager, &AcquisitionManager::frameAcquired, m_display_manager,
            &DisplayManagerWidget::onFrameAcquired, Qt::QueuedConnection);
    connect(m_display_manager, &DisplayManagerWidget::frameConsumed, m_acquisition_manager,
            &AcquisitionManager::onDisplayFrameConsumed, Qt::QueuedConnection);
    connect(m_acquisition_manager, &AcquisitionManager::acquisitionStopped, this, &Orvane::onAcquisitionStopped,
            Qt::QueuedConnection);
    connect(m_acquisition_manager, &AcquisitionManager::waitBuffer, this, &Orvane::on_waitBuffer,
            Qt::QueuedConnection);
    connect(m_acquisition_manager, &AcquisitionManager::bufferReady, this, &Orvane::on_bufferReady,
            Qt::QueuedConnection);
    connect(m_acquisition_manager, &AcquisitionManager::tryRead, this, &Orvane::on_tryRead, Qt::QueuedConnection);
    // The display's fields live on this thread.
    connect(m_acquisition_manager, &AcquisitionManager::hudLineEditClicked, this, &Orvane::onHudLineEditClicked);
    if (auto* system_page = m_pages->pages().system)
        connect(system_page, &SystemConfWidget::stop_acquisition, this, &Orvane::on_actionAcquireOff_triggered);
    notifier::instance().subscribe(notification_t::main_menu_signal, this, &Orvane::on_main_menu_signal, 0,
                                   m_window_id);
    connect(this, &Orvane::acquisitionStart, m_acquisition_manager, &AcquisitionManager::onStart,
            Qt::QueuedConnection);
    connect(this, &Orvane::acquisitionStop, m_acquisition_manager, &AcquisitionManager::onStopRequest,
            Qt::QueuedConnection);
    connect(this, &Orvane::benchmarkRan, m_acquisition_manager, &AcquisitionManager::onBenchmarkRan,
            Qt::QueuedConnection);
    connect(this, &Orvane::forceTrigger, m_acquisition_manager, &AcquisitionManager::onForceTrigger,
            Qt::QueuedConnection);
    connect(this, &Orvane::forceTriggerEnable, m_acquisition_manager, &AcquisitionManager::onForceTriggerEnable,
            Qt::QueuedConnection);
    m_acquisition_thread.start(QThread::InheritPriority);
    m_acquisition_thread.setPriority(QThread::HighestPriority);
}

void Orvane::update_channel_actions() {
    for (auto* action : m_ui->channel_actions)
        delete action;
    m_ui->channel_actions.clear();
    m_ui->menuInput->clear();
    m_ui->menuInput->addAction(m_ui->actionAuxIO);
    int total = 0;
    try {
        const auto layout = system_channels_t::from_system_id(m_current_system_id);
        total = layout.boards_in_system * layout.channels_per_board;
    } catch (const std::exception& e) {
        spdlog::warn("The channels of system {} could not be read: {}", m_current_system_id, e.what());
    }
    for (int i = 1; i <= total; ++i) {
        auto* action = new QAction(QString("Ch %1...").arg(i), this);
        m_ui->channel_actions.push_back(action);
        m_ui->menuInput->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { on_actionChannels_triggered(i - 1); });
    }
}

void Orvane::on_configuration_applied(const HostNode<Config_types>& tree) {
    m_configuration->update_actions_for_mode();
    onDisplayConfigChanged(to_display_configuration(tree.display));
}

void Orvane::on_channel_configs_changed() {
    if (!m_display_manager)
        return;
    m_display_manager->refresh_display();
    m_display_manager->reload_references();
    refresh_cursor_window();
}

bool Orvane::eventFilter(QObject* watched, QEvent* event) {
    if (watched && watched == m_progress_dialog && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void Orvane::closeEvent(QCloseEvent* event) {
    if (m_chips_editor)
        m_chips_editor->close();
    event->accept();
}

namespace {
template <class Page> void orvane_reopen(Page* page, bool modal) {
    if (!page)
        return;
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
    orvane_reopen(m_record_viewer ? m_viewer_pages->display.display : m_pages->pages().display.display, modal);
}
void Orvane::on_actionClock_triggered(bool modal) {
    orvane_reopen(current_pages().clock, modal);
}
void Orvane::on_actionTrigger_triggered(bool modal) {
    orvane_reopen(current_pages().trigger, modal);
}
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
        page->enable_create_system_button();
        page->show();
    }
}
void Orvane::on_actionAuxIO_triggered() {
    if (auto* page = current_pages().auxio)
        page->show();
}
void Orvane::on_actionFFT_triggered() {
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

void Orvane::onBoardProperties() {
    if (auto* multi = m_pages->multi_board_properties(m_current_system_id)) {
        multi->show();
        multi->raise();
        return;
    }
    const auto system = m_board_map.find(m_current_system_id);
    if (system == m_board_map.end() || !system->second.count(1))
        return;
    m_board_properties->show_board(system->second.at(1));
}

void Orvane::onConfigureRegister() {
    try {
        if (!m_chips_editor)
            m_chips_editor = new ChipsEditor();
        m_chips_editor->show();
        m_chips_editor->raise();
    } catch (const std::runtime_error& e) {
        const char* text = e.what();
        ui::message(nullptr, ui::message_kind::critical, "Error",
                    text ? QString::fromStdString(text) : QString("Unknown exception"), QMessageBox::Ok);
    }
}

// Exit ends the program: the record viewers, windows of their own without a parent, close with
// the main window (otherwise the event loop would go on for them).
void Orvane::on_actionExit_triggered() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<Orvane*>(widget); viewer && viewer != this && viewer->is_record_viewer())
            viewer->close();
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

SystemPages Orvane::current_pages() const {
    const auto& systems = m_record_viewer ? m_viewer_pages->systems : m_pages->pages().systems;
    const auto system = systems.find(m_current_system_id);
    return system == systems.end() ? SystemPages{} : system->second;
}

bool Orvane::board_1_simulated() const {
    const auto system = m_board_map.find(m_current_system_id);
    if (system == m_board_map.end())
        return true;
    const auto board = system->second.find(1);
    return board == system->second.end() || board->second.is_simulated;
}

bool Orvane::stop_for_benchmark() {
    if (!m_acquisition_running)
        return true;
    m_user_stop = true;
    emit acquisitionStop();
    // A benchmark measures the bus or the disk alone: it waits for the acquisition's end.
    if (wait_for_acquisition_end())
        return true;
    ui::message(this, ui::message_kind::warning, orvane_tr("Benchmark"),
                orvane_tr("The acquisition did not stop, so the benchmark was not run."), QMessageBox::Ok);
    return false;
}

bool Orvane::wait_for_acquisition_end() {
    if (!m_acquisition_running)
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!m_acquisition_running)
            loop.quit();
    });
    QTimer::singleShot(orvane_stop_wait, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return !m_acquisition_running;
}

void Orvane::on_actionBusBenchmark_triggered() {
    if (board_1_simulated())
        return;
    if (!stop_for_benchmark())
        return;
    emit benchmarkRan();
    BusBenchmarkWizard wizard(int32_t(m_current_system_id), this);
    wizard.exec();
}

void Orvane::on_actionManagedBuffersBenchmark_triggered() {
    if (board_1_simulated())
        return;
    if (!stop_for_benchmark())
        return;
    emit benchmarkRan();
    ManagedBuffersBenchmarkWizard wizard(int32_t(m_current_system_id), this);
    wizard.exec();
}

void Orvane::on_actionDiskBenchmark_triggered() {
    if (!stop_for_benchmark())
        return;
    DiskBenchmarkWizard wizard(this);
    wizard.exec();
}

void Orvane::on_actionSpectrumInformation_triggered() {
    auto* dialog = m_display_manager ? m_display_manager->spectrum_information : nullptr;
    if (!dialog)
        return;
    dialog->show();
    if (m_display_manager->has_frame())
        dialog->set_frame(m_display_manager->held_frame.buffers);
    else
        dialog->clear_frame();
}

void Orvane::on_hideMenuButton_clicked() {
    auto* bar = m_ui->configToolBar;
    if (bar->isVisible()) {
        const int width = bar->width();
        bar->hide();
        m_hide_sidebar_button->setIcon(QIcon(":/res/right_arrow_tip.png"));
        m_hide_sidebar_button->setToolTip(orvane_tr("Show settings sidebar"));
        m_ui->actionHideSidebar->setText(orvane_tr("Show settings sidebar"));
        QTimer::singleShot(0, this, [this, width] {
            if (!isMaximized())
                resize(this->width() - width, height());
        });
    } else {
        if (!isMaximized())
            resize(width() + bar->width(), height());
        bar->show();
        m_hide_sidebar_button->setIcon(QIcon(":/res/left_arrow_tip.png"));
        m_hide_sidebar_button->setToolTip(orvane_tr("Hide settings sidebar"));
        m_ui->actionHideSidebar->setText(orvane_tr("Hide settings sidebar"));
    }
}

#include "moc_main_window.cpp"
