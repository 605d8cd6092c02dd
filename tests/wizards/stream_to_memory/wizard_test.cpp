// The stream-to-memory wizard as a whole against a stand-in main window: its pages and buttons,
// the hub events its acquisition page publishes on entry, the refusal of an infinite acquisition
// and how a real acquire section lifts it, the refresh after every apply, Cancel restoring the
// configuration in force before, and what Finish hands to the main window.
#include "config/acquire_conf_widget.h"
#include "fake_main_window.h"
#include "stream_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"
#include "wizards/stream_to_memory/stream_to_memory_acquisition_page.h"
#include "wizards/stream_to_memory/stream_to_memory_board_page.h"
#include "wizards/stream_to_memory/stream_to_memory_memory_page.h"
#include "wizards/stream_to_memory/stream_to_memory_save_page.h"
#include "wizards/stream_to_memory/stream_to_memory_wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace stream_test;

namespace {

using StreamWizard = clean_hub_test;

// Reports a fixed 8 GiB of free memory and 1 TiB of free disk space, so the outcome of the
// resource checks does not depend on the machine running the tests. The default tree needs about 2
// MB, far below both.
stream_to_memory_resources_t plenty() {
    stream_to_memory_resources_t r;
    r.free_memory = [] { return uint64_t(8589934592ull); };
    r.free_disk_space = [](const QString&) { return std::optional<uint64_t>(uint64_t(1) << 40); };
    return r;
}

// Every event published under (event, system, window 0), in the order published.
struct hub_log {
    // The callback receives nothing but the value, so the event and system are captured beside it
    // to tell the entries apart later. It holds its own copy of the shared pointer, which keeps
    // the vector alive even if a subscription outlasts the log.
    void listen(notification_t id, uint32_t system_id) {
        notifier::instance().subscribe(
            id,
            [entries = entries, id, system_id](QVariant v) {
                entries->push_back({id, system_id, v});
            },
            system_id, 0);
    }
    struct entry_t {
        notification_t id;
        uint32_t system_id;
        QVariant value;
    };
    std::shared_ptr<std::vector<entry_t>> entries = std::make_shared<std::vector<entry_t>>();
};

} // namespace

TEST_F(StreamWizard, SixPagesInOrderWithTheirTitlesAndButtons) {
    fake_main_window window(make_tree({}));
    StreamToMemoryWizard wizard(&window, nullptr, plenty());
    EXPECT_EQ(wizard.pageIds(), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(wizard.page(StreamToMemoryWizard::acquisition_page_id), wizard.acquisition_page());
    EXPECT_EQ(wizard.page(StreamToMemoryWizard::board_page_id), wizard.board_page());
    EXPECT_EQ(wizard.page(StreamToMemoryWizard::memory_page_id), wizard.memory_page());
    EXPECT_EQ(wizard.page(StreamToMemoryWizard::save_page_id), wizard.save_page());
    const char* const titles[] = {"Welcome to the Stream To Memory Wizard", "Configure acquisition", "Configure board",
                                  "System memory options", "Save to file", "Completing the Stream To Memory Wizard"};
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(wizard.page(id)->title().toStdString(), titles[id]);
    // Returns the text of the first label found in the page, or an empty string if there is none,
    // so a page without a label fails the comparison instead of crashing the test.
    const auto text_of = [](QWizardPage* page) {
        const auto* label = page->findChild<QLabel*>();
        return label ? label->text().toStdString() : std::string();
    };
    EXPECT_EQ(text_of(wizard.page(0)), "This wizard will help you configure Pelorin to stream sample data from your "
                                       "board's dual-ported memory to system memory.\n\nTo continue, click Next.");
    EXPECT_EQ(text_of(wizard.page(5)), "When you are ready, click Finish to close this wizard and begin streaming.");
    EXPECT_EQ(wizard.windowTitle().toStdString(), "Stream To Memory Wizard");
    EXPECT_EQ(wizard.wizardStyle(), QWizard::ModernStyle);
    EXPECT_FALSE(wizard.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    const std::pair<QWizard::WizardButton, const char*> buttons[] = {
        {QWizard::BackButton, "Back"},     {QWizard::NextButton, "Next"},     {QWizard::CommitButton, "Commit"},
        {QWizard::FinishButton, "Finish"}, {QWizard::CancelButton, "Cancel"},
    };
    for (const auto& [button, text] : buttons)
        EXPECT_EQ(wizard.buttonText(button).toStdString(), text);
    EXPECT_EQ(wizard.system_id(), 1u);
    // The copy that Cancel will restore is already taken when the constructor returns, before any
    // page is entered.
    EXPECT_EQ(wizard.saved_configuration(), window.applied);
}

TEST_F(StreamWizard, EnteringTheAcquisitionPageAsksForAFiniteAcquisitionThenForItsTransfers) {
    // Neither value is a default: system 2 exposes a page that assumes system 1, and 37 exposes
    // one that shows the usual 10 transfers.
    fake_main_window window(make_tree({.system_id = 2, .transfers = 37}));
    hub_log log;
    // Nothing is expected for system 1. Listening there catches a finite request sent to the wrong
    // system or to all of them.
    log.listen(notification_t::finite_acquisition_requested, 1);
    log.listen(notification_t::finite_acquisition_requested, 2);
    // Published for system 0, the buffers per frame reach the acquire section of every system.
    log.listen(notification_t::buffers_per_frame_changed, 1);
    log.listen(notification_t::buffers_per_frame_changed, 2);
    StreamToMemoryWizard wizard(&window, nullptr, plenty());
    // Enters the start page without showing the window. The wizard has no current page until then,
    // so next() would have nothing to advance from.
    wizard.restart();
    EXPECT_TRUE(log.entries->empty()) << "the welcome page publishes nothing";
    wizard.next();
    ASSERT_EQ(wizard.currentId(), StreamToMemoryWizard::acquisition_page_id);
    // One finite request for system 2, plus the single buffers-per-frame event delivered once to
    // each of the two listened systems.
    ASSERT_EQ(log.entries->size(), 3u);
    const auto& e = *log.entries;
    EXPECT_EQ(e[0].id, notification_t::finite_acquisition_requested);
    EXPECT_EQ(e[0].system_id, 2u) << "the page's own system only";
    EXPECT_EQ(e[0].value.typeId(), QMetaType::Bool);
    EXPECT_TRUE(e[0].value.toBool());
    // The index serves both as position in the log and as system id: entry 1 belongs to system 1
    // and entry 2 to system 2. Entry 0 is the finite request, which has to come first.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(e[i].id, notification_t::buffers_per_frame_changed);
        EXPECT_EQ(e[i].system_id, uint32_t(i));
        EXPECT_EQ(e[i].value.typeId(), QMetaType::UInt);
        EXPECT_EQ(e[i].value.toUInt(), 37u);
    }
    EXPECT_EQ(wizard.acquisition_page()->row_value(StreamToMemoryConfigureAcquisition::transfers_row)->text(), "37");
    // QWizard calls initializePage() when a page is reached by going forward, not by going back,
    // so this round trip must leave the count at 3.
    wizard.next();
    wizard.back();
    EXPECT_EQ(log.entries->size(), 3u) << "going back does not enter the page again";
}

// No acquire section listens to the hub here, so the finite request published on entry changes
// nothing and the page itself has to refuse. The next test adds a real section and gets past the
// page without a refusal.
TEST_F(StreamWizard, AnInfiniteAcquisitionStaysUntilTheAcquireSectionIsAppliedFinite) {
    message_log messages;
    fake_main_window window(make_tree({.infinite = true}));
    // The user ticks "Finite" in the acquire section and applies.
    window.on_acquire = [&window] {
        HostNode<Config_types> tree = window.applied;
        tree.systems[1].acquire.infinite_acquisition = false;
        window.apply(tree);
    };
    StreamToMemoryWizard wizard(&window, nullptr, plenty());
    wizard.restart();
    wizard.next();
    ASSERT_EQ(wizard.currentId(), StreamToMemoryWizard::acquisition_page_id);
    wizard.next();
    EXPECT_EQ(wizard.currentId(), StreamToMemoryWizard::acquisition_page_id) << "refused";
    EXPECT_EQ(messages.take(), std::vector<std::string>{finite_required_box});
    // Clicking the mode row's button makes the window run on_acquire, which applies the finite
    // tree. No events are processed before the following next(), so the check must not wait for
    // the queued page refresh.
    wizard.acquisition_page()->row_button(StreamToMemoryConfigureAcquisition::mode_row)->click();
    wizard.next();
    EXPECT_EQ(wizard.currentId(), StreamToMemoryWizard::board_page_id);
    // The earlier take() emptied the log, so this covers only what happened after the refusal.
    EXPECT_TRUE(messages.take().empty());
}

// Follows the whole loop: entering the page publishes the finite request, the section clears its
// infinite flag and emits configApply, and the lambda below writes the section's record into the
// applied tree. No button is clicked on the way.
TEST_F(StreamWizard, TheAcquireSectionAppliesTheFiniteRequestOnEntry) {
    // The acquire section of system 1 on the emulated board, applied the way the main window
    // applies a section: its record becomes the applied one.
    EMULATE_BOARDS("56");
    message_log messages;
    fake_main_window window(make_tree({.transfers = 4, .infinite = true}));
    AcquireConfWidget section(AcquireDomain(Board(1, 1)), nullptr, gpu_libraries_t{});
    section.set_config(window.applied.systems[1].acquire);
    // Guards the starting point. If the section did not take over the infinite setting, the later
    // check for a finite acquisition could pass without the request having done anything.
    ASSERT_TRUE(section.get_config().infinite_acquisition);
    QObject::connect(&section, &ConfigurationSectionWidget::configApply, &window, [&] {
        HostNode<Config_types> tree = window.applied;
        // The section's complete acquire record replaces the system's, so the finite flag arrives
        // together with the section's other acquire settings.
        tree.systems[1].acquire = section.get_config();
        window.apply(tree);
    });
    StreamToMemoryWizard wizard(&window, nullptr, plenty());
    wizard.restart();
    wizard.next();
    ASSERT_EQ(wizard.currentId(), StreamToMemoryWizard::acquisition_page_id);
    EXPECT_FALSE(window.applied.systems[1].acquire.infinite_acquisition) << "applied on the request";
    wizard.next();
    EXPECT_EQ(wizard.currentId(), StreamToMemoryWizard::board_page_id) << "nothing left to refuse";
    EXPECT_TRUE(messages.take().empty());
}

TEST_F(StreamWizard, EveryApplyRefreshesTheAcquisitionBoardAndMemoryPages) {
    EMULATE_BOARDS("56");
    fake_main_window window(make_tree({}));
    StreamToMemoryWizard wizard(&window, nullptr, plenty());
    // Fills the pages directly instead of walking through the wizard, so each one holds values of
    // the first configuration before the second is applied.
    wizard.acquisition_page()->refresh();
    wizard.board_page()->refresh();
    wizard.memory_page()->refresh();
    wizard.save_page()->initializePage();
    HostNode<Config_types> tree = window.applied;
    tree.systems[1].acquire.adma_mode = qvx::adma_mode_t::triggered_streaming;
    tree.systems[1].clock.internal_clock_freq_hz = 100000000;
    tree.display.data.buffers_per_frame = 20;
    window.apply(tree);
    EXPECT_EQ(wizard.acquisition_page()->row_value(StreamToMemoryConfigureAcquisition::mode_row)->text(), "NPT")
        << "queued: nothing yet";
    // Delivers the queued refresh. Before this call the pages still show the old configuration, as
    // the check above confirms.
    QApplication::processEvents();
    EXPECT_EQ(wizard.acquisition_page()->row_value(StreamToMemoryConfigureAcquisition::mode_row)->text(),
              "Triggered streaming");
    EXPECT_EQ(wizard.board_page()->row_value(StreamToMemoryConfigureBoard::sample_rate_row)->text(), "100 MS/s");
    EXPECT_EQ(wizard.memory_page()->row_value(StreamToMemoryConfigureMemory::transfers_row)->text(), "20");
    // 1024 samples x 100 records x 10 transfers at 2 bytes per sample gives 2048000 bytes for the
    // one enabled channel. Had the page followed the apply, 20 transfers would give 4096000.
    EXPECT_EQ(wizard.save_page()->figures().required, 2048000u) << "the save page follows on entry only";
}

TEST_F(StreamWizard, CancelAppliesTheConfigurationInForceBefore) {
    fake_main_window window(make_tree({}));
    // A copy, not a reference, because window.applied changes when the sample rate is edited
    // below.
    const HostNode<Config_types> before = window.applied;
    window.on_clock = [&window] {
        HostNode<Config_types> tree = window.applied;
        tree.systems[1].clock.internal_clock_freq_hz = 100000000;
        window.apply(tree);
    };
    StreamToMemoryWizard wizard(&window, nullptr, plenty());
    wizard.restart();
    wizard.next();
    wizard.next();
    ASSERT_EQ(wizard.currentId(), StreamToMemoryWizard::board_page_id);
    // Runs on_clock, which applies 100 MHz through apply(), the way a change made from within the
    // wizard reaches the window.
    wizard.board_page()->row_button(StreamToMemoryConfigureBoard::sample_rate_row)->click();
    QApplication::processEvents();
    ASSERT_EQ(window.applied.systems[1].clock.internal_clock_freq_hz, 100000000u);
    EXPECT_EQ(wizard.board_page()->row_value(StreamToMemoryConfigureBoard::sample_rate_row)->text(), "100 MS/s");
    EXPECT_EQ(wizard.saved_configuration(), before) << "the saved copy does not follow";
    wizard.reject();
    // Exactly one entry: the restore made by Cancel goes through set_and_apply_config, while the
    // earlier clock change went through apply() and is not counted here.
    ASSERT_EQ(window.applied_by_set.size(), 1u);
    EXPECT_EQ(window.applied_by_set[0], before);
    EXPECT_EQ(window.applied, before);
    // Checks the edited field by its value as well, so the result does not rest on comparing whole
    // trees alone.
    EXPECT_EQ(window.applied.systems[1].clock.internal_clock_freq_hz, 250000000u);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

// reject() is also what the Cancel button triggers, and Qt does not support exceptions passing
// through its event handling. The failure therefore has to end in a message box carrying the
// exception's text, and the wizard still closes as rejected.
TEST_F(StreamWizard, CancelReportsAConfigurationThatCannotBeAppliedAgain) {
    message_log messages;
    // Inherits the constructors and replaces only the call that restores a configuration, so the
    // wizard is built normally and the failure appears on Cancel.
    struct refusing_window : fake_main_window {
        using fake_main_window::fake_main_window;
        void set_and_apply_config(const HostNode<Config_types>&) override {
            throw std::runtime_error("Failed to Create QVX Sync system.");
        }
    } window(make_tree({}));
    StreamToMemoryWizard wizard(&window, nullptr, plenty());
    EXPECT_NO_THROW(wizard.reject());
    EXPECT_EQ(messages.take(), std::vector<std::string>{"Error: The configuration in force before the wizard could not "
                                                        "be applied again:\nFailed to Create QVX Sync system."});
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

TEST_F(StreamWizard, FinishHandsOverTheFileOnlyWhenSavingWasAsked) {
    EMULATE_BOARDS("56");
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "saving" : "not saving");
        message_log messages;
        fake_main_window window(make_tree({}));
        StreamToMemoryWizard wizard(&window, nullptr, plenty());
        wizard.restart();
        // Page ids match the number of steps taken, so each next() must advance by exactly one. On
        // failure the number of recorded boxes is printed, which shows whether a page refused.
        for (int id = 1; id <= StreamToMemoryWizard::save_page_id; ++id) {
            wizard.next();
            ASSERT_EQ(wizard.currentId(), id) << messages.messages.size();
        }
        wizard.save_page()->save_box()->setChecked(save);
        // Both fields are filled in either pass. When saving is off, the empty optionals must
        // therefore come from the check box and not from blank input.
        wizard.save_page()->file_edit()->setText("run.01");
        wizard.save_page()->directory_edit()->setText("/data/runs");
        wizard.next();
        ASSERT_EQ(wizard.currentId(), StreamToMemoryWizard::conclusion_page_id);
        wizard.accept();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
        if (save) {
            EXPECT_EQ(wizard.file_name, std::optional<std::string>("run.01"));
            EXPECT_EQ(wizard.directory, std::optional<std::string>("/data/runs"));
        } else {
            EXPECT_FALSE(wizard.file_name);
            EXPECT_FALSE(wizard.directory);
        }
        // Settings are applied while the wizard is open, so accepting has nothing left to apply.
        // Only Cancel goes back through set_and_apply_config.
        EXPECT_TRUE(window.applied_by_set.empty()) << "Finish keeps what was applied";
        EXPECT_TRUE(messages.take().empty());
    }
}

TEST_F(StreamWizard, TheConnectionToTheAppliesGoesWithTheWizard) {
    fake_main_window window(make_tree({}));
    {
        StreamToMemoryWizard wizard(&window, nullptr, plenty());
        // One connection serves all the pages that refresh, so the count is 1 and not one per
        // page.
        EXPECT_EQ(window.apply_listeners(), 1);
    }
    EXPECT_EQ(window.apply_listeners(), 0);
    // Applies once more after the wizard is destroyed, then runs the event loop because refreshes
    // are queued. A connection left behind would reach destroyed pages here.
    window.apply(window.applied);
    QApplication::processEvents();
}

// The fake window's generated code compiles with this unit, not in one of its own.
#include "moc_fake_main_window.cpp"
