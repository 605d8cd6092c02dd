// The main window's life across a restart of the start-up's loop: a language change builds a new
// window, which comes back where the user had the old one (its size and place, its docks' layout
// and the user cursors shown, where they were moved to).
#include "display_manager/display_manager_widget.h"
#include "model/typed_hub.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "shell/startup.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"

#include <QAction>
#include <QDockWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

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
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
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
