// The acquisition and board pages of the stream-to-memory wizard against a stand-in main window:
// the rows by AutoDMA mode, the sample rate and times, the trigger position, the products that
// must not wrap, and the refusals of an infinite acquisition and of a rate or record length of 0.
#include "fake_main_window.h"
#include "stream_test_support.h"
#include "tests/support/hub_recorder.h"
#include "wizards/stream_to_memory/stream_to_memory_acquisition_page.h"
#include "wizards/stream_to_memory/stream_to_memory_board_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

using namespace stream_test;

namespace {

// The label pointer is dereferenced unchecked, so the row must be one that has a label.
std::string label_text(StreamToMemoryPage& page, int row) {
    return page.row_label(row)->text().toStdString();
}
// Reads the figure as the user sees it, units and rounding included. The value pointer is
// dereferenced unchecked, so a row without a figure must not be passed here.
std::string value_text(StreamToMemoryPage& page, int row) {
    return page.row_value(row)->text().toStdString();
}
// A row counts as hidden when each part it has is hidden; a missing widget or button does not
// stand in the way. isHidden() is asked rather than isVisible() because the pages are never shown
// here, and a child of an unshown page is not visible even when nobody has hidden it.
bool row_hidden(StreamToMemoryPage& page, int row) {
    return page.row_label(row)->isHidden() && (!page.row_widget(row) || page.row_widget(row)->isHidden()) &&
           (!page.row_button(row) || page.row_button(row)->isHidden());
}
// This is not the negation of row_hidden: a row whose label shows while its button is hidden fails
// both helpers. A test that expects either state therefore also catches a row that was switched
// only in part.
bool row_shown(StreamToMemoryPage& page, int row) {
    return !page.row_label(row)->isHidden() && (!page.row_widget(row) || !page.row_widget(row)->isHidden()) &&
           (!page.row_button(row) || !page.row_button(row)->isHidden());
}

using AcquisitionPage = clean_hub_test;
using BoardPage = clean_hub_test;

} // namespace

// NPT and traditional count the acquisition in records, the two streaming modes in samples. The
// same tree is shown in four modes, so only the labels, the products and the records row may
// differ.
TEST_F(AcquisitionPage, RowsFollowTheAutoDmaMode) {
    using Row = StreamToMemoryConfigureAcquisition;
    // Lower-case row is a table entry; Row above is the page class, used for its row numbers.
    struct row {
        const char* name;
        qvx::adma_mode_t mode;
        const char *mode_text, *geometry_label, *geometry, *total_label, *total;
        // False for the streaming modes, where the records row is expected to be hidden as a
        // whole.
        bool records_shown;
    };
    // With 1024 samples per record, 100 records per transfer and 10 transfers, the record modes
    // total 100 x 10 = 1000 records. The streaming modes show 100 x 1024 = 102400 samples per
    // transfer and 102400 x 10 = 1024000 samples per channel.
    const row rows[] = {
        {"NPT", qvx::adma_mode_t::npt, "NPT", "Samples per record", "1024", "Total records per acquisition", "1000",
         true},
        {"traditional", qvx::adma_mode_t::traditional, "Traditional", "Samples per record", "1024",
         "Total records per acquisition", "1000", true},
        {"triggered streaming", qvx::adma_mode_t::triggered_streaming, "Triggered streaming", "Samples per transfer",
         "102400", "Total samples per channel", "1024000", false},
        {"continuous", qvx::adma_mode_t::continuous, "Continuous", "Samples per transfer", "102400",
         "Total samples per channel", "1024000", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Window and page are made anew for each entry, so no text or hidden row carries over from
        // the mode before. The window comes first because the page is given its address and must
        // be destroyed before it.
        fake_main_window window(make_tree({.mode = r.mode}));
        StreamToMemoryConfigureAcquisition page(1, &window, nullptr);
        page.refresh();
        EXPECT_EQ(label_text(page, Row::mode_row), "Acquisition mode");
        EXPECT_EQ(value_text(page, Row::mode_row), r.mode_text);
        EXPECT_EQ(label_text(page, Row::geometry_row), r.geometry_label);
        EXPECT_EQ(value_text(page, Row::geometry_row), r.geometry);
        EXPECT_EQ(label_text(page, Row::records_row), "Records per transfer");
        // The text is checked in the streaming modes too: the row is hidden there but still holds
        // its figure.
        EXPECT_EQ(value_text(page, Row::records_row), "100");
        // Picks the helper for the expected state, so a row that is only half shown or half hidden
        // fails in both kinds of mode.
        EXPECT_EQ(r.records_shown ? row_shown(page, Row::records_row) : row_hidden(page, Row::records_row), true);
        EXPECT_EQ(label_text(page, Row::transfers_row), "Transfers per acquisition");
        EXPECT_EQ(value_text(page, Row::transfers_row), "10");
        EXPECT_EQ(label_text(page, Row::total_row), r.total_label);
        EXPECT_EQ(value_text(page, Row::total_row), r.total);
        EXPECT_FALSE(page.row_value(Row::mode_row)->isEnabled()) << "the figures are read-only";
    }
}

// The factors are 32-bit settings, but their products can need 64 bits or more. A product that
// fits must be shown exactly, and one that does not must be shown as words instead of a wrapped
// number.
TEST_F(AcquisitionPage, ProductsAreFormedInSixtyFourBitsAndNeverWrap) {
    using Row = StreamToMemoryConfigureAcquisition;
    struct row {
        const char* name;
        qvx::adma_mode_t mode;
        // Kept at 32 bits like the values under test, so the table can reach their upper limit of
        // 4294967295.
        uint32_t record_length, records_per_buffer, transfers;
        const char *geometry, *total;
    };
    // 4000000000 x 4000000000 is 1.6e19, still below 2^64 (about 1.84e19), so it is shown in full.
    // 4294967295 squared also fits, but a third factor of that size does not, and the total
    // becomes "too large".
    const row rows[] = {
        // 65536 x 65536 is 2^32: 0 in 32 bits.
        {"samples per transfer past 32 bits", qvx::adma_mode_t::continuous, 65536, 65536, 1, "4294967296",
         "4294967296"},
        {"records per acquisition past 32 bits", qvx::adma_mode_t::npt, 1024, 4000000000u, 4000000000u, "1024",
         "16000000000000000000"},
        {"samples per channel past 64 bits", qvx::adma_mode_t::triggered_streaming, 4294967295u, 4294967295u,
         4294967295u, "18446744065119617025", "too large"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_main_window window(make_tree({.mode = r.mode,
                                           .record_length = r.record_length,
                                           .records_per_buffer = r.records_per_buffer,
                                           .transfers = r.transfers}));
        StreamToMemoryConfigureAcquisition page(1, &window, nullptr);
        page.refresh();
        // In the last entry the geometry fits while the total overflows, so one figure being too
        // large must not spoil the other.
        EXPECT_EQ(value_text(page, Row::geometry_row), r.geometry);
        EXPECT_EQ(value_text(page, Row::total_row), r.total);
    }
}

TEST_F(AcquisitionPage, AnInfiniteAcquisitionIsRefusedAndAFiniteOneGoesOn) {
    message_log log;
    fake_main_window window(make_tree({.infinite = true}));
    StreamToMemoryConfigureAcquisition page(1, &window, nullptr);
    // Neither refresh() nor initializePage() has run, so the refusal has to come from the applied
    // configuration itself and not from figures read earlier.
    EXPECT_FALSE(page.validatePage());
    EXPECT_EQ(log.take(), std::vector<std::string>{finite_required_box});
    // Writing to the applied tree directly emits no configApplied. The page can accept now only if
    // validatePage reads the configuration again.
    window.applied.systems[1].acquire.infinite_acquisition = false;
    EXPECT_TRUE(page.validatePage());
    // The earlier take() has emptied the log, so anything found here would come from the second
    // call.
    EXPECT_TRUE(log.take().empty());
}

TEST_F(AcquisitionPage, TheButtonsOpenTheirSectionsModally) {
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureAcquisition page(1, &window, nullptr);
    // The geometry and the total offer no button of their own; the mode and transfers rows have
    // the buttons that lead to the settings.
    EXPECT_EQ(page.row_button(StreamToMemoryConfigureAcquisition::geometry_row), nullptr);
    EXPECT_EQ(page.row_button(StreamToMemoryConfigureAcquisition::total_row), nullptr);
    // click() runs the connected slot before it returns, so the window has recorded the call by
    // the time the list is compared.
    page.row_button(StreamToMemoryConfigureAcquisition::mode_row)->click();
    page.row_button(StreamToMemoryConfigureAcquisition::transfers_row)->click();
    // The transfers button makes two calls, and their order matters: a modal section holds the
    // caller until it is closed, so the field to focus has to be named before the section opens.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"acquire modal", "focus buffers per frame", "display modal"}));
}

// An exception must not leave a slot and travel through Qt's signal delivery, which does not
// support it. The page has to catch it at the button and turn it into a message.
TEST_F(AcquisitionPage, ASectionThatThrowsIsReportedNotPassedOn) {
    message_log log;
    fake_main_window window(make_tree({}));
    // The window runs this inside open_acquire_section, so the exception comes out of the very
    // call that the button's slot makes.
    window.on_acquire = [] { throw std::runtime_error("Failed to Create QVX Sync system."); };
    StreamToMemoryConfigureAcquisition page(1, &window, nullptr);
    page.row_button(StreamToMemoryConfigureAcquisition::mode_row)->click();
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: Failed to Create QVX Sync system."});
}

TEST_F(AcquisitionPage, AConfigurationWithoutThePagesSystemShowsWhyAndRefuses) {
    message_log log;
    // The tree holds system 1 only, while the page below is made for system 2.
    fake_main_window window(make_tree({.system_id = 1}));
    StreamToMemoryConfigureAcquisition page(2, &window, nullptr);
    page.refresh();
    EXPECT_EQ(page.problem_label()->text().toStdString(), "The applied configuration has no system 2.");
    EXPECT_FALSE(page.problem_label()->isHidden());
    // The figure is left empty, so no value can be taken for one of the system that is not there.
    EXPECT_EQ(value_text(page, StreamToMemoryConfigureAcquisition::mode_row), "");
    EXPECT_FALSE(page.validatePage());
    // The box repeats the text of the problem label with "Error: " in front, so the page and the
    // message give the same reason.
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: The applied configuration has no system 2."});
}

// The rate follows the selected clock, the time is samples divided by rate, and the trigger
// position is the pre-trigger share of the record in percent.
TEST_F(BoardPage, SampleRateTimeAndTriggerPosition) {
    using Row = StreamToMemoryConfigureBoard;
    struct row {
        const char* name;
        tree_spec_t spec;
        // trigger_position is null for the streaming modes, where the position is not compared.
        const char *rate, *time_label, *time, *trigger_position;
        bool trigger_rows_shown;
    };
    // Dual edge doubles an external clock, 500 MHz to 1 GS/s, and leaves the internal one alone.
    // 1024 samples take 4.096 usec at 250 MS/s, 2.048 at 500 MS/s and 1.024 at 1 GS/s, shown with
    // two decimals, while a whole 4 usec has none. The positions are 100 / 1000 = 10 and 1 / 3 =
    // 33.3333. The internal 1000 Hz in the second entry would show up in the rate if the wrong
    // clock were read.
    const row rows[] = {
        {"internal 250 MHz, NPT", {}, "250 MS/s", "   Sample time per record", "4.10 usec", "25", true},
        {"external 500 MHz, dual edge",
         {.clock = qvx::clock_source_t::external, .internal_hz = 1000, .external_hz = 500000000, .dual_edge = true},
         "1 GS/s", "   Sample time per record", "1.02 usec", "25", true},
        {"external 500 MHz, single edge",
         {.clock = qvx::clock_source_t::external, .external_hz = 500000000},
         "500 MS/s", "   Sample time per record", "2.05 usec", "25", true},
        {"internal clock ignores dual edge", {.dual_edge = true}, "250 MS/s", "   Sample time per record",
         "4.10 usec", "25", true},
        {"traditional, 100 pre-trigger samples of 1000",
         {.mode = qvx::adma_mode_t::traditional, .record_length = 1000, .pre_trigger_samples = 100},
         "250 MS/s", "   Sample time per record", "4 usec", "10", true},
        {"a third pre-trigger", {.record_length = 3, .pre_trigger_samples = 1}, "250 MS/s",
         "   Sample time per record", "12 nsec", "33.3333", true},
        // 100 x 1024 x 10 samples at 250 MS/s: 4.096 ms.
        {"triggered streaming", {.mode = qvx::adma_mode_t::triggered_streaming}, "250 MS/s", "   Total sample time",
         "4.10 msec", nullptr, false},
        {"continuous", {.mode = qvx::adma_mode_t::continuous}, "250 MS/s", "   Total sample time", "4.10 msec",
         nullptr, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_main_window window(make_tree(r.spec));
        StreamToMemoryConfigureBoard page(1, &window, nullptr);
        page.refresh();
        EXPECT_EQ(value_text(page, Row::sample_rate_row), r.rate);
        EXPECT_EQ(label_text(page, Row::time_row), r.time_label);
        EXPECT_EQ(value_text(page, Row::time_row), r.time);
        EXPECT_EQ(value_text(page, Row::channels_row), "1");
        // The position may be compared only here: a null expected text must not reach a comparison
        // with std::string.
        if (r.trigger_rows_shown) {
            EXPECT_EQ(value_text(page, Row::trigger_position_row), r.trigger_position);
            EXPECT_TRUE(row_shown(page, Row::trigger_position_row));
            EXPECT_TRUE(row_shown(page, Row::trigger_system_row));
        } else {
            // Both trigger rows go together, the position and the button for the trigger system.
            EXPECT_TRUE(row_hidden(page, Row::trigger_position_row));
            EXPECT_TRUE(row_hidden(page, Row::trigger_system_row));
        }
    }
}

// Hiding rows must be undone by a later refresh, because the user can change the mode while the
// page is open.
TEST_F(BoardPage, TheTriggerRowsComeBackWhenTheModeLeavesStreaming) {
    using Row = StreamToMemoryConfigureBoard;
    fake_main_window window(make_tree({.mode = qvx::adma_mode_t::triggered_streaming}));
    StreamToMemoryConfigureBoard page(1, &window, nullptr);
    page.refresh();
    // An assertion, since rows that were not hidden to begin with would make the checks after the
    // second refresh prove nothing.
    ASSERT_TRUE(row_hidden(page, Row::trigger_position_row));
    window.applied.systems[1].acquire.adma_mode = qvx::adma_mode_t::npt;
    // Called by hand because the direct write above emits no signal that could bring the page up
    // to date.
    page.refresh();
    EXPECT_TRUE(row_shown(page, Row::trigger_position_row));
    EXPECT_TRUE(row_shown(page, Row::trigger_system_row));
    EXPECT_EQ(label_text(page, Row::time_row), "   Sample time per record");
}

TEST_F(BoardPage, EnabledChannelsAreCountedOverEveryBoard) {
    // 2 + 2 + 0 + 1 = 5. The board with no enabled channel stands before the last one, so a count
    // that stopped there would give 4.
    fake_main_window window(make_tree({.enabled_per_board = {2, 2, 0, 1}}));
    StreamToMemoryConfigureBoard page(1, &window, nullptr);
    page.refresh();
    EXPECT_EQ(value_text(page, StreamToMemoryConfigureBoard::channels_row), "5");
}

// A zero rate would be the divisor of the sample time and a zero record length that of the trigger
// position. The page shows words in place of such a figure and refuses to go on.
TEST_F(BoardPage, ARateOrRecordLengthOfZeroShowsWhyAndRefuses) {
    using Row = StreamToMemoryConfigureBoard;
    struct row {
        const char* name;
        tree_spec_t spec;
        const char *rate, *time, *trigger_position, *box;
    };
    const char* const no_rate_box = "Error: The sample rate is 0 S/s.\n\nSet the frequency of the clock first.";
    const char* const no_record_box = "Error: The record length is 0 samples.\n\nSet the samples per record first.";
    // At 0 Hz the time has no value, while the trigger position still does because it needs no
    // rate; doubling for dual edge keeps the rate at 0. At record length 0 it is the other way
    // round: 0 samples at 250 MS/s take 0 sec, but there is no position within the record.
    const row rows[] = {
        {"external clock of 0 Hz", {.clock = qvx::clock_source_t::external, .external_hz = 0}, "0 S/s",
         "none: the sample rate is 0", "25", no_rate_box},
        {"streaming at 0 Hz",
         {.mode = qvx::adma_mode_t::continuous, .clock = qvx::clock_source_t::external, .dual_edge = true},
         "0 S/s", "none: the sample rate is 0", nullptr, no_rate_box},
        {"record length 0", {.record_length = 0}, "250 MS/s", "0 sec", "none: the record length is 0",
         no_record_box},
        {"streaming record length 0", {.mode = qvx::adma_mode_t::triggered_streaming, .record_length = 0}, "250 MS/s",
         "0 sec", nullptr, no_record_box},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Made inside the loop so that each entry is checked against its own messages.
        message_log log;
        fake_main_window window(make_tree(r.spec));
        StreamToMemoryConfigureBoard page(1, &window, nullptr);
        page.refresh();
        EXPECT_EQ(value_text(page, Row::sample_rate_row), r.rate);
        EXPECT_EQ(value_text(page, Row::time_row), r.time);
        // Null marks the streaming entries, which expect no trigger position.
        if (r.trigger_position) {
            EXPECT_EQ(value_text(page, Row::trigger_position_row), r.trigger_position);
        }
        // Includes the trigger position of the streaming entries, whose text is not compared
        // above.
        for (int row_id : {Row::sample_rate_row, Row::time_row, Row::trigger_position_row}) {
            const QString text = page.row_value(row_id)->text();
            // In floating point 0 / 0 prints as nan and any other number over 0 as inf, so either
            // word reveals a division that was not guarded.
            EXPECT_FALSE(text.contains("nan") || text.contains("inf")) << text.toStdString();
        }
        EXPECT_FALSE(page.validatePage());
        EXPECT_EQ(log.take(), std::vector<std::string>{r.box});
    }
}

// This page has to check for itself: its own buttons open sections that can apply another
// configuration after the acquisition page was passed.
TEST_F(BoardPage, AnInfiniteAcquisitionIsRefusedOnItsNextToo) {
    message_log log;
    fake_main_window window(make_tree({.infinite = true}));
    StreamToMemoryConfigureBoard page(1, &window, nullptr);
    EXPECT_FALSE(page.validatePage());
    EXPECT_EQ(log.take(), std::vector<std::string>{finite_required_box});
    window.applied.systems[1].acquire.infinite_acquisition = false;
    EXPECT_TRUE(page.validatePage());
}

TEST_F(BoardPage, TheButtonsOpenTheirSectionsModally) {
    using Row = StreamToMemoryConfigureBoard;
    fake_main_window window(make_tree({}));
    StreamToMemoryConfigureBoard page(1, &window, nullptr);
    // The clicks follow the order of this list, and the recorded calls are compared in the same
    // order.
    for (int row : {Row::sample_rate_row, Row::trigger_position_row, Row::channels_row, Row::trigger_system_row})
        page.row_button(row)->click();
    // The channels button opens the section at channel index 0, and the trigger position is set in
    // the acquire section.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"clock modal", "acquire modal", "channels 0 modal", "trigger modal"}));
    EXPECT_EQ(page.row_button(Row::time_row), nullptr);
    EXPECT_EQ(page.row_widget(Row::trigger_system_row), nullptr) << "the trigger system row has no figure";
    EXPECT_EQ(label_text(page, Row::heading_row), "Configure the sample rate and trigger position:");
    EXPECT_EQ(label_text(page, Row::sample_rate_row), "   Sample rate (S/sec)");
    EXPECT_EQ(label_text(page, Row::trigger_position_row), "   Trigger position in record (%)");
    EXPECT_EQ(label_text(page, Row::channels_heading_row), "Configure the input channels:");
    EXPECT_EQ(label_text(page, Row::channels_row), "   Enabled channels");
    EXPECT_EQ(label_text(page, Row::trigger_system_row), "Configure the trigger system channels:");
}
