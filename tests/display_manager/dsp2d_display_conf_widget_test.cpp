// The 2-D settings tab: its per-channel entries, what the controls can hold, the image-view
// notices of the 2-D displays and the system selection.

#include "display_manager/dsp2d_display_conf_widget.h"

#include "display_manager/system_channels.h"
#include "model/notifier.h"

#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include "tests/support/widget_controls.h"

namespace dsp2d_display_conf_widget_test {

namespace {

// Drives the 2-D settings tab as a user and the notifier would: the widget tests build tabs for a
// channel layout, set configurations, move controls or send notices, then compare get_config()
// with an expected configuration. The tab shows one channel at a time, so the selected channel's
// values pass through the controls and take on their limits, while the other channels are only
// stored. get_config() reads the selected channel from the controls, even when no entry was set
// for it. The last test checks drawable_config_2d, which works on plain values without a widget.
constexpr double a_nan = std::numeric_limits<double>::quiet_NaN();

// The layout has channels 1 to 8. Several tests use the numbers directly, such as 8 as the last
// valid channel and 9 as the first one outside.
system_channels_t two_boards_of_four() {
    return system_channels_t::from_board_type(qvx::board_type_t{16}, 2);
}

// Colour limits of 0 to 100 and pixel sizes of 1 all fit the controls, so an entry passes through
// them unchanged. Members not set here keep what config_2d_t gives them, so a new default there
// also moves the expectations.
config_2d_t entry(bool show, int32_t cmap) {
    config_2d_t c;
    c.show_channel = show;
    c.image_view = {0, 1, 0, 1, 0, 100};
    c.cmap = cmap;
    c.pixel_height = 1;
    c.pixel_width = 1;
    return c;
}

// The window travels twice, inside the payload and as the last argument of notify(). Both come
// from one parameter here, so a test cannot send a notice whose two windows disagree.
void publish_image_view(uint64_t window, int32_t channel, image_view_t view) {
    notifier::instance().notify(notification_t::image_view_updated,
                                QVariant::fromValue(update_image_view_t{window, channel, view}), 0, window);
}

using TwoDimensionalTab = clean_hub_test;

} // namespace

TEST_F(TwoDimensionalTab, FirstCollectionOfAFreshTab) {
    Dsp2dDisplayConfWidget w(two_boards_of_four(), 0);
    auto* channels = control<QComboBox>(w, "selectedChannelCombo");
    ASSERT_EQ(channels->count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(channels->itemText(i), QString::number(i + 1));
    dsp2d_display_conf_t expected;
    // Nothing was set, so channel 1 comes from the controls as the form starts them, which gives
    // colour map 1. Channels 2 to 8 have not been through the controls and hold colour map 4 and a
    // cleared show flag.
    expected.show_output = false;
    expected.configs_2d[1] = entry(true, 1); // the form's first colour map, "Viridis"
    for (uint32_t c = 2; c <= 8; ++c)
        expected.configs_2d[c] = entry(false, 4);
    EXPECT_EQ(w.get_config(), expected);
    EXPECT_EQ(w.show_2d_fft_checkbox(), control<QCheckBox>(w, "show2dFftCheck"));
}

TEST_F(TwoDimensionalTab, AChannelWithoutAnEntryShowsZerosWithinTheControlsRanges) {
    Dsp2dDisplayConfWidget w(two_boards_of_four(), 0);
    dsp2d_display_conf_t d;
    d.show_output = true;
    d.configs_2d = {{1, entry(true, 2)}, {2, entry(false, 3)}};
    w.set_config(d);
    // Index 4 is channel 5, which has no entry. The checks that follow read what the controls fall
    // back to.
    control<QComboBox>(w, "selectedChannelCombo")->setCurrentIndex(4);
    EXPECT_FALSE(control<QCheckBox>(w, "showChannelCheck")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(w, "autoscaleCheck")->isChecked());
    EXPECT_EQ(control<QComboBox>(w, "colormapCombo")->currentText(), "Gray");
    EXPECT_EQ(control<QDoubleSpinBox>(w, "minLimitSpin")->value(), 0);
    EXPECT_EQ(control<QDoubleSpinBox>(w, "maxLimitSpin")->value(), 0);
    EXPECT_EQ(control<QComboBox>(w, "aspectRatioCombo")->currentText(), "Equal");
    EXPECT_EQ(control<QComboBox>(w, "orientationCombo")->currentText(), QString::fromUtf8("Rotation 0°"));
    // The size boxes cannot go below 1, so a missing entry shows 1 here while the other numbers
    // show 0.
    EXPECT_EQ(control<QDoubleSpinBox>(w, "pixelHeightSpin")->value(), 1);
    EXPECT_EQ(control<QDoubleSpinBox>(w, "pixelWidthSpin")->value(), 1);

    const dsp2d_display_conf_t got = w.get_config();
    // Selecting channel 5 is enough for get_config() to give it an entry, with the sizes the boxes
    // could hold. Channels 3, 4, 6, 7 and 8 were not selected and stay absent from the result.
    config_2d_t five{};
    five.pixel_height = 1;
    five.pixel_width = 1;
    dsp2d_display_conf_t expected = d;
    expected.configs_2d[5] = five;
    EXPECT_EQ(got, expected);
}

// Each case edits channel 1 of a valid configuration and names what comes back. Numbers beyond a
// range are clamped, as 50000 becomes 10000, while an index without an item in its combo box
// leaves the current choice.
TEST_F(TwoDimensionalTab, ValuesTheControlsCannotHold) {
    struct case_t {
        const char* name;
        std::function<void(config_2d_t&)> edit;
        std::function<void(config_2d_t&)> becomes;
    };
    const case_t cases[] = {
        {"Max limit 50000 -> 10000", [](auto& c) { c.image_view.clim_max = 50000; },
         [](auto& c) { c.image_view.clim_max = 10000; }},
        {"Min limit -1e9 -> -10000", [](auto& c) { c.image_view.clim_min = -1e9; },
         [](auto& c) { c.image_view.clim_min = -10000; }},
        {"Min limit 1.234 -> 1.23 (two decimals)", [](auto& c) { c.image_view.clim_min = 1.234; },
         [](auto& c) { c.image_view.clim_min = 1.23; }},
        {"limits NaN -> 0 and 100", [](auto& c) { c.image_view.clim_min = c.image_view.clim_max = a_nan; },
         [](auto& c) {
             c.image_view.clim_min = 0;
             c.image_view.clim_max = 100;
         }},
        {"limits -inf and +inf -> -10000 and 10000",
         [](auto& c) {
             c.image_view.clim_min = -std::numeric_limits<double>::infinity();
             c.image_view.clim_max = std::numeric_limits<double>::infinity();
         },
         [](auto& c) {
             c.image_view.clim_min = -10000;
             c.image_view.clim_max = 10000;
         }},
        {"pixel sizes NaN -> 1", [](auto& c) { c.pixel_height = c.pixel_width = a_nan; },
         [](auto& c) { c.pixel_height = c.pixel_width = 1; }},
        {"pixel height 0 -> 1", [](auto& c) { c.pixel_height = 0; }, [](auto& c) { c.pixel_height = 1; }},
        {"pixel width 20000 -> 10000", [](auto& c) { c.pixel_width = 20000; }, [](auto& c) { c.pixel_width = 10000; }},
        {"colour map 9 keeps the one shown", [](auto& c) { c.cmap = 9; }, [](auto& c) { c.cmap = 2; }},
        {"colour map -1 keeps the one shown", [](auto& c) { c.cmap = -1; }, [](auto& c) { c.cmap = 2; }},
        {"aspect ratio 3 keeps the one shown", [](auto& c) { c.aspect_ratio = 3; },
         [](auto& c) { c.aspect_ratio = 1; }},
        {"orientation 4 keeps the one shown", [](auto& c) { c.orientation = 4; }, [](auto& c) { c.orientation = 2; }},
        {"view limits have no control and pass as they are",
         [](auto& c) {
             // These values go around the controls, so NaN has to come back as NaN. The comparison
             // can succeed only if the configuration's equality counts two NaN values as equal,
             // which plain double comparison does not.
             c.image_view.lowerLimit = a_nan;
             c.image_view.rightLimit = -1e300;
         },
         [](auto&) {}},
    };
    for (const case_t& c : cases) {
        // A new tab for each case keeps the values shown by one case from becoming the kept values
        // of the next.
        Dsp2dDisplayConfWidget w(two_boards_of_four(), 0);
        config_2d_t shown = entry(true, 2);
        // Aspect ratio 1, orientation 2 and colour map 2 are the choices the cases with a bad
        // index must fall back to. They differ from index 0, so a reset to the first item would be
        // noticed.
        shown.aspect_ratio = 1;
        shown.orientation = 2;
        dsp2d_display_conf_t d;
        d.configs_2d = {{1, shown}, {3, entry(false, 0)}};
        // Channel 3 is not selected, so its 50000 must survive although the same number in channel
        // 1 becomes 10000.
        d.configs_2d[3].image_view.clim_max = 50000;
        // The valid configuration goes in first to put known values on the controls; the edited
        // one is set on top of it.
        w.set_config(d);
        dsp2d_display_conf_t in = d;
        c.edit(in.configs_2d[1]);
        // The expectation starts from the edited input and not from d, so a value that becomes()
        // leaves alone must return exactly as it was given.
        dsp2d_display_conf_t expected = in;
        c.becomes(expected.configs_2d[1]);
        w.set_config(in);
        EXPECT_EQ(w.get_config(), expected) << c.name << ": the other channels keep their values";
    }
}

TEST_F(TwoDimensionalTab, EditsSurviveAChannelSwitch) {
    Dsp2dDisplayConfWidget w(two_boards_of_four(), 0);
    auto* channels = control<QComboBox>(w, "selectedChannelCombo");
    control<QDoubleSpinBox>(w, "minLimitSpin")->setValue(-40);
    control<QComboBox>(w, "colormapCombo")->setCurrentIndex(5);
    // Changing the selection has to store channel 1's controls before loading channel 2's entry.
    // In the other order the -40 and colour map 5 would be lost or land in channel 2.
    channels->setCurrentIndex(1);
    EXPECT_EQ(control<QDoubleSpinBox>(w, "minLimitSpin")->value(), 0) << "channel 2 shows its own entry";
    EXPECT_EQ(control<QComboBox>(w, "colormapCombo")->currentIndex(), 4);
    channels->setCurrentIndex(0);
    EXPECT_EQ(control<QDoubleSpinBox>(w, "minLimitSpin")->value(), -40);
    const auto got = w.get_config();
    EXPECT_EQ(got.configs_2d.at(1).image_view.clim_min, -40);
    EXPECT_EQ(got.configs_2d.at(1).cmap, 5);
}

TEST_F(TwoDimensionalTab, ImageViewNotices) {
    // The tab belongs to window 6, and only notices for that window may change it.
    Dsp2dDisplayConfWidget w(two_boards_of_four(), 6);
    const dsp2d_display_conf_t start = w.get_config();
    auto* min = control<QDoubleSpinBox>(w, "minLimitSpin");
    auto* max = control<QDoubleSpinBox>(w, "maxLimitSpin");
    const image_view_t view{-1, 2, -3, 4, 5, 60};

    publish_image_view(7, 3, view);
    EXPECT_EQ(w.get_config(), start) << "another window's notice";

    min->setValue(-12);
    // The notice is for channel 3, yet it reloads the controls of the selected channel 1. The -12
    // typed before was not stored, so it is dropped and the box returns to 0.
    publish_image_view(6, 3, view);
    EXPECT_EQ(min->value(), 0) << "the limit controls show channel 1's stored values again";
    EXPECT_EQ(max->value(), 100);
    dsp2d_display_conf_t expected = start;
    // A notice replaces the whole image view of its channel and leaves the colour map, sizes and
    // flags as they were.
    expected.configs_2d[3].image_view = view;
    EXPECT_EQ(w.get_config(), expected);

    publish_image_view(6, 1, view);
    // The last two numbers of the view are the colour limits, so channel 1's boxes now show 5 and
    // 60. The first four have no control and are seen only through get_config().
    EXPECT_EQ(min->value(), 5);
    EXPECT_EQ(max->value(), 60);
    expected.configs_2d[1].image_view = view;
    EXPECT_EQ(w.get_config(), expected);

    // 0 and 9 lie just outside channels 1 to 8; -1 and 1 << 30 would go wrong if the number were
    // used as an index or converted to unsigned without a check.
    for (int32_t outside : {0, 9, -1, 1 << 30})
        publish_image_view(6, outside, view);
    EXPECT_EQ(w.get_config(), expected) << "channels outside the layout add no entries";
}

TEST_F(TwoDimensionalTab, SystemSelection) {
    // Systems 1 and 2 have the same boards, so moving between them must change nothing. System 3
    // has another layout with two channels.
    EMULATE_BOARDS("56,56;56,56;29");
    Dsp2dDisplayConfWidget w(system_channels_t::from_system_id(1), 0);
    auto* channels = control<QComboBox>(w, "selectedChannelCombo");
    auto* cmap = control<QComboBox>(w, "colormapCombo");
    w.show_2d_fft_checkbox()->setChecked(true);
    dsp2d_display_conf_t d = w.get_config();
    // Channels 2 and 4 get values that differ from a fresh entry, so a rebuild of the entries on
    // the first change of system would show.
    d.configs_2d[2].cmap = 5;
    d.configs_2d[4].pixel_width = 3;
    w.set_config(d);

    notifier::instance().notify(notification_t::system_selection_changed, QVariant(2u), 0, 0);
    EXPECT_EQ(w.get_config(), d) << "the same layout keeps every entry";

    cmap->setCurrentIndex(3); // an edit of channel 1 not yet collected
    notifier::instance().notify(notification_t::system_selection_changed, QVariant(3u), 0, 0);
    EXPECT_EQ(channels->count(), 2);
    dsp2d_display_conf_t expected;
    // The output switch belongs to the tab as a whole and survives the new layout, while the
    // channel entries start again.
    expected.show_output = true;
    // Channel 1 has colour map 4, the value of a fresh entry. A 3 would mean that the pending edit
    // was collected into the new system's entry.
    expected.configs_2d = {{1, entry(true, 4)}, {2, entry(false, 4)}};
    EXPECT_EQ(w.get_config(), expected) << "the old system's controls are not written into channel 1";
}

TEST_F(TwoDimensionalTab, GetSetGetIsTheIdentity) {
    // The fixed seed gives the same 200 configurations on each run, so a failing round number can
    // be reproduced.
    std::mt19937 random(27027);
    Dsp2dDisplayConfWidget w(two_boards_of_four(), 0), other(two_boards_of_four(), 0);
    const double anything[] = {0.0, -0.0, 1e-300, 1e300, a_nan, std::numeric_limits<double>::infinity(), 0.1, -7.5};
    for (int round = 0; round < 200; ++round) {
        dsp2d_display_conf_t d;
        d.show_output = random() % 2;
        for (uint32_t c = 1; c <= 8; ++c) {
            // Channel 1 is the selected one and get_config() returns an entry for it in any case,
            // so leaving it out would break the equality. Other channels are left out about one
            // time in three.
            if (c != 1 && random() % 3 == 0)
                continue;
            config_2d_t e;
            e.show_channel = random() % 2;
            e.autoscale = random() % 2;
            e.cmap = int32_t(random() % 6);
            e.aspect_ratio = int32_t(random() % 3);
            e.orientation = int32_t(random() % 4);
            e.pixel_height = double(1 + random() % 10000);
            e.pixel_width = double(1 + random() % 10000);
            // The four view limits have no control and may be anything, even NaN. The lower colour
            // limit moves in quarters from -2500 to 2500, which two decimals hold exactly, and the
            // upper one in whole numbers within 10000. The cast to int32_t comes before the
            // subtraction, since the generator's unsigned result would wrap instead of going
            // negative.
            e.image_view = {anything[random() % 8],
                            anything[random() % 8],
                            anything[random() % 8],
                            anything[random() % 8],
                            double(int32_t(random() % 20001) - 10000) / 4,
                            double(int32_t(random() % 20001) - 10000)};
            d.configs_2d[c] = e;
        }
        w.set_config(d);
        const dsp2d_display_conf_t got = w.get_config();
        ASSERT_EQ(got, d) << "round " << round;
        // A second tab with its own earlier state must reach the same result, so nothing may
        // depend on what the first tab held.
        other.set_config(got);
        ASSERT_EQ(other.get_config(), got) << "round " << round;
    }
}

// A valid entry must come back unchanged. For a broken one the test asks only for usable spans and
// sizes, not for particular replacement values, so those may change freely.
TEST(DrawableConfig2d, AnEntryNeverDividesByAZeroSpan) {
    config_2d_t sound = entry(true, 4);
    sound.image_view = {-2, 3, 1, 9, -5, 5};
    sound.pixel_height = 2.5;
    EXPECT_EQ(drawable_config_2d(sound), sound);

    struct case_t {
        const char* name;
        config_2d_t in;
    };
    config_2d_t zeros{};
    config_2d_t inverted = sound;
    inverted.image_view.clim_min = 10;
    inverted.image_view.clim_max = 2;
    config_2d_t not_numbers = sound;
    not_numbers.image_view = {a_nan, a_nan, a_nan, a_nan, a_nan, a_nan};
    not_numbers.pixel_width = a_nan;
    config_2d_t infinite = sound;
    infinite.image_view.upperLimit = std::numeric_limits<double>::infinity();
    infinite.image_view.clim_max = std::numeric_limits<double>::infinity();
    const case_t cases[] = {
        {"zero-filled", zeros}, {"inverted limits", inverted}, {"NaN", not_numbers}, {"infinite", infinite}};
    for (const case_t& c : cases) {
        const config_2d_t out = drawable_config_2d(c.in);
        const image_view_t& v = out.image_view;
        // Testing the difference covers both ends at once: an infinite or NaN limit makes it
        // infinite or NaN, and so does a span too large for a double.
        EXPECT_TRUE(std::isfinite(v.clim_max - v.clim_min) && v.clim_max > v.clim_min) << c.name;
        EXPECT_TRUE(std::isfinite(v.upperLimit - v.lowerLimit) && v.upperLimit > v.lowerLimit) << c.name;
        EXPECT_TRUE(std::isfinite(v.rightLimit - v.leftLimit) && v.rightLimit > v.leftLimit) << c.name;
        EXPECT_GE(out.pixel_height, 1) << c.name;
        EXPECT_GE(out.pixel_width, 1) << c.name;
        EXPECT_EQ(out.cmap, c.in.cmap) << c.name;
    }
}
} // namespace dsp2d_display_conf_widget_test
