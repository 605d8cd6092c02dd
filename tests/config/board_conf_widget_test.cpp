// The host page, the board page, the board properties dialogs and their screenshot windows.

#include "config/board_conf_widget.h"
#include "config/host_conf_widget.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

Board described_board() {
    Board board;
    board.system_id = 1;
    board.board_id = 2;
    board.kind = static_cast<qvx::board_type_t>(56);
    board.pcie_link_width = 8;
    board.pcie_link_speed = 3;
    board.fpga_version = {35, 1};
    board.cpld_version = {1, 5};
    board.board_revision = {2, 10};
    board.serial_number = "SN12345";
    board.calibration_date =
        std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{3}, std::chrono::day{7}};
    board.next_calibration_date = one_year_later(board.calibration_date);
    board.bits_per_sample = 14;
    // 1073741824 samples; the dialog must print the number in full.
    board.samples_per_channel = 1ull << 30;
    board.channel_count = 2;
    return board;
}

// A missing field is recorded as a failure and read as empty text, so the test goes on to its
// other checks without dereferencing null.
QString edit_text(QWidget& page, const char* name) {
    auto* edit = page.findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit ? edit->text() : QString();
}

} // namespace

TEST(HostPage, ShowsTheVersionDecodedFromUtf8AndNoButtons) {
    // The version is given as raw UTF-8 bytes, c3 bc for ü and e2 82 ac for €. Decoding them as
    // Latin-1 would give five characters in place of two.
    HostConfWidget page(host_info_t(1, "6.2.5 \xc3\xbc\xe2\x82\xac"), nullptr);
    EXPECT_EQ(edit_text(page, "dllVersionLineEdit"), QString::fromUtf8(u8"6.2.5 ü€"));
    EXPECT_FALSE(page.findChild<QLineEdit*>("dllVersionLineEdit")->isEnabled());
    EXPECT_TRUE(page.findChildren<QPushButton*>().isEmpty());
}

// The semicolon separates systems and the comma separates boards, so this list makes two systems,
// the first with two boards. The default constructor reads its facts from that emulated API.
TEST(HostPage, ReadsTheEmulatedBoardApi) {
    EMULATE_BOARDS("56,56;29");
    const host_info_t info;
    EXPECT_EQ(info.number_of_systems, 2u);
    EXPECT_EQ(info.api_version, "6.2.5");
}

TEST(BoardPage, ShowsNineFactsAsAPersonReadsThem) {
    // Runs with and without options, since an empty list must still show its braces.
    for (bool with_options : {false, true}) {
        Board board = described_board();
        if (with_options)
            board.options = {qvx::board_option_low_t{1}, qvx::board_option_low_t{2}};
        BoardConfWidget page(board, nullptr);
        EXPECT_EQ(page.objectName(), "BoardConfWidget");
        EXPECT_EQ(edit_text(page, "linkWidthLineEdit"), "8");
        EXPECT_EQ(edit_text(page, "linkSpeedLineEdit"), "Gen3");
        EXPECT_EQ(edit_text(page, "fpgaVersionLineEdit"), "35.1");
        EXPECT_EQ(edit_text(page, "cpldVersionLineEdit"), "1.5");
        EXPECT_EQ(edit_text(page, "pcbVersionLineEdit"), "2.10");
        EXPECT_EQ(edit_text(page, "serialNumberLineEdit"), "SN12345");
        EXPECT_EQ(edit_text(page, "boardOptionsLineEdit"), with_options ? "{Streaming DMA, External clock}" : "{}");
        EXPECT_EQ(edit_text(page, "latestCalibrationLineEdit"), "2024-03-07");
        EXPECT_EQ(edit_text(page, "nextCalibrationLineEdit"), "2025-03-07");
        // Counts the fields so that an added or dropped one is noticed even though the checks
        // above look each up by name.
        EXPECT_EQ(page.findChildren<QLineEdit*>().size(), 9);
        EXPECT_TRUE(page.findChildren<QPushButton*>().isEmpty());
    }
}

// The version rows for the API and the driver come from the emulated boards, the other checked
// board facts from the structure passed to set_board. Until that call the dialog has only its
// default title.
TEST(BoardProperties, TableOfOneBoard) {
    EMULATE_BOARDS("56,56");
    Board board = described_board();
    BoardProperties dialog;
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    dialog.set_board(board);
    EXPECT_EQ(dialog.windowTitle(), "Board Properties 1:2");
    EXPECT_EQ(dialog.value("FPGA Version"), "35.01");
    EXPECT_EQ(dialog.value("CPLD Version"), "1.05");
    EXPECT_EQ(dialog.value("PCB Version"), "2.10");
    EXPECT_EQ(dialog.value("Link Speed"), "Gen3");
    EXPECT_EQ(dialog.value("Link Width"), "8");
    EXPECT_EQ(dialog.value("Bits per channel"), "14");
    EXPECT_EQ(dialog.value("Samples per channel"), "1073741824");
    EXPECT_EQ(dialog.value("Channels per board"), "2");
    EXPECT_EQ(dialog.value("Pelorin version"), "3.1.3");
    EXPECT_EQ(dialog.value("QVXApi DLL Version"), "6.2.5");
    EXPECT_EQ(dialog.value("Driver Version"), "6.2.0");
    EXPECT_EQ(dialog.value("Last Calibration"), "2024-03-07");
    EXPECT_EQ(dialog.value("Board Options"), "000000000000");
    // These values depend on the machine, so only their presence is checked. An unknown row reads
    // as empty text, which means that this also proves that the rows exist.
    EXPECT_FALSE(dialog.value("OS type").isEmpty());
    EXPECT_FALSE(dialog.value("OS Version").isEmpty());
    EXPECT_EQ(dialog.value("No such row"), "");

    // The codes are combined as bits, 1 | 2 = 3, and written with twelve digits, followed by one
    // name per line. The second set_board on the same dialog must replace the earlier row.
    board.options = {qvx::board_option_low_t{1}, qvx::board_option_low_t{2}};
    dialog.set_board(board);
    EXPECT_EQ(dialog.value("Board Options"), "000000000003\nStreaming DMA\nExternal clock");
}

TEST(BoardProperties, OperatingSystemFactsAreNeverEmpty) {
    const auto [name, version] = operating_system_facts();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(version.isEmpty());
    // Qt uses -1 for a version part it cannot determine, so this text would mean that nothing was
    // found out.
    EXPECT_NE(version, "-1.-1.-1");
}

// Each tab reads as a number counted from 1, then " - ", then the board kind's name. The odd kind
// sits in the middle so that a wrong order would show.
TEST(BoardProperties, MultiBoardTabsNameEachBoard) {
    EMULATE_BOARDS("56,29,56");
    BoardPropertiesMultiBoard dialog(1);
    ASSERT_EQ(dialog.tabs()->count(), 3);
    for (int i = 0; i < 3; ++i) {
        const uint32_t kind = i == 1 ? 29 : 56;
        EXPECT_EQ(dialog.tabs()->tabText(i).section(" - ", 0, 0), QString::number(i + 1));
        // Takes everything after the first separator, so a kind name that itself contains " - "
        // would still be compared whole.
        EXPECT_EQ(dialog.tabs()->tabText(i).section(" - ", 1),
                  QString::fromStdString(fmt::format("{}", static_cast<qvx::board_type_t>(kind))));
    }
    // No system 7 is emulated, so the dialog must come up with no tabs.
    BoardPropertiesMultiBoard none(7);
    EXPECT_EQ(none.tabs()->count(), 0);
}

namespace {

// Shared with the two functions below: the test sets the name that choose returns, and reads the
// text that record_failure stores.
QString chosen_name;
QString failure_text;

// Takes the place of the file dialog, which would wait for a user. It checks what the window asks
// for and returns at once; an empty name means that the user cancelled.
QString choose(QWidget*, const QString& caption, const QString& folder, const QString& filter) {
    EXPECT_EQ(caption, "Save screenshot to file");
    EXPECT_EQ(folder, ".");
    EXPECT_EQ(filter, "PNG (*.png)");
    return chosen_name;
}

void record_failure(QWidget*, const QString& text) {
    failure_text = text;
}

// Compares the first eight bytes with the PNG signature, so a file that merely has the right
// suffix does not pass.
bool is_png(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
}

} // namespace

// Takes a screenshot of a shown dialog, then tries a save that succeeds, one that is cancelled and
// one that fails, and finally the copy to the clipboard.
TEST(Screenshot, TakenAfterTheMenuSavedAndCopied) {
    EMULATE_BOARDS("56");
    ScreenshotWindow::save_chooser() = choose;
    ScreenshotWindow::report_failure() = record_failure;
    BoardProperties dialog;
    dialog.set_board(described_board());
    dialog.show();
    take_screenshot_later(&dialog);
    ScreenshotWindow* window = nullptr;
    // The screenshot is taken later from the event loop, so the test has to keep that loop
    // running. Nothing returns the new window, so it is looked for among the top-level widgets
    // until it appears or the time limit ends.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = qobject_cast<ScreenshotWindow*>(w))
                    window = s;
            return window != nullptr;
        },
        hang_bound::ms));
    EXPECT_EQ(window->windowTitle(), "Screenshot");
    // The pixmap is measured in device pixels and the dialog in logical ones, so the two differ by
    // the pixel ratio on scaled screens.
    EXPECT_EQ(window->pixmap().size(), dialog.size() * dialog.devicePixelRatio());

    const std::filesystem::path temp = std::filesystem::temp_directory_path() / "pelorin-screenshot-test";
    std::filesystem::create_directories(temp);
    const auto target = keep_files::path_for("board_properties_screenshot", temp);
    // Removes the result of an earlier run, so the PNG check below can only pass on a file written
    // now.
    std::filesystem::remove(target.string() + ".png");
    chosen_name = QString::fromStdString(target.string()); // no suffix: ".png" is added
    EXPECT_TRUE(window->save_as());
    EXPECT_TRUE(is_png(chosen_name + ".png"));

    chosen_name.clear(); // cancelled: nothing written, nothing reported
    failure_text.clear();
    EXPECT_FALSE(window->save_as());
    EXPECT_TRUE(failure_text.isEmpty());

    // The folder does not exist, so writing fails. Unlike a cancelled save, this must be reported,
    // with the path in the message.
    chosen_name = "/nonexistent-folder/shot.png";
    EXPECT_FALSE(window->save_as());
    EXPECT_TRUE(failure_text.contains("/nonexistent-folder/shot.png"));

    window->copy();
    EXPECT_EQ(QApplication::clipboard()->pixmap().size(), window->pixmap().size());
    window->close();
    // The hooks outlive this test, so they are reset to keep later screenshots from using the
    // functions above.
    ScreenshotWindow::save_chooser() = nullptr;
    ScreenshotWindow::report_failure() = nullptr;
}
