// The main window's display reactions: new display settings reach the sidebar, the graph docks,
// the Cursors menu and the display manager; the views the graphs publish are kept in the applied
// configuration (and move the input ranges that follow the vertical scale); reference traces are
// stored on request and shown when one was written; and the user cursors of the two 1-D graphs
// are shown, hidden and read out in the cursor window. GUI thread only.

#include "shell/main_window.h"

#include "config/configuration_pages.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "display/cursor_store.h"
#include "display_manager/cursor_window.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/display_manager_widget.h"
#include "platform/ui/dialogs.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

namespace {

// These helpers are free functions without a tr() of their own, so the "Orvane" context is named
// by hand to look the text up among that class's translations.
QString display_reactions_tr(const char* text) {
    return QCoreApplication::translate("Orvane", text);
}

// The user cursors' line names, by graph (time domain "t", frequency domain "d"), direction and
// number: literals, so that the pointers the cursor signals carry stay valid.
const char* display_reactions_cursor_name(Graph_type graph, bool vertical, int n) {
    // The indexes run graph, then direction, then number. The array is static, so the returned
    // pointers outlive the call and can be carried by a signal.
    static constexpr std::array<std::array<std::array<const char*, 2>, 2>, 2> names{{
        {{{"USER_CURSOR_t_1H", "USER_CURSOR_t_2H"}, {"USER_CURSOR_t_1V", "USER_CURSOR_t_2V"}}},
        {{{"USER_CURSOR_d_1H", "USER_CURSOR_d_2H"}, {"USER_CURSOR_d_1V", "USER_CURSOR_d_2V"}}},
    }};
    // The second cursor of the frequency graph's vertical pair is names[1][1][1],
    // "USER_CURSOR_d_2V". A graph other than the time domain takes the "d" names, and an n other
    // than 1 takes the second name.
    return names[graph == Graph_type::time_domain ? 0 : 1][vertical ? 1 : 0][n == 1 ? 0 : 1];
}

// Stores the graph's trace `source` as reference `slot` through `store`; a refusal is shown in the
// "Reference signal" box and changes nothing. On success the page's settings become `applied`;
// true then.
template <class Page, class Record>
bool display_reactions_store_reference(QWidget* window, DisplayManagerWidget* manager,
                                       void (DisplayManagerWidget::*store)(uint8_t, uint8_t), Page* page,
                                       Record& applied, uint8_t source, uint8_t slot) {
    // Without a display manager or a page there is nothing to capture or read back, so false comes
    // back with no message shown.
    if (!manager || !page)
        return false;
    // The throw is the only sign of a refusal, because the store method returns nothing. Leaving
    // from the handler is what keeps `applied` untouched.
    try {
        (manager->*store)(source, slot);
    } catch (const std::exception& e) {
        ui::message(window, ui::message_kind::information, display_reactions_tr("Reference signal"),
                    QString::fromStdString(e.what()), QMessageBox::Ok);
        return false;
    }
    // The whole page is read back, not just the slot, so the other settings standing on the page
    // enter `applied` as well.
    applied = page->get_config();
    return true;
}

} // namespace

// Numbers the channels of a system's boards in one sequence starting at 1 and maps each number to
// its enable flag. This needs board ids that start at 1 and boards with equal channel counts,
// since the offset of a board is computed from its own count. With four channels per board, the
// third channel of board 2 gets (2 - 1) * 4 + 2 + 1 = 7.
std::map<uint8_t, bool> enabled_system_channels(const SystemNode& system) {
    std::map<uint8_t, bool> channels;
    for (const auto& [board_id, board] : system.boards) {
        const auto count = uint32_t(board.channels.size());
        uint32_t place = 0;
        // The number comes from the channel's place in the iteration; channel_id is not used.
        // Disabled channels take a number too, so the ones after them keep theirs.
        for (const auto& [channel_id, channel] : board.channels)
            channels[uint8_t((board_id - 1) * count + place++ + 1)] = channel.enable;
    }
    return channels;
}

// Run this once, after the form, pages, display manager and cursor window have been created. A
// missing manager or cursor window is skipped and not hooked up later, and a second run would
// connect the cursor actions twice, so that one click would toggle the cursors on and off again.
void Orvane::connect_display_reactions() {
    auto& hub = notifier::instance();
    // These three subscriptions carry this window's id, the same id that show_user_cursors()
    // passes when it notifies, so the cursor positions it sends come back to this window's
    // handlers.
    hub.subscribe(notification_t::image_view_updated, this, &Orvane::on_updated_image_view, 0, m_window_id);
    hub.subscribe(notification_t::horizontal_cursors_changed, this, &Orvane::on_horizontal_cursors_changed, 0,
                  m_window_id);
    hub.subscribe(notification_t::vertical_cursors_changed, this, &Orvane::on_vertical_cursors_changed, 0, m_window_id);
    // References written in any window (the viewers' included) are the main window's to show.
    if (!m_record_viewer)
        hub.subscribe(notification_t::reference_received, this, &Orvane::on_receive_reference, 0, 0);

    if (m_display_manager) {
        connect(this, &Orvane::addCursorLine, m_display_manager, &DisplayManagerWidget::onAddCursorLine);
        connect(this, &Orvane::clearCursorLine, m_display_manager, &DisplayManagerWidget::onClearCursorLine);
    }
    if (m_cursor_window)
        connect(m_cursor_window, &CursorWindow::closed, this, &Orvane::onCursorWindowClosed);
    // `kind` is captured by value because the lambdas run long after the loop variable is gone.
    // Graphs without an action are passed over.
    for (const Graph_type kind : m_graph_kinds) {
        if (QAction* action = m_ui->horizontal_cursor_actions[kind])
            connect(action, &QAction::triggered, this, [this, kind] { on_actionCursorsHorizontal_triggered(kind); });
        if (QAction* action = m_ui->vertical_cursor_actions[kind])
            connect(action, &QAction::triggered, this, [this, kind] { on_actionCursorsVertical_triggered(kind); });
    }

    // A record viewer has its own set of pages, so the reference buttons must be taken from the
    // set this window really uses. The two reference slots below make the same choice.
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
        arrange_cursor_menu(m_display_manager->configuration());
}

// Takes the complete new display configuration and hands it on in a fixed order: sidebar, docks,
// Cursors menu, then the signal. By the time displayConfigChanged is emitted, the cursors of a
// graph that is no longer shown have already been hidden.
void Orvane::onDisplayConfigChanged(Display_configuration conf) {
    if (m_main_menu) {
        m_main_menu->update_output_visibility(conf);
        m_main_menu->update_references(conf.td.show_references, conf.dsp1d.show_references);
    }
    place_docks(conf);
    arrange_cursor_menu(conf);
    emit displayConfigChanged(conf);
}

// Chooses one of three layouts: a submenu per graph when both are shown, otherwise the actions of
// a single graph directly in the menu. When neither graph is shown, the time domain layout is used
// and the spectrum's cursors are hidden.
void Orvane::arrange_cursor_menu(const Display_configuration& conf) {
    const bool time_domain = conf.td.show_output;
    const bool spectrum = conf.dsp1d.show_dsp_output || conf.dsp1d.show_cpu_dsp_output;
    const auto put_actions = [this](QMenu* menu, Graph_type kind) {
        menu->addAction(m_ui->vertical_cursor_actions[kind]);
        menu->addAction(m_ui->horizontal_cursor_actions[kind]);
    };
    // The triggered slots are toggles, so each is called only while its cursors are shown; calling
    // it for hidden cursors would bring them up.
    const auto hide_cursors = [this](Graph_type kind) {
        if (user_cursors_shown(kind, false))
            on_actionCursorsHorizontal_triggered(kind);
        if (user_cursors_shown(kind, true))
            on_actionCursorsVertical_triggered(kind);
    };
    QMenu* menu = m_ui->menuCursors;
    if (time_domain && spectrum) {
        // The layout's name is remembered so that the menu is rebuilt only when the layout
        // changes, not on each display setting.
        if (m_cursor_menu_layout != "td_and_dsp") {
            m_cursor_menu_layout = "td_and_dsp";
            // QMenu::clear() deletes only actions the menu itself owns. The cursor actions belong
            // to the window and the submenus keep their own menu actions, so they survive and can
            // be added again.
            menu->clear();
            for (const Graph_type kind : m_graph_kinds) {
                QMenu* submenu = m_ui->cursor_menus[kind];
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
        // Outside the layout check on purpose: cursors of the absent graph are hidden on each
        // call, even if the menu already has the right layout.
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

void Orvane::on_updated_graph_view(QVariant var) {
    if (!var.canConvert<update_graph_view_t>())
        return;
    const auto update = var.value<update_graph_view_t>();
    // Views published by other windows are dropped here, so each window keeps only its own zoom.
    if (update.window_id != m_window_id)
        return;
    if (update.graph_type == int32_t(Graph_type::time_domain)) {
        bool range_moved = false;
        // Each channel page of the current system sees the new view before the flag is read. One
        // page whose range follows the scale is enough to set range_moved, and the loop still
        // visits the rest.
        if (m_current_system_id != 0 && m_pages) {
            const auto& systems = m_pages->pages().systems;
            if (const auto system = systems.find(m_current_system_id); system != systems.end())
                for (const auto& [board_id, board] : system->second.boards)
                    for (const auto& [channel, page] : board.channels) {
                        page->on_updated_graph_view(var);
                        range_moved = page->range_from_scale_enabled() || range_moved;
                    }
        }
        // Kept before anything is applied: a zoom alone is no change of the configuration, so
        // only an input range that really moved stops and restarts the acquisition.
        m_config.display.td.config_1d.graph_view = update.view;
        // While the window is still being constructed the view is only stored and no apply is
        // started.
        if (range_moved && !m_constructing)
            apply_ranges_from_scale();
        // Written again because onConfigApply() ran in between; the published view must be the one
        // that stands afterwards.
        m_config.display.td.config_1d.graph_view = update.view;
    } else if (update.graph_type == int32_t(Graph_type::frequency_domain)) {
        m_config.display.dsp1d.config_1d.graph_view = update.view;
    }
    if (m_main_menu)
        m_main_menu->update_graph_view(update);
    // Comes after the view is stored, since the vertical readout is computed from
    // m_config.display.
    refresh_cursor_window();
    if (m_display_manager)
        m_display_manager->apply_graph_views();
}

// The single path from a moved input range to a full configuration apply; the counter rises once
// per such apply.
void Orvane::apply_ranges_from_scale() {
    ++m_range_from_scale_applies;
    onConfigApply();
}

void Orvane::on_updated_image_view(QVariant var) {
    if (!var.canConvert<update_image_view_t>())
        return;
    const auto update = var.value<update_image_view_t>();
    // Negative channels must be stopped before the cast below: -1 would become key 4294967295.
    if (update.window_id != m_window_id || update.channel < 0)
        return;
    m_config.display.dsp2d.configs_2d[uint32_t(update.channel)].image_view = update.view;
}

// The page's button arrives here through the queued connection. The stored trace is announced as a
// display change only if the store succeeded; after a refusal the configuration and the menus stay
// as they were.
void Orvane::on_set_reference_td(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    const DisplayPages& display = m_record_viewer ? m_viewer_pages->display : m_pages->pages().display;
    if (display_reactions_store_reference(this, m_display_manager, &DisplayManagerWidget::set_reference_td, display.td,
                                          m_config.display.td, source_buffer_id, dest_ref_id))
        onDisplayConfigChanged(to_display_configuration(m_config.display));
}

void Orvane::on_set_reference_dsp(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    const DisplayPages& display = m_record_viewer ? m_viewer_pages->display : m_pages->pages().display;
    if (display_reactions_store_reference(this, m_display_manager, &DisplayManagerWidget::set_reference_dsp,
                                          display.dsp1d, m_config.display.dsp1d, source_buffer_id, dest_ref_id))
        onDisplayConfigChanged(to_display_configuration(m_config.display));
}

// Brings the page, the applied configuration and the display manager into line with a reference
// that has just been written. Viewers leave at once, which also means m_pages is used only in a
// main window.
void Orvane::on_receive_reference(QVariant var) {
    if (!var.canConvert<notify_reference_t>() || m_record_viewer)
        return;
    const auto reference = var.value<notify_reference_t>();
    const DisplayPages& display = m_pages->pages().display;
    if (reference.graph_type == int32_t(Graph_type::time_domain) && display.td) {
        // The page must take the slot first, because the configuration is then copied from the
        // page.
        display.td->receive_reference(reference.slot);
        m_config.display.td = display.td->get_config();
    } else if (reference.graph_type == int32_t(Graph_type::frequency_domain) && display.dsp1d) {
        display.dsp1d->receive_reference(reference.slot);
        m_config.display.dsp1d = display.dsp1d->get_config();
    }
    // Graph value 1 with slot 2 packs to 0x200000001. The cast to uint32_t comes first so that a
    // negative graph type cannot spread its sign bits into the slot's half.
    if (m_display_manager) {
        // The display manager takes the graph in the low half and the slot above it.
        m_display_manager->receive_reference(uint64_t(uint32_t(reference.graph_type)) |
                                             (uint64_t(reference.slot) << 32));
        m_display_manager->reload_references();
    }
    onDisplayConfigChanged(to_display_configuration(m_config.display));
}

// The action's text is the only record of the state: if it offers to hide, the cursors are shown.
// Code that changes these texts therefore changes the state. A graph without an action counts as
// hidden.
bool Orvane::user_cursors_shown(Graph_type graph_type, bool vertical) const {
    const auto& actions = vertical ? m_ui->vertical_cursor_actions : m_ui->horizontal_cursor_actions;
    const auto action = actions.find(graph_type);
    if (action == actions.end() || !action->second)
        return false;
    return action->second->text() == (vertical ? m_ui->hide_vertical_text : m_ui->hide_horizontal_text);
}

// A toggle, despite its name: it hides the pair if shown and otherwise shows it at fresh starting
// positions, not where the user last left it.
void Orvane::show_user_cursors(Graph_type graph_type, bool vertical) {
    // Both lines are cleared in either direction, so showing never adds a second line of the same
    // name.
    for (int n = 1; n <= 2; ++n)
        emit clearCursorLine(graph_type, display_reactions_cursor_name(graph_type, vertical, n));
    QAction* action = (vertical ? m_ui->vertical_cursor_actions : m_ui->horizontal_cursor_actions)[graph_type];
    if (!action)
        return;
    if (user_cursors_shown(graph_type, vertical)) {
        // The text changes before the refresh, because the handlers that the refresh calls read
        // the state from it and pass it to the cursor window.
        action->setText(vertical ? m_ui->show_vertical_text : m_ui->show_horizontal_text);
        refresh_cursor_window();
        return;
    }
    action->setText(vertical ? m_ui->hide_vertical_text : m_ui->hide_horizontal_text);
    if (m_cursor_window) {
        m_cursor_window->show();
        m_cursor_window->raise();
        m_cursor_window->activateWindow();
    }
    std::array<double, 2> positions{0.25, -0.25};
    // "Horizontal" cursors are read along the x axis, so they start relative to the visible part
    // of the graph. Vertical ones keep the fixed pair 0.25 and -0.25.
    if (!vertical) {
        const graph_view_t& view = graph_type == Graph_type::time_domain ? m_config.display.td.config_1d.graph_view
                                                                         : m_config.display.dsp1d.config_1d.graph_view;
        // A quarter of the way from the middle to either edge of the ten divisions.
        const double quarter = 2.5 * view.horizontal_scaling / 10;
        // With an offset of 50 and a scaling of 100, quarter is 25 and the cursors start at 75 and
        // 25.
        positions = {view.horizontal_offset + quarter, view.horizontal_offset - quarter};
    }
    for (int n = 1; n <= 2; ++n)
        emit addCursorLine(graph_type, user_cursor_line(vertical, positions[size_t(n - 1)],
                                                        display_reactions_cursor_name(graph_type, vertical, n)));
    // The notification carries the same positions as the lines, in the same order, and leads to
    // the handlers that remember them and fill the cursor window.
    const user_cursors_pos_t cursors{int32_t(graph_type), {positions[0], positions[1]}};
    notifier::instance().notify(vertical ? notification_t::vertical_cursors_changed
                                         : notification_t::horizontal_cursors_changed,
                                QVariant::fromValue(cursors), 0, m_window_id);
}

void Orvane::on_actionCursorsHorizontal_triggered(Graph_type graph_type) {
    show_user_cursors(graph_type, false);
}

void Orvane::on_actionCursorsVertical_triggered(Graph_type graph_type) {
    show_user_cursors(graph_type, true);
}

// Closing the window hides the cursors it describes. Only shown pairs are toggled; toggling a
// hidden pair would show it and open the window again.
void Orvane::onCursorWindowClosed() {
    for (const Graph_type kind : m_graph_kinds) {
        if (user_cursors_shown(kind, false))
            on_actionCursorsHorizontal_triggered(kind);
        if (user_cursors_shown(kind, true))
            on_actionCursorsVertical_triggered(kind);
    }
}

void Orvane::on_horizontal_cursors_changed(QVariant var) {
    if (!var.canConvert<user_cursors_pos_t>())
        return;
    const auto cursors = var.value<user_cursors_pos_t>();
    // Remembered even without a cursor window, so that refresh_cursor_window() can replay the last
    // positions later.
    m_horizontal_cursors[cursors.graph_type] = cursors;
    if (!m_cursor_window)
        return;
    // The missing-system test comes first and keeps the end iterator from being dereferenced.
    const auto system = m_config.systems.find(m_current_system_id);
    // Samples and bins unless the clock gives the sample rate.
    const bool in_samples = system == m_config.systems.end() || sidebar_sample_units(system->second.clock.clock_type);
    m_cursor_window->update_x_cursors(cursors.graph_type, user_cursors_shown(Graph_type(cursors.graph_type), false),
                                      cursors, in_samples);
}

void Orvane::on_vertical_cursors_changed(QVariant var) {
    if (!var.canConvert<user_cursors_pos_t>())
        return;
    const auto cursors = var.value<user_cursors_pos_t>();
    m_vertical_cursors[cursors.graph_type] = cursors;
    if (!m_cursor_window || !m_channel_configs)
        return;
    const auto system = m_config.systems.find(m_current_system_id);
    const std::map<uint8_t, bool> channels =
        system == m_config.systems.end() ? std::map<uint8_t, bool>{} : enabled_system_channels(system->second);
    // At least 1 output is passed on, even if the manager reports 0 or there is no manager.
    const uint32_t outputs = m_display_manager ? uint32_t(std::max(1, m_display_manager->outputs_per_channel())) : 1;
    m_cursor_window->update_y_cursors(cursors.graph_type, user_cursors_shown(Graph_type(cursors.graph_type), true),
                                      cursors, to_display_configuration(m_config.display), *m_channel_configs, channels,
                                      outputs);
}

// Replays the last known positions through the two change handlers, so the readout follows a new
// view or a toggled state without a cursor being moved. A hidden window is left alone, and pairs
// that have never been placed have no entry and are skipped.
void Orvane::refresh_cursor_window() {
    if (!m_cursor_window || !m_cursor_window->isVisible())
        return;
    for (const Graph_type kind : m_graph_kinds) {
        if (const auto h = m_horizontal_cursors.find(int(kind)); h != m_horizontal_cursors.end())
            on_horizontal_cursors_changed(QVariant::fromValue(h->second));
        if (const auto v = m_vertical_cursors.find(int(kind)); v != m_vertical_cursors.end())
            on_vertical_cursors_changed(QVariant::fromValue(v->second));
    }
}
