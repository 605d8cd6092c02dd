// The display manager's graphs and docks under offscreen: the docks' titles and looks, the 2-D
// graphs made per channel (and only ever added, up to the channels that exist), reference curves,
// the reference refusals, the 2-D settings (axis labels by orientation, the pixel-size mark) and
// screenshots of graphs that do not exist.
#include "tests/display_manager/display_manager_test_support.h"
#include "tests/support/emulated_boards.h"

#include "board/capabilities.h"
#include "board/supported_settings.h"
#include "display_manager/display_defaults.h"
#include "model/notifier.h"

#include <QDockWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dm_test;

// These tests run a display manager on logging graphs and check which docks and 2-D graphs it
// makes, what it hands to each graph and which requests it refuses. The emulated boards are set up
// before the managed_display, because the channels they offer bound the 2-D graphs that get made.
// A test then acts through the configuration, the process-wide notifier or a direct call, and
// reads the outcome from the recorded lists and the graphs' own members. Drawing stays off, so
// display_buffer on a 1-D graph only logs the call and marks its data as updated.
class DisplayGraphs : public graph_test::graph_fixture {};

// Compared with the dock's style sheet as plain text, so even a changed space fails the check.
const char* const black_titles =
    "QDockWidget{ color: white; } QDockWidget::title{ background: black; text-align: center; }";

// A failed ASSERT here leaves only this helper, and the calling test goes on. The features are
// compared for equality, so a dock that also became closable would fail.
void expect_dock(const QDockWidget* dock, const QString& title, const QWidget* parent) {
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), title);
    EXPECT_EQ(dock->styleSheet().toStdString(), black_titles);
    EXPECT_EQ(dock->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(dock->parentWidget(), parent);
    ASSERT_NE(dock->widget(), nullptr);
    EXPECT_EQ(dock->widget()->minimumSize(), QSize(250, 200));
    EXPECT_EQ(dock->widget()->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST_F(DisplayGraphs, TheDocksCarryTheirTitlesAndTheBlackTitleStyle) {
    EMULATE_BOARDS("56,56,56,56,56,56"); // twelve channels
    Display_configuration conf;
    // Channel 12 is listed but switched off, and still gets its graph and dock: being in the list
    // is what counts, not the flag.
    conf.data.plot_channels = {{1, true}, {12, false}};
    managed_display d(configs, conf);
    const QString blanks(11, QLatin1Char(' '));
    expect_dock(d.manager->td_dock, blanks + "Time Domain", &d.window);
    expect_dock(d.manager->fd_dock, blanks + "Frequency Domain", &d.window);
    ASSERT_EQ(d.manager->docks_2d.size(), 2u);
    expect_dock(d.manager->docks_2d.at(12), "Frequency Domain - 2D - Ch12", &d.window);
    expect_dock(d.manager->docks_2d.at(1), "Frequency Domain - 2D - Ch1", &d.window);
    EXPECT_EQ(d.made_2d, (std::vector<uint32_t>{1, 12}));
}

// A board kind of four input channels that the emulated boards offer.
uint32_t four_channel_kind() {
    // Takes the lowest kind that fits. A kind for which channel_count throws is skipped, and 0
    // means none was found, which the caller has to check.
    for (uint32_t kind = 1; kind <= 61; ++kind) {
        try {
            if (qvu::channel_count(qvx::board_type_t(kind)) == 4)
                return kind;
        } catch (const std::exception&) {
        }
    }
    return 0;
}

TEST_F(DisplayGraphs, ALargerSystemAddsTwoDGraphsAndNothingIsEverRemoved) {
    const uint32_t kind = four_channel_kind();
    ASSERT_NE(kind, 0u);
    // A comma separates boards and a semicolon separates systems: system 1 gets two boards (2 x 4
    // = 8 channels), system 2 gets one board (4 channels).
    const std::string systems = fmt::format("{0},{0};{0}", kind);
    emulated_boards::emulate(systems.c_str());
    Display_configuration conf;
    conf.data.plot_channels = {{1, true}, {2, true}};
    managed_display d(configs, conf);
    ASSERT_EQ(d.made_2d, (std::vector<uint32_t>{1, 2}));
    // Channels 1 and 2 already have graphs, so selecting system 1 adds just 3 to 8. The full list
    // being free of repeats shows that the existing two were not made again.
    notifier::instance().notify(notification_t::system_selection_changed, QVariant::fromValue(uint32_t(1)), 0, 0);
    EXPECT_EQ(d.made_2d, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<uint32_t> docked;
    for (const auto& [channel, dock] : d.manager->docks_2d)
        docked.push_back(channel);
    EXPECT_EQ(docked, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(d.manager->docks_2d.at(8)->windowTitle().toStdString(), "Frequency Domain - 2D - Ch8");
    // A system of four channels afterwards makes nothing and removes nothing.
    notifier::instance().notify(notification_t::system_selection_changed, QVariant::fromValue(uint32_t(2)), 0, 0);
    EXPECT_EQ(d.made_2d.size(), 8u);
    EXPECT_EQ(d.manager->docks_2d.size(), 8u);
    // A payload of another integer type is converted.
    notifier::instance().notify(notification_t::system_selection_changed, QVariant::fromValue(int64_t(1)), 0, 0);
    EXPECT_EQ(d.made_2d.size(), 8u);
}

TEST_F(DisplayGraphs, AHostileChannelListBuildsNoMoreThanTheChannelsThatExist) {
    EMULATE_BOARDS("56"); // two channels
    Display_configuration conf;
    // Keys 0 to 4999 are all switched on, but the board has channels 1 and 2 only, so key 0 and
    // everything from 3 up must yield no graph.
    for (uint32_t c = 0; c < 5000; ++c)
        conf.data.plot_channels[c] = true;
    managed_display d(configs, conf);
    EXPECT_EQ(d.made_2d, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(d.manager->docks_2d.size(), 2u);
}

// The ids each graph was handed a trace of since the log was last cleared.
std::set<uint8_t> handed_ids(const recorded_graph& g) {
    // A set drops repeats, so the result tells which traces were handed over, not how often.
    std::set<uint8_t> ids;
    for (const auto& h : g.handed)
        ids.insert(h.trace.bufferID);
    return ids;
}

TEST_F(DisplayGraphs, ReloadingReferencesShowsTheTimeDomainSlotsMarkedShown) {
    EMULATE_BOARDS("56");
    managed_display d(configs);
    // Both graphs get curves in all four slots, so a slot that is not handed over later was held
    // back by the settings and not for want of data.
    for (recorded_graph* g : {static_cast<recorded_graph*>(d.td), static_cast<recorded_graph*>(d.fd)})
        for (uint8_t slot = 1; slot <= 4; ++slot) {
            g->m_references[slot] = {0.1, 0.2, 0.3};
            g->m_reference_scales[slot] = 1e9;
        }
    Display_configuration conf;
    conf.td.show_references = {{1, true}, {2, false}, {4, true}, {9, true}};
    // Building the manager may already have cleared this id, so the test compares against the
    // count before the change. Id 249 belongs to slot 2, the one marked as not shown.
    const int cleared_td = d.td->cleared[249];
    const int cleared_fd = d.fd->cleared[249];
    d.td->handed.clear();
    d.fd->handed.clear();
    d.manager->onDisplayConfigChanged(conf);
    // A slot's trace id is 247 plus the slot: slots 1 and 4 give 248 and 251. Slot 3 is not listed
    // and slot 2 is off, so neither 250 nor 249 may appear.
    EXPECT_EQ(handed_ids(*d.td), (std::set<uint8_t>{248, 251})) << "slot 9 is no reference";
    EXPECT_TRUE(handed_ids(*d.fd).empty());
    EXPECT_EQ(d.td->cleared[249], cleared_td + 1);
    EXPECT_EQ(d.fd->cleared[249], cleared_fd + 1);
}

TEST_F(DisplayGraphs, ReferenceRequestsCheckTheChannelTheTraceBelongsTo) {
    EMULATE_BOARDS("56");
    Display_configuration conf;
    conf.data.plot_channels = {{1, true}, {2, true}, {3, false}};
    conf.td.show_output = true;
    managed_display d(configs, conf);
    for (const uint8_t shown : {1, 4, 5})
        d.fd->m_display_buffers[shown];
    d.td->m_display_buffers[1];
    struct case_t {
        const char* name;
        bool dsp;
        uint8_t source;
        const char* error; // null: armed
    };
    // In these cases a CPU FFT trace id is its channel plus 3, so trace 5 is checked against
    // channel 2. The selection check comes before the data check: trace 6 is missing from the
    // graph too, yet the refusal names the selection. The data check uses the trace id itself,
    // which is why trace 5 arms although id 2 has no data.
    const std::vector<case_t> cases = {
        {"CPU FFT trace 5 of channel 2", true, 5, nullptr},
        {"CPU FFT trace 4 of channel 1", true, 4, nullptr},
        {"CPU FFT trace 6 of unplotted channel 3", true, 6, "Channel must be selected for display"},
        {"channel 3 itself", true, 3, "Channel must be selected for display"},
        {"channel 2, not on the graph", true, 2, "No data for requested channel"},
        {"time domain channel 1", false, 1, nullptr},
        {"time domain channel 2, not on the graph", false, 2, "No data for requested channel"},
        {"time domain channel 7, not listed", false, 7, "Channel must be selected for display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorded_graph& g = c.dsp ? *d.fd : *d.td;
        // The cases share the two graphs, so the mark left by an earlier case has to go before a
        // refusal can be told from an arming.
        g.m_reference_armed = false;
        try {
            if (c.dsp)
                d.manager->set_reference_dsp(c.source, 2);
            else
                d.manager->set_reference_td(c.source, 2);
            // Reached only when nothing was thrown, so a case that expects a refusal fails here.
            EXPECT_EQ(c.error, nullptr);
            EXPECT_TRUE(g.m_reference_armed);
            // The graph keeps the requested trace id, not the channel it was checked against.
            EXPECT_EQ(g.m_reference_buffer_id, c.source);
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_FALSE(g.m_reference_armed);
        }
    }
}

TEST_F(DisplayGraphs, TheOrientationPicksTheAxisLabels) {
    EMULATE_BOARDS("56");
    for (const int32_t orientation : {0, 1, 2, 3}) {
        SCOPED_TRACE(orientation);
        Display_configuration conf;
        conf.data.plot_channels = {{1, true}};
        conf.dsp2d.configs_2d[1] = display_defaults::reset_config_2d(1);
        conf.dsp2d.configs_2d[1].orientation = orientation;
        managed_display d(configs, conf);
        const DisplayConfig_2d view = d.manager->graph_2d(1)->getDisplayConfig_2d();
        // Odd orientations put the records along the horizontal axis, and 0 and 2 put the samples
        // there. Orientation 3 therefore carries the same labels as 1.
        const bool records_across = orientation == 1 || orientation == 3;
        EXPECT_STREQ(view.horizontalAxisLabel, records_across ? "Records" : "Samples in record");
        EXPECT_STREQ(view.verticalAxisLabel, records_across ? "Samples in record" : "Records");
        EXPECT_EQ(view.orientation, orientation);
    }
}

TEST_F(DisplayGraphs, OnlyAChangedPixelSizeRaisesTheMark) {
    EMULATE_BOARDS("56");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct case_t {
        const char* name;
        double height, width;
        bool raised;
    };
    // The rows build on each other, each being compared with the size the row before it left, so
    // their order matters. The first row relies on the default size being 1 by 1. NaN is unequal
    // even to itself, so the last row counts as a change although nothing differs.
    const std::vector<case_t> cases = {
        {"the same size again", 1, 1, false}, {"another width", 1, 2, true},
        {"the new width again", 1, 2, false}, {"a NaN height", nan, 2, true},
        {"a NaN height again", nan, 2, true},
    };
    Display_configuration conf;
    conf.data.plot_channels = {{1, true}};
    conf.dsp2d.configs_2d[1] = display_defaults::reset_config_2d(1);
    managed_display d(configs, conf);
    auto* image = dynamic_cast<dm_test::logged_2d_graph*>(d.manager->graph_2d(1));
    ASSERT_NE(image, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lowered by hand before each row, so that a raised mark can only come from the change
        // that follows.
        image->m_view_update_pending = false;
        conf.dsp2d.configs_2d[1].pixel_height = c.height;
        conf.dsp2d.configs_2d[1].pixel_width = c.width;
        d.manager->onDisplayConfigChanged(conf);
        EXPECT_EQ(image->view_update_pending(), c.raised);
        // The width must arrive whether or not the mark was raised. The height is not compared,
        // since a NaN would fail any equality check.
        EXPECT_EQ(image->pixel_width(), c.width);
    }
}

TEST_F(DisplayGraphs, ScreenshotsOfGraphsTheWindowLacksAreNull) {
    EMULATE_BOARDS("56");
    Display_configuration conf;
    conf.data.plot_channels = {{1, true}};
    managed_display d(configs, conf);
    // Values no real screenshot would report, so the checks at the end show that a refused request
    // leaves both outputs untouched.
    int width = -7, height = -9;
    // The 1-D graphs are 0 for time domain and 1 for frequency domain, so 2 names none. Likewise,
    // channel 5 has no 2-D graph here.
    EXPECT_EQ(d.manager->grab_screenshot_1d(2, &width, &height), nullptr);
    EXPECT_EQ(d.manager->grab_screenshot_2d(5, &width, &height), nullptr);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -9);
}

TEST_F(DisplayGraphs, AScreenshotRequestOfAnyGraphReachesTheWindow) {
    EMULATE_BOARDS("56");
    Display_configuration conf;
    conf.data.plot_channels = {{1, true}};
    managed_display d(configs, conf);
    int requests = 0;
    QObject::connect(d.manager, &DisplayManagerWidget::take_screenshot, [&] { ++requests; });
    emit d.td->take_screenshot_();
    emit d.fd->take_screenshot_();
    emit d.manager->graph_2d(1)->take_screenshot_();
    // Counted right after the signals with no event loop run in between, so each graph's request
    // has to be passed on directly and exactly once.
    EXPECT_EQ(requests, 3);
}

} // namespace
