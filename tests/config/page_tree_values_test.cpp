// Values on their way from a configuration file through the pages and back: what a page cannot
// hold is shown as near as it can and reported. The stored configuration at start-up and the
// systems page. (Damaged files loaded by the user: tests/shell/configuration_controller_test.cpp.)

#include "board/capabilities.h"
#include "config/acquire_conf_widget.h"
#include "config/clock_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/configuration_section_widget.h"
#include "config/display_conf_widget.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "config/trigger_conf_widget.h"
#include "platform/ui/dialogs.h"
#include "tests/config/page_tree_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Every message the window shows, answered with the given button.
struct tree_messages_t {
    std::vector<ui::message_t> shown;
    explicit tree_messages_t(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        ui::set_answerer([this, answer](const ui::message_t& m) {
            shown.push_back(m);
            return answer;
        });
    }
    ~tree_messages_t() { ui::set_answerer({}); }
};

// The problem line of a page, empty when it shows none.
QString tree_problem(QWidget* page) {
    auto* label = page ? page->findChild<QLabel*>("problemLabel") : nullptr;
    return label && !label->isHidden() ? label->text() : QString();
}

class PageTreeValues : public clean_hub_test {};

struct value_row {
    const char* name;
    std::function<void(HostNode<Config_types>&)> store; // into the file
    std::function<double(const HostNode<Config_types>&)> read;
    double expected;                                // after the file went through the pages
    std::function<QWidget*(const HostPages&)> page; // whose problem line must speak, or null
};

SystemNode& first_system(HostNode<Config_types>& t) {
    return t.systems.begin()->second;
}
const SystemNode& first_system(const HostNode<Config_types>& t) {
    return t.systems.begin()->second;
}
Channel_configuration& first_channel(HostNode<Config_types>& t) {
    return first_system(t).boards.at(1).channels.begin()->second;
}
const Channel_configuration& first_channel(const HostNode<Config_types>& t) {
    return first_system(t).boards.at(1).channels.begin()->second;
}
QWidget* acquire_page(const HostPages& p) {
    return p.systems.begin()->second.acquire;
}
QWidget* clock_page(const HostPages& p) {
    return p.systems.begin()->second.clock;
}
QWidget* trigger_page(const HostPages& p) {
    return p.systems.begin()->second.trigger;
}
QWidget* channel_page(const HostPages& p) {
    return p.systems.begin()->second.boards.at(1).channels.begin()->second;
}

// Each value a file may hold that the pages do not keep as it is. A row with a page is reported
// there; a row without one changes silently, kept so for the reason given beside it.
const value_row value_rows[] = {
    // The board takes any delay: delays of 100 and more are no longer cut to 99.
    {"trigger delay 150", [](auto& t) { first_system(t).trigger.delay_samples = 150; },
     [](const auto& t) { return double(first_system(t).trigger.delay_samples); }, 150, nullptr},
    {"trigger delay above INT_MAX", [](auto& t) { first_system(t).trigger.delay_samples = 3000000000u; },
     [](const auto& t) { return double(first_system(t).trigger.delay_samples); }, 2147483647.0, trigger_page},
    {"pre-trigger 12000", [](auto& t) { first_system(t).acquire.pre_trigger_samples = 12000; },
     [](const auto& t) { return double(first_system(t).acquire.pre_trigger_samples); }, 9999, acquire_page},
    {"records per buffer 20000", [](auto& t) { first_system(t).acquire.records_per_buffer = 20000; },
     [](const auto& t) { return double(first_system(t).acquire.records_per_buffer); }, 10000, acquire_page},
    // A frame of no buffers cannot be shown; the display page has no problem line.
    {"buffers per frame 0", [](auto& t) { t.display.data.buffers_per_frame = 0; },
     [](const auto& t) { return double(t.display.data.buffers_per_frame); }, 1, nullptr},
    // The page steps through records at most every 10 s.
    {"display delay 20000 ms", [](auto& t) { t.display.data.display_all_records_delay = 20000; },
     [](const auto& t) { return double(t.display.data.display_all_records_delay); }, 10000, nullptr},
    // Persistence and saturation are slider positions in thousandths.
    {"persistence 0.1234", [](auto& t) { t.display.td.config_1d.persistence = 0.1234f; },
     [](const auto& t) { return double(t.display.td.config_1d.persistence); }, double(0.123f), nullptr},
    {"saturation 0.5678", [](auto& t) { t.display.dsp1d.config_1d.saturation = 0.5678; },
     [](const auto& t) { return t.display.dsp1d.config_1d.saturation; }, 0.568, nullptr},
    // Durations are shown in the shortest text that reads back the same: 7 digits stay 7 digits.
    {"good clock duration 1234567", [](auto& t) { first_system(t).clock.good_clock_duration = 1234567.0f; },
     [](const auto& t) { return double(first_system(t).clock.good_clock_duration); }, 1234567.0, nullptr},
    {"bad clock duration 0.1", [](auto& t) { first_system(t).clock.bad_clock_duration = 0.1f; },
     [](const auto& t) { return double(first_system(t).clock.bad_clock_duration); }, double(0.1f), nullptr},
    {"good clock duration NaN", [](auto& t) { first_system(t).clock.good_clock_duration = std::nanf(""); },
     [](const auto& t) { return double(first_system(t).clock.good_clock_duration); }, 0, clock_page},
    {"bad clock duration -2", [](auto& t) { first_system(t).clock.bad_clock_duration = -2; },
     [](const auto& t) { return double(first_system(t).clock.bad_clock_duration); }, 0, clock_page},
    {"decimation 200000", [](auto& t) { first_system(t).clock.decimation = 200000; },
     [](const auto& t) { return double(first_system(t).clock.decimation); }, 100000, clock_page},
    {"external clock level 200", [](auto& t) { first_system(t).clock.ext_clk_level = 200; },
     [](const auto& t) { return double(first_system(t).clock.ext_clk_level); }, 100, clock_page},
    // Probe attenuations are decades; another value is shown as the nearer decade on a
    // logarithmic scale, and reported.
    {"probe 30", [](auto& t) { first_channel(t).probe_attenuation = 30; },
     [](const auto& t) { return first_channel(t).probe_attenuation; }, 10, channel_page},
    {"probe 50", [](auto& t) { first_channel(t).probe_attenuation = 50; },
     [](const auto& t) { return first_channel(t).probe_attenuation; }, 100, channel_page},
    {"probe 0", [](auto& t) { first_channel(t).probe_attenuation = 0; },
     [](const auto& t) { return first_channel(t).probe_attenuation; }, 1, channel_page},
};

} // namespace

TEST_F(PageTreeValues, FileValuesThePagesCannotHoldAreShownNearAndReported) {
    EMULATE_BOARDS("56");
    for (const value_row& row : value_rows) {
        SCOPED_TRACE(row.name);
        tree_window_t w;
        HostNode<Config_types> tree = w.tree().get_config();
        row.store(tree);
        const HostNode<Config_types> loaded = configuration_from_text(configuration_text(tree));
        ASSERT_NO_THROW(w.tree().set_config(loaded));
        const HostNode<Config_types> collected = w.tree().get_config();
        EXPECT_EQ(row.read(collected), row.expected);
        if (row.page) {
            EXPECT_FALSE(tree_problem(row.page(w.tree())).isEmpty());
        }
        // Only that value changed.
        HostNode<Config_types> expected = loaded;
        row.store(expected);
        HostNode<Config_types> only = collected;
        row.store(only);
        EXPECT_EQ(tree_text(only), tree_text(expected)); // by text: a stored NaN is never == itself
    }
}

// The stored configuration at start-up: a good one is shown, a refused one is kept aside under a
// name of its own.
TEST_F(PageTreeValues, StoredConfigurationAtStartUp) {
    EMULATE_BOARDS("56");
    const auto folder = std::filesystem::temp_directory_path() / "pelorin_page_tree_stored";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto stored = folder / "configuration.json";

    tree_window_t w;
    HostNode<Config_types> other = w.tree().get_config();
    first_system(other).acquire.records_per_buffer = 3;
    write_text_file(stored, tree_text(other));
    EXPECT_TRUE(w.pages->load_stored(stored));
    expect_same_tree(w.tree().get_config(), other);
    EXPECT_FALSE(w.pages->stored_configuration_rejected());

    tree_window_t fresh_window;
    HostNode<Config_types> misfit = other;
    misfit.systems[2] = first_system(misfit);
    write_text_file(stored, tree_text(misfit));
    EXPECT_FALSE(fresh_window.pages->load_stored(stored));
    EXPECT_TRUE(fresh_window.pages->stored_configuration_rejected());
    expect_same_tree(fresh_window.tree().get_config(), fresh_window.pages->defaults());
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_EQ(read_text_file(folder / "configuration.json.rejected"), tree_text(misfit));
    ASSERT_TRUE(fresh_window.pages->stored_rejection().has_value());
    EXPECT_EQ(fresh_window.pages->stored_rejection()->kind, ConfigurationPages::stored_rejection_t::kind_t::unfit);
    EXPECT_EQ(fresh_window.pages->stored_rejection()->kept, folder / "configuration.json.rejected");
    EXPECT_EQ(fresh_window.pages->stored_rejection()->reason.rfind(stored.string() + ": ", 0), 0u)
        << fresh_window.pages->stored_rejection()->reason;

    // A file refused at a later start never replaces one kept before: each gets a name of its
    // own, and the refusal says which, and why.
    struct later_t {
        const char* name;
        std::string text;
        ConfigurationPages::stored_rejection_t::kind_t kind;
        const char* reason; // part of the reason
    };
    const std::vector<later_t> later = {
        {"other boards again", tree_text(misfit), ConfigurationPages::stored_rejection_t::kind_t::unfit, ""},
        {"not JSON", "language = English", ConfigurationPages::stored_rejection_t::kind_t::not_json,
         ": the file is not JSON (JSON parse error at offset 0: Invalid value.)"},
        {"a text for a number",
         std::regex_replace(tree_text(other), std::regex("\"records_per_buffer\": 3"), "\"records_per_buffer\": \"3\""),
         ConfigurationPages::stored_rejection_t::kind_t::unreadable,
         ": \"records_per_buffer\" must be a whole number from 0 to 4294967295"},
    };
    std::vector<std::string> kept_texts = {tree_text(misfit)};
    for (const auto& l : later) {
        SCOPED_TRACE(l.name);
        tree_window_t next;
        write_text_file(stored, l.text);
        EXPECT_FALSE(next.pages->load_stored(stored));
        kept_texts.push_back(l.text);
        const auto& rejection = next.pages->stored_rejection();
        ASSERT_TRUE(rejection.has_value());
        EXPECT_EQ(rejection->kind, l.kind);
        EXPECT_NE(rejection->reason.find(stored.string() + l.reason), std::string::npos) << rejection->reason;
        EXPECT_EQ(rejection->kept, folder / ("configuration.json.rejected." + std::to_string(kept_texts.size())));
        EXPECT_FALSE(std::filesystem::exists(stored));
        EXPECT_EQ(read_text_file(folder / "configuration.json.rejected"), kept_texts[0]);
        for (size_t i = 1; i < kept_texts.size(); ++i)
            EXPECT_EQ(read_text_file(folder / ("configuration.json.rejected." + std::to_string(i + 1))), kept_texts[i]);
    }

    tree_window_t third;
    EXPECT_TRUE(third.pages->load_stored(folder / "absent.json"));
    EXPECT_FALSE(third.pages->stored_configuration_rejected());
}

// The systems page: the identity of the checked system; Ok and Apply refused without one, Cancel
// refused after an unapplied change.
TEST_F(PageTreeValues, SystemsPageSelection) {
    EMULATE_BOARDS("56,56;29");
    tree_window_t w;
    SystemConfWidget* page = w.tree().system;
    System_identity first = page->get_config();
    EXPECT_EQ(first.system_id, 1u);
    EXPECT_FALSE(first.syncbox_index);
    ASSERT_EQ(first.serial_numbers.size(), 2u);
    // The kinds by system: every system's, whichever is ticked.
    EXPECT_EQ(first.board_types, (std::map<uint32_t, int32_t>{{1, 56}, {2, 29}}));

    System_identity second;
    second.system_id = 2;
    page->set_config(second);
    EXPECT_EQ(page->get_config().system_id, 2u);
    EXPECT_EQ(page->get_config().board_types, (std::map<uint32_t, int32_t>{{1, 56}, {2, 29}}));
    EXPECT_EQ(page->get_config().serial_numbers.size(), 1u);
    second.system_id = 42; // no such system: the selection stays
    page->set_config(second);
    EXPECT_EQ(page->get_config().system_id, 2u);

    auto* tree = page->findChild<QTreeWidget*>("systemsTree");
    ASSERT_NE(tree, nullptr);
    QSignalSpy cancels(page, &ConfigurationSectionWidget::configCancel);
    QSignalSpy applies(page, &ConfigurationSectionWidget::configApply);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked); // system 1, not applied
    EXPECT_EQ(page->get_config().system_id, 1u);
    EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
    {
        // Another ticked system is no regrouping: Cancel closes without a message (the window
        // shows the applied system again), and Escape only hides the page.
        tree_messages_t messages;
        page->show();
        page->onCancelConfig();
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(cancels.count(), 1);
        EXPECT_FALSE(page->isVisible());
        page->show();
        QTest::keyClick(page, Qt::Key_Escape);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(cancels.count(), 1);
        EXPECT_FALSE(page->isVisible());
    }
    // The ticked system cannot be unticked by the user; with no tick at all (as when a sync device
    // holding the ticked system goes away) Ok and Apply are refused.
    tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
    {
        const QSignalBlocker blocker(tree);
        tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    }
    {
        tree_messages_t messages;
        page->onApplyConfig();
        page->onOkConfig();
        ASSERT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(messages.shown[0].text.toStdString(), "Please select a system to acquire data on.");
        EXPECT_EQ(applies.count(), 0);
    }
    EXPECT_EQ(page->get_config(), System_identity{});
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    page->onApplyConfig();
    EXPECT_EQ(applies.count(), 1);
    page->onCancelConfig();
    EXPECT_EQ(cancels.count(), 2);
}

// What the systems page looks like, kept for a look when PELORIN_TEST_KEEP_FILES is set.
TEST_F(PageTreeValues, SystemsPagePicture) {
    EMULATE_BOARDS("56,56;29");
    tree_window_t w;
    SystemConfWidget* page = w.tree().system;
    page->show();
    page->adjustSize();
    const QPixmap picture = page->grab();
    EXPECT_FALSE(picture.isNull());
    if (const auto dir = keep_files::folder()) {
        EXPECT_TRUE(picture.save(QString::fromStdString((*dir / "systems_page.png").string())));
    }
}

// A board of a kind with a single DMA port (no generation) cannot have pages: the window is told
// by an exception with the text the user sees, and nothing built on the way is left behind.
TEST_F(PageTreeValues, SinglePortBoardsHaveNoPages) {
    uint32_t single_port = 0;
    for (uint32_t kind = 1; kind <= 61 && !single_port; ++kind) {
        try {
            if (qvu::get_generation(qvx::board_type_t{kind}, {}) == 0 &&
                qvu::channel_count(qvx::board_type_t{kind}) > 0)
                single_port = kind;
        } catch (const std::exception&) {
        }
    }
    if (!single_port)
        GTEST_SKIP() << "no board kind without a generation";
    // Behind a system that does get its pages, so that there is something to clean up.
    const std::string systems = "56;" + std::to_string(single_port);
    EMULATE_BOARDS(systems.c_str());
    const size_t pages_before = ConfigurationSectionWidget::instances().size();
    {
        QWidget window;
        try {
            ConfigurationPages pages(read_board_systems(), &window, 0, host_info_t(1, "3.1.3"));
            ADD_FAILURE() << "kind " << single_port << " got pages";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         "This application does not support single port boards. Please use Pelorin version < 3.");
        }
    }
    EXPECT_EQ(ConfigurationSectionWidget::instances().size(), pages_before);
    EXPECT_TRUE(QApplication::topLevelWidgets().empty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->inherits("InputChannelConfWidget"); }));
}
