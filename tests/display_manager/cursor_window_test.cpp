// The cursor window under the offscreen platform: the number format, the horizontal and vertical
// read-outs, their colours and escaping, what removes a read-out, the window hiding itself, its
// place beside the main window and its closed signal.
#include "display_manager/cursor_window.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The prefix is chosen from the magnitude before the number is cut to three significant digits, so
// 999.9 stays in the band without a prefix and rounds to 1e+03 V, not to 1 KV. Zero falls to the
// lowest band and reads 0 ps. The sign plays no part in the choice: -0.08 becomes -80 mV. An empty
// unit still leaves the separating space, as in "500 ".
TEST(CursorFormat, SiPrefixBands) {
    const struct {
        double x;
        const char* unit;
        const char* text;
    } cases[] = {
        {0, "s", "0 ps"},          {2.5e12, "Hz", "2.5 THz"},    {999.9, "V", "1e+03 V"},        {1500, "", "1.5 K"},
        {500, "", "500 "},         {3.5e-6, "s", "3.5 \u00b5s"}, {1.25e-6, "s", "1.25 \u00b5s"}, {-0.08, "V", "-80 mV"},
        {0.12, "V", "120 mV"},     {1e-9, "s", "1 ns"},          {9.99e-10, "s", "999 ps"},      {1e12, "Hz", "1 THz"},
        {123456, "Hz", "123 KHz"}, {7.5e7, "Hz", "75 MHz"},      {4.2e9, "Hz", "4.2 GHz"},
    };
    // The input is streamed into the message because the expected texts alone do not show which
    // number failed.
    for (const auto& c : cases)
        EXPECT_EQ(format_with_si_prefix(c.x, c.unit), c.text) << c.x;
}

// Only the plotted channels are filled in; the views keep their defaults. A test that wants a
// trace scaled has to add its entry to graph_view.vertical itself.
Display_configuration display_with(std::map<uint32_t, bool> plotted) {
    Display_configuration d;
    d.data.plot_channels = std::move(plotted);
    return d;
}

// The two positions are stored in the order given, unsorted, so a caller can pass the larger one
// first or second.
user_cursors_pos_t at(double a, double b) {
    user_cursors_pos_t c;
    c.positions = {a, b};
    return c;
}

// Members are destroyed in reverse order of declaration, so the cursor window goes before the main
// window whose pointer it was given. Swapping the first two would hand the constructor a pointer
// to a widget not yet built.
struct CursorWindowTest : ::testing::Test {
    QWidget main_window;
    CursorWindow window{&main_window};
    channel_configs_t configs;
};

// The test reads the window's headers, layouts and label maps directly. Key 0 stands for the time
// domain and key 1 for the FFT, in both sections.
TEST_F(CursorWindowTest, StartsHiddenWithTheSectionsOfBothGraphs) {
    EXPECT_EQ(window.windowTitle(), "Cursors");
    // It is given the main window in its constructor and must still be a top-level window, not a
    // widget embedded in it.
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.horizontal_header->text(), "Horizontal Cursors");
    EXPECT_EQ(window.vertical_header->text(), "Vertical Cursors");
    EXPECT_EQ(window.horizontal_layouts.keys(), QList<int>({0, 1}));
    EXPECT_EQ(window.vertical_layouts.keys(), QList<int>({0, 1}));
    EXPECT_EQ(window.horizontal_layouts[0]->contentsMargins(), QMargins(12, 0, 0, 0));
    // The 2-D graph has no section: nothing happens.
    window.update_x_cursors(2, true, at(1, 2), false);
    EXPECT_TRUE(window.horizontal_labels.isEmpty());
}

// The larger position is printed first whichever cursor holds it, so the difference is never
// negative: the first two cases swap 1.25 and 3.5 and expect the same text. In samples, the time
// domain names the unit only in the difference, which gives the two spaces after 500, while the
// FFT prints bins on all three numbers. In the last case 2.5e12 - 1e6 still reads 2.5 THz at three
// digits.
TEST_F(CursorWindowTest, HorizontalReadOuts) {
    const struct {
        int graph;
        double a, b;
        bool in_samples;
        const char* text;
    } cases[] = {
        {0, 1.25e-6, 3.5e-6, false, "Time Domain : 3.5 \u00b5s - 1.25 \u00b5s = <b>\u0394T 2.25 \u00b5s</b>"},
        {0, 3.5e-6, 1.25e-6, false, "Time Domain : 3.5 \u00b5s - 1.25 \u00b5s = <b>\u0394T 2.25 \u00b5s</b>"},
        {0, 2e-3, 2e-3, false, "Time Domain : 2 ms - 2 ms = <b>\u0394T 0 ps</b>"},
        {0, 500, 1500, true, "Time Domain : 1.5 K - 500  = <b>\u0394T 1 Ksamples</b>"},
        {1, 100, 300, true, "FFT : 300 bins - 100 bins = <b>\u0394f 200 bins</b>"},
        {1, 1e6, 2.5e12, false, "FFT : 2.5 THz - 1 MHz = <b>\u0394f 2.5 THz</b>"},
    };
    // The cases share one window, so a later case for the same graph updates a read-out that
    // already exists.
    for (const auto& c : cases) {
        window.update_x_cursors(c.graph, true, at(c.a, c.b), c.in_samples);
        const QString key = c.graph == 0 ? "Time Domain" : "FFT";
        // This has to stop the test: operator[] on a missing key would insert a null label, and
        // the next lines dereference it.
        ASSERT_TRUE(window.horizontal_labels.contains(key));
        QLabel* label = window.horizontal_labels[key];
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->textFormat(), Qt::RichText);
        EXPECT_EQ(window.horizontal_layouts[c.graph]->indexOf(label), 0);
        // Still one entry after repeated updates, so updating a graph does not stack a second line
        // under the first.
        EXPECT_EQ(window.horizontal_layouts[c.graph]->count(), 1);
    }
    EXPECT_FALSE(window.horizontal_header->isHidden());
    // Switching the last one off hides the window.
    window.show();
    // The positions no longer matter when a graph's cursors are switched off; its label is removed
    // whatever they are.
    window.update_x_cursors(0, false, at(0, 0), false);
    EXPECT_TRUE(window.isVisible()) << "the FFT read-out is still there";
    window.update_x_cursors(1, false, at(0, 0), false);
    EXPECT_TRUE(window.horizontal_labels.isEmpty());
    EXPECT_TRUE(window.horizontal_header->isHidden());
    EXPECT_FALSE(window.isVisible());
}

// Cursor positions are in screen units, and each trace multiplies them by its own vertical
// scaling. With scaling 10, channel 2 turns 0.12 and -0.08 into 1.2 V and -800 mV, a difference of
// 2 V, where channel 1 with scaling 1 shows 200 mV. Channel 3 is listed but not plotted, so two
// labels are expected.
TEST_F(CursorWindowTest, VerticalReadOutsScaledAndColouredPerTrace) {
    Display_configuration d = display_with({{1, true}, {2, true}, {3, false}});
    d.td.config_1d.graph_view.vertical[1] = {1.0, 0};
    d.td.config_1d.graph_view.vertical[2] = {10.0, 0};
    window.update_y_cursors(0, true, at(-0.08, 0.12), d, configs, {});
    ASSERT_EQ(window.vertical_labels.size(), 2);
    // The span's colour is the default one of trace id 1 written in hex: 1.0, 0 and 222/255 give
    // ff, 00 and de.
    EXPECT_EQ(
        window.vertical_labels["Time Domain / 1TD"]->text(),
        QString::fromUtf8("Ch 1 : 120 mV - -80 mV = <b><span style=\"color:#ff00de;\">\u0394V 200 mV</span></b>"));
    EXPECT_EQ(window.vertical_labels["Time Domain / 2TD"]->text(),
              QString::fromUtf8("Ch 2 : 1.2 V - -800 mV = <b><span style=\"color:#27e435;\">\u0394V 2 V</span></b>"));
    EXPECT_FALSE(window.vertical_header->isHidden());

    // A stored label is escaped; a stored colour is used; an invalid colour leaves it bold only.
    configs.channels_label[1] = "<b>";
    // A red of 2.0 lies above the 0 to 1 range of a colour component, which makes the stored
    // colour invalid. The default colour does not step in; the span is left out.
    configs.channels_color[2] = {2.0f, 0.0f, 0.0f};
    window.update_y_cursors(0, true, at(-0.08, 0.12), d, configs, {});
    // The labels are rich text, so an unescaped "<b>" would be taken as markup and vanish from the
    // name.
    EXPECT_TRUE(window.vertical_labels["Time Domain / 1TD"]->text().startsWith("Ch &lt;b&gt; : 120 mV"));
    EXPECT_EQ(window.vertical_labels["Time Domain / 2TD"]->text(),
              QString::fromUtf8("Ch 2 : 1.2 V - -800 mV = <b>\u0394V 2 V</b>"));

    // A channel disabled in the configuration loses its line; the last one off hides the window.
    window.show();
    // The display configuration still lists channel 1 as plotted; the last argument alone takes it
    // out.
    window.update_y_cursors(0, true, at(-0.08, 0.12), d, configs, {{1, false}});
    EXPECT_FALSE(window.vertical_labels.contains("Time Domain / 1TD"));
    EXPECT_TRUE(window.vertical_labels.contains("Time Domain / 2TD"));
    // With the cursors off, the plotted channels in the configuration no longer count, and the
    // remaining label goes too.
    window.update_y_cursors(0, false, at(-0.08, 0.12), d, configs, {});
    EXPECT_TRUE(window.vertical_labels.isEmpty());
    EXPECT_FALSE(window.isVisible());
}

// Channel 4 is plotted but has no entry in the view's vertical map. The read-out then uses the
// positions as they are, as if the scaling were 1: 0.5 reads 500 mV.
TEST_F(CursorWindowTest, AViewWithoutTheTraceReadsItUnscaled) {
    // The start-up views are empty: no lookup may fail inside the hub's callback.
    const Display_configuration d = display_with({{4, true}});
    EXPECT_NO_THROW(window.update_y_cursors(0, true, at(0.5, 0.25), d, configs, {}));
    EXPECT_TRUE(window.vertical_labels["Time Domain / 4TD"]->text().startsWith("Ch 4 : 500 mV - 250 mV"));
}

// A CPU FFT trace takes its id after the plotted entries: with two of them, channel 1 gets 2 + 1 =
// 3 and channel 2 gets 4. Scaling and colour are looked up by that id, while the key and the name
// keep the channel number. With both outputs shown, each channel's CPU trace follows its FFT trace
// in the list.
TEST_F(CursorWindowTest, FrequencyDomainTracesUseTheirOwnIds) {
    Display_configuration d = display_with({{1, true}, {2, true}});
    d.dsp1d.show_dsp_output = true;
    d.dsp1d.show_cpu_dsp_output = true;
    d.dsp1d.config_1d.graph_view.vertical[1] = {1.0, 0};
    d.dsp1d.config_1d.graph_view.vertical[3] = {100.0, 0}; // channel 1's CPU FFT trace: 2 entries + 1
    configs.channels_label[1] = "Sig";
    const std::vector<cursor_trace_t> traces = collect_cursor_traces(1, d, configs, {});
    ASSERT_EQ(traces.size(), 4u);
    EXPECT_EQ(traces[0].key, "1DSP");
    EXPECT_EQ(traces[0].name, "Ch Sig - FFT");
    EXPECT_EQ(traces[1].key, "1CPU_DSP");
    EXPECT_EQ(traces[1].name, "Ch Sig - CPU FFT");
    EXPECT_EQ(traces[1].buffer_id, 3);
    EXPECT_EQ(traces[1].color, trace_color(configs, 3)) << "drawn as id 3, in id 3's colour";
    EXPECT_EQ(traces[3].buffer_id, 4);
    // The same positions give different numbers for one channel: id 1 with scaling 1 reads -10 dB,
    // id 3 with scaling 100 reads -1 KdB.
    window.update_y_cursors(1, true, at(-10, -30), d, configs, {});
    EXPECT_TRUE(window.vertical_labels["FFT / 1DSP"]->text().startsWith("Ch Sig - FFT : -10 dB - -30 dB = "));
    EXPECT_TRUE(window.vertical_labels["FFT / 1CPU_DSP"]->text().startsWith("Ch Sig - CPU FFT : -1 KdB - -3 KdB"));
    EXPECT_TRUE(window.vertical_labels["FFT / 1DSP"]->text().contains(QString::fromUtf8("\u0394 20 dB")));

    // Two outputs per channel: a trace per output under the ids 2c - 2 + d.
    const std::vector<cursor_trace_t> two = collect_cursor_traces(0, d, configs, {}, 2);
    // Channel 1 takes ids 1 and 2, channel 2 takes 3 and 4: for channel 2, output 2, 2 * 2 - 2 + 2
    // = 4. Outputs count from 1 in both the key and the name.
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[0].key, "1.1TD");
    EXPECT_EQ(two[1].buffer_id, 2);
    EXPECT_EQ(two[2].buffer_id, 3);
    EXPECT_EQ(two[3].name, "Ch 2.2");
    EXPECT_EQ(two[3].color, trace_color(configs, 4));

    // A channel that leaves the plotted list takes its read-out along.
    window.update_y_cursors(1, true, at(-10, -30), display_with({{2, true}}), configs, {});
    // The update leaves no label behind for a trace that is missing from the new list, even though
    // the cursors are still on.
    EXPECT_FALSE(window.vertical_labels.contains("FFT / 1DSP"));
}

// Id 17 repeats the colour of id 1, while id 16 has one of its own that differs from id 0's. The
// palette therefore repeats from 1 with a period of 16, and id 0 stands outside the cycle.
TEST_F(CursorWindowTest, DefaultPaletteAndStoredColours) {
    EXPECT_EQ(trace_color(configs, 0), (rgb_color_t{98 / 255.0f, 125 / 255.0f, 1.0f}));
    EXPECT_EQ(trace_color(configs, 1), (rgb_color_t{1.0f, 0.0f, 222 / 255.0f}));
    EXPECT_EQ(trace_color(configs, 17), trace_color(configs, 1));
    EXPECT_EQ(trace_color(configs, 16), (rgb_color_t{130 / 255.0f, 224 / 255.0f, 228 / 255.0f}));
    // A stored colour takes precedence over the palette, and it is found under the trace id
    // itself.
    configs.channels_color[5] = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(trace_color(configs, 5), (rgb_color_t{0.1f, 0.2f, 0.3f}));
}

// The window is placed 24 pixels in from the bottom-right corner of the main window's frame. The
// main window is shown first because the place is worked out from its frame.
TEST_F(CursorWindowTest, ShownInsideTheMainWindowsCornerAndClosedWithItsSignal) {
    // A main window on the offscreen platform's 800 x 600 screen.
    main_window.setGeometry(20, 10, 760, 560);
    main_window.show();
    window.update_x_cursors(0, true, at(1e-6, 2e-6), false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
    const QRect frame = main_window.frameGeometry();
    EXPECT_EQ(window.x(), frame.right() - window.width() - 24);
    EXPECT_EQ(window.y(), frame.bottom() - window.height() - 24);

    // The spy has to be connected before close(), since it records only what is emitted after it
    // is built.
    QSignalSpy closed(&window, &CursorWindow::closed);
    window.close();
    EXPECT_EQ(closed.count(), 1);
    // Closing also clears the read-outs and hides the header, so a later show does not bring back
    // old values.
    EXPECT_TRUE(window.horizontal_labels.isEmpty());
    EXPECT_TRUE(window.horizontal_header->isHidden());
}

// Read-outs added while the window is shown make it wider; it grows to the left and up from the
// main window's corner instead of past it (and past the screen's edge), and every read-out has
// the width its text needs, the difference at its end included.
TEST_F(CursorWindowTest, ReadOutsAddedWhileShownKeepTheWindowInTheCornerAndWhole) {
    main_window.setGeometry(0, 0, 800, 600);
    main_window.show();
    window.update_x_cursors(0, true, at(1e-6, 2e-6), false);
    window.show();
    // Both frame and size are read afresh at each call, because the window may still be resizing
    // or moving while the test waits.
    const auto in_corner = [&] {
        const QRect frame = main_window.frameGeometry();
        return window.x() == frame.right() - window.width() - 24 && window.y() == frame.bottom() - window.height() - 24;
    };
    ASSERT_TRUE(QTest::qWaitFor(in_corner, hang_bound::ms));
    // Taken once the window has settled in the corner with a single read-out, as the baseline for
    // the growth expected below.
    const int narrow = window.width();

    for (uint8_t c = 1; c <= 4; ++c)
        configs.channels_label[c] = "a rather long channel label " + std::to_string(c);
    Display_configuration d = display_with({{1, true}, {2, true}, {3, true}, {4, true}});
    // Both outputs for four channels make eight vertical lines with long names, enough to force
    // the window wider and taller.
    d.dsp1d.show_dsp_output = true;
    d.dsp1d.show_cpu_dsp_output = true;
    window.update_y_cursors(1, true, at(-12.345, -98.765), d, configs, {});
    window.update_x_cursors(1, true, at(1.2345e9, 2.5e6), false);
    // Both conditions are awaited together: the corner check alone would already hold for the old
    // size, before the new read-outs are laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() > narrow && in_corner(); }, hang_bound::ms))
        << "at " << window.x() << "," << window.y() << " size " << window.width() << "x" << window.height();
    // A label narrower than its size hint would cut off the end of its text, where the difference
    // stands.
    for (QLabel* label : window.vertical_labels)
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    for (QLabel* label : window.horizontal_labels)
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
}

// A main window reaching past the screen's bottom-right corner: the cursor window stays on the
// screen.
TEST_F(CursorWindowTest, StaysOnTheScreenWhenTheMainWindowReachesPastIt) {
    const QRect screen = main_window.screen()->availableGeometry();
    // The main window is as large as the available area but shifted by 200 and 150 pixels, so its
    // bottom-right corner, and the usual place of the cursor window, lies outside the screen.
    main_window.setGeometry(screen.left() + 200, screen.top() + 150, screen.width(), screen.height());
    main_window.show();
    window.update_x_cursors(0, true, at(1e-6, 2e-6), false);
    window.show();
    // The whole frame has to fit, not just the top-left corner, so moving the window without
    // regard to its size would fail here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.contains(window.frameGeometry()); }, hang_bound::ms))
        << "at " << window.x() << "," << window.y() << " size " << window.width() << "x" << window.height();
}

} // namespace
