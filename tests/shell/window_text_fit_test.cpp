// No text cut off, no window past the screen: the assembled window on the emulated boards (two
// single-board systems and a sync device, so that the System page shows its sync buttons), drawn
// with the Fusion style at a device pixel ratio of 1 in each of the sans-serif fonts CI installs
// (scripts/setup.sh), every menu action triggered and every page, dialog and wizard page it opens
// looked at in its default size: each shown label, push button, check box and radio button has
// the room its text needs, and no window is larger than a 1280 x 800 screen.
#include "tests/shell/shell_dialog_support.h"
#include "tests/shell/window_walk_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include "display_manager/cursor_window.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QWizard>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace window_walk;

constexpr QSize text_fit_screen{1280, 800};

// The widest line of a plain text (mnemonic ampersands taken out).
int text_fit_plain_width(const QFontMetrics& metrics, QString text, bool mnemonic) {
    if (mnemonic)
        text.replace(QRegularExpression("&(?!&)"), QString()).replace("&&", "&");
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

bool text_fit_rich(const QLabel& label) {
    return label.textFormat() == Qt::RichText ||
           (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// What is wrong with the text's room, or nothing.
std::string text_fit_label_fault(const QLabel& label) {
    if (label.text().isEmpty())
        return {};
    const QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
    int indent = label.indent();
    if (indent < 0)
        indent = label.frameWidth() > 0 ? label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    const int width =
        room.width() - (indent > 0 && (label.alignment() & (Qt::AlignLeft | Qt::AlignRight)) ? indent : 0);
    if (label.wordWrap()) {
        const int needed = label.heightForWidth(label.width());
        if (needed > label.height())
            return "wraps to " + std::to_string(needed) + " px in a height of " + std::to_string(label.height());
        return {};
    }
    int needed = 0;
    if (text_fit_rich(label)) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        needed = int(std::ceil(document.idealWidth()));
    } else {
        needed = text_fit_plain_width(label.fontMetrics(), label.text(), label.buddy() != nullptr);
    }
    if (needed > width)
        return "needs " + std::to_string(needed) + " px, has " + std::to_string(width);
    return {};
}

std::string text_fit_button_fault(const QAbstractButton& button) {
    if (button.text().isEmpty())
        return {};
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(&button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&button))
        contents = QStyle::SE_RadioButtonContents;
    else if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->autoDefault() || push->isDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    const int room = button.style()->subElementRect(contents, &option, &button).width();
    int needed = text_fit_plain_width(button.fontMetrics(), button.text(), true);
    if (!button.icon().isNull() && contents == QStyle::SE_PushButtonContents)
        needed += button.iconSize().width() + 4;
    if (needed > room)
        return "needs " + std::to_string(needed) + " px, has " + std::to_string(room);
    return {};
}

std::string text_fit_name(const QWidget& w) {
    return path_of(&w);
}

struct text_fit_counts_t {
    int windows = 0, labels = 0, buttons = 0;
};
text_fit_counts_t text_fit_counted;

// Every fault of a shown window: its size, and each shown label's and button's text.
std::vector<std::string> text_fit_faults(QWidget& window) {
    ++text_fit_counted.windows;
    std::vector<std::string> faults;
    const QSize size = window.frameGeometry().size();
    if (size.width() > text_fit_screen.width() || size.height() > text_fit_screen.height())
        faults.push_back("the window is " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisible() && window_of(label) == &window && ++text_fit_counted.labels)
            if (const auto fault = text_fit_label_fault(*label); !fault.empty())
                faults.push_back(text_fit_name(*label) + " \"" + label->text().left(60).toStdString() + "\": " + fault);
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->isVisible() && window_of(button) == &window && !qobject_cast<QToolButton*>(button) &&
            ++text_fit_counted.buttons)
            if (const auto fault = text_fit_button_fault(*button); !fault.empty())
                faults.push_back(text_fit_name(*button) + ": " + fault);
    return faults;
}

std::string text_fit_title(const QWidget& w) {
    return std::string(w.metaObject()->className()) + " \"" + w.windowTitle().toStdString() + "\"";
}

// A wizard's pages one after the other, by its Next button, as far as Next goes (at most 12).
void text_fit_walk_wizard(QWizard& wizard, const std::function<void(QWidget&, const std::string&)>& look) {
    std::set<int> seen;
    for (int step = 0; step < 12; ++step) {
        if (!seen.insert(wizard.currentId()).second)
            break;
        look(wizard, "page " + std::to_string(wizard.currentId()));
        QAbstractButton* next = wizard.button(QWizard::NextButton);
        if (!next || !next->isVisible() || !next->isEnabled())
            break;
        QTest::mouseClick(next, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
}

// The faults of every window the window opens, by window title.
std::map<std::string, std::vector<std::string>> text_fit_run(const std::string& family) {
    notifier::instance().clear();
    QFont font = QApplication::font();
    font.setFamily(QString::fromStdString(family));
    QApplication::setFont(font);
    const auto files = shell_dialogs::scratch("text-fit-" + std::to_string(std::hash<std::string>{}(family)));
    quiet_answers_t answers;
    std::map<std::string, std::vector<std::string>> faults;
    const auto look = [&](QWidget& w, const std::string& where) {
        std::printf("looked at %s %s (%dx%d)\n", text_fit_title(w).c_str(), where.c_str(), w.width(), w.height());
        for (const auto& f : text_fit_faults(w))
            faults[text_fit_title(w) + (where.empty() ? "" : " " + where)].push_back(f);
    };
    {
        Orvane window(nullptr, files.settings);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
        open_everything(window, [&](QDialog& dialog) {
            if (auto* wizard = qobject_cast<QWizard*>(&dialog))
                text_fit_walk_wizard(*wizard, look);
            else
                look(dialog, {});
        });
        // The cursor window lays itself out on the next turn of the event loop.
        QCoreApplication::processEvents();
        for (QWidget* w : shown_windows(&window))
            look(*w, {});
        window.close();
    }
    return faults;
}

// The check on a dialog of its own: a button and a label too narrow for their texts are found, a
// wide enough one and a wrapped label that has its height are not, and a window too large is.
TEST(WindowTextFit, TheCheckFindsTextsWiderThanTheirRoomAndWindowsLargerThanTheScreen) {
    QDialog dialog;
    dialog.setObjectName("probe");
    const auto place = [&](QWidget* w, const char* name, QRect r) {
        w->setObjectName(name);
        w->setGeometry(r);
        return w;
    };
    place(new QPushButton("Create System", &dialog), "narrow-button", {0, 0, 40, 24});
    place(new QPushButton("Test", &dialog), "wide-button", {0, 30, 120, 24});
    place(new QLabel("A label with a long text", &dialog), "narrow-label", {0, 60, 30, 20});
    place(new QLabel("<b>Bold</b> and long rich text", &dialog), "narrow-rich-label", {0, 90, 40, 20});
    place(new QLabel("Short", &dialog), "wide-label", {0, 120, 200, 20});
    auto* wrapped = new QLabel("A wrapped label whose lines take the height they need", &dialog);
    wrapped->setWordWrap(true);
    place(wrapped, "wrapped-label", {0, 150, 120, 120});
    place(new QCheckBox("A check box with a long text", &dialog), "narrow-check", {0, 280, 50, 20});
    dialog.resize(1300, 400);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, hang_bound::ms));
    std::vector<std::string> names;
    for (const auto& f : text_fit_faults(dialog))
        names.push_back(f.substr(0, f.find(':')));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"probe > narrow-button \"Create System\"",
                                               "probe > narrow-check \"A check box with a long text\"",
                                               "probe > narrow-label \"A label with a long text\"",
                                               "probe > narrow-rich-label \"<b>Bold</b> and long rich text\"",
                                               "the window is " + std::to_string(dialog.frameGeometry().width()) + "x" +
                                                   std::to_string(dialog.frameGeometry().height())}));
}

TEST(WindowTextFit, EveryPageDialogAndWizardPageHasRoomForItsTextsAndFitsA1280x800Screen) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_BOARDS("56;56");
    start_assembled_window_test();
    QStyle* before = QApplication::style();
    const QString style_before = before ? before->name() : QString();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QFont font_before = QApplication::font();
    ASSERT_EQ(qApp->devicePixelRatio(), 1.0);

    const std::vector<std::string> families = window_walk::installed_sans_families();
    ASSERT_FALSE(families.empty()) << "none of the fonts scripts/setup.sh installs";
    for (const auto& family : families) {
        text_fit_counted = {};
        const auto faults = text_fit_run(family);
        // The walk saw the pages: the main window, the configuration pages, the tool windows, the
        // modal dialogs and the wizards' pages.
        EXPECT_GT(text_fit_counted.windows, 25) << family;
        EXPECT_GT(text_fit_counted.labels, 150) << family;
        EXPECT_GT(text_fit_counted.buttons, 60) << family;
        std::printf("%s: %d windows, %d labels, %d buttons\n", family.c_str(), text_fit_counted.windows,
                    text_fit_counted.labels, text_fit_counted.buttons);
        std::string report;
        for (const auto& [window, list] : faults) {
            std::set<std::string> once(list.begin(), list.end());
            for (const auto& f : once)
                report += "\n  " + window + ": " + f;
        }
        EXPECT_TRUE(report.empty()) << "in " << family << ":" << report;
    }
    QApplication::setFont(font_before);
    if (!style_before.isEmpty())
        QApplication::setStyle(style_before);
}

// The main window over the whole screen and every cursor read-out switched on from the Cursors
// menu: the cursor window stays inside the screen and inside the main window's corner, and each
// read-out has its whole width. The System page with its sync buttons and the screen are kept as
// pictures (under xvfb-run with QT_QPA_PLATFORM=xcb they are what the screen shows).
TEST(WindowTextFit, TheCursorWindowStaysOnTheScreenBesideAFullScreenWindow) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_BOARDS("56;56");
    start_assembled_window_test();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const auto files = shell_dialogs::scratch("text-fit-cursors");
    quiet_answers_t answers;
    Orvane window(nullptr, files.settings);
    const QRect screen = window.screen()->availableGeometry();
    window.setGeometry(screen);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));

    window.form()->actionSystem->trigger();
    QWidget* page = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("SystemConfWidget") && w->isVisible())
            page = w;
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page, hang_bound::ms));
    auto* create = page->findChild<QPushButton*>("createSystemButton");
    ASSERT_TRUE(create && create->isVisible());
    EXPECT_EQ(text_fit_button_fault(*create), "");
    page->grab().save(QString::fromStdString(keep_files::path_for("system-page.png", files.root).string()), "PNG");
    page->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isVisible(); }, hang_bound::ms));

    // The narrow read-outs first; once the window is placed, the wider ones.
    CursorWindow* cursors = window.cursor_window();
    ASSERT_TRUE(cursors);
    const auto placed = [&] {
        const QRect frame = window.frameGeometry();
        return cursors->isVisible() && screen.contains(cursors->frameGeometry()) &&
               cursors->x() == frame.right() - cursors->width() - 24 &&
               cursors->y() == frame.bottom() - cursors->height() - 24;
    };
    window.form()->vertical_cursor_actions[Graph_type::time_domain]->trigger();
    ASSERT_TRUE(QTest::qWaitFor(placed, hang_bound::ms));
    const int narrow = cursors->width();
    window.form()->horizontal_cursor_actions[Graph_type::time_domain]->trigger();
    window.form()->horizontal_cursor_actions[Graph_type::frequency_domain]->trigger();
    window.form()->vertical_cursor_actions[Graph_type::frequency_domain]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cursors->width() > narrow; }, hang_bound::ms));
    EXPECT_TRUE(QTest::qWaitFor(placed, hang_bound::ms))
        << "cursor window at " << cursors->x() << "," << cursors->y() << " " << cursors->width() << "x"
        << cursors->height() << " on a screen of " << screen.width() << "x" << screen.height();
    EXPECT_GE(cursors->horizontal_labels.size() + cursors->vertical_labels.size(), 4);
    for (QLabel* label : cursors->findChildren<QLabel*>())
        if (label->isVisible()) {
            EXPECT_EQ(text_fit_label_fault(*label), "") << label->text().toStdString();
        }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cursors, hang_bound::ms));
    // What the screen shows once the window server drew the cursor window: its light background
    // where the graph is black (offscreen, the screen's picture may hold no windows: not waited for).
    if (QScreen* s = window.screen()) {
        const auto drawn = [&] {
            const QImage picture = s->grabWindow(0).toImage();
            const QPoint middle = cursors->geometry().center();
            return picture.valid(middle) && picture.pixelColor(middle).lightness() > 100;
        };
        if (qgetenv("QT_QPA_PLATFORM") != "offscreen") {
            EXPECT_TRUE(QTest::qWaitFor(drawn, hang_bound::ms));
        }
        s->grabWindow(0).save(
            QString::fromStdString(keep_files::path_for("cursor-window-screen.png", files.root).string()), "PNG");
    }
    cursors->grab().save(QString::fromStdString(keep_files::path_for("cursor-window.png", files.root).string()), "PNG");
    window.close();
}

} // namespace
