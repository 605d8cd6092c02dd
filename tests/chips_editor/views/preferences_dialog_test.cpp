// The preferences dialog, offscreen: the script list's order, buttons and drops, the editor's
// delayed check with its line marks, and what the window gets back when the dialog is accepted or
// cancelled. Input and file dialogs and message boxes are answered through the program's seams.
#include "chips_editor/views/preferences_dialog.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "chips_editor/views/chips_editor.h"
#include "platform/ui/dialogs.h"
#include "tests/chips_editor/views/modal_preferences.h"
#include "tests/support/hang_bound.h"
#include "tests/support/recorded_messages.h"
#include "tests/support/widget_pictures.h"

namespace preferences_dialog_test {
namespace {

using box_recorder = recorded_messages::recorder;

// Drives the preferences dialog as a user would: scripts go in, buttons are clicked by their text,
// the editor is changed, and the list, the editor, the line marks and the edited preferences are
// compared. Hooks answer the text and file requests and a recorder takes the message boxes, so no
// test waits for input. The script check runs from a timer, so tests wait for script_checked
// before they look at its marks. Accepting and cancelling are tested through edit_preferences,
// which returns only when the modal dialog has ended, so the clicks are queued before it opens.
preferences_config preferences_with(std::vector<script_t> scripts) {
    preferences_config p;
    p.scripts = std::move(scripts);
    return p;
}

// The names in the order the list shows them, which need not be the order in which they were
// added.
std::vector<std::string> listed(const PreferencesDialog& d) {
    std::vector<std::string> out;
    for (int row = 0; row < d.script_names()->count(); ++row)
        out.push_back(d.script_names()->item(row)->text().toStdString());
    return out;
}

std::string current(const PreferencesDialog& d) {
    const auto* item = d.script_names()->currentItem();
    // The list has no current item until a script is chosen, so the null case gets a name of its
    // own that can be compared.
    return item ? item->text().toStdString() : "<none>";
}

void make_current(PreferencesDialog& d, const char* name) {
    const auto found = d.script_names()->findItems(name, Qt::MatchExactly);
    // Guards the index below. Being fatal only inside this helper, it does not stop the calling
    // test.
    ASSERT_EQ(found.size(), 1) << name;
    d.script_names()->setCurrentItem(found[0]);
}

// Answers the text dialogs in turn (nothing: cancelled) and records what they asked.
struct text_answers {
    // Used up from the front. An empty optional in the queue cancels that one request, and so does
    // a queue that has run out.
    std::deque<std::optional<QString>> answers;
    std::vector<ui::text_request_t> asked;
    explicit text_answers(std::deque<std::optional<QString>> a) : answers(std::move(a)) {
        // The handler keeps this object's address, so the object must stay where it is while the
        // dialog can ask. The request is recorded before an answer is looked for, so cancelled
        // requests count as asked too.
        ui::set_text_answerer([this](const ui::text_request_t& r) -> std::optional<QString> {
            asked.push_back(r);
            if (answers.empty())
                return std::nullopt;
            auto next = answers.front();
            answers.pop_front();
            return next;
        });
    }
    // Removes the handler before the object it points to is gone.
    ~text_answers() { ui::set_text_answerer({}); }
};

PreferencesDialog* open_dialog(preferences_config p) {
    // Made without a parent, so the caller owns the dialog and has to delete it; the tests put it
    // in a unique_ptr.
    return new PreferencesDialog(nullptr, {}, {}, std::move(p));
}

TEST(PreferencesDialog, OpensWithTheNamesSortedAndTheSettingsSizes) {
    preferences_config p = preferences_with({{"b", "B"}, {"a", "A"}, {"C", "c"}});
    p.width = 700;
    p.height = 520;
    p.splitter = {300, 400};
    std::unique_ptr<PreferencesDialog> d(open_dialog(p));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), "Chips Editor - Preferences");
    // The order is case-sensitive: the capital C comes before a and b.
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"C", "a", "b"}));
    // Opening makes no script current, and without one there is nothing to edit, hence the
    // disabled editor on the next line.
    EXPECT_EQ(current(*d), "<none>");
    EXPECT_FALSE(d->editor()->isEnabled());
    EXPECT_EQ(d->size(), QSize(700, 520));
    EXPECT_EQ(d->edited_preferences(), p) << "sizes and scripts go back as they came";
    for (const char* text : {"Import", "Add", "Remove", "Rename", "Ok", "Cancel"})
        EXPECT_NE(d->button(text), nullptr) << text;
    // Looking up a text that no button has gives null, which also shows that the checks above can
    // fail.
    EXPECT_EQ(d->button("Delete"), nullptr);
}

TEST(PreferencesDialog, AddingBThenAListsAThenBWithANew) {
    std::unique_ptr<PreferencesDialog> d(open_dialog({}));
    // Four answers for four clicks on Add, in order: b, a, cancelled, and an empty name.
    text_answers answers({QString("b"), QString("a"), std::nullopt, QString("")});
    d->button("Add")->click();
    d->button("Add")->click();
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"a", "b"}));
    // The script added last becomes current, even though it is sorted in above b.
    EXPECT_EQ(current(*d), "a");
    EXPECT_TRUE(d->editor()->isEnabled());
    EXPECT_EQ(d->editor()->toPlainText(), "");
    EXPECT_EQ(d->editor()->placeholderText(), "Write your script here !");
    // Each Add that went through asked exactly once.
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[0].title, "New Script");
    EXPECT_EQ(answers.asked[0].label, "Script name:");
    EXPECT_EQ(answers.asked[0].parent, d.get());

    d->button("Add")->click(); // cancelled
    d->button("Add")->click(); // empty name
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"a", "b"}));
    const auto& p = d->edited_preferences();
    ASSERT_EQ(p.scripts.size(), 2u);
    // Added second but first here: the scripts handed back follow the sorted list and not the
    // order of adding.
    EXPECT_EQ(p.scripts[0].name, "a");
    EXPECT_EQ(p.scripts[1].name, "b");
}

TEST(PreferencesDialog, ANameThatExistsIsRefusedByAddAndRename) {
    std::unique_ptr<PreferencesDialog> d(open_dialog(preferences_with({{"x", "X text"}, {"y", "Y text"}})));
    box_recorder boxes;
    // The same taken name twice: first for the new script, then as the new name of y.
    text_answers answers({QString("x"), QString("x")});
    d->button("Add")->click();
    make_current(*d, "y");
    d->button("Rename")->click();
    // One box for each refusal; the title tells which command refused.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].title, "New Script");
    EXPECT_EQ(boxes.shown[1].title, "Rename Script");
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(d->edited_preferences(), preferences_with({{"x", "X text"}, {"y", "Y text"}})) << "no edit lost";
}

TEST(PreferencesDialog, SwitchingScriptsKeepsTheirEdits) {
    std::unique_ptr<PreferencesDialog> d(open_dialog(preferences_with({{"x", "old x"}, {"y", "old y"}})));
    make_current(*d, "x");
    EXPECT_EQ(d->editor()->toPlainText(), "old x");
    // Nothing saves this edit explicitly. Making y current must store it under x before y's text
    // replaces it in the editor.
    d->editor()->setPlainText("edited x");
    make_current(*d, "y");
    EXPECT_EQ(d->editor()->toPlainText(), "old y");
    make_current(*d, "x");
    EXPECT_EQ(d->editor()->toPlainText(), "edited x");
    // Checks the stored scripts as well as the editor, so an edit written to the wrong script
    // would show.
    EXPECT_EQ(d->edited_preferences().scripts[0].data, "edited x");
    EXPECT_EQ(d->edited_preferences().scripts[1].data, "old y");
}

TEST(PreferencesDialog, RemoveAndRenameWithoutASelectionDoNothing) {
    std::unique_ptr<PreferencesDialog> d(open_dialog(preferences_with({{"b", "B"}, {"c", "C"}})));
    // The answer must still be there after the first two clicks: without a current script, Rename
    // may not even ask. The third click takes it.
    text_answers answers({QString("0")});
    d->button("Remove")->click();
    d->button("Rename")->click();
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"b", "c"}));

    make_current(*d, "c");
    d->button("Rename")->click();
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].text, "c") << "starts from the current name";
    // Sorted, 0 would come before b; it stays in the second row.
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"b", "0"})) << "renamed in place, not sorted again";
    // Only the name changes; the text C stays with the script, at the same index.
    EXPECT_EQ(d->edited_preferences().scripts[1], (script_t{"0", "C"}));
}

TEST(PreferencesDialog, RemovingTheOnlyScriptClearsAndDisablesTheEditor) {
    std::unique_ptr<PreferencesDialog> d(open_dialog(preferences_with({{"only", "text"}})));
    make_current(*d, "only");
    EXPECT_TRUE(d->editor()->isEnabled());
    d->button("Remove")->click();
    EXPECT_EQ(d->script_names()->count(), 0);
    // With no script left the editor returns to the state it has on opening, so that no text can
    // be typed that belongs to no script.
    EXPECT_TRUE(d->editor()->toPlainText().isEmpty());
    EXPECT_FALSE(d->editor()->isEnabled());
    EXPECT_TRUE(d->edited_preferences().scripts.empty());
}

// The marked lines of the editor, by line number.
std::vector<int> marked_lines(const PreferencesDialog& d) {
    // Block numbers count from zero, so the second line of a script is 1.
    std::vector<int> out;
    for (const auto& mark : d.editor()->extraSelections())
        out.push_back(mark.cursor.blockNumber());
    return out;
}

TEST(PreferencesDialog, AFaultyLineIsMarkedAQuarterSecondAfterTheLastEditAndUnmarkedWhenFixed) {
    std::unique_ptr<PreferencesDialog> d(open_dialog(preferences_with({{"s", ""}})));
    make_current(*d, "s");
    QSignalSpy checked(d.get(), &PreferencesDialog::script_checked);
    // Uses up the check caused by loading the script, so that the next wait ends with the check of
    // the edit and not with this one.
    ASSERT_TRUE(checked.wait(hang_bound::ms)) << "the current script's text was loaded, so it is checked";
    // hello is no command; it stands on the second line, so the mark is expected at 1.
    d->editor()->setPlainText("delay 1\nhello\ndelay 2\n");
    EXPECT_TRUE(d->check_timer()->isActive());
    EXPECT_EQ(d->check_timer()->interval(), 250);
    // No event loop has run since the edit, so the timer cannot have fired yet and the result does
    // not depend on the machine's speed.
    EXPECT_TRUE(marked_lines(*d).empty()) << "not before the check";
    ASSERT_TRUE(checked.wait(hang_bound::ms));
    EXPECT_EQ(marked_lines(*d), (std::vector<int>{1}));
    const auto mark = d->editor()->extraSelections().at(0);
    EXPECT_EQ(mark.format.background().color(), QColor(200, 50, 50));
    EXPECT_EQ(mark.format.foreground().color(), QColor(255, 255, 0));
    EXPECT_TRUE(mark.format.property(QTextFormat::FullWidthSelection).toBool());
    EXPECT_EQ(d->edited_preferences().scripts[0].data, "delay 1\nhello\ndelay 2\n");

    // The mark must go with the next check, not stay beside its result.
    d->editor()->setPlainText("delay 1\ndelay 3\ndelay 2\n");
    ASSERT_TRUE(checked.wait(hang_bound::ms));
    EXPECT_TRUE(marked_lines(*d).empty());
}

TEST(PreferencesDialog, ARecordMarksTheStartOfItsLineOrNothing) {
    std::unique_ptr<PreferencesDialog> d(open_dialog(preferences_with({{"s", "ab\ncd\n"}})));
    make_current(*d, "s");
    struct mark_case {
        log_t record;
        int position; // -1: nothing marked
    } cases[] = {
        {{5, 0, "first"}, 0},
        {{5, 1, "second"}, 3},
        {{5, 2, "after the last line feed"}, 6},
        {{5, 3, "beyond the last line"}, -1},
        {{5, -1, "negative"}, -1},
        {{4, 0, "a run's error"}, -1},
        {{1, 0, "an echo"}, -1},
    };
    for (const auto& c : cases) {
        // Marks add up from case to case, so each case is compared with the count just before it
        // and not with zero.
        const auto before = d->marks().size();
        d->mark_error_line(c.record);
        if (c.position < 0) {
            EXPECT_EQ(d->marks().size(), before) << c.record.text;
        } else {
            // Fatal, since back() below needs at least one mark.
            ASSERT_EQ(d->marks().size(), before + 1) << c.record.text;
            EXPECT_EQ(d->marks().back().cursor.position(), c.position) << c.record.text;
        }
    }
}

class ScriptFiles : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = std::filesystem::path(dir_.path().toStdString()) / name;
        // Binary mode keeps line feeds as they are on every platform, so the text can be compared
        // exactly. The temporary stream closes at the end of the statement, before the path is
        // used.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(ScriptFiles, ImportingTheSameFileTwiceIsRefusedOnce) {
    std::unique_ptr<PreferencesDialog> d(open_dialog({}));
    box_recorder boxes;
    const auto a = write("a.psh", "delay 1\n");
    d->import_script(a);
    d->import_script(a);
    // One box for two imports: the first went through silently and only the second was refused.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Import Script");
    EXPECT_EQ(boxes.shown[0].text, "This script already exist.\nRemove it first.");
    EXPECT_EQ(boxes.shown[0].kind, ui::message_kind::information);
    EXPECT_EQ(d->edited_preferences().scripts.size(), 1u);
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"a.psh"}));
    EXPECT_EQ(current(*d), "a.psh");
    EXPECT_EQ(d->editor()->toPlainText(), "delay 1\n");

    ui::set_open_file_chooser([&](const ui::save_file_request_t& r) {
        // Runs inside the click on Import, so the request is checked there; the file is created at
        // that moment too.
        EXPECT_EQ(r.caption, "Import Script");
        EXPECT_EQ(r.filter, "Script (*.psh)");
        return QString::fromStdString(write("B.psh", "delay 2\n").string());
    });
    d->button("Import")->click();
    ui::set_open_file_chooser({});
    // Again a capital sorts first, so B.psh is listed above a.psh.
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"B.psh", "a.psh"}));
    EXPECT_EQ(current(*d), "B.psh");
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(ScriptFiles, AnUnreadableFileIsRefusedWithAMessage) {
    std::unique_ptr<PreferencesDialog> d(open_dialog({}));
    box_recorder boxes;
    // The name is never written to the folder, so reading it fails. The refusal must name the file
    // and leave no empty script behind.
    d->import_script(std::filesystem::path(dir_.path().toStdString()) / "gone.psh");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Import Script");
    EXPECT_NE(boxes.shown[0].text.indexOf("gone.psh"), -1);
    EXPECT_EQ(d->script_names()->count(), 0);
    EXPECT_TRUE(d->edited_preferences().scripts.empty());
}

// Sends a drag-enter and a drop of the files to the list's viewport; whether each was accepted.
std::pair<bool, bool> drop_on(ScriptListWidget* list, const std::vector<std::filesystem::path>& files) {
    // The events only point to this data, so it has to live until both were sent; sendEvent
    // handles each before it returns.
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& f : files)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(f.string())));
    mime.setUrls(urls);
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Goes to the viewport because a Qt scroll area receives its drag and drop events there. The
    // drop is sent even if the enter was refused, so the two answers are checked independently.
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

TEST_F(ScriptFiles, ADroppedScriptIsImportedAndAnyOtherDropRefused) {
    std::unique_ptr<PreferencesDialog> d(open_dialog({}));
    box_recorder boxes;
    // The content would be a valid script; the extension alone makes the list refuse it.
    const auto refused = drop_on(d->script_names(), {write("notes.txt", "delay 1\n")});
    EXPECT_FALSE(refused.first);
    EXPECT_FALSE(refused.second);
    EXPECT_EQ(d->script_names()->count(), 0);

    // One fitting file is enough for the drop to be accepted: notes.txt is passed over and only
    // init.psh is imported.
    const auto taken = drop_on(d->script_names(), {write("notes.txt", ""), write("init.psh", "delay 5\n")});
    EXPECT_TRUE(taken.first);
    EXPECT_TRUE(taken.second);
    EXPECT_EQ(listed(*d), (std::vector<std::string>{"init.psh"}));
    EXPECT_EQ(d->edited_preferences().scripts.at(0).data, "delay 5\n");
    // Covers both drops: a refused one is ignored without a message.
    EXPECT_TRUE(boxes.shown.empty());
}

// Runs edit_preferences with `act` done on the modal dialog once it is up.
bool run_modal(preferences_config& p, std::function<void(PreferencesDialog&)> act) {
    bool accepted = false;
    // The call comes back only when the dialog has ended, so `act` must close it, here with Ok or
    // Cancel; otherwise the test would hang.
    modal_preferences::run([&] { accepted = chips_editor::edit_preferences(nullptr, {}, {}, p); }, std::move(act));
    return accepted;
}

TEST(EditPreferences, CancelChangesNothingAndOkTakesEveryEdit) {
    const preferences_config start = preferences_with({{"x", "old x"}, {"y", "old y"}});
    preferences_config p = start;
    // One name for each run below: new goes to the run that is cancelled, z to the one that is
    // accepted.
    text_answers answers({QString("new"), QString("z")});
    EXPECT_FALSE(run_modal(p, [](PreferencesDialog& d) {
        d.button("Add")->click();
        make_current(d, "x");
        d.editor()->setPlainText("edited x");
        // x is still current, so this removes the script just edited. Cancel then has an addition,
        // an edit and a removal to discard.
        d.button("Remove")->click();
        d.button("Cancel")->click();
    }));
    EXPECT_EQ(p, start);

    EXPECT_TRUE(run_modal(p, [](PreferencesDialog& d) {
        d.button("Add")->click();
        make_current(d, "x");
        d.editor()->setPlainText("edited x"); // Ok at once, before the check's delay
        d.button("Ok")->click();
    }));
    // The edit of x is taken although the delayed check never ran: storing the text must not
    // depend on the timer. The script new from the cancelled run is absent, and z has no text yet.
    EXPECT_EQ(p.scripts, (std::vector<script_t>{{"x", "edited x"}, {"y", "old y"}, {"z", ""}}));
    // The sizes come back as they were given, so accepting without resizing does not change them.
    EXPECT_EQ(p.width, start.width);
    EXPECT_EQ(p.splitter, start.splitter);
}

// The dialog as the user sees it: the sorted list with the current row's dark marker, the script
// with its faulty line marked in red, and the manual below.
TEST(PreferencesPictures, AScriptWithAMarkedLine) {
    chips_editor::init_window_resources();
    preferences_config p =
        preferences_with({{"write_pll.psh", "delay 10\nwrit pll 0x12 0x5\ndelay 20\n"}, {"init.psh", "delay 1\n"}});
    p.width = 760;
    p.height = 560;
    std::unique_ptr<PreferencesDialog> d(open_dialog(p));
    // Created before the script is made current, so that the check this starts cannot be missed.
    QSignalSpy checked(d.get(), &PreferencesDialog::script_checked);
    make_current(*d, "write_pll.psh");
    ASSERT_TRUE(checked.wait(hang_bound::ms));
    // The second line starts with writ, which is no command, while both delay lines pass.
    EXPECT_EQ(marked_lines(*d), (std::vector<int>{1}));
    EXPECT_FALSE(d->manual()->toPlainText().isEmpty()) << "the manual is shown";
    const QImage image = widget_pictures::picture_of(*d, "preferences-dialog.png");
    // Counts pixels of exactly the mark's background colour; blended edges of the letters do not
    // count. The mark fills the width of the line, so more than 100 is a low bar that still fails
    // if it is not painted.
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixelColor(x, y) == QColor(200, 50, 50);
    EXPECT_GT(red, 100) << "the marked line is drawn";
}

} // namespace
} // namespace preferences_dialog_test
