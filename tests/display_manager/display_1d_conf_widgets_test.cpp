// The time-domain and FFT settings tabs: their lists, the requests they send the display
// window, how they follow the view it sends back, the reference marks, and that they give back
// the record they were shown.

#include "display_manager/display_1d_conf_widgets.h"

#include "display_manager/system_channels.h"
#include "model/notifier.h"

#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "tests/support/widget_controls.h"

namespace {

// Builds a one-board layout by hand with channels 1 to the given count, so the tests that use it
// need no emulated hardware. The ids start at 1 because row 0 of the channel list belongs to Ref.
system_channels_t layout(int32_t channels, int32_t outputs = 1) {
    system_channels_t l;
    l.outputs_per_channel = outputs;
    l.channels_per_board = channels;
    l.boards_in_system = 1;
    for (int32_t c = 1; c <= channels; ++c)
        l.channels.insert(uint32_t(c));
    return l;
}

// Rows hidden in the popup are included, since hiding a row in the view does not take it out of
// the combo box's model. That is why the expected lists below begin with Ref even while it is
// hidden.
std::vector<std::string> item_texts(QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i)
        out.push_back(box->itemText(i).toStdString());
    return out;
}

// Whether a row is hidden is known to the popup's list view, not to the combo box. The view must
// be a QListView, otherwise the cast yields null.
bool row_hidden(QComboBox* box, int row) {
    return qobject_cast<QListView*>(box->view())->isRowHidden(row);
}

// Plays the display window's part: it sends a whole view for one graph, with the given scaling for
// each listed trace id and fixed horizontal values that tests can recognise. The window id goes
// both into the notice and into the notify call.
void publish_view(uint64_t window, int32_t graph, std::vector<std::pair<uint8_t, double>> scalings) {
    update_graph_view_t notice;
    notice.window_id = window;
    notice.graph_type = graph;
    for (auto [id, s] : scalings)
        notice.view.vertical[id] = {s, 0.5};
    notice.view.horizontal_scaling = 2e-6;
    notice.view.horizontal_offset = 1e-7;
    notifier::instance().notify(notification_t::graph_view_updated, QVariant::fromValue(notice), 0, window);
}

using OneDimensionalTabs = clean_hub_test;

} // namespace

// Pins what a tab returns before anyone has touched it. Reading the record is itself a step with
// an effect: it notes the tick of the reference slot being shown, which is why slot 1 appears as
// false instead of being absent.
TEST_F(OneDimensionalTabs, FreshTimeDomainTab) {
    TdDisplayConfWidget w(layout(4), 0);
    auto* channels = control<QComboBox>(w, "channelCombo");
    EXPECT_EQ(item_texts(channels), (std::vector<std::string>{"Ref", "Ch 1", "Ch 2", "Ch 3", "Ch 4"}));
    EXPECT_TRUE(row_hidden(channels, 0));
    // Row 0 is the hidden Ref, so the first selectable trace is row 1.
    EXPECT_EQ(channels->currentIndex(), 1);
    // The source list has no Ref row, so its indices run one behind those of the channel list: Ch
    // 1 is row 0 here and row 1 there.
    EXPECT_EQ(item_texts(control<QComboBox>(w, "sourceCombo")), (std::vector<std::string>{"Ch 1", "Ch 2", "Ch 3", "Ch 4"}));

    td_display_conf_t expected;
    expected.show_output = true;
    expected.config_1d.output_style = 1;
    expected.config_1d.saturation = 1.0;
    expected.config_1d.marker_size = 4;
    expected.config_1d.line_width = 1;
    expected.config_1d.persistence = 0;
    expected.config_1d.graph_view.horizontal_scaling = 0.00001;
    expected.show_references = {{1, false}};
    EXPECT_EQ(w.get_config(), expected);

    Dsp1dDisplayConfWidget f(layout(4), 0);
    const dsp1d_display_conf_t got = f.get_config();
    EXPECT_FALSE(got.show_dsp_output);
    EXPECT_FALSE(got.show_cpu_dsp_output);
    // The horizontal default belongs to the graph: 100000000 for the FFT against 0.00001 for the
    // time domain.
    EXPECT_EQ(got.config_1d.graph_view.horizontal_scaling, 100000000.0);
    EXPECT_EQ(f.show_dsp_output_checkbox(), control<QCheckBox>(f, "showDspCheck"));
}

// The two lists number outputs differently: the channel list counts from 0 and the source list
// from 1. With two outputs the CPU rows also differ in word order, "Out 0 - CPU" against "CPU -
// Out 1". The expected texts are spelled out in full so that making the lists alike shows up as a
// change.
TEST_F(OneDimensionalTabs, ChannelAndSourceLists) {
    struct case_t {
        const char* name;
        bool fft;
        system_channels_t layout;
        std::vector<std::string> channels, sources;
    };
    const case_t cases[] = {
        {"time domain, two outputs",
         false,
         layout(2, 2),
         {"Ref", "Ch 1 - Out 0", "Ch 1 - Out 1", "Ch 2 - Out 0", "Ch 2 - Out 1"},
         {"Ch 1 - Out 1", "Ch 1 - Out 2", "Ch 2 - Out 1", "Ch 2 - Out 2"}},
        {"FFT, one output",
         true,
         layout(2),
         {"Ref", "Ch 1", "Ch 2", "Ch 1 - CPU", "Ch 2 - CPU"},
         {"Ch 1", "Ch 2", "Ch 1 - CPU", "Ch 2 - CPU"}},
        {"FFT, two outputs",
         true,
         layout(1, 2),
         {"Ref", "Ch 1 - Out 0", "Ch 1 - Out 1", "Ch 1 - Out 0 - CPU", "Ch 1 - Out 1 - CPU"},
         {"Ch 1 - Out 1", "Ch 1 - Out 2", "Ch 1 - CPU - Out 1", "Ch 1 - CPU - Out 2"}},
    };
    for (const case_t& c : cases) {
        // Held through the common base, because the controls are looked up by name and the checks
        // need nothing of the concrete type.
        std::unique_ptr<QWidget> w;
        if (c.fft)
            w = std::make_unique<Dsp1dDisplayConfWidget>(c.layout, 0);
        else
            w = std::make_unique<TdDisplayConfWidget>(c.layout, 0);
        EXPECT_EQ(item_texts(control<QComboBox>(*w, "channelCombo")), c.channels) << c.name;
        EXPECT_EQ(item_texts(control<QComboBox>(*w, "sourceCombo")), c.sources) << c.name;
    }
}

// Both lists run in 1-2-5 steps over fifteen rows. Each row's data is the scale per division as
// text with a one-digit mantissa and a trailing newline, and that newline is part of the key: a
// lookup without it finds no row.
TEST_F(OneDimensionalTabs, ScaleListsAndTheirKeys) {
    const std::vector<std::pair<std::string, std::string>> volts = {
        {"500 µV", "5e-04\n"}, {"1 mV", "1e-03\n"},   {"2 mV", "2e-03\n"},  {"5 mV", "5e-03\n"},
        {"10 mV", "1e-02\n"},  {"20 mV", "2e-02\n"},  {"50 mV", "5e-02\n"}, {"100 mV", "1e-01\n"},
        {"200 mV", "2e-01\n"}, {"500 mV", "5e-01\n"}, {"1 V", "1e+00\n"},   {"2 V", "2e+00\n"},
        {"5 V", "5e+00\n"},    {"10 V", "1e+01\n"},   {"20 V", "2e+01\n"}};
    const std::vector<std::pair<std::string, std::string>> decibels = {
        {"5 dB", "5e+00\n"},   {"10 dB", "1e+01\n"},   {"20 dB", "2e+01\n"},  {"50 dB", "5e+01\n"},
        {"100 dB", "1e+02\n"}, {"200 dB", "2e+02\n"},  {"500 dB", "5e+02\n"}, {"1 KdB", "1e+03\n"},
        {"2 KdB", "2e+03\n"},  {"5 KdB", "5e+03\n"},   {"10 KdB", "1e+04\n"}, {"20 KdB", "2e+04\n"},
        {"50 KdB", "5e+04\n"}, {"100 KdB", "1e+05\n"}, {"200 KdB", "2e+05\n"}};
    TdDisplayConfWidget td(layout(2), 0);
    Dsp1dDisplayConfWidget fft(layout(2), 0);
    for (auto [w, expected] :
         {std::pair<QWidget*, const std::vector<std::pair<std::string, std::string>>*>{&td, &volts},
          {&fft, &decibels}}) {
        auto* scales = control<QComboBox>(*w, "scaleCombo");
        // The loop below indexes fifteen rows, so a different count has to end the test here.
        ASSERT_EQ(scales->count(), 15);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(scales->itemText(i).toStdString(), (*expected)[size_t(i)].first);
            EXPECT_EQ(scales->itemData(i).toString().toStdString(), (*expected)[size_t(i)].second);
        }
    }
}

// A request carries the range of the whole graph, not the scale per division shown in the list: 5
// mV goes out as 8 * 0.005 = 0.04. The recorder and the tab share window id 3, which also has to
// appear in the request.
TEST_F(OneDimensionalTabs, ChoosingAScaleAsksForItsRange) {
    hub_recorder requests(notification_t::display_scaling_changed, 3);
    TdDisplayConfWidget w(layout(4), 3);
    // Row 2 is Ch 2, and since Ref occupies row 0, the row number equals the channel id expected
    // in the request.
    control<QComboBox>(w, "channelCombo")->setCurrentIndex(2);
    ASSERT_EQ(requests.size(), 0u) << "selecting a trace is no request";
    auto* scales = control<QComboBox>(w, "scaleCombo");
    scales->setCurrentIndex(scales->findText("5 mV"));
    ASSERT_EQ(requests.size(), 1u);
    const auto r = requests.at<update_display_scaling_t>(0);
    EXPECT_EQ(r.window_id, 3u);
    EXPECT_EQ(r.graph_type, 0);
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.operation, 2);
    EXPECT_DOUBLE_EQ(r.value, 0.04) << "eight divisions of 5 mV, the graticule's height";

    requests.clear();
    // Apply to all reuses the scale already selected, here still 5 mV, and sends one request per
    // trace in row order, starting with id 0 for Ref.
    control<QPushButton>(w, "applyToAllButton")->click();
    ASSERT_EQ(requests.size(), 5u) << "every trace of the list, the hidden Ref included";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(requests.at<update_display_scaling_t>(size_t(i)).channel, i);
        EXPECT_DOUBLE_EQ(requests.at<update_display_scaling_t>(size_t(i)).value, 0.04);
    }
    EXPECT_EQ(scales->currentText(), "5 mV");

    hub_recorder autoscale(notification_t::autoscale_requested, 3);
    // Autoscale sends a notification of its own kind, with the graph and the selected trace but no
    // range.
    control<QPushButton>(w, "scaleToSignalButton")->click();
    ASSERT_EQ(autoscale.size(), 1u);
    EXPECT_EQ(autoscale.at<autoscale_channel_t>(0).graph, 0);
    EXPECT_EQ(autoscale.at<autoscale_channel_t>(0).channel, 2);
}

// A view coming back from the display window updates the record and the scale list without sending
// a request; otherwise the tab and the window would keep answering each other. Notices for another
// window or the other graph must leave the tab as it was. Both tabs go through the same cases.
TEST_F(OneDimensionalTabs, FollowingTheViewIsNoEdit) {
    for (int32_t graph : {0, 1}) {
        notifier::instance().clear();
        hub_recorder requests(notification_t::display_scaling_changed, 4);
        std::unique_ptr<Display_1d_conf_widget> w;
        if (graph == 0)
            w = std::make_unique<TdDisplayConfWidget>(layout(4), 4);
        else
            w = std::make_unique<Dsp1dDisplayConfWidget>(layout(4), 4);
        auto* scales = control<QComboBox>(*w, "scaleCombo");
        // The two notices to be ignored come first in the table, so the selection is expected to
        // remain at this initial row for them.
        const int first = scales->currentIndex();
        // Eight divisions of 5e-03 (5 mV) or 5e+00 (5 dB).
        const double range = graph == 0 ? 0.04 : 40.0;

        struct case_t {
            const char* name;
            uint64_t window;
            int32_t graph;
            double scaling;
            bool taken;
            int selected;
        };
        // The index is looked up by text, so the test does not depend on where the row stands in
        // the list.
        const int five = graph == 0 ? scales->findText("5 mV") : scales->findText("5 dB");
        const case_t cases[] = {
            {"another window", 5, graph, range, false, first},
            {"the other graph", 4, 1 - graph, range, false, first},
            {"a range the list has", 4, graph, range, true, five},
            {"a range the list has not", 4, graph, range * 0.8, true, five},
        };
        // One tab goes through the cases in order, so each starts from the state the previous one
        // left. The last case relies on that: 0.04 * 0.8 = 0.032 is 4 mV per division, which the
        // list lacks. The record takes 0.032 while the list still shows 5 mV.
        for (const case_t& c : cases) {
            // The two tabs return different record types, so each is cast to its own class to get
            // at the view they have in common.
            const graph_view_t before = [&] {
                if (graph == 0)
                    return static_cast<TdDisplayConfWidget&>(*w).get_config().config_1d.graph_view;
                return static_cast<Dsp1dDisplayConfWidget&>(*w).get_config().config_1d.graph_view;
            }();
            // Trace 1 is the selected one, so its scaling drives the scale list; the 1.0 for trace
            // 2 must not show there.
            publish_view(c.window, c.graph, {{1, c.scaling}, {2, 1.0}});
            const graph_view_t after = [&] {
                if (graph == 0)
                    return static_cast<TdDisplayConfWidget&>(*w).get_config().config_1d.graph_view;
                return static_cast<Dsp1dDisplayConfWidget&>(*w).get_config().config_1d.graph_view;
            }();
            EXPECT_EQ(!(after == before), c.taken) << graph << " " << c.name;
            if (c.taken) {
                // The record keeps the exact range received, even when the list has no row for it.
                EXPECT_DOUBLE_EQ(after.vertical.at(1).scaling, c.scaling) << c.name;
                EXPECT_EQ(after.horizontal_scaling, 2e-6) << c.name;
            }
            EXPECT_EQ(scales->currentIndex(), c.selected) << graph << " " << c.name;
            EXPECT_EQ(requests.size(), 0u) << graph << " " << c.name << ": receiving a view sends no request";
        }
    }
}

// Each value is the level at the centre of the graph. With two visible channels and a range of 8,
// a band is 4 high. In the time domain a centre of -2 shows -6 to 2, which puts zero in the middle
// of the upper band; 2 does the same for the lower. For the FFT, -4 shows -8 to 0 with zero at the
// very top, and 0 puts it at mid-height, the top of the lower band.
TEST_F(OneDimensionalTabs, VerticallyEquidistant) {
    struct case_t {
        const char* name;
        bool fft;
        std::vector<std::pair<int32_t, double>> expected; // buffer id, centre
    };
    const case_t cases[] = {
        {"time domain: zero in the middle of each band", false, {{1, -2.0}, {3, 2.0}}},
        {"FFT: zero at the top, CPU trace in its channel's band", true, {{1, -4.0}, {4, -4.0}, {3, 0.0}, {6, 0.0}}},
    };
    for (const case_t& c : cases) {
        notifier::instance().clear();
        hub_recorder requests(notification_t::display_scaling_changed, 0);
        std::unique_ptr<Display_1d_conf_widget> w;
        if (c.fft)
            w = std::make_unique<Dsp1dDisplayConfWidget>(layout(3), 0);
        else
            w = std::make_unique<TdDisplayConfWidget>(layout(3), 0);
        // Channel 2 is switched off and gets neither a band nor a request. It still counts for the
        // CPU trace ids, which start after all three entries: channel 1 has 3 + 1 = 4 and channel
        // 3 has 3 + 3 = 6.
        w->set_plot_channels({{1, true}, {2, false}, {3, true}});
        // The centres depend on the current ranges, so each trace needs one before the click. Ids
        // 4 to 6 matter only to the FFT tab's CPU traces.
        publish_view(0, c.fft ? 1 : 0, {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}});
        // From here on the recorder holds just what the click sends.
        requests.clear();
        control<QPushButton>(*w, "equidistantButton")->click();
        // The sizes must agree before the loop reads requests by index. The order counts too: a
        // channel's CPU trace comes straight after its FFT trace.
        ASSERT_EQ(requests.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const auto r = requests.at<update_display_scaling_t>(i);
            EXPECT_EQ(r.graph_type, c.fft ? 1 : 0) << c.name;
            EXPECT_EQ(r.operation, 6) << c.name;
            EXPECT_EQ(r.channel, c.expected[i].first) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(r.value, c.expected[i].second) << c.name << " " << i;
        }
    }
}

// The sliders hold thousandths, while the record holds a double for saturation and a float for
// persistence. Reading back must round to the nearest step, because a value such as 0.001 has no
// exact binary form and cutting off the fraction could land one position lower.
TEST_F(OneDimensionalTabs, EverySliderPositionReadsBackAsItself) {
    TdDisplayConfWidget td(layout(2), 0);
    Dsp1dDisplayConfWidget fft(layout(2), 0);
    auto* td_sat = control<QSlider>(td, "saturationSlider");
    auto* td_per = control<QSlider>(td, "persistenceSlider");
    auto* fft_sat = control<QSlider>(fft, "saturationSlider");
    auto* fft_per = control<QSlider>(fft, "persistenceSlider");
    for (int v = 0; v <= 1000; ++v) {
        td_sat->setValue(v);
        // Persistence runs against saturation, so mixing up the two sliders shows at any position
        // but 500.
        td_per->setValue(1000 - v);
        const td_display_conf_t got = td.get_config();
        // Giving the tab its own record must move nothing; a drift of one step per round trip
        // would build up each time the record is read and applied.
        td.set_config(got);
        ASSERT_EQ(td_sat->value(), v);
        ASSERT_EQ(td_per->value(), 1000 - v);
        ASSERT_EQ(td.get_config(), got) << v;
        fft_sat->setValue(v);
        fft_per->setValue(v);
        const dsp1d_display_conf_t f = fft.get_config();
        fft.set_config(f);
        ASSERT_EQ(fft.get_config(), f) << v;
    }
    td_display_conf_t d = td.get_config();
    d.config_1d.saturation = 0.5;
    d.config_1d.persistence = 0.2f;
    td.set_config(d);
    // 0.5 * 1000 = 500. Persistence is 0.2f, which is not exactly 0.2 as a float and still has to
    // land on 200.
    EXPECT_EQ(td_sat->value(), 500);
    EXPECT_EQ(td_per->value(), 200);
    // Values the sliders cannot hold.
    const std::pair<double, int> outside[] = {
        {-0.5, 0}, {1.5, 1000}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.0004, 0}, {0.0006, 1}};
    // Values beyond 0 to 1 stop at the slider's ends, and 0.0004 and 0.0006 are rounded to 0 and
    // 1. NaN needs a case of its own: it fails every comparison, so plain limits let it through,
    // and converting it to an integer is undefined in C++.
    for (auto [value, position] : outside) {
        d.config_1d.saturation = value;
        td.set_config(d);
        EXPECT_EQ(td_sat->value(), position) << value;
    }
}

// The tick box shows the mark of one slot at a time, the one chosen in the reference list, while
// the record keeps the marks of all slots. Whether the Ref row is visible follows the box of the
// slot shown, and is brought up to date when the record is applied or collected, not when the box
// is clicked.
TEST_F(OneDimensionalTabs, ReferenceMarks) {
    TdDisplayConfWidget w(layout(4), 0);
    auto* show = control<QCheckBox>(w, "showReferenceCheck");
    auto* refs = control<QComboBox>(w, "referenceCombo");
    auto* channels = control<QComboBox>(w, "channelCombo");

    td_display_conf_t d = w.get_config();
    d.show_references = {{2, true}};
    show->setChecked(true);
    w.get_config(); // shows the Ref row
    EXPECT_FALSE(row_hidden(channels, 0));
    // Ref is selected on purpose, so that the next call has to hide the row that is current.
    channels->setCurrentIndex(0);
    w.set_config(d);
    EXPECT_FALSE(show->isChecked());
    // Slot 2 is marked in the record, yet the row disappears, because slot 1 is the one shown and
    // has no mark. The selection moves to the first channel so that it does not stay on a hidden
    // row.
    EXPECT_TRUE(row_hidden(channels, 0));
    EXPECT_EQ(channels->currentIndex(), 1);
    // Row 1 is slot 2, and switching to it loads the mark from the record just applied.
    refs->setCurrentIndex(1);
    EXPECT_TRUE(show->isChecked());

    refs->setCurrentIndex(0);
    // Slot 3 is stored while slot 1 is shown: the mark goes into the record and the box stays as
    // it was.
    w.receive_reference(3);
    EXPECT_FALSE(show->isChecked());
    // Slot 1 is in the map as false because it was on show when the record was collected; slot 4
    // has neither been shown nor stored and is absent.
    EXPECT_EQ(w.get_config().show_references, (std::map<uint8_t, bool>{{1, false}, {2, true}, {3, true}}));

    // "Set" asks for the store and marks nothing until the store is reported done.
    QSignalSpy asked(&w, &Display_1d_conf_widget::set_reference);
    refs->setCurrentIndex(3);
    // Row 2 of the source list is Ch 3, as that list has no Ref row. Row 3 of the reference list
    // is slot 4. The signal carries the source first and the slot second, so swapping them would
    // give 4 and 3.
    control<QComboBox>(w, "sourceCombo")->setCurrentIndex(2);
    control<QPushButton>(w, "setReferenceButton")->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].value<uint8_t>(), 3);
    EXPECT_EQ(asked[0][1].value<uint8_t>(), 4);
    EXPECT_FALSE(show->isChecked());
    // Collecting has just recorded slot 4 as the one shown, so at() finds an entry here and does
    // not throw.
    EXPECT_FALSE(w.get_config().show_references.at(4)) << "a store that failed leaves the slot unmarked";
    // The store is reported for the slot on show this time, so the box has to follow as well as
    // the record.
    w.receive_reference(4);
    EXPECT_TRUE(show->isChecked());
    EXPECT_TRUE(w.get_config().show_references.at(4));

    // Unticking by hand keeps the Ref row until the next collection.
    show->setChecked(false);
    // The row stays after the click alone; the get_config call that follows is what hides it.
    EXPECT_FALSE(row_hidden(channels, 0));
    w.get_config();
    EXPECT_TRUE(row_hidden(channels, 0));
}

// Random records are applied and collected, and the result must equal the input apart from the
// mark of the slot shown. That result then goes through a second tab, which must return it
// unchanged, so nothing may depend on state left in the first one.
TEST_F(OneDimensionalTabs, GetSetGetIsTheIdentity) {
    // The fixed seed makes each run draw the same records, so a failing round number can be
    // reproduced.
    std::mt19937 random(2706);
    const double specials[] = {
        0.0, -0.0, 1e-300, 1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    // One draw in four takes a special value. The rest are 32-bit integers divided by 2 to the
    // 20th, roughly -2048 to 2048, which a double holds exactly. NaN is among the specials and
    // differs from itself under the built-in comparison, so the records' own equality has to
    // accept two NaNs as equal.
    const auto number = [&] {
        return random() % 4 == 0 ? specials[random() % 6] : std::ldexp(double(int32_t(random())), -20);
    };
    TdDisplayConfWidget td(layout(4, 2), 0), td2(layout(4, 2), 0);
    Dsp1dDisplayConfWidget fft(layout(4, 2), 0), fft2(layout(4, 2), 0);
    for (int round = 0; round < 200; ++round) {
        config_1d_t c;
        // Style, sizes and slider values are drawn only from what the controls can hold: three
        // styles, sizes 1 to 5 and whole thousandths. Other values are adjusted by the tab and
        // would not come back the same.
        c.output_style = random() % 3;
        c.saturation = double(random() % 1001) / 1000;
        c.marker_size = int32_t(1 + random() % 5);
        c.line_width = int32_t(1 + random() % 5);
        c.persistence = float(random() % 1001) / 1000;
        // Up to 19 entries under arbitrary 8-bit ids, so the view also holds traces this layout
        // has no row for, and they must survive the round trip. A repeated id overwrites the
        // earlier entry.
        for (int i = int(random() % 20); i > 0; --i)
            c.graph_view.vertical[uint8_t(random())] = {number(), number()};
        c.graph_view.horizontal_scaling = number();
        c.graph_view.horizontal_offset = number();
        // A slot may be absent, false or true; absent and false are different records and have to
        // stay so.
        std::map<uint8_t, bool> refs;
        for (uint8_t slot = 1; slot <= 4; ++slot)
            if (random() % 2)
                refs[slot] = random() % 2;
        // The reference shown is slot 1: collecting records its mark.
        std::map<uint8_t, bool> collected = refs;
        // emplace leaves an existing entry alone: a mark of true for slot 1 stays true, and false
        // is added only where the slot was missing.
        collected.emplace(1, false);

        td_display_conf_t t{random() % 2 == 0, c, refs};
        td.set_config(t);
        const td_display_conf_t got = td.get_config();
        EXPECT_EQ(got, (td_display_conf_t{t.show_output, c, collected})) << round;
        td2.set_config(got);
        EXPECT_EQ(td2.get_config(), got) << round;

        // The FFT tab gets the same view, sliders and marks, with two independent output flags in
        // place of one.
        dsp1d_display_conf_t f{random() % 2 == 0, random() % 2 == 0, c, refs};
        fft.set_config(f);
        const dsp1d_display_conf_t fgot = fft.get_config();
        EXPECT_EQ(fgot, (dsp1d_display_conf_t{f.show_dsp_output, f.show_cpu_dsp_output, c, collected})) << round;
        fft2.set_config(fgot);
        EXPECT_EQ(fft2.get_config(), fgot) << round;
    }
}

// A new system matters to the tab only if its layout differs. Going from system 1 to system 2
// keeps lists and selection; system 3 has fewer channels, so both lists are rebuilt and the
// selection returns to the first channel.
TEST_F(OneDimensionalTabs, SystemSelectionRebuildsTheLists) {
    EMULATE_BOARDS("56,56;56,56;29");
    Dsp1dDisplayConfWidget w(system_channels_t::from_system_id(1), 0);
    w.set_plot_channels({{1, true}});
    auto* channels = control<QComboBox>(w, "channelCombo");
    // Nine rows are Ref and eight traces, half of them CPU traces.
    ASSERT_EQ(channels->count(), 9);
    // A row other than the default is chosen, so that a needless rebuild would show as a jump back
    // to row 1.
    channels->setCurrentIndex(3);
    notifier::instance().notify(notification_t::system_selection_changed, QVariant(2u), 0, 0);
    EXPECT_EQ(channels->currentIndex(), 3) << "the same layout keeps the lists";
    notifier::instance().notify(notification_t::system_selection_changed, QVariant(3u), 0, 0);
    EXPECT_EQ(item_texts(channels), (std::vector<std::string>{"Ref", "Ch 1", "Ch 2", "Ch 1 - CPU", "Ch 2 - CPU"}));
    EXPECT_EQ(item_texts(control<QComboBox>(w, "sourceCombo")),
              (std::vector<std::string>{"Ch 1", "Ch 2", "Ch 1 - CPU", "Ch 2 - CPU"}));
    // Row 3 exists in the new list too, but there it is a CPU trace; keeping the index would
    // silently select a different trace.
    EXPECT_EQ(channels->currentIndex(), 1);
    // The plotted channels were set from outside and are not reset along with the lists.
    EXPECT_EQ(w.plot_channels(), (std::map<uint32_t, bool>{{1, true}}));
}

// Sizes and slider values that do not fit are moved to the nearest one the control can hold: 9
// becomes 5, and 0.1234 is 123.4 thousandths and becomes 0.123. A style has no nearest neighbour,
// so an unknown one leaves the current choice in place. NaN becomes 0.
TEST_F(OneDimensionalTabs, ValuesTheTabCannotHold) {
    struct case_t {
        const char* name;
        std::function<void(config_1d_t&)> edit;
        std::function<void(config_1d_t&)> becomes;
    };
    const case_t cases[] = {
        {"style 7 keeps the one shown", [](auto& c) { c.output_style = 7; }, [](auto& c) { c.output_style = 2; }},
        {"marker size 0 -> 1", [](auto& c) { c.marker_size = 0; }, [](auto& c) { c.marker_size = 1; }},
        {"marker size 9 -> 5", [](auto& c) { c.marker_size = 9; }, [](auto& c) { c.marker_size = 5; }},
        {"line width -3 -> 1", [](auto& c) { c.line_width = -3; }, [](auto& c) { c.line_width = 1; }},
        {"saturation 1.5 -> 1", [](auto& c) { c.saturation = 1.5; }, [](auto& c) { c.saturation = 1.0; }},
        {"saturation 0.1234 -> 0.123", [](auto& c) { c.saturation = 0.1234; }, [](auto& c) { c.saturation = 0.123; }},
        {"persistence -1 -> 0", [](auto& c) { c.persistence = -1; }, [](auto& c) { c.persistence = 0; }},
        {"persistence NaN -> 0", [](auto& c) { c.persistence = std::numeric_limits<float>::quiet_NaN(); },
         [](auto& c) { c.persistence = 0; }},
    };
    for (const case_t& c : cases) {
        // A new tab for each case, so no adjusted value carries over into the next.
        TdDisplayConfWidget w(layout(2), 0);
        td_display_conf_t shown = w.get_config();
        // The starting values lie away from the results expected for sizes and sliders, so a
        // control that ignored the new value would be noticed. Style 2 is the one the unknown
        // style 7 must leave standing.
        shown.config_1d.output_style = 2;
        shown.config_1d.marker_size = 3;
        shown.config_1d.line_width = 3;
        shown.config_1d.saturation = 0.5;
        shown.config_1d.persistence = 0.5f;
        w.set_config(shown);
        td_display_conf_t in = shown;
        c.edit(in.config_1d);
        // Built from the edited record with the one field corrected, so the comparison also proves
        // that the remaining fields come back untouched.
        td_display_conf_t expected = in;
        c.becomes(expected.config_1d);
        w.set_config(in);
        EXPECT_EQ(w.get_config(), expected) << c.name;
    }
}
