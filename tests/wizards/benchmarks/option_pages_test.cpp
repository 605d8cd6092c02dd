// The option pages of the bus and managed-buffers benchmarks on emulated boards: the unit switch
// and summary of the bus page; the AutoDMA modes, the channel rule, what Next writes and what it
// refuses on the managed page; the board-properties form of the conclusion page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include <string>
#include <vector>

#include "board/capabilities.h"
#include "platform/ui/dialogs.h"
#include "tests/support/emulated_boards.h"
#include "wizards/benchmarks/bus_benchmark.h"
#include "wizards/benchmarks/managed_buffers_benchmark.h"

namespace {

// Records every message box instead of showing it.
struct message_log {
    // The answerer is global and holds this object's address. Keep one log alive at a time and do
    // not copy it: a copy would receive nothing, and its destructor would remove the original's
    // answerer.
    message_log() {
        ui::set_answerer([this](const ui::message_t& m) {
            messages.push_back(m.title.toStdString() + ": " + m.text.toStdString());
            return QMessageBox::Ok;
        });
    }
    ~message_log() { ui::set_answerer({}); }
    // Taking the messages also empties the log, so the next check sees just what was reported
    // since.
    std::vector<std::string> take() { return std::exchange(messages, {}); }
    std::vector<std::string> messages;
};

// The cast is unchecked and the parameter is the base class, so the caller must pass a
// managed-buffers wizard; another kind of wizard would compile and then be misread.
ManagedBuffersBenchmarkOptionPage* managed_page(BenchmarkWizard& wizard) {
    return static_cast<ManagedBuffersBenchmarkOptionPage*>(wizard.page(1));
}

struct form_row {
    std::string label, value;
    friend bool operator==(const form_row&, const form_row&) = default;
};
// GoogleTest finds this operator through the type's namespace and prints readable rows when a
// comparison of forms fails.
std::ostream& operator<<(std::ostream& os, const form_row& r) {
    return os << "\"" << r.label << "\" = \"" << r.value << "\"";
}

// Reads the form back as text pairs in row order. A cell that is missing or holds something other
// than a QLabel becomes an empty string, so an unexpected widget shows up as a mismatch and not as
// a crash.
std::vector<form_row> rows_of(QFormLayout* form) {
    std::vector<form_row> rows;
    const auto text = [&](int row, QFormLayout::ItemRole role) {
        auto* item = form->itemAt(row, role);
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        return label ? label->text().toStdString() : std::string();
    };
    for (int r = 0; r < form->rowCount(); ++r)
        rows.push_back({text(r, QFormLayout::LabelRole), text(r, QFormLayout::FieldRole)});
    return rows;
}

} // namespace

TEST(BusBenchmarkOptions, TheUnitSwitchKeepsTheNumberAndClampsAndTheSummaryFollows) {
    // The text lists the emulated board kinds, separated by commas. It stands before the wizard
    // because the pages are checked for board-dependent contents right after construction.
    EMULATE_BOARDS("56");
    BusBenchmarkWizard wizard(1, nullptr);
    auto* page = static_cast<BusBenchmarkOptionPage*>(wizard.page(1));
    // Totals here use decimal units although the size box uses binary ones: 4 x 1048576 x 10000 is
    // 41943040000 bytes, shown as 41.94 GB.
    EXPECT_EQ(page->summary_label()->text(), "41.94 GB") << "4 MiB x 10 000";
    EXPECT_EQ(page->size_box()->maximum(), 32);
    page->unit_box()->setCurrentText("K");
    EXPECT_EQ(page->size_box()->value(), 4) << "4 now means 4 KiB";
    EXPECT_EQ(page->size_box()->maximum(), 1024);
    // 4 x 1024 x 10000 is 40960000 bytes.
    EXPECT_EQ(page->summary_label()->text(), "40.96 MB");
    // 500 is valid under K, where the maximum is 1024. Switching to M lowers the maximum to 32,
    // and the value has to follow it down.
    page->size_box()->setValue(500);
    page->unit_box()->setCurrentText("M");
    EXPECT_EQ(page->size_box()->value(), 32);
    ASSERT_TRUE(page->validatePage());
    const auto& state = wizard.state();
    EXPECT_EQ(state.transfer_bytes, 32 * 1048576);
    EXPECT_EQ(state.transfer_count, 10000);
    // The record length counts samples, not bytes: two bytes per sample on one channel make
    // 16777216 samples out of 33554432 bytes.
    EXPECT_EQ(state.record_length, 32 * 1048576 / 2);
    EXPECT_EQ(state.records_per_buffer, 1);
    // The largest 32-bit signed value stands here in place of a product of records and transfers;
    // the managed page writes the same for its continuous mode.
    EXPECT_EQ(state.records_per_acquisition, 0x7fffffff);
    EXPECT_EQ(state.channels, std::set<int32_t>{1});
    EXPECT_EQ(state.adma_mode, 0x100);
    EXPECT_EQ(state.adma_flags, std::set<int32_t>{1});
    EXPECT_FALSE(state.save_data);
}

TEST(ManagedBuffersBenchmarkOptions, EachModeAllowsItsOptions) {
    EMULATE_BOARDS("56");
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = managed_page(wizard);
    const qvx::board_type_t kind{56};
    const qvx::version_t fpga{52, 4};
    // The expectations ask the same capability functions for this kind and version, so the table
    // below follows a change in the capabilities without being edited.
    const bool headers = qvu::supports_record_headers(kind), footers = qvu::supports_npt_footers(kind, fpga);
    EXPECT_EQ(page->mode_box()->count(), 4);
    EXPECT_EQ(page->mode_box()->currentText(), "Traditional");
    EXPECT_FALSE(page->record_footers_box()->isEnabled()) << "traditional at construction";
    EXPECT_TRUE(page->alloc_buffers_box()->isChecked());
    EXPECT_FALSE(page->alloc_buffers_box()->isEnabled());
    struct row {
        const char* mode;
        bool headers_enabled, rpb_enabled, footers_enabled;
    };
    // The order matters. The page starts on Traditional, and a combo box emits no change signal
    // when its current text is set again, so the table begins with another mode and never repeats
    // one in succession.
    const row rows[] = {
        {"Continuous", false, false, false},
        {"NPT", false, true, footers},
        {"Traditional", headers, true, false},
        {"Triggered streaming", false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        // Resets what the previous row left behind. Continuous leaves the box disabled at 1;
        // without this reset the NPT row would find 1 where it expects 8 to survive the switch.
        page->records_per_buffer_box()->setEnabled(true);
        page->records_per_buffer_box()->setValue(8);
        page->mode_box()->setCurrentText(r.mode);
        EXPECT_EQ(page->record_headers_box()->isEnabled(), r.headers_enabled);
        EXPECT_EQ(page->records_per_buffer_box()->isEnabled(), r.rpb_enabled);
        EXPECT_EQ(page->records_per_buffer_box()->value(), r.rpb_enabled ? 8 : 1);
        EXPECT_EQ(page->record_footers_box()->isEnabled(), r.footers_enabled);
    }
    // NPT with footers checked, through continuous and back: the footers stay unchecked.
    page->mode_box()->setCurrentText("NPT");
    // setChecked works on a disabled box as well, so the mark is set even if this kind has no
    // footers. The detour through Continuous must then clear it, and returning to NPT must not
    // restore it.
    page->record_footers_box()->setChecked(true);
    page->mode_box()->setCurrentText("Continuous");
    page->mode_box()->setCurrentText("NPT");
    EXPECT_FALSE(page->record_footers_box()->isChecked());
}

TEST(ManagedBuffersBenchmarkOptions, TriggeredStreamingOnKind53CannotInterleaveUntilTheChannelsChange) {
    EMULATE_BOARDS("53");
    message_log log;
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = managed_page(wizard);
    const qvx::board_type_t kind{53};
    // Interleaving needs both capabilities, so the expected state is computed from the two
    // together.
    const bool interleave = qvu::supports_sample_interleave(kind) && qvu::supports_fifo_only_streaming(kind);
    ASSERT_EQ(page->interleave_box()->isEnabled(), interleave);
    page->mode_box()->setCurrentText("Triggered streaming");
    EXPECT_FALSE(page->interleave_box()->isChecked());
    EXPECT_FALSE(page->interleave_box()->isEnabled());
    EXPECT_FALSE(page->records_per_buffer_box()->isEnabled());
    EXPECT_EQ(page->records_per_buffer_box()->value(), 1);
    // The channel rule does not look at the mode.
    page->channel_boxes()[1]->setChecked(false);
    // Unchecking and checking again makes the channel rule run twice and ends with the original
    // selection. The mode is still triggered streaming, yet the box returns to what the
    // capabilities alone allow.
    page->channel_boxes()[1]->setChecked(true);
    EXPECT_EQ(page->interleave_box()->isEnabled(), interleave);
    // One channel stayed selected throughout, so the rule had nothing to report.
    EXPECT_TRUE(log.take().empty());
}

TEST(ManagedBuffersBenchmarkOptions, TheChannelRuleWithItsMessages) {
    EMULATE_BOARDS("29");
    message_log log;
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = managed_page(wizard);
    const qvx::board_type_t kind{29};
    // The steps below need a kind on which parallel DMA is possible but optional. If it were
    // required, the box could not be switched freely and the checks would test something else.
    ASSERT_TRUE(qvu::supports_parallel_dma(kind, {52, 4}));
    ASSERT_FALSE(qvu::requires_parallel_dma(kind, {52, 4}));
    EXPECT_EQ(page->channel_group()->title(), "Input Channels:");
    ASSERT_EQ(page->channel_boxes().size(), 2u);
    EXPECT_EQ(page->channel_boxes()[0]->text(), "Ch 1");
    EXPECT_EQ(page->channel_boxes()[1]->text(), "Ch 2");
    ASSERT_TRUE(page->parallel_dma_box()->isEnabled());
    page->parallel_dma_box()->setChecked(true);
    EXPECT_TRUE(log.take().empty());

    // One channel is left, too few for parallel DMA: the option is cleared, locked and reported.
    // The message depends on the option having been checked just before.
    page->channel_boxes()[1]->setChecked(false);
    EXPECT_FALSE(page->parallel_dma_box()->isChecked());
    EXPECT_FALSE(page->parallel_dma_box()->isEnabled());
    EXPECT_FALSE(page->interleave_box()->isEnabled());
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: Select at least 2 channels for parallel DMA"});

    // With two channels the options become available again; whether parallel DMA is also checked
    // again is not asserted.
    page->channel_boxes()[1]->setChecked(true);
    EXPECT_TRUE(page->parallel_dma_box()->isEnabled());
    EXPECT_EQ(page->interleave_box()->isEnabled(),
              qvu::supports_sample_interleave(kind) && qvu::supports_fifo_only_streaming(kind));

    page->channel_boxes()[0]->setChecked(false);
    // Discards whatever the first unchecking reported, so the next comparison covers the removal
    // of the last channel alone.
    log.take();
    page->channel_boxes()[1]->setChecked(false);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: Select at least 1 channel to run benchmark"});
    // Remembers the count before the refused Next, because validatePage must check first and write
    // afterwards.
    const int32_t before = wizard.state().transfer_count;
    EXPECT_FALSE(page->validatePage()) << "Next with no channel is refused";
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: Select at least 1 channel to run benchmark"});
    EXPECT_EQ(wizard.state().transfer_count, before) << "nothing written";
}

TEST(ManagedBuffersBenchmarkOptions, ParallelDmaTransfersOneChannelPerBufferWhileTheSummaryCountsAll) {
    EMULATE_BOARDS("46");
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = managed_page(wizard);
    ASSERT_EQ(page->channel_boxes().size(), 4u);
    EXPECT_TRUE(page->parallel_dma_box()->isChecked()) << "the kind requires it";
    EXPECT_FALSE(page->parallel_dma_box()->isEnabled());
    // 1 record x 1 048 576 samples x 10 000 transfers x 2 bytes x 4 channels.
    EXPECT_EQ(page->summary_label()->text(), "83.89 GB");
    page->mode_box()->setCurrentText("NPT");
    // A spin box signals only real changes. Going to 2 and back to 1 runs the change handling
    // twice while ending on the value the summary above was computed with.
    page->records_per_buffer_box()->setValue(2);
    page->records_per_buffer_box()->setValue(1);
    page->processed_data_box()->setChecked(true);
    ASSERT_TRUE(page->validatePage());
    const auto& state = wizard.state();
    // One record x 1048576 samples x 2 bytes is 2097152. Under parallel DMA a buffer carries one
    // channel, so the four channels do not multiply it to 8388608 as they do in the summary.
    EXPECT_EQ(state.transfer_bytes, 2097152);
    EXPECT_EQ(state.record_length, 1048576);
    EXPECT_EQ(state.records_per_buffer, 1);
    EXPECT_EQ(state.transfer_count, 10000);
    // In NPT mode the acquisition is finite: 1 record per buffer x 10000 transfers.
    EXPECT_EQ(state.records_per_acquisition, 10000);
    EXPECT_EQ(state.adma_mode, 0x200);
    // Channels are stored as one bit each, so the four boxes give 1, 2, 4 and 8 and not 1 to 4.
    EXPECT_EQ(state.channels, (std::set<int32_t>{1, 2, 4, 8}));
    // The flags are kept as separate members of a set and not combined into one word.
    EXPECT_EQ(state.adma_flags, (std::set<int32_t>{0x1, 0x20, 0x2000, 0x20000}));
    EXPECT_FALSE(state.save_data);

    page->mode_box()->setCurrentText("Continuous");
    ASSERT_TRUE(page->validatePage());
    // state is a reference into the wizard, so it shows what the second validatePage wrote without
    // being fetched again.
    EXPECT_EQ(state.records_per_acquisition, 0x7fffffff);
}

TEST(ManagedBuffersBenchmarkOptions, SettingsBeyondThirtyTwoBitsAreRefused) {
    EMULATE_BOARDS("56");
    message_log log;
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = managed_page(wizard);
    // 8388608 samples x 10000 records x 2 bytes x 2 channels is 335544320000 bytes, far above the
    // signed 32-bit limit of 2147483647.
    page->record_length_box()->setValue(8388608);
    page->records_per_buffer_box()->setValue(10000);
    EXPECT_FALSE(page->validatePage());
    // Guards the [0] below, which would be undefined on an empty list, and also shows that the
    // refusal is reported once.
    ASSERT_EQ(log.messages.size(), 1u);
    // rfind with position 0 tests for a prefix, which leaves the rest of the wording free to
    // change.
    EXPECT_EQ(log.take()[0].rfind("Error: A transfer of 335544320000 bytes", 0), 0u);
    EXPECT_EQ(wizard.state().transfer_bytes, 0) << "nothing written";

    // Small transfers, but more records than the boards count.
    page->record_length_box()->setValue(32);
    page->records_per_buffer_box()->setValue(10000);
    page->transfers_box()->setValue(1000000);
    // With one channel a transfer is 32 x 10000 x 2 = 640000 bytes and passes the first limit. The
    // record count, 10000 x 1000000, is then what exceeds 32 bits.
    page->channel_boxes()[1]->setChecked(false);
    EXPECT_FALSE(page->validatePage());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.take()[0].rfind("Error: 10000000000 records per acquisition", 0), 0u);
    // Still the initial zero: neither refused attempt stored a part of its settings.
    EXPECT_EQ(wizard.state().transfer_count, 0);
}

TEST(BenchmarkConclusion, BoardPropertiesOfOneBoard) {
    EMULATE_BOARDS("56");
    BusBenchmarkWizard wizard(1, nullptr);
    // The page is read without showing the wizard or running a benchmark, so its form has to be
    // filled by then.
    auto* page = static_cast<BenchmarkConclusionPage*>(wizard.page(3));
    // Kind 56 is a PCIe board on 16 lanes of generation 4.
    EXPECT_EQ(rows_of(page->properties_form()), (std::vector<form_row>{{"    Board Type", "QX56"},
                                                                        {"    Interface Type", "PCIe"},
                                                                        {"    Link Width", "16"},
                                                                        {"    Link Speed", "Gen4"}}));
    EXPECT_EQ(page->title(), "Completing the Benchmark Wizard");
    EXPECT_EQ(wizard.windowTitle(), "Bus Benchmark Wizard");
}

TEST(BenchmarkConclusion, BoardPropertiesOfTwoBoards) {
    EMULATE_BOARDS("56,56");
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    EXPECT_EQ(managed_page(wizard)->channel_group()->title(), "Input Channels (per board):");
    auto* page = static_cast<BenchmarkConclusionPage*>(wizard.page(3));
    // Type and interface appear once for both boards, while the link rows repeat under a heading
    // per board. A heading has an empty value, and the rows below it are indented by eight spaces
    // where the others have four.
    EXPECT_EQ(rows_of(page->properties_form()),
              (std::vector<form_row>{{"    Board Type", "QX56"},
                                     {"    Interface Type", "PCIe"},
                                     {"    Board 1", ""},
                                     {"        Link Width", "16"},
                                     {"        Link Speed", "Gen4"},
                                     {"    Board 2", ""},
                                     {"        Link Width", "16"},
                                     {"        Link Speed", "Gen4"}}));
}
