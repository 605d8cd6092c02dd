// The page tree with every real page of a live window, for one and for two emulated board
// systems: what is collected is what was shown, a tree that does not fit changes no page, and a
// configuration file goes through the pages and back to the same bytes.

#include "board/capabilities.h"
#include "config/configuration_pages.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "platform/ui/dialogs.h"
#include "tests/config/page_tree_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/json_checks.h"

#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

class PageTree : public clean_hub_test, public ::testing::WithParamInterface<tree_systems_t> {};

#define EMULATE_TREE_SYSTEMS() EMULATE_BOARDS(GetParam().emulated)

} // namespace

TEST_P(PageTree, FreshPagesHoldTheSystemsBoardsAndChannels) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    const HostNode<Config_types> tree = w.tree().get_config();
    ASSERT_EQ(tree.systems.size(), GetParam().kinds.size());
    for (const auto& [system_id, kinds] : GetParam().kinds) {
        SCOPED_TRACE(system_id);
        const SystemNode& node = tree.systems.at(system_id);
        ASSERT_EQ(node.boards.size(), kinds.size());
        for (uint32_t board_id = 1; board_id <= kinds.size(); ++board_id) {
            std::vector<int> expected;
            for (int32_t i = 0; i < qvu::channel_count(qvx::board_type_t{kinds[board_id - 1]}); ++i)
                expected.push_back(1 << i);
            std::vector<int> channels;
            for (const auto& [channel, c] : node.boards.at(board_id).channels)
                channels.push_back(channel);
            EXPECT_EQ(channels, expected) << "board " << board_id;
        }
        EXPECT_LE(node.ffts.size(), 1u);
        if (!node.ffts.empty()) {
            EXPECT_EQ(node.ffts.begin()->first, 0u);
        }
    }
    EXPECT_EQ(tree.system_config.system_id, 1u);
    expect_same_tree(w.pages->defaults(), tree);
}

// get -> set -> get is the identity, for the fresh pages and for trees a user could make.
TEST_P(PageTree, CollectedTreeIsShownBackUnchanged) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    const HostNode<Config_types> fresh = w.tree().get_config();
    ASSERT_NO_THROW(w.tree().set_config(fresh));
    expect_same_tree(w.tree().get_config(), fresh);

    std::mt19937 random(20261217);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        shake_pages(w, random);
        const HostNode<Config_types> shaken = w.tree().get_config();
        // Shown over other contents (the fresh tree), it must come back whole.
        ASSERT_NO_THROW(w.tree().set_config(fresh));
        ASSERT_NO_THROW(w.tree().set_config(shaken));
        expect_same_tree(w.tree().get_config(), shaken);
    }
}

namespace {

struct apply_error_row {
    const char* name;
    std::function<void(HostNode<Config_types>&)> spoil;
    const char* message;
    bool needs_two_systems = false;
};

const apply_error_row apply_error_rows[] = {
    {"extra system", [](auto& t) { t.systems[99] = t.systems.begin()->second; }, "Systems do not match."},
    {"missing system", [](auto& t) { t.systems.erase(std::prev(t.systems.end())); }, "Systems do not match."},
    {"other system id",
     [](auto& t) {
         auto node = t.systems.rbegin()->second;
         t.systems.erase(std::prev(t.systems.end()));
         t.systems[7] = node;
     },
     "Systems do not match."},
    {"missing board", [](auto& t) { t.systems.begin()->second.boards.erase(1); }, "Boards do not match."},
    {"extra board", [](auto& t) { t.systems.begin()->second.boards[9] = {}; }, "Boards do not match."},
    {"FFT entry too many", [](auto& t) { t.systems.begin()->second.ffts[1] = {}; }, "FFTs do not match."},
    {"FFT entry under another key",
     [](auto& t) {
         auto& ffts = t.systems.begin()->second.ffts;
         ffts.clear();
         ffts[3] = {};
     },
     "FFTs do not match."},
    // Boards are checked before the FFT entries.
    {"board and FFT both wrong",
     [](auto& t) {
         t.systems.begin()->second.boards[9] = {};
         t.systems.begin()->second.ffts[1] = {};
     },
     "Boards do not match."},
    // A mismatch found only when system 2's turn comes still touches no page of system 1.
    {"board missing in system 2", [](auto& t) { t.systems.at(2).boards.clear(); }, "Boards do not match.", true},
    {"FFT entry too many in system 2", [](auto& t) { t.systems.at(2).ffts[5] = {}; }, "FFTs do not match.", true},
};

} // namespace

// A refused tree leaves every page showing what it showed, the display pages included, and the
// next collect gives the old tree, not a mix.
TEST_P(PageTree, TreeThatDoesNotFitChangesNoPage) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    std::mt19937 random(7);
    shake_pages(w, random);
    const HostNode<Config_types> shown = w.tree().get_config();
    shake_pages(w, random);
    const HostNode<Config_types> other = w.tree().get_config();
    ASSERT_NE(other, shown);
    for (const auto& row : apply_error_rows) {
        if (row.needs_two_systems && GetParam().kinds.size() < 2)
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_NO_THROW(w.tree().set_config(shown));
        HostNode<Config_types> spoilt = other;
        row.spoil(spoilt);
        try {
            w.tree().set_config(spoilt);
            ADD_FAILURE() << "accepted";
        } catch (const ApplyError& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        expect_same_tree(w.tree().get_config(), shown);
    }
}

// A channel the tree lacks is shown as a value-initialised record, without throwing (its probe
// attenuation of 0 is reported, not fed to a logarithm); an extra channel entry is ignored.
TEST_P(PageTree, MissingChannelIsShownValueInitialisedAndExtraOnesIgnored) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    HostNode<Config_types> tree = w.tree().get_config();
    auto& channels = tree.systems.begin()->second.boards.at(1).channels;
    const int dropped = channels.begin()->first;
    channels.erase(channels.begin());
    channels[1 << 12] = Channel_configuration{true, {}, {}, {}, true, 10};
    ASSERT_NO_THROW(w.tree().set_config(tree));

    InputChannelConfWidget* page = w.tree().systems.begin()->second.boards.at(1).channels.at(dropped);
    EXPECT_FALSE(page->get_config().enable); // a value-initialised record is a disabled channel
    auto* problem = page->findChild<QLabel*>("problemLabel");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->text().contains("Probe attenuation 0")) << problem->text().toStdString();

    const HostNode<Config_types> collected = w.tree().get_config();
    EXPECT_EQ(collected.systems.begin()->second.boards.at(1).channels.count(1 << 12), 0u);
    EXPECT_EQ(collected.systems.begin()->second.boards.at(1).channels.count(dropped), 1u);
}

// The display pages are written after every system's pages: the display page's buffers per frame
// (event 1) is published after the channel pages of every system were shown their records (their
// enable changes publish events 5 and 6).
TEST_P(PageTree, DisplayPagesAreWrittenLast) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    HostNode<Config_types> tree = w.tree().get_config();
    size_t channels = 0;
    for (auto& [id, node] : tree.systems)
        for (auto& [board_id, board] : node.boards)
            for (auto& [channel, c] : board.channels) {
                c.enable = !c.enable;
                ++channels;
            }
    tree.display.data.buffers_per_frame += 3;

    auto order = std::make_shared<std::vector<int>>();
    for (const auto& [id, node] : tree.systems)
        for (auto event : {notification_t::channel_enabled, notification_t::channel_disabled})
            notifier::instance().subscribe(
                event, [order](QVariant) { order->push_back(5); }, id, 0);
    // Behind the acquire pages' own subscriptions: the hub serves systems 1, 2, ... in turn.
    const uint32_t after_last = tree.systems.rbegin()->first + 1;
    notifier::instance().subscribe(
        notification_t::buffers_per_frame_changed, [order](QVariant) { order->push_back(1); }, after_last, 0);

    ASSERT_NO_THROW(w.tree().set_config(tree));
    ASSERT_EQ(std::count(order->begin(), order->end(), 5), std::ptrdiff_t(channels));
    ASSERT_EQ(std::count(order->begin(), order->end(), 1), 1);
    EXPECT_EQ(order->back(), 1);
}

// A file the program wrote goes through the pages and back to the same bytes; jq and Python's
// json read the systems' and boards' ids from it.
TEST_P(PageTree, FileThroughThePagesIsByteEqual) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    std::mt19937 random(31);
    shake_pages(w, random);
    // Views of several channels, so that the order of the graph view's entries shows.
    HostNode<Config_types> tree = w.tree().get_config();
    for (uint8_t channel = 1; channel <= 12; ++channel) {
        tree.display.td.config_1d.graph_view.vertical[channel] = {0.25 * channel, -1.0 * channel};
        tree.display.dsp1d.config_1d.graph_view.vertical[uint8_t(13 - channel)] = {2.0 * channel, 0.5};
    }
    ASSERT_NO_THROW(w.tree().set_config(tree));
    tree = w.tree().get_config();

    // One name per parameter: the two run at once.
    const std::string suffix = GetParam().kinds.size() == 1 ? "one_system" : "two_systems";
    const auto written = tree_file("page_tree_written_" + suffix + ".json");
    save_configuration_file(written, tree);
    const std::string before = read_text_file(written);

    ui::set_answerer([](const ui::message_t& m) {
        ADD_FAILURE() << m.title.toStdString() << ": " << m.text.toStdString();
        return QMessageBox::Ok;
    });
    shake_pages(w, random); // other contents first, so that showing the file must change them back
    HostNode<Config_types> read;
    {
        std::ifstream in(written, std::ios::binary);
        ASSERT_NO_THROW(read_configuration(in, read));
    }
    ASSERT_NO_THROW(w.tree().set_config(std::move(read)));
    const auto round_trip = tree_file("page_tree_round_trip_" + suffix + ".json");
    ASSERT_NO_THROW(save_configuration_file(round_trip, w.tree().get_config()));
    ui::set_answerer({});
    EXPECT_EQ(read_text_file(round_trip), before);

    std::string systems, boards;
    for (const auto& [id, kinds] : GetParam().kinds) {
        systems += std::to_string(id) + "\n";
        for (uint32_t b = 1; b <= kinds.size(); ++b)
            boards += std::to_string(b) + "\n";
    }
    const auto jq_systems =
        json_checks::run("jq -r '.value0.systems[].key' " + json_checks::quoted(round_trip.string()));
    const auto jq_boards =
        json_checks::run("jq -r '.value0.systems[].value.boards[].key' " + json_checks::quoted(round_trip.string()));
    ASSERT_EQ(jq_systems.status, 0) << jq_systems.output;
    EXPECT_EQ(jq_systems.output, systems);
    EXPECT_EQ(jq_boards.output, boards);
    const auto python = json_checks::run(
        "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))[\"value0\"]; "
        "print(\"\\n\".join(str(s[\"key\"]) for s in d[\"systems\"])); "
        "print(\"\\n\".join(str(b[\"key\"]) for s in d[\"systems\"] for b in s[\"value\"][\"boards\"]))' " +
        json_checks::quoted(round_trip.string()));
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, systems + boards);
}

INSTANTIATE_TEST_SUITE_P(Systems, PageTree, ::testing::Values(tree_one_system, tree_two_systems),
                         [](const auto& info) { return info.param.kinds.size() == 1 ? "OneSystem" : "TwoSystems"; });

// The pages are built system by system in a fixed order (the order in which they subscribe to the
// hub and hear each other's first notices), then the pages every window has once.
TEST_P(PageTree, PagesAreBuiltInOrder) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    std::vector<std::string> expected;
    for (const auto& [id, kinds] : GetParam().kinds) {
        for (const char* name : {"ClockConfWidget", "CpuFftConfWidget", "GpuConfWidget", "AcquireConfWidget",
                                 "TriggerConfWidget", "AuxioConfWidget"})
            expected.push_back(name);
        if (!w.tree().systems.at(id).ffts.empty())
            expected.push_back("FftConfWidget");
        for (size_t board = 0; board < kinds.size(); ++board)
            expected.push_back("BoardConfWidget");
    }
    for (const char* name : {"HostConfWidget", "SystemConfWidget", "ChannelsConfWidget", "DisplayConfWidget"})
        expected.push_back(name);
    std::vector<std::string> built;
    for (QObject* child : w.window.children())
        if (child->inherits("ConfigurationSectionWidget"))
            built.push_back(child->metaObject()->className());
    EXPECT_EQ(built, expected);
    // The channels page shows the selected system's channel pages, board by board.
    size_t channels = 0;
    for (const auto& [board_id, board] : w.tree().systems.at(1).boards)
        channels += board.channels.size();
    auto* tabs = w.pages->channels_page()->findChild<QTabWidget*>("channelTabs");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(size_t(tabs->count()), channels);
    EXPECT_EQ(tabs->widget(0), w.tree().systems.at(1).boards.at(1).channels.begin()->second);
    EXPECT_EQ(w.pages->multi_board_properties(1) != nullptr, GetParam().kinds.at(1).size() >= 2);
}

// Selecting another system hands the channels page that system's channel pages and fits the
// display pages' channel lists to it; the tree still shows back unchanged.
TEST_P(PageTree, SelectingASystemFitsTheChannelsAndDisplayPages) {
    EMULATE_TREE_SYSTEMS();
    tree_window_t w;
    const uint32_t last = GetParam().kinds.rbegin()->first;
    w.pages->select_system(last);
    EXPECT_EQ(w.pages->selected_system(), last);
    const auto& boards = GetParam().kinds.at(last);
    std::set<uint32_t> expected;
    for (uint32_t n = 1; n <= boards.size() * uint32_t(qvu::channel_count(qvx::board_type_t{boards[0]})); ++n)
        expected.insert(n);
    const HostNode<Config_types> tree = w.tree().get_config();
    std::set<uint32_t> plotted;
    for (const auto& [channel, on] : tree.display.data.plot_channels)
        plotted.insert(channel);
    EXPECT_EQ(plotted, expected);
    auto* tabs = w.pages->channels_page()->findChild<QTabWidget*>("channelTabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->widget(0), w.tree().systems.at(last).boards.at(1).channels.begin()->second);
    ASSERT_NO_THROW(w.tree().set_config(tree));
    expect_same_tree(w.tree().get_config(), tree);
    w.pages->select_system(77); // no such system
    EXPECT_EQ(w.pages->selected_system(), last);
}
