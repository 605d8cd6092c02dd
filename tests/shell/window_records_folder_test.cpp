// File > Load Data's file dialog (the standard one, as a user meets it) opens where records were
// last saved or loaded: at first in the folder Save Data writes to, after a Save Data in its
// folder, after a Load Data in the loaded file's folder.
#include "tests/shell/assembled_window.h"

#include "records/save_records_widget.h"
#include "tests/support/emulated_boards.h"

#include <QFileDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace assembled_window;

// File > Load Data; the folder its dialog opens in, and the dialog cancelled.
std::filesystem::path records_folder_of_load_dialog(window_t& w) {
    QString folder;
    bool shown = false;
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        shown = true;
        if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
            folder = files->directory().absolutePath();
            keep_picture(files, "load-data-dialog.png");
        }
        dialog.reject();
    });
    assembled_window::choose(*w, "File", "Load Data");
    EXPECT_TRUE(shown) << "no file dialog";
    return std::filesystem::path(folder.toStdString());
}

} // namespace

TEST(WindowRecordsFolder, LoadDataOpensWhereRecordsWereLastSavedOrLoaded) {
    EMULATE_BOARDS("56");
    window_t w("records-folder");
    ASSERT_FALSE(w.acquire_once().empty());
    const auto documents = w.scratch.root / "Documents" / "DedezuZuvo";
    ASSERT_TRUE(std::filesystem::is_directory(documents));
    EXPECT_EQ(records_folder_of_load_dialog(w), documents) << "at first where Save Data writes";

    // File > Save Data into a folder of its own.
    const auto saved = w.scratch.root / "saved records";
    std::filesystem::create_directories(saved);
    assembled_window::choose(*w, "File", "Save Data");
    ASSERT_TRUE(shell_dialogs::wait_until([] { return shown_window<Save_records_widget>() != nullptr; }));
    Save_records_widget* dialog = shown_window<Save_records_widget>();
    type_into(dialog->form().nameLineEdit, "rec");
    type_into(dialog->form().pathLineEdit, QString::fromStdString(saved.string()));
    pick(dialog->form().formatComboBox, "*.json");
    const size_t before = w.messages.shown.size();
    click(dialog->form().savePushButton);
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        for (size_t i = before; i < w.messages.shown.size(); ++i)
            if (w.messages.shown[i].title == "Save Records")
                return true;
        return false;
    })) << "the save did not end";
    ASSERT_TRUE(std::filesystem::exists(saved / "rec.json"));
    EXPECT_EQ(records_folder_of_load_dialog(w), saved) << "after Save Data";

    // File > Load Data of a record of another folder, then Load Data again.
    const auto elsewhere = w.scratch.root / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::copy_file(saved / "rec.json", elsewhere / "rec.json");
    std::filesystem::copy_file(saved / "rec.bin", elsewhere / "rec.bin");
    shell_dialogs::when_dialog_shows([&](QDialog& shown) {
        auto* files = qobject_cast<QFileDialog*>(&shown);
        ASSERT_NE(files, nullptr);
        // The file's whole name in the dialog's name field (as pasted: typed, its completer's
        // list would take the Return), and Return.
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        if (!name) {
            ADD_FAILURE() << "no name field";
            files->reject();
            return;
        }
        name->setFocus();
        name->setText(QString::fromStdString((elsewhere / "rec.json").string()));
        QTest::keyClick(name, Qt::Key_Return);
        if (files->isVisible()) {
            ADD_FAILURE() << "Return did not open the file";
            files->reject();
        }
    });
    QSignalSpy opened(w.window.get(), &Orvane::recordViewerOpened);
    assembled_window::choose(*w, "File", "Load Data");
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !opened.isEmpty(); }))
        << "the record was not loaded: " << (w.boxes().empty() ? std::string() : w.boxes().back());
    if (auto* viewer = opened.front().at(0).value<Orvane*>())
        viewer->close();
    EXPECT_EQ(records_folder_of_load_dialog(w), elsewhere) << "after Load Data";
}
