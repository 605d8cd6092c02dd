/*
 * Carries display settings out to the widgets and brings what the graphs report back into the
 * applied tree. Settings go through change_display_configuration, which updates the sidebar, docks
 * and Cursors menu, emits displayConfigChanged and then reads the resulting views from the graphs.
 * In the other direction, update_graph_view, update_image_view and the reference methods write to
 * the applied display part first and refresh the widgets from it. Whether a cursor pair is shown
 * is held in the text of its menu action, while the positions last reported sit in two maps by
 * graph type, from which the cursor window is refilled.
 */
#include "shell/display_controller.h"

#include "config/configuration_pages.h"
#include "config/page_tree.h"
#include "display/cursor_store.h"
#include "display_manager/cursor_window.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/display_manager_widget.h"
#include "display_manager/fft_metrics_dialog.h"
#include "model/channel_configs.h"
#include "model/typed_hub.h"
#include "platform/ui/dialogs.h"
#include "shell/default_display_layout.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "shell/window_texts.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <array>

namespace {

// The user cursors' line names, by graph (time domain "t", frequency domain "d"), direction and
// number: literals, so that the pointers the cursor signals carry stay valid.
const char* display_control_cursor_name(Graph_type graph, bool vertical, int n) {
    // "Vertical" means positions along the vertical axis, which the cursor window reads out as y;
    // the horizontal pair gives x. A line is cleared by the same name it was added under, so both
    // have to come from this table. A number other than 1 selects the second line.
    static constexpr std::array<std::array<std::array<const char*, 2>, 2>, 2> names{{
        {{{"USER_CURSOR_t_1H", "USER_CURSOR_t_2H"}, {"USER_CURSOR_t_1V", "USER_CURSOR_t_2V"}}},
        {{{"USER_CURSOR_d_1H", "USER_CURSOR_d_2H"}, {"USER_CURSOR_d_1V", "USER_CURSOR_d_2V"}}},
    }};
    return names[graph == Graph_type::time_domain ? 0 : 1][vertical ? 1 : 0][n == 1 ? 0 : 1];
}

// Stores the graph's trace `source` as reference `slot` through `store`; a refusal is shown in the
// "Reference signal" box and changes nothing. On success the page's settings become `applied`;
// true then.
template <class Page, class Record>
bool display_control_store_reference(QWidget* window, DisplayManagerWidget* manager,
                                     void (DisplayManagerWidget::*store)(uint8_t, uint8_t), Page* page, Record& applied,
                                     uint8_t source, uint8_t slot) {
    // A missing manager or page counts as not stored, without a message.
    if (!manager || !page)
        return false;
    try {
        (manager->*store)(source, slot);
    } catch (const std::exception& e) {
        ui::message(window, ui::message_kind::information, orvane_tr("Reference signal"),
                    QString::fromStdString(e.what()), QMessageBox::Ok);
        return false;
    }
    // The page's whole record replaces the applied one, not the reference alone. The copy comes
    // after the store call, so an exception leaves the applied settings as they were.
    applied = page->get_config();
    return true;
}

} // namespace

graph_view_t graph_view_of(const DisplayConfig_1d& shown) {
    graph_view_t view;
    // The trace id serves both as index into the graph's scales and as key in the view, so the
    // count must not exceed the 256 values of a uint8_t.
    for (size_t id = 0; id < vertical_scale_count; ++id)
        view.vertical[uint8_t(id)] = {shown.verticalScale[id].verticalRange_displayUnits,
                                      shown.verticalScale[id].verticalCenter_displayUnits};
    view.horizontal_scaling = shown.horizontalRange_displayUnits;
    view.horizontal_offset = shown.horizontalCenter_displayUnits;
    return view;
}

// A channel's place is counted in iteration order, so gaps in the channel ids do not matter. With
// 4 channels per board, the third channel of board 2 gets (2 - 1) * 4 + 2 + 1 = 7. The numbers
// rest on board ids that start at 1 and on boards with equal channel counts.
std::map<uint8_t, bool> enabled_system_channels(const SystemNode& system) {
    std::map<uint8_t, bool> channels;
    for (const auto& [board_id, board] : system.boards) {
        const auto count = uint32_t(board.channels.size());
        uint32_t place = 0;
        for (const auto& [channel_id, channel] : board.channels)
            channels[uint8_t((board_id - 1) * count + place++ + 1)] = channel.enable;
    }
    return channels;
}

// The reference members of the context stay bound to the variables they were made from. Widgets
// created later are therefore seen here without a further call, and those variables have to
// outlive the controller.
DisplayController::DisplayController(context_t context, std::unique_ptr<channel_configs_t> channel_configs)
    : m_context(std::move(context)), m_channel_configs(std::move(channel_configs)) {}

// Defined here because the header only declares channel_configs_t, and the unique_ptr needs the
// complete type to delete it.
DisplayController::~DisplayController() = default;

void DisplayController::build_cursor_window() {
    // The main window is the parent and deletes the cursor window; the controller keeps a plain
    // pointer. Until this has run the pointer is null, and the read-out methods then store
    // positions without showing them.
    m_cursor_window = new CursorWindow(m_context.window);
}

void DisplayController::change_display_configuration(const Display_configuration& conf) {
    if (MainMenuWidget* menu = m_context.main_menu) {
        menu->update_output_visibility(conf);
        menu->update_references(conf.td.show_references, conf.dsp1d.show_references);
    }
    place_docks(conf);
    arrange_cursor_menu(conf);
    // The signal has to go out before show_views_in_force, which reads the scales back from the
    // graphs: in the other order the sidebar would get those of the previous settings.
    emit displayConfigChanged(conf);
    show_views_in_force();
}

// Hands the views straight to the sidebar instead of going through update_graph_view, so neither
// the applied tree nor an input range is touched.
void DisplayController::show_views_in_force() {
    MainMenuWidget* menu = m_context.main_menu;
    DisplayManagerWidget* manager = m_context.display_manager;
    if (!menu || !manager)
        return;
    // The graphs publish a view of their own only when the user moves it or it autoscales: a view
    // the settings brought is read from them.
    for (const Graph_type kind : m_graph_kinds)
        if (Buffer_1d_graph_widget* graph = manager->graph_1d(int(kind)))
            menu->update_graph_view({m_context.window_id, int32_t(kind), graph_view_of(graph->getDisplayConfig_1d())});
}

void DisplayController::place_dock(QDockWidget* dock, bool shown) {
    if (!dock)
        return;
    QMainWindow* window = m_context.window;
    if (shown) {
        // Only a dock that has no area and does not float is put at the bottom. One the user moved
        // to another area or pulled out of the window keeps its place when settings arrive again.
        if (window->dockWidgetArea(dock) == Qt::NoDockWidgetArea && !dock->isFloating())
            window->addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->show();
    } else {
        // Removing the dock gives up its area, so the next showing puts it back at the bottom.
        window->removeDockWidget(dock);
        dock->hide();
    }
}

void DisplayController::place_docks(const Display_configuration& config) {
    DisplayManagerWidget* manager = m_context.display_manager;
    if (!manager)
        return;
    place_dock(manager->td_dock, config.td.show_output);
    // One dock serves both spectrum outputs and stays as long as either is on.
    place_dock(manager->fd_dock, config.dsp1d.show_dsp_output || config.dsp1d.show_cpu_dsp_output);
    for (const auto& [channel, dock] : manager->docks_2d) {
        // A 2-D dock needs three things: the 2-D output switched on, an entry for its channel, and
        // that entry's own flag. A channel without an entry is hidden.
        const auto entry = config.dsp2d.configs_2d.find(channel);
        const bool shown =
            config.dsp2d.show_output && entry != config.dsp2d.configs_2d.end() && entry->second.show_channel;
        place_dock(dock, shown);
        if (shown)
            if (auto* graph = manager->graph_2d(channel))
                graph->show();
    }
}

// The menu is rebuilt only when its layout name changes, so repeated settings leave it alone. Two
// graphs get a submenu each, a single one has its actions directly in the menu. The last branch
// also takes the case where neither graph is shown.
void DisplayController::arrange_cursor_menu(const Display_configuration& conf) {
    Ui_Orvane* form = m_context.form;
    const bool time_domain = conf.td.show_output;
    const bool spectrum = conf.dsp1d.show_dsp_output || conf.dsp1d.show_cpu_dsp_output;
    const auto put_actions = [form](QMenu* menu, Graph_type kind) {
        menu->addAction(form->vertical_cursor_actions[kind]);
        menu->addAction(form->horizontal_cursor_actions[kind]);
    };
    // The toggles flip the state, so the check comes first: without it a hidden pair would appear.
    const auto hide_cursors = [this](Graph_type kind) {
        if (user_cursors_shown(kind, false))
            toggle_horizontal_cursors(kind);
        if (user_cursors_shown(kind, true))
            toggle_vertical_cursors(kind);
    };
    QMenu* menu = form->menuCursors;
    if (time_domain && spectrum) {
        if (m_cursor_menu_layout != "td_and_dsp") {
            m_cursor_menu_layout = "td_and_dsp";
            // QMenu::clear deletes actions that the menu owns and no other widget shows. The
            // cursor actions are added again after it, so they must belong to another object.
            menu->clear();
            for (const Graph_type kind : m_graph_kinds) {
                QMenu* submenu = form->cursor_menus[kind];
                submenu->clear();
                menu->addMenu(submenu);
                put_actions(submenu, kind);
            }
        }
    } else if (spectrum) {
        if (m_cursor_menu_layout != "dsp") {
            m_cursor_menu_layout = "dsp";
            menu->clear();
            put_actions(menu, Graph_type::frequency_domain);
        }
        hide_cursors(Graph_type::time_domain);
    } else {
        if (m_cursor_menu_layout != "td") {
            m_cursor_menu_layout = "td";
            menu->clear();
            put_actions(menu, Graph_type::time_domain);
        }
        hide_cursors(Graph_type::frequency_domain);
    }
}

void DisplayController::update_graph_view(const update_graph_view_t& update) {
    if (update.window_id != m_context.window_id)
        return;
    DisplayNode<Config_types>& display = m_context.applied_display();
    if (update.graph_type == int32_t(Graph_type::time_domain)) {
        // The pages are asked only when a system is selected (id 0 means none). Their answer is
        // taken before the view is stored, but acted on after it.
        const bool range_moved = m_context.current_system_id != 0 && m_context.channel_pages_follow_view(update);
        // Kept before anything is applied: a zoom alone is no change of the configuration, so
        // only an input range that really moved stops and restarts the acquisition.
        display.td.config_1d.graph_view = update.view;
        if (range_moved && !m_context.constructing)
            apply_ranges_from_scale();
        // Written a second time through a new call of applied_display(), because apply_pages may
        // have changed the display part in between; the earlier reference is not relied on here.
        m_context.applied_display().td.config_1d.graph_view = update.view;
    } else if (update.graph_type == int32_t(Graph_type::frequency_domain)) {
        display.dsp1d.config_1d.graph_view = update.view;
    }
    // The sidebar, the cursor read-out and the graphs are refreshed after the tree holds the new
    // view. The horizontal default positions and the graphs' settings are taken from there.
    if (MainMenuWidget* menu = m_context.main_menu)
        menu->update_graph_view(update);
    refresh_cursor_window();
    if (DisplayManagerWidget* manager = m_context.display_manager)
        manager->apply_graph_views();
}

void DisplayController::apply_ranges_from_scale() {
    // Counted before applying, so the number tells how often it was attempted.
    ++m_range_from_scale_applies;
    m_context.apply_pages();
}

void DisplayController::update_image_view(const update_image_view_t& update) {
    // A negative channel has to be dropped before the cast: -1 would become the key 4294967295.
    if (update.window_id != m_context.window_id || update.channel < 0)
        return;
    // Indexing adds an entry for a channel that had none.
    m_context.applied_display().dsp2d.configs_2d[uint32_t(update.channel)].image_view = update.view;
}

// The new record is written through applied_display() and read again through applied.display,
// which name the same part of the tree. After a refusal nothing is sent on.
void DisplayController::set_reference_td(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    if (display_control_store_reference(m_context.window, m_context.display_manager,
                                        &DisplayManagerWidget::set_reference_td, m_context.display_pages().td,
                                        m_context.applied_display().td, source_buffer_id, dest_ref_id))
        change_display_configuration(to_display_configuration(m_context.applied.display));
}

// Works like set_reference_td, with the spectrum page and the spectrum part of the tree.
void DisplayController::set_reference_dsp(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    if (display_control_store_reference(m_context.window, m_context.display_manager,
                                        &DisplayManagerWidget::set_reference_dsp, m_context.display_pages().dsp1d,
                                        m_context.applied_display().dsp1d, source_buffer_id, dest_ref_id))
        change_display_configuration(to_display_configuration(m_context.applied.display));
}

void DisplayController::receive_reference(const notify_reference_t& reference) {
    if (m_context.record_viewer)
        return;
    const DisplayPages& display = m_context.display_pages();
    // The page takes the slot first and the applied record is copied from it afterwards; the other
    // way round the tree would miss the new reference.
    if (reference.graph_type == int32_t(Graph_type::time_domain) && display.td) {
        display.td->receive_reference(reference.slot);
        m_context.applied_display().td = display.td->get_config();
    } else if (reference.graph_type == int32_t(Graph_type::frequency_domain) && display.dsp1d) {
        display.dsp1d->receive_reference(reference.slot);
        m_context.applied_display().dsp1d = display.dsp1d->get_config();
    }
    // Graph type 1 with slot 2 is packed as 1 + 2 * 4294967296 = 8589934593. The graph type goes
    // through uint32_t first so that a negative value cannot spread its sign bits into the slot's
    // half.
    if (DisplayManagerWidget* manager = m_context.display_manager) {
        // The display manager takes the graph in the low half and the slot above it.
        manager->receive_reference(uint64_t(uint32_t(reference.graph_type)) | (uint64_t(reference.slot) << 32));
        manager->reload_references();
    }
    change_display_configuration(to_display_configuration(m_context.applied.display));
}

bool DisplayController::user_cursors_shown(Graph_type graph_type, bool vertical) const {
    const Ui_Orvane* form = m_context.form;
    const auto& actions = vertical ? form->vertical_cursor_actions : form->horizontal_cursor_actions;
    // Looked up with find, since indexing would add an empty action to the map. A graph without an
    // action counts as not shown.
    const auto action = actions.find(graph_type);
    if (action == actions.end() || !action->second)
        return false;
    // The action's text is the state itself. The show and hide texts must differ, and changing the
    // hide text while a pair is shown would make that pair count as hidden.
    return action->second->text() == (vertical ? form->hide_vertical_text : form->hide_horizontal_text);
}

// Works as a switch: a shown pair is hidden and `at` is then ignored, a hidden one is shown at
// `at` or at default positions.
void DisplayController::show_user_cursors(Graph_type graph_type, bool vertical,
                                          const std::optional<std::array<double, 2>>& at) {
    Ui_Orvane* form = m_context.form;
    // Both lines are cleared in either case, so showing a pair cannot leave older lines of the
    // same names behind.
    for (int n = 1; n <= 2; ++n)
        emit clearCursorLine(graph_type, display_control_cursor_name(graph_type, vertical, n));
    QAction* action = (vertical ? form->vertical_cursor_actions : form->horizontal_cursor_actions)[graph_type];
    if (!action)
        return;
    if (user_cursors_shown(graph_type, vertical)) {
        action->setText(vertical ? form->show_vertical_text : form->show_horizontal_text);
        // Hiding publishes no positions, so the cursor window is refreshed here to learn that the
        // pair is gone. The stored positions stay.
        refresh_cursor_window();
        return;
    }
    // The text changes before the lines are added and the positions published, so that a listener
    // asking user_cursors_shown already finds the pair shown.
    action->setText(vertical ? form->hide_vertical_text : form->hide_horizontal_text);
    if (m_cursor_window) {
        m_cursor_window->show();
        m_cursor_window->raise();
        m_cursor_window->activateWindow();
    }
    std::array<double, 2> positions{0.25, -0.25};
    if (at) {
        positions = *at;
    } else if (!vertical) {
        const auto& display = m_context.applied.display;
        const graph_view_t& view = graph_type == Graph_type::time_domain ? display.td.config_1d.graph_view
                                                                         : display.dsp1d.config_1d.graph_view;
        // A quarter of the way from the middle to either edge of the ten divisions.
        const double quarter = 2.5 * view.horizontal_scaling / 10;
        // With a horizontal span of 2000 around 500, quarter is 2.5 * 2000 / 10 = 500 and the
        // lines stand at 1000 and 0.
        positions = {view.horizontal_offset + quarter, view.horizontal_offset - quarter};
    }
    for (int n = 1; n <= 2; ++n)
        emit addCursorLine(graph_type, user_cursor_line(vertical, positions[size_t(n - 1)],
                                                        display_control_cursor_name(graph_type, vertical, n)));
    const user_cursors_pos_t cursors{int32_t(graph_type), {positions[0], positions[1]}};
    if (vertical)
        hub::publish<notification_t::vertical_cursors_changed>(cursors, 0, m_context.window_id);
    else
        hub::publish<notification_t::horizontal_cursors_changed>(cursors, 0, m_context.window_id);
}

void DisplayController::toggle_horizontal_cursors(Graph_type graph_type) {
    show_user_cursors(graph_type, false);
}

void DisplayController::toggle_vertical_cursors(Graph_type graph_type) {
    show_user_cursors(graph_type, true);
}

// Only shown pairs are switched. Switching a hidden one would show it and bring the cursor window
// up again.
void DisplayController::cursor_window_closed() {
    for (const Graph_type kind : m_graph_kinds) {
        if (user_cursors_shown(kind, false))
            toggle_horizontal_cursors(kind);
        if (user_cursors_shown(kind, true))
            toggle_vertical_cursors(kind);
    }
}

void DisplayController::horizontal_cursors_changed(const user_cursors_pos_t& cursors) {
    // Stored even without a cursor window, for shown_cursors and later refreshes.
    // refresh_cursor_window passes the stored record itself, so `cursors` may be this very map
    // entry and has to stay valid throughout.
    m_horizontal_cursors[cursors.graph_type] = cursors;
    if (!m_cursor_window)
        return;
    const auto& systems = m_context.applied.systems;
    const auto system = systems.find(m_context.current_system_id);
    // Samples and bins unless the clock gives the sample rate.
    const bool in_samples = system == systems.end() || horizontal_units_in_samples(system->second.clock);
    // Hidden pairs are passed on too, with the flag false, so that the window can drop their
    // values.
    m_cursor_window->update_x_cursors(cursors.graph_type, user_cursors_shown(Graph_type(cursors.graph_type), false),
                                      cursors, in_samples);
}

void DisplayController::vertical_cursors_changed(const user_cursors_pos_t& cursors) {
    m_vertical_cursors[cursors.graph_type] = cursors;
    if (!m_cursor_window || !m_channel_configs)
        return;
    const auto& systems = m_context.applied.systems;
    const auto system = systems.find(m_context.current_system_id);
    // Without a current system the read-out gets an empty channel list.
    const std::map<uint8_t, bool> channels =
        system == systems.end() ? std::map<uint8_t, bool>{} : enabled_system_channels(system->second);
    DisplayManagerWidget* manager = m_context.display_manager;
    // At least one output per channel is passed on, also when there is no manager or it reports 0.
    const uint32_t outputs = manager ? uint32_t(std::max(1, manager->outputs_per_channel())) : 1;
    m_cursor_window->update_y_cursors(cursors.graph_type, user_cursors_shown(Graph_type(cursors.graph_type), true),
                                      cursors, to_display_configuration(m_context.applied.display), *m_channel_configs,
                                      channels, outputs);
}

// A window that is not visible is left alone: showing a pair opens it and publishes positions
// anew. Graphs whose cursors have not reported a position yet are passed over.
void DisplayController::refresh_cursor_window() {
    if (!m_cursor_window || !m_cursor_window->isVisible())
        return;
    for (const Graph_type kind : m_graph_kinds) {
        if (const auto h = m_horizontal_cursors.find(int(kind)); h != m_horizontal_cursors.end())
            horizontal_cursors_changed(h->second);
        if (const auto v = m_vertical_cursors.find(int(kind)); v != m_vertical_cursors.end())
            vertical_cursors_changed(v->second);
    }
}

std::vector<shown_user_cursors_t> DisplayController::shown_cursors() const {
    std::vector<shown_user_cursors_t> shown;
    for (const Graph_type kind : m_graph_kinds)
        for (const bool vertical : {false, true}) {
            if (!user_cursors_shown(kind, vertical))
                continue;
            const auto& last = vertical ? m_vertical_cursors : m_horizontal_cursors;
            const auto cursors = last.find(int(kind));
            // A pair can be shown by its action's text before positions have been stored for it;
            // it is left out, as is a record with fewer than two values.
            if (cursors == last.end() || cursors->second.positions.size() < 2)
                continue;
            shown.push_back({kind, vertical, {cursors->second.positions[0], cursors->second.positions[1]}});
        }
    return shown;
}

void DisplayController::show_cursors_at(const shown_user_cursors_t& cursors) {
    // Graphs without user cursors are turned away here, because show_user_cursors indexes the
    // action maps and would add an entry for them.
    if (std::find(m_graph_kinds.begin(), m_graph_kinds.end(), cursors.graph) == m_graph_kinds.end())
        return;
    // Shown again from scratch at the positions: a pair shown already would otherwise be hidden.
    if (user_cursors_shown(cursors.graph, cursors.vertical))
        show_user_cursors(cursors.graph, cursors.vertical);
    show_user_cursors(cursors.graph, cursors.vertical, cursors.positions);
}

void DisplayController::channel_configs_changed() {
    DisplayManagerWidget* manager = m_context.display_manager;
    if (!manager)
        return;
    manager->refresh_display();
    manager->reload_references();
    // The cursor window reads the same channel configurations, so its rows are filled again as
    // well.
    refresh_cursor_window();
}

void DisplayController::toggle_sidebar() {
    QMainWindow* window = m_context.window;
    Ui_Orvane* form = m_context.form;
    QPushButton* button = m_context.hide_sidebar_button;
    auto* bar = form->configToolBar;
    if (bar->isVisible()) {
        // The width is kept for the resize that runs later. A window of 1200 with a bar of 300
        // shrinks to 900, and showing the bar brings it back to 1200.
        const int width = bar->width();
        bar->hide();
        if (button) {
            button->setIcon(QIcon(":/res/right_arrow_tip.png"));
            button->setToolTip(orvane_tr("Show settings sidebar"));
        }
        form->actionHideSidebar->setText(orvane_tr("Show settings sidebar"));
        // The resize waits for the event loop, so that the layout can first give up the bar's
        // space. With the window as context object, the call is dropped if the window is destroyed
        // before then.
        QTimer::singleShot(0, window, [window, width] {
            if (!window->isMaximized())
                window->resize(window->width() - width, window->height());
        });
    } else {
        // Widened before the bar appears, so that the bar does not take its space from the graphs.
        // A maximized window keeps its size.
        if (!window->isMaximized())
            window->resize(window->width() + bar->width(), window->height());
        bar->show();
        if (button) {
            button->setIcon(QIcon(":/res/left_arrow_tip.png"));
            button->setToolTip(orvane_tr("Hide settings sidebar"));
        }
        form->actionHideSidebar->setText(orvane_tr("Hide settings sidebar"));
    }
}

void DisplayController::tell_display_failure(const QString& text) {
    DisplayManagerWidget* manager = m_context.display_manager;
    const Display_configuration settings = manager ? manager->configuration() : Display_configuration{};
    // The optional is empty at first and differs from every configuration, so the first failure
    // stores the settings too. Later ones clear the list only when the settings have changed.
    if (m_display_failures_settings != settings) {
        m_display_failures_told.clear();
        m_display_failures_settings = settings;
    }
    if (std::find(m_display_failures_told.begin(), m_display_failures_told.end(), text) !=
        m_display_failures_told.end())
        return;
    // Kept before the box shows: the frames that fail while it is open are not told again.
    m_display_failures_told.push_back(text);
    ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Display"), text, QMessageBox::Ok);
}

void DisplayController::show_spectrum_information() {
    DisplayManagerWidget* manager = m_context.display_manager;
    auto* dialog = manager ? manager->spectrum_information : nullptr;
    if (!dialog)
        return;
    dialog->show();
    // Without a held frame the dialog is emptied, so that it does not keep the values of an
    // earlier one.
    if (manager->has_frame())
        dialog->set_frame(manager->held_frame.buffers);
    else
        dialog->clear_frame();
}

#include "moc_display_controller.cpp"
