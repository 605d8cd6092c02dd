// The window's images show: the heads-up display's display-settings and sidebar buttons are
// light shapes on the black strip (they were black squares while their images were missing), the
// sidebar button's arrow turns when it is clicked, and the actions that name an image have one.
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The pixels of the widget's picture that are light (the image on the black strip), and on which
// side the image is pointed: a triangle's tip is its thin end, its base the thick one.
struct window_icons_light_t {
    int count = 0;
    bool points_left = false;
    bool points_right = false;
};

window_icons_light_t window_icons_light(QWidget* widget) {
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    window_icons_light_t light;
    std::vector<int> columns(size_t(picture.width()), 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) > 150) {
                ++light.count;
                ++columns[size_t(x)];
            }
    const auto first = std::find_if(columns.begin(), columns.end(), [](int n) { return n > 0; });
    const auto last = std::find_if(columns.rbegin(), columns.rend(), [](int n) { return n > 0; });
    if (first != columns.end()) {
        light.points_left = *first < *last;
        light.points_right = *first > *last;
    }
    return light;
}

} // namespace

TEST(WindowIcons, HeadsUpButtonsAndActionsShowTheirImages) {
    EMULATE_BOARDS("56");
    assembled_window::window_t w("window-icons");
    QPushButton* gear = nullptr;
    for (auto* button : w->findChildren<QPushButton*>())
        if (button->toolTip() == "Configure display settings" && button->isVisible())
            gear = button;
    ASSERT_NE(gear, nullptr);
    auto* sidebar = assembled_window::find_shown<QPushButton>(w.window.get(), "hideMenuButton");
    ASSERT_NE(sidebar, nullptr);
    assembled_window::keep_picture(gear, "hud-display-settings-button.png");
    assembled_window::keep_picture(sidebar, "hud-hide-sidebar-button.png");

    EXPECT_GT(window_icons_light(gear).count, 20) << "the gear shows";
    const window_icons_light_t hide = window_icons_light(sidebar);
    EXPECT_GT(hide.count, 15) << "the arrow shows";
    EXPECT_TRUE(hide.points_left) << "it points left, to hide the sidebar";

    assembled_window::click(sidebar);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->form()->configToolBar->isVisible(); }));
    const window_icons_light_t show = window_icons_light(sidebar);
    EXPECT_GT(show.count, 15);
    EXPECT_TRUE(show.points_right) << "it points right, to show the sidebar again";
    assembled_window::keep_picture(sidebar, "hud-show-sidebar-button.png");

    // Configure's SaveConfig and LoadConfig, and the automatic restart and force-trigger actions.
    const Ui_Orvane& form = *w->form();
    for (QAction* action : {form.actionSave, form.actionLoad, form.actionAutoRestart, form.actionForce_Trigger})
        EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << action->text().toStdString() << " has its image";
}
