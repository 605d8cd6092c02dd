// The main window's life across a restart of the start-up's loop: a language change builds a new
// window, which comes back where the user had the old one (its size and place, its docks' layout
// and the user cursors shown, where they were moved to).
#include "display_manager/display_manager_widget.h"
#include "model/typed_hub.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "shell/startup.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace shell_dialogs;

struct life_seen_t {
    QRect geometry;
    QRect time_domain_dock;
    bool time_domain_floating = false;
    std::vector<shown_user_cursors_t> cursors;
    QString horizontal_td_action;
    bool sidebar_shown = false;
};

life_seen_t life_seen(Orvane& window) {
    auto* manager = window.display_manager();
    return {window.geometry(),
            manager->td_dock->geometry(),
            manager->td_dock->isFloating(),
            window.place().cursors,
            window.form()->horizontal_cursor_actions[Graph_type::time_domain]->text(),
            window.form()->configToolBar->isVisible()};
}

// A control of the window, named for the failure's text.
struct life_control_t {
    std::string name;
    QWidget* widget = nullptr;
};

QRect life_rect_in(QWidget* widget, QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// What is wrong with the controls of one group at the window's present size: a control hidden,
// outside the window or outside its `frame`, or two lying over each other.
std::vector<std::string> life_layout_faults(QWidget* window, QWidget* frame, const std::vector<life_control_t>& group) {
    std::vector<std::string> faults;
    const QRect inside = frame ? life_rect_in(frame, window) : window->rect();
    for (size_t i = 0; i < group.size(); ++i) {
        const auto& [name, widget] = group[i];
        if (!widget || !widget->isVisible()) {
            faults.push_back(name + " is not shown");
            continue;
        }
        const QRect r = life_rect_in(widget, window);
        if (!window->rect().contains(r) || !inside.contains(r))
            faults.push_back(name + " is cut off");
        for (size_t j = 0; j < i; ++j)
            if (group[j].widget && group[j].widget->isVisible() && r.intersects(life_rect_in(group[j].widget, window)))
                faults.push_back(name + " lies over " + group[j].name);
    }
    return faults;
}

// The sidebar's acquisition and trigger controls.
std::vector<life_control_t> life_sidebar_controls(Orvane& window) {
    MainMenuWidget* menu = window.main_menu();
    return {{"loop button", menu->loop_button()},
            {"single button", menu->single_button()},
            {"stop button", menu->stop_button()},
            {"acquire settings button", menu->acquire_settings_button()},
            {"trigger-mode list", menu->trigger_mode()},
            {"Force button", menu->force_button()},
            {"trigger settings button", menu->trigger_settings_button()}};
}

// The heads-up display's fields and buttons that show.
std::vector<life_control_t> life_strip_controls(Orvane& window) {
    std::vector<life_control_t> controls;
    QWidget* strip = window.form()->centralWidget;
    for (QLineEdit* field : strip->findChildren<QLineEdit*>())
        if (field->isVisible() && !qobject_cast<QSpinBox*>(field->parentWidget()))
            controls.push_back({"field " + field->objectName().toStdString(), field});
    for (QSpinBox* box : strip->findChildren<QSpinBox*>())
        if (box->isVisible())
            controls.push_back({"spin box " + box->objectName().toStdString(), box});
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->isVisible() && strip->isAncestorOf(button))
            controls.push_back({"button " + button->toolTip().toStdString(), button});
    return controls;
}

// The graph docks shown and the sidebar beside them.
std::vector<life_control_t> life_graph_areas(Orvane& window) {
    std::vector<life_control_t> areas = {{"sidebar", window.form()->configToolBar}};
    for (QDockWidget* dock : window.findChildren<QDockWidget*>())
        if (dock->isVisible() && !dock->isFloating())
            areas.push_back({"dock " + dock->windowTitle().trimmed().toStdString(), dock});
    return areas;
}

// Accepts the next modal dialog as it shows.
void life_accept_next_dialog() {
    when_dialog_shows([](QDialog& dialog) { dialog.accept(); });
}

} // namespace

// The user sizes and places the window, drags the time-domain graph out of it, shows that graph's
// horizontal cursors (Cursors menu) and drags them, and its vertical ones; then changes the
// language. The next window is built with all of it.
TEST(WindowLife, ARestartKeepsTheWindowsPlaceDocksAndCursors) {
    EMULATE_BOARDS("56");
    const auto files = scratch("life-place");
    identity();
    set_translations_folder(test_languages());
    QLocale::setDefault(QLocale(QLocale::English));
    QApplication::setQuitOnLastWindowClosed(false);
    messages_t messages;
    std::vector<life_seen_t> seen;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    const std::array<double, 2> dragged{3.5e-7, -1.25e-7};

    const int result = run_startup(
        nullptr,
        [&] {
            notifier::instance().clear();
            return orvane_startup_window(files.settings);
        },
        [&](QMainWindow& main) {
            auto& window = dynamic_cast<Orvane&>(main);
            guard.start(60000);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
            auto* manager = window.display_manager();
            if (seen.empty()) {
                window.setGeometry(37, 45, 1010, 690);
                // The time-domain graph dragged out of the window.
                manager->td_dock->setFloating(true);
                manager->td_dock->setGeometry(60, 90, 500, 300);
                window.form()->horizontal_cursor_actions[Graph_type::time_domain]->trigger();
                window.form()->vertical_cursor_actions[Graph_type::time_domain]->trigger();
                // As the graph publishes a drag of its cursors.
                hub::publish<notification_t::horizontal_cursors_changed>(
                    user_cursors_pos_t{int32_t(Graph_type::time_domain), {dragged[0], dragged[1]}}, 0,
                    window.window_id());
                EXPECT_TRUE(wait_until([&] { return manager->td_dock->geometry() == QRect(60, 90, 500, 300); }));
                seen.push_back(life_seen(window));
                life_accept_next_dialog();
                QTimer::singleShot(0, &window, [&window] { window.form()->actionChangeLanguage->trigger(); });
                return QApplication::exec();
            }
            const life_seen_t& before = seen.front();
            // The layout settles as the window is shown.
            (void)wait_until([&] {
                return window.geometry() == before.geometry && manager->td_dock->geometry() == before.time_domain_dock;
            });
            seen.push_back(life_seen(window));
            return 0;
        });

    EXPECT_EQ(result, 0);
    ASSERT_EQ(seen.size(), 2u);
    const life_seen_t& before = seen[0];
    const life_seen_t& after = seen[1];
    EXPECT_EQ(before.geometry, QRect(37, 45, 1010, 690));
    EXPECT_EQ(after.geometry, before.geometry);
    EXPECT_EQ(after.time_domain_dock, before.time_domain_dock);
    EXPECT_EQ(before.time_domain_dock, QRect(60, 90, 500, 300));
    EXPECT_TRUE(after.time_domain_floating);
    const std::vector<shown_user_cursors_t> shown = {
        {Graph_type::time_domain, false, dragged},
        {Graph_type::time_domain, true, {0.25, -0.25}},
    };
    EXPECT_EQ(before.cursors, shown);
    EXPECT_EQ(after.cursors, shown);
    EXPECT_EQ(after.horizontal_td_action, before.horizontal_td_action);
    EXPECT_TRUE(after.sidebar_shown);
    for (const auto& m : messages.shown)
        ADD_FAILURE() << "unexpected box " << m.title.toStdString() << ": " << m.text.toStdString();
    set_translations_folder({});
}

// The window system makes the window smaller than its layout needs (a bare X server heeds no size
// hints): to 600 x 420 and to 50 x 30, with the time-domain graph alone and with the FFT graph
// beside it. The window goes back to its minimum size, at which every graph, the sidebar's
// controls and the heads-up display's fields are shown whole and none lies over another.
TEST(WindowLife, ASmallerWindowGoesBackToItsMinimumAtWhichNothingOverlaps) {
    EMULATE_BOARDS("56");
    struct case_t {
        const char* name;
        bool fft_graph;
    };
    const case_t cases[] = {{"time-domain", false}, {"time-domain-and-fft", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        assembled_window::window_t w(std::string("life-minimum-") + c.name);
        if (c.fft_graph) {
            auto tree = w->applied_configuration();
            tree.display.dsp1d.show_cpu_dsp_output = true;
            w->set_and_apply_config(tree);
            ASSERT_TRUE(wait_until([&] { return w->display_manager()->fd_dock->isVisible(); }));
        }
        const int graphs = int(life_graph_areas(*w).size()) - 1;
        EXPECT_EQ(graphs, c.fft_graph ? 2 : 1);
        for (const QSize forced : {QSize(600, 420), QSize(50, 30)}) {
            SCOPED_TRACE(std::to_string(forced.width()) + "x" + std::to_string(forced.height()));
            QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(
                w->windowHandle(), QRect(w->geometry().topLeft(), forced));
            const QSize least = w->minimumSize();
            ASSERT_GT(least.width(), forced.width());
            EXPECT_TRUE(wait_until([&] { return w->width() >= least.width() && w->height() >= least.height(); }))
                << "the window stays at " << w->width() << "x" << w->height() << ", below " << least.width() << "x"
                << least.height();
            // The layout follows the size on the next turn of the event loop.
            ASSERT_TRUE(wait_until(
                [&] { return life_rect_in(w->form()->configToolBar, w.window.get()).right() < w->width(); }));
            std::vector<std::string> faults;
            for (const auto& group :
                 {life_layout_faults(w.window.get(), w->form()->configToolBar, life_sidebar_controls(*w)),
                  life_layout_faults(w.window.get(), w->form()->centralWidget, life_strip_controls(*w)),
                  life_layout_faults(w.window.get(), nullptr, life_graph_areas(*w))})
                faults.insert(faults.end(), group.begin(), group.end());
            for (const auto& fault : faults)
                ADD_FAILURE() << fault;
            assembled_window::keep_picture(w.window.get(), std::string("minimum-size-") + c.name + ".png");
        }
    }
}
