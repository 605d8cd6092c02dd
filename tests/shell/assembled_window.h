#pragma once
// The program's main window as `main` builds it (the real Orvane on the emulated boards, its own
// settings folder, shown offscreen), and the ways a user reaches its commands: a menu's own
// action, a click on a button found in the widget tree, a key press. Message boxes are answered
// through the dialog seam and kept, so that a test reads their titles and texts.

#include "config/configuration_pages.h"
#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "display_manager/display_manager_widget.h"
#include "model/buffer.h"
#include "platform/ui/dialogs.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace assembled_window {

// A picture of the widget as the screen shows it, kept under the name in the folder named by
// PELORIN_TEST_KEEP_FILES (nothing without it). Under xvfb-run with QT_QPA_PLATFORM=xcb it is
// what a user sees.
inline void keep_picture(QWidget* widget, const std::string& name) {
    const auto folder = keep_files::folder();
    if (!folder || !widget)
        return;
    EXPECT_TRUE(widget->grab().save(QString::fromStdString((*folder / name).string()), "PNG")) << name;
}

// The first widget of the class under `root` (or among the top-level widgets when root is null)
// that is visible and whose text, window title or object name is `name`.
template <class W> W* find_shown(QWidget* root, const QString& name) {
    const auto matches = [&](W* w) {
        if (!w->isVisible())
            return false;
        if (w->objectName() == name || w->windowTitle() == name)
            return true;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text() == name;
        return false;
    };
    if (root) {
        for (W* w : root->findChildren<W*>())
            if (matches(w))
                return w;
        return nullptr;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* w = qobject_cast<W*>(top); w && matches(w))
            return w;
        for (W* w : top->findChildren<W*>())
            if (matches(w))
                return w;
    }
    return nullptr;
}

// A shown top-level window of the class (and title, when given).
template <class W> W* shown_window(const QString& title = {}) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<W*>(top); w && w->isVisible() && (title.isEmpty() || w->windowTitle() == title))
            return w;
    return nullptr;
}

// A user's click on the button: it must be shown and enabled, as on the screen.
inline void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    // A check box or radio button takes clicks on its mark and text only, at its left.
    const bool marked = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      marked ? QPoint(std::min(8, button->width() / 2), button->height() / 2) : QPoint());
}

// Replaces the text of the field as a user types it.
inline void type_into(QLineEdit* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Replaces the value of the spin box as a user types it.
inline void type_into(QSpinBox* field, int value) {
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(value));
    ASSERT_EQ(field->value(), value);
}

// Picks the combo box's entry of that text, as from its list.
inline void pick(QComboBox* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    const int row = box->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    box->setFocus();
    while (box->currentIndex() < row)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > row)
        QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentText(), text);
}

// The menu's action, found in the menu bar by the texts a user reads ("File", "Save Data").
inline QAction* menu_action(Orvane& window, const QString& menu, const QString& entry) {
    for (QAction* top : window.form()->menuBar->actions()) {
        if (!top->menu() || top->text() != menu)
            continue;
        std::function<QAction*(QMenu*)> find = [&](QMenu* m) -> QAction* {
            for (QAction* a : m->actions()) {
                if (a->menu())
                    if (QAction* inner = find(a->menu()))
                        return inner;
                if (a->text() == entry)
                    return a;
            }
            return nullptr;
        };
        if (QAction* found = find(top->menu()))
            return found;
    }
    return nullptr;
}

// Triggers the action of the menu entry as a click on it does; it must be there and enabled.
inline void choose(Orvane& window, const QString& menu, const QString& entry) {
    QAction* action = menu_action(window, menu, entry);
    ASSERT_NE(action, nullptr) << menu.toStdString() << " > " << entry.toStdString();
    ASSERT_TRUE(action->isEnabled()) << entry.toStdString();
    action->trigger();
}

// Chooses the menu entry and returns the page or dialog of the class (and title, when given) it
// showed; null when none shows.
template <class W>
W* open_from_menu(Orvane& window, const QString& menu, const QString& entry, const QString& title = {}) {
    choose(window, menu, entry);
    return shown_window<W>(title);
}

// Configure > Acquire...: "infinite" ticked and Ok pressed; true once the window applied it.
inline bool set_infinite_acquisition(Orvane& window) {
    auto* acquire = open_from_menu<QDialog>(window, "Configure", "Acquire...", "Configure Acquire");
    if (!acquire)
        return false;
    click(acquire->findChild<QRadioButton*>("infiniteNumBufsRadioButton"));
    click(find_shown<QAbstractButton>(acquire, "Ok"));
    return shell_dialogs::wait_until(
        [&] { return window.applied_configuration().systems.at(1).acquire.infinite_acquisition; });
}

// Configure > Display...: on the "FFT" tab "Show CPU FFT" ticked, Ok; true once the window
// applied it (an acquisition then draws its spectra on the FFT graph).
inline bool show_cpu_fft(Orvane& window) {
    auto* display = open_from_menu<QDialog>(window, "Configure", "Display...", "Configure Display");
    auto* tabs = display ? display->findChild<QTabWidget*>() : nullptr;
    if (!tabs)
        return false;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "FFT")
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
    auto* show_fft = display->findChild<QCheckBox*>("showCpuDspCheck");
    if (!show_fft || !show_fft->isVisible())
        return false;
    click(show_fft);
    click(find_shown<QAbstractButton>(display, "Ok"));
    return shell_dialogs::wait_until([&] { return window.applied_configuration().display.dsp1d.show_cpu_dsp_output; });
}

// Configure > System..., the system ticked as the keyboard does, Ok; true once the switch has run
// to its end.
inline bool pick_system(Orvane& window, uint32_t system_id, int ms = hang_bound::ms) {
    choose(window, "Configure", "System...");
    auto* page = shown_window<SystemConfWidget>("Configure System");
    EXPECT_NE(page, nullptr);
    auto* tree = page ? page->findChild<CustomTreeWidget*>("systemsTree") : nullptr;
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == QString("System %1").arg(system_id))
            item = tree->topLevelItem(i);
    EXPECT_NE(item, nullptr) << system_id;
    if (!item)
        return false;
    tree->setFocus();
    tree->scrollToItem(item); // the list of a large system's boards is longer than the page
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
    click(find_shown<QAbstractButton>(page, "Ok"));
    return shell_dialogs::wait_until(
        [&] { return window.current_system_id() == system_id && !window.system_change_pending(); }, ms);
}

// How a test takes the window. `shown`: shown offscreen at 1100 x 700, and exposed.
// `answered`: every message box kept and answered Ok, and the file choosers reset at the end;
// without it the dialog seams stay as the test sets them. `detached`: its start and stop requests
// reach no acquisition manager, so that the test plays the manager's part.
struct window_options_t {
    bool shown = true;
    bool answered = true;
    bool detached = false;
};

// The main window on its own settings folder and a cleared hub.
struct window_t {
    shell_dialogs::scratch_t scratch;
    shell_dialogs::messages_t messages;
    std::unique_ptr<Orvane> window;
    window_options_t options;

    explicit window_t(const std::string& name, window_options_t how = {})
        : messages(how.answered, QMessageBox::Ok), options(how) {
        shell_dialogs::identity();
        notifier::instance().clear();
        if (options.shown)
            QApplication::setQuitOnLastWindowClosed(false);
        scratch = shell_dialogs::scratch(name);
        window = std::make_unique<Orvane>(nullptr, scratch.settings);
        if (options.detached) {
            QObject::disconnect(window.get(), &Orvane::acquisitionStart, window->acquisition_manager(), nullptr);
            QObject::disconnect(window.get(), &Orvane::acquisitionStop, window->acquisition_manager(), nullptr);
        }
        if (options.shown) {
            window->resize(1100, 700);
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), hang_bound::ms));
        }
    }
    ~window_t() {
        window.reset();
        if (options.answered) {
            ui::set_save_file_chooser({});
            ui::set_open_file_chooser({});
        }
    }
    Orvane& operator*() const { return *window; }
    Orvane* operator->() const { return window.get(); }

    // The titles and texts of the boxes shown so far, "title: text".
    std::vector<std::string> boxes() const {
        std::vector<std::string> seen;
        for (const auto& m : messages.shown)
            seen.push_back(m.title.toStdString() + ": " + m.text.toStdString());
        return seen;
    }

    // One acquisition started with the sidebar's single-acquisition button, to its end; the
    // frame the display holds.
    std::vector<std::shared_ptr<Buffer>> acquire_once(int ms = hang_bound::ms) {
        click(window->main_menu()->single_button());
        EXPECT_TRUE(shell_dialogs::wait_until([&] { return window->acquisition_running(); }, ms))
            << "the single acquisition did not start";
        EXPECT_TRUE(shell_dialogs::wait_until([&] { return !window->acquisition_running(); }, ms))
            << "the acquisition did not end";
        EXPECT_TRUE(shell_dialogs::wait_until([&] { return window->display_manager()->has_frame(); }, ms));
        return window->display_manager()->held_frame.buffers;
    }
};

// The window as the older tests take it: not shown, the dialog seams left to the test.
struct live_window_t : window_t {
    live_window_t(const std::string& name, bool detached)
        : window_t(name, {.shown = false, .answered = false, .detached = detached}) {}
};

} // namespace assembled_window
