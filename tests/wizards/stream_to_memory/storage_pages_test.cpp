// The system-memory and save-to-file pages of the stream-to-memory wizard, on emulated boards
// (board 1's bits per sample) and with free memory and disk space of the test's choosing.
#include "fake_main_window.h"
#include "stream_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"
#include "wizards/stream_to_memory/stream_to_memory_memory_page.h"
#include "wizards/stream_to_memory/stream_to_memory_save_page.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace stream_test;

namespace {

// 8 x 2^30 bytes, which the pages show as 8.000 GB because their units step by 1024.
constexpr uint64_t eight_gib = 8589934592ull;

// For the memory tests: the free memory is fixed and the disk reports 2^50 bytes, so disk space
// plays no part in the outcome.
stream_to_memory_resources_t with_free_memory(uint64_t bytes) {
    stream_to_memory_resources_t r;
    r.free_memory = [bytes] { return bytes; };
    r.free_disk_space = [](const QString&) { return std::optional<uint64_t>(uint64_t(1) << 50); };
    return r;
}

// For the disk tests: nullopt plays a volume that cannot be measured. When asked is given, it
// collects the folders in the order they are measured.
stream_to_memory_resources_t with_free_disk(std::optional<uint64_t> bytes, std::vector<QString>* asked = nullptr) {
    stream_to_memory_resources_t r;
    r.free_memory = [] { return eight_gib; };
    // The lambda keeps a copy of the pointer, not of the vector, so the caller's vector has to
    // outlive the page that holds these resources.
    r.free_disk_space = [bytes, asked](const QString& folder) {
        if (asked)
            asked->push_back(folder);
        return bytes;
    };
    return r;
}

// As in the figure tests, the row must have a value, since the pointer is not checked.
std::string value_of(StreamToMemoryPage& page, int row) {
    return page.row_value(row)->text().toStdString();
}

using MemoryPage = clean_hub_test;
using SavePage = clean_hub_test;
using Row = StreamToMemoryConfigureMemory;

} // namespace

// Follows one configuration from its factors to the verdict: the transfer size gives the maximum
// number of transfers, and the configured transfers are held against that maximum.
TEST_F(MemoryPage, EightGibibytesNinetyPercentOneSixteenBitChannel) {
    EMULATE_BOARDS("56"); // 12 bits per sample: two bytes
    message_log log;
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    // QWizard calls this when a page is entered; the page stands alone here, so the test makes the
    // call.
    page.initializePage();
    EXPECT_EQ(page.percent_box()->value(), 90);
    EXPECT_EQ(page.percent_box()->minimum(), 1);
    EXPECT_EQ(page.percent_box()->maximum(), 99);
    EXPECT_EQ(page.figures().transfer_size, 204800u) << "1 channel x 100 records x 1024 samples x 2 bytes";
    EXPECT_EQ(value_of(page, Row::free_row), "8.000  GB");
    // 90 percent of the memory holds about 37748.7 transfers. Rounding down matters, as a transfer
    // that fits only in part cannot be stored.
    EXPECT_EQ(value_of(page, Row::maximum_row), "37748") << "floor(0.9 x 8 589 934 592 / 204 800)";
    EXPECT_EQ(value_of(page, Row::transfer_size_row), "200.0  kB");
    EXPECT_EQ(value_of(page, Row::transfers_row), "10");
    // 204800 x 10 = 2048000 bytes, and 2048000 / 1048576 = 1.953.
    EXPECT_EQ(value_of(page, Row::acquisition_size_row), "1.953  MB") << "2 048 000 bytes";
    EXPECT_EQ(value_of(page, Row::packing_row), "Default [16b/S]");
    EXPECT_TRUE(page.validatePage());
    EXPECT_TRUE(log.take().empty());

    window.applied.display.data.buffers_per_frame = 40000;
    page.refresh();
    EXPECT_EQ(value_of(page, Row::transfers_row), "40000");
    EXPECT_FALSE(page.validatePage());
    EXPECT_EQ(log.take(), std::vector<std::string>{insufficient_memory_box});

    // No refresh follows this write, so validatePage has to take the new number of transfers from
    // the applied configuration by itself.
    window.applied.display.data.buffers_per_frame = 37748;
    EXPECT_TRUE(page.validatePage()) << "exactly the maximum fits";
    // One transfer above the maximum is refused, which fixes the comparison as less than or equal.
    window.applied.display.data.buffers_per_frame = 37749;
    EXPECT_FALSE(page.validatePage());
    EXPECT_EQ(log.take(), std::vector<std::string>{insufficient_memory_box});
}

TEST_F(MemoryPage, ThePercentageRecomputesTheMaximumAtOnce) {
    EMULATE_BOARDS("56");
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    page.initializePage();
    // setValue emits the box's change signal, and the maximum has to follow from that alone,
    // without a refresh or a new entry to the page.
    page.percent_box()->setValue(1);
    EXPECT_EQ(value_of(page, Row::maximum_row), "419") << "floor(0.01 x 8 589 934 592 / 204 800)";
    page.percent_box()->setValue(50);
    // Half of 8589934592 is 4294967296, and divided by 204800 that is 20971.52, rounded down.
    EXPECT_EQ(value_of(page, Row::maximum_row), "20971");
}

TEST_F(MemoryPage, AMaximumBeyondThirtyOneBitsStillAccepts) {
    // 2 bytes per transfer and 8 GiB free: 3.8 billion transfers fit.
    EMULATE_BOARDS("56");
    message_log log;
    // One sample of two bytes makes a transfer of 2 bytes, so 0.9 x 8589934592 / 2 gives
    // 3865470566. Both this maximum and the 3000000000 transfers lie above 2147483647, so a signed
    // 32-bit value on either side of the comparison would turn the answer round.
    fake_main_window window(make_tree({.record_length = 1, .records_per_buffer = 1, .transfers = 3000000000u}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    page.initializePage();
    EXPECT_EQ(value_of(page, Row::maximum_row), "3865470566");
    EXPECT_TRUE(page.validatePage());
    EXPECT_TRUE(log.take().empty());
}

// The default packing takes the sample width from the board, here two bytes, for 1 x 100 x 1024 x
// 2 = 204800 bytes. Packing to 8 bits halves that to 102400, shown as 100.0 kB.
TEST_F(MemoryPage, PackModesAndTheirBytesPerSample) {
    EMULATE_BOARDS("56");
    struct row {
        qvx::pack_mode_t pack;
        const char* packing;
        const char* transfer_size;
    };
    const row rows[] = {
        {qvx::pack_mode_t::pack_default, "Default [16b/S]", "200.0  kB"},
        {qvx::pack_mode_t::pack_8_bits, "8b/S", "100.0  kB"},
        {qvx::pack_mode_t::pack_12_bits, "12b/S", "100.0  kB"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.packing);
        fake_main_window window(make_tree({.pack = r.pack}));
        StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
        page.refresh();
        EXPECT_EQ(value_of(page, Row::packing_row), r.packing);
        EXPECT_EQ(value_of(page, Row::transfer_size_row), r.transfer_size);
    }
}

// The counterpart of the two-byte board: with default packing the width comes from the board, so
// the same configuration needs 1 x 100 x 1024 x 1 = 102400 bytes.
TEST_F(MemoryPage, AnEightBitBoardWithoutPackingShowsEightBitsPerSample) {
    EMULATE_BOARDS("45"); // 8 bits per sample
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    page.refresh();
    EXPECT_EQ(value_of(page, Row::packing_row), "Default [8b/S]");
    EXPECT_EQ(page.figures().transfer_size, 102400u);
}

// Each entry ends in the same refusal, but the maximum row tells the reasons apart: 0 when nothing
// fits, words when there is no transfer size to divide by.
TEST_F(MemoryPage, NoFreeMemoryOrNoChannelRefuses) {
    EMULATE_BOARDS("56");
    struct row {
        const char* name;
        uint64_t free;
        tree_spec_t spec;
        const char* maximum;
    };
    // Without a channel or without records the transfer size is 0, and dividing by it would have
    // no result. In the last entry 4294967295 x 4294967295 still fits 64 bits, but two bytes per
    // sample take it past them; such a transfer fits no memory, so the maximum is 0.
    const row rows[] = {
        {"no free memory (unreadable)", 0, {}, "0"},
        {"no enabled channel", eight_gib, {.enabled_per_board = {0}}, "none: the transfer size is 0"},
        {"records per transfer 0", eight_gib, {.records_per_buffer = 0}, "none: the transfer size is 0"},
        {"a transfer beyond 64 bits",
         eight_gib,
         {.record_length = 4294967295u, .records_per_buffer = 4294967295u},
         "0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A log for each entry, so one refusal cannot be mistaken for that of the entry before.
        message_log log;
        fake_main_window window(make_tree(r.spec));
        StreamToMemoryConfigureMemory page(1, &window, with_free_memory(r.free), nullptr);
        page.refresh();
        EXPECT_EQ(value_of(page, Row::maximum_row), r.maximum);
        EXPECT_FALSE(page.validatePage());
        EXPECT_EQ(log.take(), std::vector<std::string>{insufficient_memory_box});
    }
}

TEST_F(MemoryPage, ATransferBeyondSixtyFourBitsShowsTooLarge) {
    EMULATE_BOARDS("56");
    fake_main_window window(make_tree({.record_length = 4294967295u, .records_per_buffer = 4294967295u}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    page.refresh();
    EXPECT_EQ(value_of(page, Row::transfer_size_row), "too large");
    // The acquisition is a multiple of the transfer, so it cannot have a figure once the transfer
    // has none.
    EXPECT_EQ(value_of(page, Row::acquisition_size_row), "too large");
}

// The memory must hold the samples of all boards in the system, not just those of board 1, from
// which the sample width is read.
TEST_F(MemoryPage, TwoBoardsWithTwoChannelsEachCountFourChannels) {
    EMULATE_BOARDS("56,56");
    fake_main_window window(make_tree({.enabled_per_board = {2, 2}}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    page.refresh();
    // 2 + 2 channels give 819200 bytes, and 819200 / 1024 = 800.0 kB.
    EXPECT_EQ(page.figures().transfer_size, 4u * 100 * 1024 * 2);
    EXPECT_EQ(value_of(page, Row::transfer_size_row), "800.0  kB");
}

TEST_F(MemoryPage, TheFreeMemoryOfTheComputerIsReadWhenNoneIsChosen) {
    EMULATE_BOARDS("56");
    // The process id keeps test processes that run at the same time from writing to each other's
    // file.
    const auto file = std::filesystem::temp_directory_path() / ("pelorin-stream-meminfo-" + std::to_string(getpid()));
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before the page reads it. 8388608 kB x 1024 is the 8 GiB of the other tests; taking MemTotal
    // instead would give a different figure.
    std::ofstream(file) << "MemTotal: 16000000 kB\nMemAvailable: 8388608 kB\n";
    setenv("PELORIN_MEMINFO_FILE", file.c_str(), 1);
    fake_main_window window(make_tree({}));
    // The empty resources name no provider, so the page has to fill in the computer's own.
    StreamToMemoryConfigureMemory page(1, &window, {}, nullptr);
    page.refresh();
    EXPECT_EQ(value_of(page, Row::free_row), "8.000  GB");
    EXPECT_EQ(value_of(page, Row::maximum_row), "37748");
    // The environment belongs to the whole process, so the variable is removed before later tests
    // read the free memory.
    unsetenv("PELORIN_MEMINFO_FILE");
    std::filesystem::remove(file);
}

// A board that cannot be asked must not throw out of the page. The error is shown, the figures
// that depend on the board become unknown, and Next is refused for the same reason.
TEST_F(MemoryPage, ABoardErrorIsShownOnThePageAndRefuses) {
    EMULATE_BOARDS("56");
    emulated_boards::set_fault("KorvelGetChannelInfoEx", 513);
    message_log log;
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    EXPECT_NO_THROW(page.initializePage());
    // The change of the percentage recomputes the figures from inside a slot, so the same error
    // has to be caught on that path as well.
    EXPECT_NO_THROW(page.percent_box()->setValue(50));
    const std::string problem = page.problem_label()->text().toStdString();
    // rfind with position 0 asks whether the text begins with this prefix. The rest of the message
    // is left open and printed when the check fails.
    EXPECT_EQ(problem.rfind("The channel information of board 1 cannot be read: KorvelGetChannelInfoEx failed", 0),
              0u)
        << problem;
    EXPECT_FALSE(page.problem_label()->isHidden());
    EXPECT_EQ(value_of(page, Row::transfer_size_row), "unknown");
    // Without the board's answer the width in brackets is left out, as it is not known.
    EXPECT_EQ(value_of(page, Row::packing_row), "Default");
    EXPECT_FALSE(page.validatePage());
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: " + problem});

    // With packing the board is not asked: the figures are whole again.
    window.applied.systems[1].acquire.pack_mode = qvx::pack_mode_t::pack_8_bits;
    // The fault is still set here. A page that went on asking the board would keep its problem
    // label.
    page.refresh();
    EXPECT_TRUE(page.problem_label()->isHidden());
    EXPECT_TRUE(page.validatePage());
}

// The configuration names system 3, which the emulated boards do not offer. That gives a message
// of its own, not that of a failed call.
TEST_F(MemoryPage, ABoardTheBoardApiDoesNotHaveIsShownOnThePage) {
    EMULATE_BOARDS("56");
    fake_main_window window(make_tree({.system_id = 3}));
    StreamToMemoryConfigureMemory page(3, &window, with_free_memory(eight_gib), nullptr);
    EXPECT_NO_THROW(page.refresh());
    EXPECT_EQ(page.problem_label()->text().toStdString(),
              "The channel information of board 1 cannot be read: the board API has no such board.");
}

TEST_F(MemoryPage, LabelsAndThePackingButton) {
    EMULATE_BOARDS("56");
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureMemory page(1, &window, with_free_memory(eight_gib), nullptr);
    EXPECT_EQ(page.title().toStdString(), "System memory options");
    // The three leading spaces are part of the label texts and set the rows in under their
    // headings, so they are compared too.
    const std::pair<int, const char*> labels[] = {
        {Row::heading_row, "Select the maximum amount to system memory to use for this acquisition:"},
        {Row::percent_row, "   System memory for acquisition (% memory free)"},
        {Row::free_row, "   System memory free"},
        {Row::maximum_row, "   Maximum transfers for system memory"},
        {Row::options_heading_row, "Acquisition memory options:"},
        {Row::transfer_size_row, "   Transfer size"},
        {Row::transfers_row, "   Transfers per acquisition"},
        {Row::acquisition_size_row, "   Total acquisition size"},
        {Row::packing_row, "   Sample packing"},
    };
    for (const auto& [row, text] : labels)
        EXPECT_EQ(page.row_label(row)->text().toStdString(), text);
    // The sample packing is a setting of the acquire section, so that is the section the button
    // must open.
    page.row_button(Row::packing_row)->click();
    EXPECT_EQ(window.calls, std::vector<std::string>{"acquire modal"});
}

// The checks before initializePage cover what the constructor sets up: the title, the unchecked
// box, the default name and folder. The sizes are checked after it.
TEST_F(SavePage, DefaultsAndFigures) {
    EMULATE_BOARDS("56");
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureSaveToFile page(1, &window, with_free_disk(uint64_t(1) << 40), nullptr);
    EXPECT_EQ(page.title().toStdString(), "Save to file");
    EXPECT_EQ(page.save_box()->title().toStdString(), "Save acquisition to file");
    EXPECT_TRUE(page.save_box()->isCheckable());
    EXPECT_FALSE(page.save_box()->isChecked());
    // The default name is a date and time, so only its shape can be tested. The anchors at both
    // ends make sure that nothing else stands in the field.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d$)").match(page.file_edit()->text()).hasMatch())
        << page.file_edit()->text().toStdString();
    EXPECT_EQ(page.directory_edit()->text(), QDir::homePath() + "/Documents/DedezuZuvo");
    EXPECT_FALSE(page.available_field()->isEnabled());
    EXPECT_FALSE(page.required_field()->isEnabled());
    page.initializePage();
    // 2^40 bytes are exactly 1 TB in steps of 1024.
    EXPECT_EQ(page.available_field()->text().toStdString(), "1.000  TB");
    EXPECT_EQ(page.figures().required, 2048000u) << "1 channel x 100 x 1024 x 10 transfers x 2 bytes";
    EXPECT_EQ(page.required_field()->text().toStdString(), "1.953  MB");
}

// Each entry presses Next twice on the same page, first with the box unchecked and then checked,
// so the box alone accounts for the different answer.
TEST_F(SavePage, TheDiskCountsOnlyWhenSaving) {
    EMULATE_BOARDS("56");
    struct row {
        const char* name;
        uint64_t free;
        tree_spec_t spec;
        const char* required;
        bool fits;
    };
    // 2047999 bytes are refused and 2048000 accepted, so the space may be used up to the last
    // byte. In the third entry the disk reports the largest 64-bit value, yet a size beyond 64
    // bits must still not count as fitting.
    const row rows[] = {
        {"one byte short", 2047999, {}, "1.953  MB", false},
        {"exactly the space required", 2048000, {}, "1.953  MB", true},
        {"required beyond 64 bits",
         ~uint64_t(0),
         {.record_length = 4294967295u, .records_per_buffer = 4294967295u, .transfers = 2},
         "too large",
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        message_log log;
        fake_main_window window(make_tree(r.spec));
        StreamToMemoryConfigureSaveToFile page(1, &window, with_free_disk(r.free), nullptr);
        page.initializePage();
        EXPECT_EQ(page.required_field()->text().toStdString(), r.required);
        EXPECT_TRUE(page.validatePage()) << "nothing is saved: the disk does not count";
        EXPECT_TRUE(log.take().empty());
        page.save_box()->setChecked(true);
        EXPECT_EQ(page.validatePage(), r.fits);
        EXPECT_EQ(log.take(), r.fits ? std::vector<std::string>{} : std::vector<std::string>{insufficient_disk_box});
    }
}

// An unknown amount of free space is not treated as enough. It does no harm while nothing is
// saved, so only the checked box turns it into a refusal.
TEST_F(SavePage, AVolumeThatCannotBeMeasuredRefusesWhenSaving) {
    EMULATE_BOARDS("56");
    message_log log;
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureSaveToFile page(1, &window, with_free_disk(std::nullopt), nullptr);
    page.initializePage();
    EXPECT_EQ(page.available_field()->text().toStdString(), "unknown: the drive of this folder cannot be determined");
    EXPECT_TRUE(page.validatePage());
    page.save_box()->setChecked(true);
    EXPECT_FALSE(page.validatePage());
    // An assertion, because the next line takes element 0 of the messages.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.take()[0], "Error: The free space on the drive of \"" +
                                 page.directory_edit()->text().toStdString() +
                                 "\" cannot be determined.\n\nChoose another directory.");
}

TEST_F(SavePage, EveryBoardsChannelsNeedRoom) {
    EMULATE_BOARDS("56,56");
    fake_main_window window(make_tree({.enabled_per_board = {2, 2}}));
    StreamToMemoryConfigureSaveToFile page(1, &window, with_free_disk(uint64_t(1) << 40), nullptr);
    page.initializePage();
    // 4 channels x 100 records x 1024 samples x 10 transfers x 2 bytes = 8192000 bytes.
    EXPECT_EQ(page.figures().required, 4u * 100 * 1024 * 10 * 2);
}

// Measuring is tied to entering the page and to Next, not to typing. What is shown may therefore
// belong to the earlier folder, but the decision is made on the folder in the field at that
// moment.
TEST_F(SavePage, TheFiguresStayUntilNextWhichMeasuresTheFolderThenInTheField) {
    EMULATE_BOARDS("56");
    message_log log;
    std::vector<QString> asked;
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureSaveToFile page(1, &window, with_free_disk(uint64_t(1) << 40, &asked), nullptr);
    page.initializePage();
    // Entering the page measures once, and it measures the default folder.
    ASSERT_EQ(asked, std::vector<QString>{page.directory_edit()->text()});
    page.directory_edit()->setText("/mnt/elsewhere");
    // Still the figure of the default folder, although the field already names another one.
    EXPECT_EQ(page.available_field()->text().toStdString(), "1.000  TB");
    EXPECT_EQ(asked.size(), 1u) << "editing the folder measures nothing";
    page.save_box()->setChecked(true);
    EXPECT_TRUE(page.validatePage());
    // Only the last folder asked for is checked; how often Next measures is left open.
    EXPECT_EQ(asked.back(), "/mnt/elsewhere");
}

// Name and folder are looked at only when saving, so unusable ones do not hold up a user who keeps
// the data in memory.
TEST_F(SavePage, AFileNameOrFolderThatCannotBeUsedRefusesWhenSaving) {
    EMULATE_BOARDS("56");
    struct row {
        const char *file, *folder, *box;
    };
    const char* const bad_name = "Error: Enter a file name for the acquisition: a name of its own, without \"/\".";
    // Blanks alone count as empty. ".." holds no "/" but names the parent folder, so looking for a
    // slash is not enough. The last entry has a usable name, so its message must be the one about
    // the directory.
    const row rows[] = {
        {"", "/tmp", bad_name},
        {"   ", "/tmp", bad_name},
        {"a/b", "/tmp", bad_name},
        {"..", "/tmp", bad_name},
        {"records", "", "Error: Enter a directory for the acquisition."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " in " + r.folder);
        message_log log;
        fake_main_window window(make_tree({}));
        StreamToMemoryConfigureSaveToFile page(1, &window, with_free_disk(uint64_t(1) << 40), nullptr);
        page.initializePage();
        // Set after initializePage so that the entry's texts are the ones in the fields when Next
        // is pressed.
        page.file_edit()->setText(r.file);
        page.directory_edit()->setText(r.folder);
        EXPECT_TRUE(page.validatePage()) << "not saving";
        page.save_box()->setChecked(true);
        EXPECT_FALSE(page.validatePage());
        EXPECT_EQ(log.take(), std::vector<std::string>{r.box});
    }
}

// The space required depends on the sample width of the board, so it is unknown when the board
// cannot be read, however much of the disk is free.
TEST_F(SavePage, ABoardErrorIsShownAndRefusesWhenSaving) {
    EMULATE_BOARDS("56");
    emulated_boards::set_fault("KorvelGetChannelInfoEx", 513);
    message_log log;
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureSaveToFile page(1, &window, with_free_disk(uint64_t(1) << 40), nullptr);
    EXPECT_NO_THROW(page.initializePage());
    EXPECT_EQ(page.required_field()->text().toStdString(), "unknown");
    EXPECT_FALSE(page.problem_label()->isHidden());
    // Unlike the memory page, this page refuses a board error only once the box is checked.
    page.save_box()->setChecked(true);
    EXPECT_FALSE(page.validatePage());
    ASSERT_EQ(log.messages.size(), 1u);
    // Compared with the label, so the test does not depend on the wording but on both places
    // giving the same reason.
    EXPECT_EQ(log.messages[0], "Error: " + page.problem_label()->text().toStdString());
}
