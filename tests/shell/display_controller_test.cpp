// The displays and cursors without a main window: a controller on a form of the test's own (the
// Cursors menu and its actions), with no display manager, and the configuration's part played by
// the test.
#include "shell/display_controller.h"

#include "config/page_tree.h"
#include "display_manager/cursor_window.h"
#include "model/channel_configs.h"
#include "shell/main_window_form.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/hub_recorder.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Put into the updates and given to the recorder below; one row uses this value plus one, 8, as
// the window whose updates must be ignored.
constexpr uint64_t display_test_window = 7;

// Holds the state the controller works on and the counters its callbacks bump. The callbacks
// capture this, so a fixture has to stay where it was built. The controller is the last member and
// so is destroyed first, while the window, the form and the applied settings it was given still
// exist.
struct display_t {
    QMainWindow window;
    Ui_Orvane form;
    // This and the two widget pointers after it stay null in these tests, so a controller method
    // that uses them has to cope with their absence.
    DisplayManagerWidget* display_manager = nullptr;
    MainMenuWidget* main_menu = nullptr;
    QPushButton* hide_sidebar_button = nullptr;
    HostNode<Config_types> applied;
    uint32_t current_system_id = 1;
    bool constructing = false;
    // The answer the channel pages would give when asked whether a view moved their range; a test
    // sets it before it sends the view.
    bool range_follows = false;
    int applies = 0;
    int views_to_pages = 0;
    DisplayPages pages;
    std::unique_ptr<DisplayController> display;

    // Fills in just the parts of the form that the cursor code touches, then hands the context to
    // the controller. The menus and actions are children of the window, which deletes them.
    display_t() {
        form.menuCursors = new QMenu("Cursors", &window);
        // The four texts come before the loop because the actions take their first text from them.
        // The tests later tell a shown pair from a hidden one by comparing against these same
        // strings.
        form.show_vertical_text = "Show vertical cursors";
        form.hide_vertical_text = "Hide vertical cursors";
        form.show_horizontal_text = "Show horizontal cursors";
        form.hide_horizontal_text = "Hide horizontal cursors";
        for (const Graph_type kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
            form.cursor_menus[kind] = new QMenu(&window);
            form.vertical_cursor_actions[kind] = new QAction(form.show_vertical_text, &window);
            form.horizontal_cursor_actions[kind] = new QAction(form.show_horizontal_text, &window);
        }
        DisplayController::context_t context{.window = &window,
                                             .form = &form,
                                             .window_id = display_test_window,
                                             .display_manager = display_manager,
                                             .main_menu = main_menu,
                                             .hide_sidebar_button = hide_sidebar_button,
                                             .applied = applied,
                                             .current_system_id = current_system_id,
                                             .constructing = constructing};
        // Returns a reference, so what the controller stores lands in this fixture's settings,
        // where the tests set views beforehand and read them afterwards.
        context.applied_display = [this]() -> DisplayNode<Config_types>& { return applied.display; };
        context.display_pages = [this]() -> const DisplayPages& { return pages; };
        // Counts the views passed on and answers with the flag of the row, so one test can tell a
        // view that was passed on from one that also moved the range.
        context.channel_pages_follow_view = [this](const update_graph_view_t&) {
            ++views_to_pages;
            return range_follows;
        };
        context.apply_pages = [this] { ++applies; };
        display = std::make_unique<DisplayController>(std::move(context), std::make_unique<channel_configs_t>());
    }

    // Chooses the map by orientation first and the graph kind second; true means the vertical
    // pair, false the horizontal one.
    QAction* action(Graph_type kind, bool vertical) {
        return (vertical ? form.vertical_cursor_actions : form.horizontal_cursor_actions)[kind];
    }
};

// Sets the two switches and leaves the rest at its defaults, so two calls with the same arguments
// compare equal. The check of the emitted signal relies on that.
Display_configuration display_shown(bool time_domain, bool spectrum) {
    Display_configuration conf;
    conf.td.show_output = time_domain;
    conf.dsp1d.show_dsp_output = spectrum;
    return conf;
}

// Shows one combination of graphs per row on a fresh fixture, then compares the layout name, the
// direct entries, the number of submenus and the emitted settings. With both graphs shown the
// entries move into two submenus and the top level holds no direct action.
TEST(DisplayController, TheCursorsMenuServesTheGraphsShown) {
    struct case_t {
        bool time_domain, spectrum;
        std::string layout;
        // A function and not a ready list, because the actions exist only once the row's own
        // fixture has been built.
        std::vector<QAction*> (*top)(display_t&); // the menu's own entries, submenus aside
        int submenus;
    };
    const case_t cases[] = {
        {true, false, "td",
         [](display_t& d) {
             return std::vector<QAction*>{d.action(Graph_type::time_domain, true),
                                          d.action(Graph_type::time_domain, false)};
         },
         0},
        {false, true, "dsp",
         [](display_t& d) {
             return std::vector<QAction*>{d.action(Graph_type::frequency_domain, true),
                                          d.action(Graph_type::frequency_domain, false)};
         },
         0},
        {true, true, "td_and_dsp", [](display_t&) { return std::vector<QAction*>{}; }, 2},
        // Neither graph: the time-domain entries stay.
        {false, false, "td",
         [](display_t& d) {
             return std::vector<QAction*>{d.action(Graph_type::time_domain, true),
                                          d.action(Graph_type::time_domain, false)};
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout + (c.time_domain ? " td" : "") + (c.spectrum ? " dsp" : ""));
        display_t d;
        // The spy has to be attached before the change, or the one signal expected from it would
        // be missed.
        QSignalSpy changed(d.display.get(), &DisplayController::displayConfigChanged);
        d.display->change_display_configuration(display_shown(c.time_domain, c.spectrum));
        EXPECT_EQ(d.display->cursor_menu_layout(), c.layout);
        std::vector<QAction*> top;
        int submenus = 0;
        // An entry that opens a submenu is only counted; the others are collected in menu order,
        // so the comparison below also fixes that the vertical action comes before the horizontal
        // one.
        for (QAction* entry : d.form.menuCursors->actions())
            if (entry->menu())
                ++submenus;
            else
                top.push_back(entry);
        EXPECT_EQ(top, c.top(d));
        EXPECT_EQ(submenus, c.submenus);
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed.front().front().value<Display_configuration>(), display_shown(c.time_domain, c.spectrum));
    }
}

// Works out the start positions from the applied view: with a scaling of 40 around 100, a quarter
// is 10, so the first cursor starts at 110 and the second at 90. One toggle shows the pair; hiding
// the graph then takes it away without a second toggle.
TEST(DisplayController, HorizontalCursorsStartAQuarterFromTheMiddleAndGoAgain) {
    // The notifier is one instance shared by the whole process. It is cleared before the
    // controller and the recorder are made, and again at the end, so that the tests do not meet
    // each other's leftovers.
    notifier::instance().clear();
    display_t d;
    d.display->build_cursor_window();
    d.display->change_display_configuration(display_shown(true, false));
    // A reference into the applied settings: the view must be in place before the toggle, which
    // reads it to place the cursors.
    auto& view = d.applied.display.td.config_1d.graph_view;
    view.horizontal_scaling = 40;
    view.horizontal_offset = 100;
    hub_recorder moved(notification_t::horizontal_cursors_changed, display_test_window);
    std::vector<paintCursor> added;
    std::vector<std::string> cleared;
    QObject::connect(d.display.get(), &DisplayController::addCursorLine,
                     [&](Graph_type, paintCursor cursor) { added.push_back(cursor); });
    QObject::connect(d.display.get(), &DisplayController::clearCursorLine,
                     [&](Graph_type, const char* name) { cleared.emplace_back(name); });

    d.display->toggle_horizontal_cursors(Graph_type::time_domain);
    // The action names what the next click will do, so a shown pair reads "Hide".
    EXPECT_EQ(d.action(Graph_type::time_domain, false)->text(), d.form.hide_horizontal_text);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_DOUBLE_EQ(added.at(0).position, 110);
    EXPECT_DOUBLE_EQ(added.at(1).position, 90);
    EXPECT_STREQ(added.at(0).name, "USER_CURSOR_t_1H");
    EXPECT_STREQ(added.at(1).name, "USER_CURSOR_t_2H");
    // Both positions travel in one notification, the first cursor's ahead of the second's, and not
    // in one notification per line.
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved.at<user_cursors_pos_t>(0).positions, (std::vector<double>{110, 90}));
    EXPECT_EQ(cleared, (std::vector<std::string>{"USER_CURSOR_t_1H", "USER_CURSOR_t_2H"})) << "the old lines go first";
    ASSERT_NE(d.display->cursor_window(), nullptr);
    EXPECT_TRUE(d.display->cursor_window()->isVisible());

    // The spectrum alone: the time-domain cursors go with their graph.
    d.display->change_display_configuration(display_shown(false, true));
    // Two more lines are cleared, 2 + 2 = 4, while the count of added lines stays at 2: the pair
    // is removed and nothing is drawn in its place.
    EXPECT_EQ(d.action(Graph_type::time_domain, false)->text(), d.form.show_horizontal_text);
    EXPECT_EQ(cleared.size(), 4u);
    EXPECT_EQ(added.size(), 2u);
    notifier::instance().clear();
}

// Shows one pair in each graph and leaves the other two hidden. Checking all four actions matters:
// a close that simply toggled every pair would switch the two hidden ones on.
TEST(DisplayController, ClosingTheCursorWindowHidesEveryShownPair) {
    display_t d;
    d.display->build_cursor_window();
    d.display->change_display_configuration(display_shown(true, true));
    d.display->toggle_vertical_cursors(Graph_type::time_domain);
    d.display->toggle_horizontal_cursors(Graph_type::frequency_domain);
    d.display->cursor_window_closed();
    for (const Graph_type kind : d.display->graph_kinds())
        for (const bool vertical : {false, true})
            EXPECT_EQ(d.action(kind, vertical)->text(),
                      vertical ? d.form.show_vertical_text : d.form.show_horizontal_text)
                << int(kind) << vertical;
    notifier::instance().clear();
}

// Sends one view per row and checks three separate effects: whether it is stored, whether it is
// passed to the channel pages, and whether the pages are applied. Applying needs the right window,
// the time-domain graph, a range that follows and a window that is no longer being built.
TEST(DisplayController, GraphViewsAreKeptAndAMovedRangeIsApplied) {
    struct case_t {
        std::string name;
        uint64_t window;
        Graph_type graph;
        bool range_follows;
        bool constructing;
        bool kept;
        // Expected both for the calls of the apply callback and for the controller's own counter,
        // which have to agree.
        int applies;
    };
    const case_t cases[] = {
        {"another window", display_test_window + 1, Graph_type::time_domain, true, false, false, 0},
        {"a zoom", display_test_window, Graph_type::time_domain, false, false, true, 0},
        {"a range that follows", display_test_window, Graph_type::time_domain, true, false, true, 1},
        {"while the window is built", display_test_window, Graph_type::time_domain, true, true, true, 0},
        {"the spectrum", display_test_window, Graph_type::frequency_domain, true, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display_t d;
        d.range_follows = c.range_follows;
        // Set after the controller was constructed, so the row works only if the controller looks
        // at this member when the view arrives and not at a value taken at its start.
        d.constructing = c.constructing;
        update_graph_view_t update;
        update.window_id = c.window;
        update.graph_type = int32_t(c.graph);
        // Values that differ from a default view; otherwise an ignored update would still compare
        // equal to the stored view and the row for another window would prove nothing.
        update.view.horizontal_scaling = 12;
        update.view.horizontal_offset = 3;
        d.display->update_graph_view(update);
        const auto& display = d.applied.display;
        const graph_view_t& kept =
            c.graph == Graph_type::time_domain ? display.td.config_1d.graph_view : display.dsp1d.config_1d.graph_view;
        EXPECT_EQ(kept == update.view, c.kept);
        EXPECT_EQ(d.applies, c.applies);
        EXPECT_EQ(d.display->range_from_scale_applies(), c.applies);
        // Only the time-domain view reaches the channel pages.
        EXPECT_EQ(d.views_to_pages, c.kept && c.graph == Graph_type::time_domain ? 1 : 0);
    }
}

// A negative channel stands for no channel and must not create an entry; channel 3 creates exactly
// one, under its own number.
TEST(DisplayController, ImageViewsOfAChannelAreKeptOthersIgnored) {
    display_t d;
    update_image_view_t update;
    update.window_id = display_test_window;
    update.channel = -1;
    d.display->update_image_view(update);
    EXPECT_TRUE(d.applied.display.dsp2d.configs_2d.empty());
    update.channel = 3;
    d.display->update_image_view(update);
    EXPECT_EQ(d.applied.display.dsp2d.configs_2d.count(3), 1u);
    // Another payload cannot reach the graph views at all: the hub's typed front delivers only
    // an update_image_view_t.
    static_assert(!std::is_invocable_v<decltype(&DisplayController::update_image_view), DisplayController&, QVariant>);
    EXPECT_EQ(d.applied.display.dsp2d.configs_2d.size(), 1u);
}

// Calls the methods that would reach for the missing widgets and expects each to return quietly:
// no settings signal, no message box and no dock created.
TEST(DisplayController, NothingOfTheDisplayIsReachedWithoutItsWidgets) {
    // A window half built (or going): no display manager, no sidebar, no display pages.
    display_t d;
    // Has to exist before the calls, since it collects the boxes they might raise and the test
    // then expects none.
    shell_dialogs::messages_t messages;
    QSignalSpy changed(d.display.get(), &DisplayController::displayConfigChanged);
    d.display->place_docks(display_shown(true, true));
    d.display->channel_configs_changed();
    d.display->show_spectrum_information();
    d.display->set_reference_td(1, 1);
    d.display->set_reference_dsp(1, 1);
    d.display->refresh_cursor_window();
    EXPECT_EQ(changed.size(), 0) << "no reference stored, no new settings";
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(d.window.findChildren<QDockWidget*>().empty());
}

} // namespace
