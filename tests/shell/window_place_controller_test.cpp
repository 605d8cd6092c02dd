// The window's place without the main window: a controller on a bare main window of the test's
// own, with a dock and a sidebar found by their object names and the graphs' user cursors played
// by the test.
#include "shell/window_place_controller.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A main window with a graph dock and a sidebar, as the main window names them, and the cursors
// its graphs show.
struct placed_window_t {
    QMainWindow window;
    QDockWidget* dock = new QDockWidget("Time Domain", &window);
    QToolBar* sidebar = new QToolBar(&window);
    std::vector<shown_user_cursors_t> cursors;
    std::vector<shown_user_cursors_t> shown_again;
    std::unique_ptr<WindowPlaceController> place;

    explicit placed_window_t(bool with_sidebar = true, bool with_graphs = true) {
        window.setCentralWidget(new QLabel("graphs", &window));
        dock->setObjectName("td_dock");
        dock->setWidget(new QLabel("trace", dock));
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        sidebar->setObjectName("configToolBar");
        sidebar->addAction("Acquire");
        window.addToolBar(Qt::RightToolBarArea, sidebar);
        WindowPlaceController::context_t context{.window = window};
        if (with_sidebar)
            context.sidebar = [this]() -> QWidget* { return sidebar; };
        if (with_graphs) {
            context.shown_cursors = [this] { return cursors; };
            context.show_cursors_at = [this](const shown_user_cursors_t& c) { shown_again.push_back(c); };
        }
        place = std::make_unique<WindowPlaceController>(std::move(context));
        window.setGeometry(100, 120, 700, 500);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

const std::vector<shown_user_cursors_t> window_place_cursors = {
    {Graph_type::time_domain, false, {3.5e-7, -1.25e-7}},
    {Graph_type::time_domain, true, {0.25, -0.25}},
};

} // namespace

// The user placed the window, dragged the graph out of it and hid the sidebar; the window built
// after a restart takes the place, the floating graph and the cursors, and shows its sidebar.
TEST(WindowPlaceController, AWindowBuiltAgainTakesThePlaceOfTheOneBefore) {
    placed_window_t before;
    before.window.setGeometry(37, 45, 810, 590);
    before.dock->setFloating(true);
    before.dock->setGeometry(60, 90, 300, 200);
    before.sidebar->hide();
    before.cursors = window_place_cursors;
    ASSERT_TRUE(QTest::qWaitFor([&] { return before.dock->geometry() == QRect(60, 90, 300, 200); }));
    const window_place_t place = before.place->place();
    EXPECT_FALSE(place.geometry.isEmpty());
    EXPECT_FALSE(place.state.isEmpty());
    EXPECT_EQ(place.cursors, window_place_cursors);

    placed_window_t after;
    ASSERT_NE(after.window.geometry(), before.window.geometry());
    after.place->take_place(place);
    EXPECT_TRUE(QTest::qWaitFor([&] { return after.window.geometry() == before.window.geometry(); }))
        << "the window is at " << after.window.geometry().x() << "," << after.window.geometry().y();
    EXPECT_TRUE(after.dock->isFloating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return after.dock->geometry() == QRect(60, 90, 300, 200); }));
    EXPECT_FALSE(after.sidebar->isHidden()) << "the sidebar comes back shown";
    EXPECT_EQ(after.shown_again, window_place_cursors);
}

// What the place lacks, or a layout the window refuses, leaves the window as it is.
TEST(WindowPlaceController, KeepsWhatThePlaceDoesNotSay) {
    const struct {
        const char* name;
        bool geometry, state, garbage_state;
        bool sidebar, graphs;
        bool moved, floating, sidebar_shown;
        size_t cursors_shown;
    } cases[] = {
        {"an empty place", false, false, false, true, true, false, false, false, 0},
        {"the geometry alone", true, false, false, true, true, true, false, false, 2},
        {"a layout the window refuses", true, false, true, true, true, true, false, false, 2},
        {"a layout without a sidebar", false, true, false, false, true, false, true, false, 2},
        {"a window without graphs", true, true, false, true, false, true, true, true, 0},
    };
    placed_window_t before;
    before.window.setGeometry(37, 45, 810, 590);
    before.dock->setFloating(true);
    before.sidebar->hide();
    before.cursors = window_place_cursors;
    ASSERT_TRUE(QTest::qWaitFor([&] { return before.window.geometry() == QRect(37, 45, 810, 590); }));
    const window_place_t whole = before.place->place();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placed_window_t after(c.sidebar, c.graphs);
        after.sidebar->hide();
        const QRect at = after.window.geometry();
        window_place_t place;
        if (c.geometry)
            place.geometry = whole.geometry;
        if (c.state)
            place.state = whole.state;
        if (c.garbage_state)
            place.state = QByteArray("not a layout");
        if (c.geometry || c.state)
            place.cursors = whole.cursors;
        after.place->take_place(place);
        QCoreApplication::processEvents();
        EXPECT_EQ(after.window.geometry() != at, c.moved);
        EXPECT_EQ(after.dock->isFloating(), c.floating);
        EXPECT_EQ(!after.sidebar->isHidden(), c.sidebar_shown);
        EXPECT_EQ(after.shown_again.size(), c.cursors_shown);
    }
}
