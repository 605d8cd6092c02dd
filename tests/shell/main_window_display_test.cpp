// The main window's display reactions on the emulated board: the Cursors menu follows the graphs
// on screen and a graph that goes loses its cursors; the user cursors are placed around the view
// and toggle line for line; views of other windows change nothing; an input range that follows
// the vertical scale is applied once per real change, and a zoom that moves no range leaves a
// running acquisition alone; references are stored on request and shown when written.
#include "shell/main_window.h"

#include "config/configuration_pages.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "display_manager/cursor_window.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/display_manager_widget.h"
#include "model/notifier.h"
#include "platform/os/string_concat_warning.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/display_controller.h"
#include "shell/graph_1d_signal_tab.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "shell/window_screenshot.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/keep_files.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A main window on a settings folder of its own; `detached` as in shell_dialog_support.h.
using disp_window_t = assembled_window::live_window_t;

// What the window asked the graphs to draw and to clear, in order.
struct disp_cursor_lines_t {
    struct added_t {
        Graph_type graph;
        paintCursor cursor;
        std::string name;
    };
    std::vector<added_t> added;
    std::vector<std::pair<Graph_type, std::string>> cleared;
    explicit disp_cursor_lines_t(Orvane& window) {
        QObject::connect(&window, &Orvane::addCursorLine, [this](Graph_type g, paintCursor c) {
            added.push_back({g, c, c.name});
        });
        QObject::connect(&window, &Orvane::clearCursorLine,
                         [this](Graph_type g, const char* name) { cleared.emplace_back(g, name); });
    }
    void clear() {
        added.clear();
        cleared.clear();
    }
    std::vector<std::string> cleared_names() const {
        std::vector<std::string> names;
        for (const auto& [g, name] : cleared)
            names.push_back(name);
        return names;
    }
};

Display_configuration disp_with_graphs(const Orvane& window, bool time_domain, bool spectrum, bool cpu_spectrum) {
    Display_configuration conf = to_display_configuration(window.applied_configuration().display);
    conf.td.show_output = time_domain;
    conf.dsp1d.show_dsp_output = spectrum;
    conf.dsp1d.show_cpu_dsp_output = cpu_spectrum;
    return conf;
}

// The Cursors menu as texts: an action by its text, a submenu as "<title>: <its actions>".
std::vector<std::string> disp_menu_texts(QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            std::string line = sub->title().toStdString() + ":";
            PELORIN_STRING_CONCAT_BEGIN
            for (QAction* inner : sub->actions())
                line += " " + inner->text().toStdString();
            PELORIN_STRING_CONCAT_END
            texts.push_back(line);
        } else {
            texts.push_back(action->text().toStdString());
        }
    }
    return texts;
}

void disp_publish_view(uint64_t key_window, uint64_t payload_window, int32_t graph, double horizontal_scaling,
                       double horizontal_offset) {
    update_graph_view_t update;
    update.window_id = payload_window;
    update.graph_type = graph;
    update.view.horizontal_scaling = horizontal_scaling;
    update.view.horizontal_offset = horizontal_offset;
    update.view.vertical[1] = {8.0, 0.0};
    notifier::instance().notify(notification_t::graph_view_updated, QVariant::fromValue(update), 0, key_window);
}

} // namespace

// The menu follows the set of 1-D graphs on screen; a graph that goes loses its shown cursors,
// and one that comes back shows none.
TEST(DisplayReactions, CursorsMenuFollowsTheShownGraphs) {
    EMULATE_BOARDS("56");
    disp_window_t fixture("disp-menu", true);
    Orvane& window = *fixture.window;
    Ui_Orvane& form = *window.form();
    disp_cursor_lines_t lines(window);
    const std::vector<std::string> both = {"Time Domain: Show Vertical Show Horizontal",
                                           "FFT: Show Vertical Show Horizontal"};
    const std::vector<std::string> td_only = {"Show Vertical", "Show Horizontal"};
    EXPECT_EQ(window.cursor_menu_layout(), "td") << "the default display shows the time domain alone";
    EXPECT_EQ(disp_menu_texts(form.menuCursors), td_only);
    EXPECT_EQ(form.menuCursors->actions().at(0), form.vertical_cursor_actions[Graph_type::time_domain]);

    struct step_t {
        const char* what;
        bool td, fft, cpu;
        const char* layout;
        std::vector<std::string> menu;
        Graph_type served;
    };
    const std::vector<step_t> steps = {
        {"both", true, true, false, "td_and_dsp", both, Graph_type::time_domain},
        {"CPU FFT counts as FFT", true, false, true, "td_and_dsp", both, Graph_type::time_domain},
        {"FFT alone", false, true, false, "dsp", td_only, Graph_type::frequency_domain},
        {"time domain alone", true, false, false, "td", td_only, Graph_type::time_domain},
        {"neither", false, false, false, "td", td_only, Graph_type::time_domain},
    };
    for (const auto& step : steps) {
        window.onDisplayConfigChanged(disp_with_graphs(window, step.td, step.fft, step.cpu));
        EXPECT_EQ(window.cursor_menu_layout(), step.layout) << step.what;
        EXPECT_EQ(disp_menu_texts(form.menuCursors), step.menu) << step.what;
        if (std::string(step.layout) != "td_and_dsp") {
            EXPECT_EQ(form.menuCursors->actions().at(0), form.vertical_cursor_actions[step.served]) << step.what;
        }
    }
    EXPECT_TRUE(lines.cleared.empty()) << "no cursors were shown, none are cleared";

    // Both graphs with all four cursor pairs shown; the FFT graph goes.
    window.onDisplayConfigChanged(disp_with_graphs(window, true, true, false));
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
        form.horizontal_cursor_actions[kind]->trigger();
        form.vertical_cursor_actions[kind]->trigger();
    }
    lines.clear();
    window.onDisplayConfigChanged(disp_with_graphs(window, true, false, false));
    EXPECT_EQ(window.cursor_menu_layout(), "td");
    EXPECT_EQ(lines.cleared_names(), (std::vector<std::string>{"USER_CURSOR_d_1H", "USER_CURSOR_d_2H",
                                                               "USER_CURSOR_d_1V", "USER_CURSOR_d_2V"}));
    for (const auto& [graph, name] : lines.cleared)
        EXPECT_EQ(graph, Graph_type::frequency_domain) << name;
    EXPECT_TRUE(lines.added.empty());
    EXPECT_EQ(form.horizontal_cursor_actions[Graph_type::frequency_domain]->text(), "Show Horizontal");
    EXPECT_EQ(form.vertical_cursor_actions[Graph_type::frequency_domain]->text(), "Show Vertical");
    EXPECT_EQ(form.horizontal_cursor_actions[Graph_type::time_domain]->text(), "Hide Horizontal")
        << "the graph that stays keeps its cursors";

    // Back again: the two submenus, and nothing shown on the returning graph.
    lines.clear();
    window.onDisplayConfigChanged(disp_with_graphs(window, true, true, false));
    EXPECT_EQ(window.cursor_menu_layout(), "td_and_dsp");
    EXPECT_EQ(disp_menu_texts(form.menuCursors), (std::vector<std::string>{"Time Domain: Hide Vertical Hide Horizontal",
                                                                           "FFT: Show Vertical Show Horizontal"}));
    EXPECT_TRUE(lines.added.empty());
    EXPECT_TRUE(lines.cleared.empty());

    // The time domain goes: its cursors are cleared.
    window.onDisplayConfigChanged(disp_with_graphs(window, false, true, false));
    EXPECT_EQ(window.cursor_menu_layout(), "dsp");
    EXPECT_EQ(lines.cleared_names(), (std::vector<std::string>{"USER_CURSOR_t_1H", "USER_CURSOR_t_2H",
                                                               "USER_CURSOR_t_1V", "USER_CURSOR_t_2V"}));
    // A repeated configuration changes nothing.
    lines.clear();
    window.onDisplayConfigChanged(disp_with_graphs(window, false, true, false));
    EXPECT_TRUE(lines.cleared.empty());
}

// Horizontal cursors a quarter of the view's half-width either side of its centre, vertical ones at
// ±0.25; each toggle clears the pair, every second one draws it again.
TEST(DisplayReactions, UserCursorsAroundTheViewToggleLineForLine) {
    EMULATE_BOARDS("56");
    disp_window_t fixture("disp-cursors", true);
    Orvane& window = *fixture.window;
    Ui_Orvane& form = *window.form();
    window.onDisplayConfigChanged(disp_with_graphs(window, true, true, false));
    disp_cursor_lines_t lines(window);
    hub_recorder horizontal_events(notification_t::horizontal_cursors_changed, 0);
    hub_recorder vertical_events(notification_t::vertical_cursors_changed, 0);

    struct row_t {
        Graph_type graph;
        bool vertical;
        double scaling, offset;
        double first, second;
        const char* names[2];
        const char* hide_text;
        bool read_out; // the cursor window has something to list
    };
    const std::vector<row_t> rows = {
        {Graph_type::time_domain,
         false,
         10,
         0,
         2.5,
         -2.5,
         {"USER_CURSOR_t_1H", "USER_CURSOR_t_2H"},
         "Hide Horizontal",
         true},
        {Graph_type::frequency_domain,
         false,
         1e6,
         5e5,
         7.5e5,
         2.5e5,
         {"USER_CURSOR_d_1H", "USER_CURSOR_d_2H"},
         "Hide Horizontal",
         true},
        {Graph_type::time_domain,
         true,
         10,
         0,
         0.25,
         -0.25,
         {"USER_CURSOR_t_1V", "USER_CURSOR_t_2V"},
         "Hide Vertical",
         true},
        {Graph_type::frequency_domain,
         true,
         1e6,
         5e5,
         0.25,
         -0.25,
         {"USER_CURSOR_d_1V", "USER_CURSOR_d_2V"},
         "Hide Vertical",
         false},
    };
    for (const auto& row : rows) {
        const std::string what = std::string(row.names[0]);
        disp_publish_view(0, 0, int32_t(row.graph), row.scaling, row.offset);
        QAction* action =
            row.vertical ? form.vertical_cursor_actions[row.graph] : form.horizontal_cursor_actions[row.graph];
        hub_recorder& events = row.vertical ? vertical_events : horizontal_events;
        for (int round = 0; round < 2; ++round) {
            lines.clear();
            events.clear();
            action->trigger();
            EXPECT_EQ(lines.cleared_names(), (std::vector<std::string>{row.names[0], row.names[1]})) << what;
            ASSERT_EQ(lines.added.size(), 2u) << what;
            EXPECT_EQ(action->text().toStdString(), row.hide_text);
            for (size_t n = 0; n < 2; ++n) {
                const paintCursor& c = lines.added[n].cursor;
                EXPECT_EQ(lines.added[n].graph, row.graph);
                EXPECT_EQ(lines.added[n].name, row.names[n]);
                EXPECT_EQ(c.axis, row.vertical ? 1 : 0) << what;
                EXPECT_DOUBLE_EQ(c.position, n == 0 ? row.first : row.second) << what;
                EXPECT_EQ(c.verticalRange, 1.0);
                EXPECT_EQ(c.verticalCenter, 0.0);
                EXPECT_EQ(c.red, 0.0f);
                EXPECT_EQ(c.green, 1.0f);
                EXPECT_EQ(c.blue, 1.0f);
                EXPECT_TRUE(c.showHandle);
                EXPECT_TRUE(c.showLine);
                EXPECT_FALSE(c.showLabel);
            }
            ASSERT_EQ(events.size(), 1u) << what;
            const auto published = events.at<user_cursors_pos_t>(0);
            EXPECT_EQ(published.graph_type, int32_t(row.graph));
            ASSERT_EQ(published.positions.size(), 2u);
            EXPECT_DOUBLE_EQ(published.positions[0], row.first);
            EXPECT_DOUBLE_EQ(published.positions[1], row.second);
            // The read-out opens with the cursors, and hides itself again with nothing to list (no
            // FFT trace is plotted).
            EXPECT_EQ(window.cursor_window()->isVisible(), row.read_out) << what;

            lines.clear();
            events.clear();
            action->trigger();
            EXPECT_EQ(lines.cleared_names(), (std::vector<std::string>{row.names[0], row.names[1]})) << what;
            EXPECT_TRUE(lines.added.empty()) << what;
            EXPECT_EQ(events.size(), 0u) << "hiding publishes no positions";
            EXPECT_NE(action->text().toStdString(), row.hide_text);
        }
    }
}

// The read-out lists the shown cursors; closing it hides the cursors of both graphs.
TEST(DisplayReactions, ClosingTheCursorWindowHidesEveryCursor) {
    EMULATE_BOARDS("56");
    disp_window_t fixture("disp-cursor-window", true);
    Orvane& window = *fixture.window;
    Ui_Orvane& form = *window.form();
    window.onDisplayConfigChanged(disp_with_graphs(window, true, true, false));
    disp_publish_view(0, 0, 0, 1e-6, 5e-7);
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
        form.horizontal_cursor_actions[kind]->trigger();
        form.vertical_cursor_actions[kind]->trigger();
    }
    CursorWindow* read_out = window.cursor_window();
    ASSERT_TRUE(read_out->isVisible());
    EXPECT_EQ(read_out->horizontal_labels.size(), 2) << "one line per graph";
    EXPECT_GE(read_out->vertical_labels.size(), 1) << "a line per shown trace";
    disp_cursor_lines_t lines(window);
    read_out->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines.cleared.size(), 8u);
    EXPECT_TRUE(lines.added.empty());
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
        EXPECT_EQ(form.horizontal_cursor_actions[kind]->text(), "Show Horizontal");
        EXPECT_EQ(form.vertical_cursor_actions[kind]->text(), "Show Vertical");
    }
}

// A view published for another window, or under another window's key, leaves this one as it was.
TEST(DisplayReactions, AViewOfAnotherWindowIsIgnored) {
    EMULATE_BOARDS("56");
    disp_window_t fixture("disp-other-window", true);
    Orvane& window = *fixture.window;
    const auto before = window.applied_configuration().display;
    QComboBox* horizontal = window.main_menu()->time_domain_tab()->horizontal_scale();
    const QString shown = horizontal->currentText();
    disp_publish_view(0, 7, 0, 1e-5, 0); // another window's view, under this window's key
    disp_publish_view(7, 7, 0, 1e-5, 0); // a viewer's own key
    disp_publish_view(0, 7, 1, 1e6, 0);
    EXPECT_EQ(window.applied_configuration().display, before);
    EXPECT_EQ(horizontal->currentText(), shown);
    EXPECT_EQ(window.range_from_scale_applies(), 0);

    disp_publish_view(0, 0, 0, 1e-5, 0);
    EXPECT_DOUBLE_EQ(window.applied_configuration().display.td.config_1d.graph_view.horizontal_scaling, 1e-5)
        << "this window's own view is kept";
    EXPECT_EQ(horizontal->currentText().toStdString(), "1 µs");
    disp_publish_view(0, 0, 1, 2e6, 1e6);
    EXPECT_DOUBLE_EQ(window.applied_configuration().display.dsp1d.config_1d.graph_view.horizontal_scaling, 2e6);
    EXPECT_DOUBLE_EQ(window.applied_configuration().display.td.config_1d.graph_view.horizontal_scaling, 1e-5);
}

// With the input range following the vertical scale, every zoom step of the sidebar publishes one
// view (no view comes back from applying it) and is applied exactly when it moves the range: the
// applied tree then holds the new range, and a step that moves none leaves the running
// acquisition alone.
TEST(DisplayReactions, RangeFromScaleAppliesOnlyARangeThatMoves) {
    EMULATE_BOARDS("35"); // a board of six input ranges
    disp_window_t fixture("disp-range-from-scale", true);
    Orvane& window = *fixture.window;
    window.show();
    QCoreApplication::processEvents();
    const BoardPages& board = window.configuration_pages()->pages().systems.at(1).boards.at(1);
    const int channel_key = board.channels.begin()->first;
    InputChannelConfWidget* page = board.channels.begin()->second;
    ASSERT_EQ(page->channel_number(), 1u);
    auto* follow = page->findChild<QCheckBox*>("rangeFromScaleCheckBox");
    ASSERT_NE(follow, nullptr);
    follow->setChecked(true);
    window.onConfigApply();
    QCoreApplication::processEvents();
    const auto range_of = [&] {
        return window.applied_configuration().systems.at(1).boards.at(1).channels.at(channel_key).range;
    };
    ASSERT_TRUE(window.applied_configuration().systems.at(1).boards.at(1).channels.at(channel_key).range_from_scale);

    // The range a span asks for: the widest one the span holds, else the first the board lists.
    const auto ranges = ChannelDomain{window.board_map().at(1).at(1), qvx::channel_t{1}}.supported_input_ranges();
    ASSERT_GE(ranges.size(), 3u);
    const auto expected_range = [&](double span) {
        qvx::input_range_t best = ranges.front();
        for (const auto r : ranges)
            if (span >= qvx::get_input_range_pkpk(r) && qvx::get_input_range_pkpk(r) > qvx::get_input_range_pkpk(best))
                best = r;
        return best;
    };

    window.on_actionAcquireOn_triggered();
    ASSERT_TRUE(window.acquisition_running());
    QSignalSpy stops(&window, &Orvane::acquisitionStop);
    QSignalSpy applied(&window, &Orvane::configApplied);
    hub_recorder views(notification_t::graph_view_updated, 0);
    auto* tab = qobject_cast<ChannelVerticalDivTab*>(window.main_menu()->time_domain_tab()->channel_tabs()->widget(0));
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->tab_id(), 1);

    int moves = 0, still = 0;
    qvx::input_range_t previous = range_of();
    // Zoom out past the widest ranges, then in past the narrowest.
    std::vector<QPushButton*> steps(7, tab->zoom_out_button());
    steps.insert(steps.end(), 12, tab->zoom_in_button());
    for (size_t i = 0; i < steps.size(); ++i) {
        views.clear();
        const int applies_before = window.range_from_scale_applies();
        const auto applied_before = applied.count();
        const auto stops_before = stops.count();
        steps[i]->click();
        QCoreApplication::processEvents();
        if (views.size() == 0)
            continue; // the graph's zoom limit: no new view
        ASSERT_EQ(views.size(), 1u) << "step " << i << ": one view, none echoed by the apply";
        const double span = views.at<update_graph_view_t>(0).view.vertical.at(1).scaling;
        const auto wanted = expected_range(span);
        const bool moved = wanted != previous;
        EXPECT_EQ(window.range_from_scale_applies() - applies_before, moved ? 1 : 0)
            << "step " << i << " span " << span;
        EXPECT_EQ(applied.count() - applied_before, moved ? 1 : 0) << "step " << i;
        EXPECT_EQ(range_of(), wanted) << "step " << i;
        EXPECT_DOUBLE_EQ(window.applied_configuration().display.td.config_1d.graph_view.vertical.at(1).scaling, span)
            << "the view is kept in the applied tree";
        if (!moved) {
            EXPECT_EQ(stops.count(), stops_before) << "step " << i << ": a zoom alone does not stop the acquisition";
        }
        (moved ? moves : still) += 1;
        previous = wanted;
    }
    EXPECT_GE(moves, 2) << "the steps cross ranges";
    EXPECT_GE(still, 2) << "and some stay within one";
    EXPECT_EQ(window.range_from_scale_applies(), moves);
}

// Storing a reference the graph cannot take shows "Reference signal" with the reason and changes
// nothing; one that it can take shows no box. A written reference (event 19) is marked shown in
// its page, the applied tree and the sidebar.
TEST(DisplayReactions, ReferencesAreStoredAndReceived) {
    EMULATE_BOARDS("56");
    disp_window_t fixture("disp-references", false);
    Orvane& window = *fixture.window;
    window.show();
    QCoreApplication::processEvents();
    shell_dialogs::messages_t messages;
    const DisplayPages& display = window.configuration_pages()->pages().display;
    const auto before = window.applied_configuration().display;

    struct refusal_t {
        bool spectrum;
        uint8_t source;
        const char* text;
    };
    const std::vector<refusal_t> refusals = {
        {false, 9, "Channel must be selected for display"},
        {false, 1, "No data for requested channel"},
        {true, 9, "Channel must be selected for display"},
    };
    for (const auto& refusal : refusals) {
        messages.shown.clear();
        if (refusal.spectrum)
            emit display.dsp1d->set_reference(refusal.source, 1);
        else
            emit display.td->set_reference(refusal.source, 1);
        EXPECT_TRUE(messages.shown.empty()) << "queued: the page's button returns first";
        QCoreApplication::processEvents();
        ASSERT_EQ(messages.shown.size(), 1u) << refusal.text;
        EXPECT_EQ(messages.shown[0].kind, ui::message_kind::information);
        EXPECT_EQ(messages.shown[0].title, "Reference signal");
        EXPECT_EQ(messages.shown[0].text.toStdString(), refusal.text);
        EXPECT_EQ(window.applied_configuration().display, before) << refusal.text;
    }

    // A trace on display: one acquisition, then its channel 1 as reference 2.
    window.on_actionAcquireOn_triggered();
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return !window.acquisition_running() && window.display_manager()->has_frame() &&
               window.display_manager()->graph_1d(0)->is_buffer_displayed(1);
    })) << "the single acquisition draws channel 1";
    messages.shown.clear();
    emit display.td->set_reference(1, 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.shown.empty());
    // The graph writes the captured trace beside the settings.
    const auto written = std::filesystem::path(fixture.scratch.settings.folder) / "reference2_td.json";
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return std::filesystem::exists(written); }, hang_bound::ms)) << written;

    // References written (by this window's graphs or a viewer's) are shown.
    Graph1DSignalTab* td_tab = window.main_menu()->time_domain_tab();
    notifier::instance().notify(notification_t::reference_received, QVariant::fromValue(notify_reference_t{0, 2}), 0,
                                0);
    EXPECT_TRUE(window.applied_configuration().display.td.show_references.at(2));
    EXPECT_TRUE(display.td->get_config().show_references.at(2));
    EXPECT_EQ(window.display_manager()->configuration().td.show_references.at(2), true)
        << "the display manager draws it";
    ASSERT_EQ(td_tab->reference_tabs()->count(), 1) << "the sidebar gains its tab";
    EXPECT_EQ(td_tab->reference_tabs()->tabText(0), "Ref2");
    notifier::instance().notify(notification_t::reference_received, QVariant::fromValue(notify_reference_t{1, 3}), 0,
                                0);
    EXPECT_TRUE(window.applied_configuration().display.dsp1d.show_references.at(3));
    const auto now = window.applied_configuration().display;
    notifier::instance().notify(notification_t::reference_received, QVariant::fromValue(notify_reference_t{5, 1}), 0,
                                0);
    EXPECT_EQ(window.applied_configuration().display, now) << "another graph kind: nothing";
}

// The cursors as the user sees them: one acquisition on both graphs, both cursor pairs of each
// shown, the window's picture (with the graphs' own renderings) kept as display-cursors.png. The
// cyan cursor lines must be in the time-domain graph's picture.
TEST(DisplayReactions, Picture) {
    EMULATE_BOARDS("56");
    disp_window_t fixture("disp-picture", false);
    Orvane& window = *fixture.window;
    window.resize(1100, 700);
    window.show();
    window.onDisplayConfigChanged(disp_with_graphs(window, true, true, false));
    window.on_actionAcquireOn_triggered();
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return !window.acquisition_running() && window.display_manager()->has_frame(); }));
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
        window.form()->horizontal_cursor_actions[kind]->trigger();
        window.form()->vertical_cursor_actions[kind]->trigger();
    }
    window.cursor_window()->move(window.geometry().right() + 10, window.geometry().top());
    DisplayManagerWidget* manager = window.display_manager();
    QImage td;
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] {
            QTest::qWait(100); // pacing: a screenshot at most every 100 ms
            int w = 0, h = 0;
            const char* text = manager->grab_screenshot_1d(0, &w, &h);
            const auto picture = decode_graph_picture(text, w, h);
            if (!picture)
                return false;
            td = *picture;
            // Cyan: the user cursors' colour.
            for (int y = 0; y < td.height(); ++y)
                for (int x = 0; x < td.width(); ++x) {
                    const QColor c = td.pixelColor(x, y);
                    if (c.red() < 40 && c.green() > 200 && c.blue() > 200)
                        return true;
                }
            return false;
        },
        10000))
        << "the cursor lines are drawn";
    std::vector<screenshot_graph_t> graphs;
    for (const auto& [kind, dock] : {std::pair{0, manager->td_dock}, std::pair{1, manager->fd_dock}})
        graphs.push_back({dock, [manager, kind = kind](int* w, int* h) { return manager->grab_screenshot_1d(kind, w, h); }});
    const QPixmap picture = compose_window_picture(window, graphs);
    const auto file = keep_files::path_for("display-cursors.png", fixture.scratch.root);
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    const auto read_out = keep_files::path_for("display-cursor-window.png", fixture.scratch.root);
    EXPECT_TRUE(window.cursor_window()->grab().save(QString::fromStdString(read_out.string()), "PNG"));
}

// The channels of a system by their number in it, each with its enabled flag.
TEST(DisplayReactions, EnabledSystemChannels) {
    SystemNode system;
    system.boards[1].channels[1].enable = true;
    system.boards[1].channels[2].enable = false;
    system.boards[2].channels[1].enable = false;
    system.boards[2].channels[4].enable = true; // the second channel of board 2, whatever its id
    EXPECT_EQ(enabled_system_channels(system), (std::map<uint8_t, bool>{{1, true}, {2, false}, {3, false}, {4, true}}));
    EXPECT_TRUE(enabled_system_channels(SystemNode{}).empty());
}
