// After "Release" of a sync-device system on the systems page, the system the window goes on
// with is shown as a switch to it on the same page shows it: its traces in the lanes of its own
// channels, its own time span, and the sidebar's lists reading what the graphs draw; none of the
// released system's four lanes or its record's span is left.
#include "tests/shell/assembled_window.h"

#include "graphs/buffer_1d_graph_widget.h"
#include "tests/shell/sidebar_scales_check.h"
#include "tests/shell/sync_wizard_walk.h"
#include "tests/support/emulated_boards.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace assembled_window;

// What the window shows of the system's layout: the channels the display plots, the lanes (range
// and centre) and the horizontal span of the time-domain view, as applied and as the graph draws
// them, for the system's own traces.
struct release_layout_t {
    std::map<uint32_t, bool> plot_channels;
    std::vector<std::pair<double, double>> applied_lanes;
    std::vector<std::pair<double, double>> drawn_lanes;
    double applied_span = 0, applied_centre = 0;
    double drawn_span = 0, drawn_centre = 0;
    bool operator==(const release_layout_t&) const = default;
};

std::ostream& operator<<(std::ostream& out, const release_layout_t& l) {
    out << "channels";
    for (const auto& [channel, on] : l.plot_channels)
        out << " " << channel << (on ? "+" : "-");
    out << "; applied lanes";
    for (const auto& [range, centre] : l.applied_lanes)
        out << " " << range << "@" << centre;
    out << ", span " << l.applied_span << "@" << l.applied_centre << "; drawn lanes";
    for (const auto& [range, centre] : l.drawn_lanes)
        out << " " << range << "@" << centre;
    return out << ", span " << l.drawn_span << "@" << l.drawn_centre;
}

release_layout_t release_layout_of(Orvane& window) {
    release_layout_t layout;
    const auto& display = window.applied_configuration().display;
    layout.plot_channels = display.data.plot_channels;
    const graph_view_t& view = display.td.config_1d.graph_view;
    const DisplayConfig_1d drawn = window.display_manager()->graph_1d(0)->getDisplayConfig_1d();
    for (uint8_t trace = 1; trace <= uint8_t(layout.plot_channels.size()); ++trace) {
        const auto lane = view.vertical.find(trace);
        layout.applied_lanes.emplace_back(lane == view.vertical.end() ? -1.0 : lane->second.scaling,
                                          lane == view.vertical.end() ? -1.0 : lane->second.offset);
        layout.drawn_lanes.emplace_back(drawn.verticalScale[trace].verticalRange_displayUnits,
                                        drawn.verticalScale[trace].verticalCenter_displayUnits);
    }
    layout.applied_span = view.horizontal_scaling;
    layout.applied_centre = view.horizontal_offset;
    layout.drawn_span = drawn.horizontalRange_displayUnits;
    layout.drawn_centre = drawn.horizontalCenter_displayUnits;
    return layout;
}

} // namespace

TEST(WindowReleaseLayout, TheSystemLeftIsShownAsASwitchToItShowsIt) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    window_t w("release-layout");
    // What a switch to each single-board system shows, on Configure > System... with Ok.
    std::map<uint32_t, release_layout_t> switched;
    ASSERT_TRUE(pick_system(*w, 2));
    switched[2] = release_layout_of(*w);
    ASSERT_TRUE(pick_system(*w, 1));
    switched[1] = release_layout_of(*w);
    EXPECT_EQ(switched[1].plot_channels.size(), 2u);

    // Both boards onto the device, "Create System", the wizard's tests, Finish and Ok: the window
    // on the new system 3, of four channels.
    sync_wizard_walk::walked_t walked;
    ASSERT_NO_FATAL_FAILURE(sync_wizard_walk::to_the_tests(*w, walked));
    click(walked.wizard->button(QWizard::FinishButton));
    click(find_shown<QAbstractButton>(walked.page, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->current_system_id() == 3 && !w->system_change_pending(); }));
    const release_layout_t synced = release_layout_of(*w);
    EXPECT_EQ(synced.plot_channels.size(), 4u);

    // "Release" on the page: the window goes on with the system the page ticks.
    SystemConfWidget* page = sync_wizard_walk::systems_page(*w);
    ASSERT_NE(page, nullptr);
    click(find_shown<QAbstractButton>(page, "Release"));
    const uint32_t ticked = page->chosen_system();
    ASSERT_TRUE(ticked == 1 || ticked == 2) << ticked;
    ASSERT_TRUE(
        shell_dialogs::wait_until([&] { return w->current_system_id() == ticked && !w->system_change_pending(); }));
    const release_layout_t released = release_layout_of(*w);
    EXPECT_EQ(released, switched[ticked])
        << "after the release: " << released << "\nafter a switch: " << switched[ticked]
        << "\nof the released system: " << synced;
    EXPECT_EQ(sidebar_scales::sidebar_scales_against_graphs(*w), "");
    keep_picture(w.window.get(), "release-layout-released.png");
}
