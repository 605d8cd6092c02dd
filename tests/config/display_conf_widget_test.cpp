// The display settings page: its channel boxes for each layout, the record stepping controls,
// the buffers-per-frame notice, the system selection, and that it gives back what it showed.

#include "config/display_conf_widget.h"

#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/dsp2d_display_conf_widget.h"
#include "display_manager/system_channels.h"
#include "model/notifier.h"

#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/keep_files.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <random>
#include <string>

namespace {

system_channels_t layout_of(uint32_t kind, int32_t boards) {
    return system_channels_t::from_board_type(qvx::board_type_t{kind}, boards);
}

// A missing control is reported without ending the test, and null is returned. Callers that want
// to stop there need an assertion of their own.
template <class T> T* control(QWidget& page, const QString& name) {
    auto* c = page.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << "no control " << name.toStdString();
    return c;
}

QCheckBox* channel_box(QWidget& page, uint32_t i) {
    // Channel numbers in the object names start at 1, as do the keys of plot_channels.
    return control<QCheckBox>(page, QString("channelCheck%1").arg(i));
}

// Row and column of a widget in whichever grid holds it.
std::pair<int, int> grid_place(QWidget& page, QWidget* w) {
    // The boxes may sit in a grid nested inside the page, so all grids are searched. indexOf gives
    // a negative number when the widget is not an item of that grid.
    for (QGridLayout* grid : page.findChildren<QGridLayout*>()) {
        const int index = grid->indexOf(w);
        if (index >= 0) {
            int row = 0, column = 0, rs = 0, cs = 0;
            grid->getItemPosition(index, &row, &column, &rs, &cs);
            return {row, column};
        }
    }
    // No real cell has these coordinates, so a box outside all grids fails the comparison with its
    // expected place.
    return {-1, -1};
}

using DisplayPage = clean_hub_test;

} // namespace

TEST_F(DisplayPage, ChannelBoxesAreLabelledAndPlacedEightPerRow) {
    struct case_t {
        const char* name;
        system_channels_t layout;
        uint32_t count;
        const char* prefix;
    };
    const case_t cases[] = {
        {"two boards of eight channels", layout_of(31, 2), 16, ""},
        {"three boards of four channels", layout_of(16, 3), 12, "Ch "},
        {"one board of four channels", layout_of(16, 1), 4, "Ch "},
    };
    for (const case_t& c : cases) {
        DisplayConfWidget page(c.layout, 0, nullptr);
        // The whole number of boxes is checked as well, since the loop below looks for the
        // expected names and would not notice extra boxes.
        EXPECT_EQ(page.findChildren<QCheckBox*>(QRegularExpression("^channelCheck")).size(), qsizetype(c.count))
            << c.name;
        for (uint32_t i = 1; i <= c.count; ++i) {
            QCheckBox* box = channel_box(page, i);
            ASSERT_NE(box, nullptr) << c.name;
            EXPECT_EQ(box->text().toStdString(), std::string(c.prefix) + std::to_string(i)) << c.name;
            // The channel is shifted to start at 0 before dividing: channel 8 is in row 0, column
            // 7, and channel 9 starts row 1 at column 0.
            EXPECT_EQ(grid_place(page, box), std::make_pair(int(i - 1) / 8, int(i - 1) % 8)) << c.name << " " << i;
        }
    }
}

TEST_F(DisplayPage, AFreshPageShowsEveryChannelAndNoStepping) {
    DisplayConfWidget page(layout_of(16, 1), 0, nullptr);
    EXPECT_EQ(page.windowTitle(), "Configure Display");
    // The button names what its next click will do, so with all channels shown it offers to hide
    // them.
    EXPECT_EQ(control<QPushButton>(page, "showAllButton")->text(), "Hide all");
    EXPECT_EQ(control<QSpinBox>(page, "buffersPerFrameSpin")->value(), 1);
    EXPECT_FALSE(control<QSpinBox>(page, "delaySpin")->isEnabled());
    auto* tabs = control<QTabWidget>(page, "graphTabs");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Time Domain");
    EXPECT_EQ(tabs->tabText(1), "FFT");
    EXPECT_EQ(tabs->tabText(2), "FFT 2D");
    EXPECT_EQ(tabs->widget(0), page.td_widget);
    EXPECT_EQ(tabs->widget(2), page.dsp2d_widget);

    // Only the count and the channels are set here. The comparison therefore also requires the
    // remaining fields of a fresh page to equal those of a default record.
    display_conf_t expected;
    expected.buffers_per_frame = 1;
    expected.plot_channels = {{1, true}, {2, true}, {3, true}, {4, true}};
    EXPECT_EQ(page.get_config(), expected);
    // The tab widgets keep channel maps of their own, which have to match the page's from the
    // start and not just after a first edit.
    EXPECT_EQ(page.td_widget->plot_channels(), expected.plot_channels);
    EXPECT_EQ(page.dsp1d_widget->plot_channels(), expected.plot_channels);
}

TEST_F(DisplayPage, ShowAllAndHideAll) {
    DisplayConfWidget page(layout_of(16, 1), 0, nullptr);
    auto* button = control<QPushButton>(page, "showAllButton");
    // One unticked box is enough to turn the button to "Show all". The click then ticks all boxes,
    // and the next one clears them.
    channel_box(page, 3)->setChecked(false);
    EXPECT_EQ(button->text(), "Show all");
    button->click();
    EXPECT_EQ(button->text(), "Hide all");
    for (uint32_t i = 1; i <= 4; ++i)
        EXPECT_TRUE(channel_box(page, i)->isChecked());
    button->click();
    EXPECT_EQ(button->text(), "Show all");
    for (uint32_t i = 1; i <= 4; ++i)
        EXPECT_FALSE(channel_box(page, i)->isChecked());
}

TEST_F(DisplayPage, SteppingModesExcludeEachOther) {
    DisplayConfWidget page(layout_of(16, 1), 0, nullptr);
    // A record can ask for both stepping modes, but the page cannot show both. The entire frame
    // wins and the all-records flag reads back as false.
    display_conf_t both;
    both.display_all_records = true;
    both.display_entire_frame = true;
    both.display_all_records_delay = 30;
    both.buffers_per_frame = 2;
    page.set_config(both);
    EXPECT_FALSE(control<QCheckBox>(page, "displayAllRecordsCheck")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(page, "displayEntireFrameCheck")->isChecked());
    EXPECT_FALSE(control<QSpinBox>(page, "delaySpin")->isEnabled());
    const display_conf_t got = page.get_config();
    EXPECT_FALSE(got.display_all_records);
    EXPECT_TRUE(got.display_entire_frame);
    // The delay survives although its box is disabled in this mode, so it is still there when
    // stepping through records is switched on again.
    EXPECT_EQ(got.display_all_records_delay, 30);

    // Ticking by hand works the other way round: the box ticked last wins and clears the other,
    // and the delay becomes editable.
    control<QCheckBox>(page, "displayAllRecordsCheck")->setChecked(true);
    EXPECT_FALSE(control<QCheckBox>(page, "displayEntireFrameCheck")->isChecked());
    EXPECT_TRUE(control<QSpinBox>(page, "delaySpin")->isEnabled());
}

TEST_F(DisplayPage, ValuesThePageCannotHold) {
    DisplayConfWidget page(layout_of(31, 1), 0, nullptr);
    // Each case applies edit to the record handed in and becomes to the record expected back, both
    // starting from the same base.
    struct case_t {
        const char* name;
        std::function<void(display_conf_t&)> edit;
        std::function<void(display_conf_t&)> becomes;
    };
    // Buffers per frame are held between 1 and 10000 and the delay between 0 and 10000. The 2^32-1
    // case guards the order of steps: turned into an int first, it would be -1 and end at 1, so
    // the upper limit has to be applied before the conversion.
    const case_t cases[] = {
        {"buffers per frame 0 -> 1", [](auto& d) { d.buffers_per_frame = 0; },
         [](auto& d) { d.buffers_per_frame = 1; }},
        {"buffers per frame 10001 -> 10000", [](auto& d) { d.buffers_per_frame = 10001; },
         [](auto& d) { d.buffers_per_frame = 10000; }},
        {"buffers per frame 2^32-1 -> 10000", [](auto& d) { d.buffers_per_frame = 0xFFFFFFFFu; },
         [](auto& d) { d.buffers_per_frame = 10000; }},
        {"delay -5 -> 0", [](auto& d) { d.display_all_records_delay = -5; },
         [](auto& d) { d.display_all_records_delay = 0; }},
        {"delay 20000 -> 10000", [](auto& d) { d.display_all_records_delay = 20000; },
         [](auto& d) { d.display_all_records_delay = 10000; }},
        {"channels outside the layout are dropped, missing ones keep their box",
         [](auto& d) {
             // Channel 40 does not exist in a layout of eight and is dropped. Channels 2 to 8 are
             // absent from the record and keep the state of their boxes, so just channel 1 ends up
             // hidden.
             d.plot_channels = {{1, false}, {40, false}};
         },
         [](auto& d) {
             d.plot_channels.clear();
             for (uint32_t i = 1; i <= 8; ++i)
                 d.plot_channels[i] = i != 1;
         }},
    };
    for (const case_t& c : cases) {
        page.set_config(page.get_config()); // back to all channels plotted
        display_conf_t base;
        base.buffers_per_frame = 3;
        // All eight channels are named because absent ones would keep what the previous case left
        // in their boxes.
        for (uint32_t i = 1; i <= 8; ++i)
            base.plot_channels[i] = true;
        page.set_config(base);
        display_conf_t in = base, expected = base;
        c.edit(in);
        c.becomes(expected);
        page.set_config(in);
        EXPECT_EQ(page.get_config(), expected) << c.name;
    }
}

TEST_F(DisplayPage, GetSetGetIsTheIdentity) {
    DisplayConfWidget page(layout_of(16, 2), 0, nullptr);
    // The second page still holds the previous round's record, so a field that set_config failed
    // to write would show up as a difference.
    DisplayConfWidget other(layout_of(16, 2), 0, nullptr);
    std::mt19937 random(1027);
    for (int round = 0; round < 200; ++round) {
        display_conf_t d;
        d.display_all_records = random() % 2;
        // The two stepping modes are not drawn together, since the page would drop one of them and
        // the record could not come back unchanged.
        d.display_entire_frame = !d.display_all_records && random() % 2;
        d.display_all_buffers = random() % 2;
        // The modulo of 10001 gives 0 to 10000, the full range of the delay box; the count below
        // is shifted to 1 to 10000 in the same way. Values outside would be clamped and fail the
        // comparison.
        d.display_all_records_delay = int32_t(random() % 10001);
        d.buffers_per_frame = uint32_t(1 + random() % 10000);
        for (uint32_t i = 1; i <= 8; ++i)
            d.plot_channels[i] = random() % 2;
        page.set_config(d);
        const display_conf_t first = page.get_config();
        ASSERT_EQ(first, d) << "round " << round;
        other.set_config(first);
        ASSERT_EQ(other.get_config(), first) << "round " << round;
    }
}

TEST_F(DisplayPage, BuffersPerFrameIsAnnouncedUnderThePagesWindow) {
    for (uint64_t window : {uint64_t(0), uint64_t(5)}) {
        // Clearing comes before the recorders are made, so each round starts with recorders of its
        // own for both windows.
        notifier::instance().clear();
        hub_recorder live(notification_t::buffers_per_frame_changed, 0);
        hub_recorder viewer(notification_t::buffers_per_frame_changed, 5);
        DisplayConfWidget page(layout_of(16, 1), window, nullptr);
        display_conf_t d = page.get_config();
        d.buffers_per_frame = 7;
        page.set_config(d);
        const hub_recorder& own = window == 0 ? live : viewer;
        const hub_recorder& elsewhere = window == 0 ? viewer : live;
        // The recorders exist before the page does, so a count of one also shows that building the
        // page announced nothing; the notice comes from the change from 1 to 7.
        ASSERT_EQ(own.size(), 1u) << "window " << window;
        // The notice carries a signed int although the record's field is unsigned. Receivers that
        // check the type of the value depend on this.
        EXPECT_EQ(own.values()[0].typeId(), QMetaType::Int);
        EXPECT_EQ(own.values()[0].toInt(), 7);
        EXPECT_EQ(elsewhere.size(), 0u) << "window " << window;
        // A record viewer's page offers no buffer count of its own.
        EXPECT_EQ(control<QSpinBox>(page, "buffersPerFrameSpin")->isHidden(), window != 0);
    }
}

TEST_F(DisplayPage, SystemSelectionRebuildsOnlyForAnotherLayout) {
    // Systems 1 and 2 hold the same pair of boards and system 3 a single board of another kind,
    // which gives one switch within a layout and one to a different layout.
    EMULATE_BOARDS("56,56;56,56;29");
    hub_recorder announced(notification_t::buffers_per_frame_changed, 0);
    DisplayConfWidget page(layout_of(56, 2), 0, nullptr);
    display_conf_t d = page.get_config();
    d.buffers_per_frame = 4;
    d.plot_channels[2] = false;
    page.set_config(d);
    // Setting the count to 4 above was announced too, so the recorder is emptied before the
    // switches are counted.
    announced.clear();
    // The address of a box serves as proof: if it is unchanged after the notice, the boxes were
    // kept and not built again.
    QCheckBox* before = channel_box(page, 1);

    notifier::instance().notify(notification_t::system_selection_changed, QVariant(2u), 0, 0);
    EXPECT_EQ(announced.size(), 0u);
    EXPECT_EQ(channel_box(page, 1), before);
    EXPECT_EQ(page.get_config(), d);

    notifier::instance().notify(notification_t::system_selection_changed, QVariant(3u), 0, 0);
    // A new layout announces the count once more, even though it is still 4.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.values()[0].toInt(), 4);
    // Other settings carry over to the new layout, but the boxes start ticked again: channel 2,
    // hidden before, is plotted now. That is also why the button offers "Hide all".
    display_conf_t expected = d;
    expected.plot_channels = {{1, true}, {2, true}};
    EXPECT_EQ(page.get_config(), expected);
    EXPECT_EQ(page.findChildren<QCheckBox*>(QRegularExpression("^channelCheck")).size(), 2);
    EXPECT_EQ(control<QPushButton>(page, "showAllButton")->text(), "Hide all");

    // A notice for another window changes nothing.
    notifier::instance().notify(notification_t::system_selection_changed, QVariant(1u), 0, 9);
    // That notice named system 1, whose layout differs from the one on show, so a page that
    // ignored the window number would have rebuilt its boxes.
    EXPECT_EQ(page.findChildren<QCheckBox*>(QRegularExpression("^channelCheck")).size(), 2);
}

TEST_F(DisplayPage, ChannelBoxesReportEditsOnce) {
    DisplayConfWidget page(layout_of(16, 1), 0, nullptr);
    int changes = 0;
    QObject::connect(&page, &ConfigurationSectionWidget::configChanged, [&] { ++changes; });
    channel_box(page, 2)->setChecked(false);
    // One toggle has to give one signal. The tab widgets hold the channels as well, and a change
    // reported back from them would raise the count.
    EXPECT_EQ(changes, 1);
}

// The page as a user sees it, for a look under a real X server.
TEST_F(DisplayPage, Picture) {
    DisplayConfWidget page(layout_of(16, 3), 0, nullptr);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, hang_bound::ms));
    for (int tab = 0; tab < 3; ++tab) {
        control<QTabWidget>(page, "graphTabs")->setCurrentIndex(tab);
        // The tab change leaves layout and paint events in the queue; they are handled here so
        // that the grab shows the new tab.
        QCoreApplication::processEvents();
        const std::string name = "display_page_tab" + std::to_string(tab) + ".png";
        const auto path = keep_files::path_for(name, QDir::tempPath().toStdString());
        // The picture is not compared with anything. The test fails if the file cannot be written,
        // and judging the look is left to the reader.
        EXPECT_TRUE(page.grab().save(QString::fromStdString(path.string())));
    }
}
