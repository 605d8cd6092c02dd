// The input channel pages: defaults and channel numbers, the hub notices, range from the vertical
// scale, the probe list, the clock restriction and the channels dialog.

#include "config/input_channel_conf_widget.h"

#include "model/notifier.h"

#include "tests/config/page_test_support.h"
#include "tests/support/hub_recorder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using ChannelPage = clean_hub_test;

// Events 5 and 6 carry the system-wide channel number as a uint32_t, which is how the tests below
// read them back.
constexpr auto enabled_event = static_cast<notification_t>(5);
constexpr auto disabled_event = static_cast<notification_t>(6);

// channel_bit is a mask with one bit set, not an index: 1 is channel A, 2 is B, 4 is C. The board
// is put in system 1.
ChannelDomain channel_of(uint32_t kind, uint32_t board_id, uint32_t channel_bit) {
    return ChannelDomain{board_of(kind, {}, 1, board_id), qvx::channel_t{channel_bit}};
}

// The view holds a single vertical entry, keyed by channel number. The number is narrowed to
// uint8_t, so it must stay below 256. Graph type 0 is the one the page follows.
QVariant view_with(uint32_t number, double scaling, int32_t graph = 0) {
    update_graph_view_t update;
    update.graph_type = graph;
    update.view.vertical[static_cast<uint8_t>(number)] = {scaling, 0};
    return QVariant::fromValue(update);
}

} // namespace

TEST_F(ChannelPage, DefaultsAndNumber) {
    // The recorders must exist before the page, because the page already announces its state while
    // it is being constructed.
    hub_recorder enabled(enabled_event, 0, 1);
    hub_recorder disabled(disabled_event, 0, 1);
    // Kind 56: 50 Ohm, DC, two channels.
    InputChannelConfWidget first(channel_of(56, 1, 1));
    EXPECT_EQ(control<QComboBox>(first, "inputImpedanceComboBox")->currentText(), "50 Ohm");
    EXPECT_EQ(control<QComboBox>(first, "inputCouplingComboBox")->currentText(), "DC");
    EXPECT_EQ(control<QComboBox>(first, "inputRangeComboBox")->currentText(), "+/-400mV");
    EXPECT_FALSE(first.is_disabled());
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled.at<uint32_t>(0), 1u);

    // Channel B of board 2 of a four-channel kind is channel 6.
    InputChannelConfWidget b2(channel_of(49, 2, 2));
    // Board 1 takes numbers 1 to 4, so B of board 2 is (2 - 1) * 4 + 2 = 6.
    EXPECT_EQ(b2.channel_number(), 6u);
    EXPECT_EQ(control<QLabel>(b2, "channelLabel")->text(), "Channel 6");
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled.at<uint32_t>(1), 6u);
    b2.set_disabled(true);
    ASSERT_EQ(disabled.size(), 1u);
    EXPECT_EQ(disabled.at<uint32_t>(0), 6u);
    b2.set_disabled(false);
    // Index 2, since the first two records came from constructing the two pages.
    EXPECT_EQ(enabled.at<uint32_t>(2), 6u);
}

TEST_F(ChannelPage, Event16OnFirstGetThenOnChange) {
    hub_recorder reported(notification_t::config_channel_disabled, 0, 0);
    InputChannelConfWidget page(channel_of(56, 1, 2));
    // Collecting the configuration has a side effect: get_config publishes the notice, the first
    // time even though nothing was changed.
    page.get_config();
    ASSERT_EQ(reported.size(), 1u);
    // For B of board 1 the bit and the channel number are both 2, so this check cannot tell them
    // apart; the next test uses a channel where they differ.
    EXPECT_EQ(static_cast<uint32_t>(reported.at<disable_channel_t>(0).channel), 2u);
    EXPECT_FALSE(reported.at<disable_channel_t>(0).disabled);
    page.get_config();
    EXPECT_EQ(reported.size(), 1u);
    page.set_disabled(true);
    page.get_config();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_TRUE(reported.at<disable_channel_t>(1).disabled);
    page.get_config();
    EXPECT_EQ(reported.size(), 2u);
}

// Event 16 names the channel as the board layer does (one bit per channel), with its board: the
// sidebar finds the page of channel C of board 2 by these, whatever the board's place in the
// system.
TEST_F(ChannelPage, Event16NamesTheBoardChannel) {
    hub_recorder reported(notification_t::config_channel_disabled, 0, 0);
    InputChannelConfWidget page(channel_of(16, 2, 4)); // kind 16: four channels; C of board 2
    // C is the third channel, so its number is (2 - 1) * 4 + 3 = 7, while the notice below carries
    // its bit, 4.
    ASSERT_EQ(page.channel_number(), 7u);
    page.get_config();
    ASSERT_EQ(reported.size(), 1u);
    const auto notice = reported.at<disable_channel_t>(0);
    EXPECT_EQ(notice.channel, qvx::channel_t{4});
    EXPECT_EQ(notice.board_id, 2u);
    EXPECT_EQ(notice.system_id, 1u);
}

TEST_F(ChannelPage, RangeFromScale) {
    // Kind 16 lists +/-100mV up to +/-4V at 50 Ohm.
    InputChannelConfWidget page(channel_of(16, 1, 1));
    auto* range = control<QComboBox>(page, "inputRangeComboBox");
    auto* probe = control<QComboBox>(page, "probeAttenuationComboBox");
    const QString first = range->itemText(0);
    // Starts at the widest range, so that +/-400mV can only come from the scale.
    range->setCurrentIndex(range->count() - 1);
    // Sent before the box is checked: the page has to remember the view, as checking the box then
    // picks a range without another one.
    page.on_updated_graph_view(view_with(1, 0.8));
    control<QCheckBox>(page, "rangeFromScaleCheckBox")->setChecked(true);
    EXPECT_FALSE(range->isEnabled());
    // +/-400mV spans 0.8 V from end to end, which is the scale at 1x.
    EXPECT_EQ(range->currentText(), "+/-400mV");
    // Unchanged: not reported as a change.
    page.on_updated_graph_view(view_with(1, 0.8));
    // False although the box is checked: the result tells whether the last pass changed the range,
    // not whether the mode is on.
    EXPECT_FALSE(page.range_from_scale_enabled());
    // A view of another graph keeps the page's view, but the pass still runs.
    page.on_updated_graph_view(view_with(1, 0.0001, 1));
    EXPECT_EQ(range->currentText(), "+/-400mV");
    // At 10x the target is 0.08 V: below every listed span, so the first range.
    probe->setCurrentIndex(1);
    // The same view again, but the pass now divides by the new attenuation: 0.8 / 10 = 0.08 V,
    // against a smallest span of 0.2 V.
    page.on_updated_graph_view(view_with(1, 0.8));
    EXPECT_TRUE(page.range_from_scale_enabled());
    EXPECT_EQ(range->currentText(), first);
    EXPECT_EQ(first, "+/-100mV");
    // 8 V at 10x is 0.8 V at the input.
    page.on_updated_graph_view(view_with(1, 8));
    EXPECT_EQ(range->currentText(), "+/-400mV");
    EXPECT_TRUE(page.range_from_scale_enabled());
}

TEST_F(ChannelPage, ProbeAttenuation) {
    struct row {
        double stored;
        int index;
        bool reported;
    };
    // The nearest entry is found on a logarithmic scale: log10(30) is about 1.48 and gives index
    // 1, log10(50) is about 1.70 and gives 2, though 50 is closer to 10 than to 100 by plain
    // difference. Results are held within 0 to 2, and values without a usable logarithm fall back
    // to 0. Whatever the list cannot show exactly is reported.
    const row rows[] = {{1, 0, false},   {10, 1, false},
                        {100, 2, false}, {30, 1, true},
                        {50, 2, true},   {1000, 2, true},
                        {0.5, 0, true},  {0, 0, true},
                        {-10, 0, true},  {std::numeric_limits<double>::quiet_NaN(), 0, true}};
    for (const row& r : rows) {
        // A new page for each row, so that no problem text or selection carries over.
        InputChannelConfWidget page(channel_of(56, 1, 1));
        Channel_configuration c = page.get_config();
        c.probe_attenuation = r.stored;
        page.set_config(c);
        EXPECT_EQ(control<QComboBox>(page, "probeAttenuationComboBox")->currentIndex(), r.index) << r.stored;
        // The page returns what it shows, not what was stored: 30 goes in and 10 comes out.
        EXPECT_EQ(page.get_config().probe_attenuation, std::pow(10.0, r.index)) << r.stored;
        // isHidden is used because the page is never shown, and isVisible would be false for its
        // children in any case.
        EXPECT_EQ(!control<QLabel>(page, "problemLabel")->isHidden(), r.reported) << r.stored;
    }
}

TEST_F(ChannelPage, ClockRestrictionOnTwoBoards) {
    std::vector<std::unique_ptr<InputChannelConfWidget>> pages;
    for (uint32_t board : {1u, 2u})
        for (uint32_t bit : {1u, 2u})
            pages.push_back(std::make_unique<InputChannelConfWidget>(channel_of(56, board, bit)));
    pages[0]->set_disabled(true);
    // A restriction of false leaves a disabled channel disabled.
    notifier::instance().notify(notification_t::clock_channel_restriction, QVariant(false), 1, 0);
    EXPECT_TRUE(pages[0]->is_disabled());
    notifier::instance().notify(notification_t::clock_channel_restriction, QVariant(true), 1, 0);
    // In page order: A and B of board 1, then A and B of board 2. The restriction leaves the first
    // channel of each board on, even switching on the one disabled above, and disables the second.
    const bool expected[] = {false, true, false, true};
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i]->is_disabled(), expected[i]) << i;
}

TEST_F(ChannelPage, ApplyOptionsToAllChannels) {
    ChannelsConfWidget dialog;
    std::vector<std::unique_ptr<InputChannelConfWidget>> owned;
    std::vector<InputChannelConfWidget*> pages;
    for (uint32_t bit : {1u, 2u}) {
        owned.push_back(std::make_unique<InputChannelConfWidget>(channel_of(56, 1, bit)));
        pages.push_back(owned.back().get());
    }
    dialog.set_channel_pages(pages);
    dialog.setCurrentChannel(0);
    Channel_configuration c = pages[0]->get_config();
    c.enable = false;
    c.probe_attenuation = 100;
    pages[0]->set_config(c);
    QSignalSpy apply(&dialog, &ConfigurationSectionWidget::configApply);
    dialog.onApplyConfig();
    EXPECT_EQ(apply.count(), 1);
    // Without the box, applying leaves the other channel alone.
    EXPECT_NE(pages[1]->get_config(), c);
    control<QCheckBox>(dialog, "applyToAllCheckBox")->setChecked(true);
    dialog.onApplyConfig();
    // Page 1 is now disabled as well, which the next step relies on.
    EXPECT_EQ(pages[1]->get_config(), c);

    // Event 15 for a page already in the asked state changes nothing and does not apply.
    disable_channel_t notice{qvx::channel_t{2}, true, 1, 1};
    notifier::instance().notify(notification_t::menu_channel_disabled, QVariant::fromValue(notice), 0, 0);
    EXPECT_EQ(apply.count(), 2);
    notice.disabled = false;
    // Cleared so that the apply caused by the notice does not copy one page's settings onto the
    // other.
    control<QCheckBox>(dialog, "applyToAllCheckBox")->setChecked(false);
    notifier::instance().notify(notification_t::menu_channel_disabled, QVariant::fromValue(notice), 0, 0);
    EXPECT_EQ(apply.count(), 3);
    EXPECT_FALSE(pages[1]->is_disabled());
    // Empties the dialog while the pages still exist; owned is destroyed before the dialog, which
    // was declared first.
    dialog.set_channel_pages({});
}

TEST_F(ChannelPage, GivesBackWhatItShowed) {
    for (uint32_t kind : {8u, 16u, 26u, 29u, 30u, 49u, 51u, 56u}) {
        InputChannelConfWidget page(channel_of(kind, 1, 1));
        auto* impedance = control<QComboBox>(page, "inputImpedanceComboBox");
        auto* coupling = control<QComboBox>(page, "inputCouplingComboBox");
        auto* range = control<QComboBox>(page, "inputRangeComboBox");
        for (int i = 0; i < range->count(); ++i) {
            impedance->setCurrentIndex(i % impedance->count());
            coupling->setCurrentIndex(i % coupling->count());
            // Set after the impedance, since the ranges on offer can depend on it.
            range->setCurrentIndex(i);
            Channel_configuration c = page.get_config();
            c.enable = i % 2 == 0;
            // Cycles through 1, 10 and 100, which the list shows exactly, so the problem label
            // must stay hidden.
            c.probe_attenuation = std::pow(10.0, i % 3);
            page.set_config(c);
            EXPECT_EQ(page.get_config(), c) << kind << " " << i;
            EXPECT_TRUE(control<QLabel>(page, "problemLabel")->isHidden()) << kind << " " << i;
        }
    }
}
