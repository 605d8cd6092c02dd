// The cursor store and buffer removal with a recording back end.
#include "engine_recording_backend.h"

#include "display/cursor_store.h"

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <thread>

using namespace engine_test;
using testing::ElementsAre;

namespace {

// Checks how named cursors are stored, replaced and removed, and how removing a buffer cleans up
// after it and waits for the back end. Cursors go in through add_cursor_line() and are read back
// from the engine's record list, whose entries are matched by a key of fixed length made from the
// name. A trace owns the cursor whose name buffer_cursor_name() builds from its id, so clearing
// the trace clears that cursor too. The last test holds a paint open and ends it from a second
// thread, to show that removal blocks until then.
class EngineCursors : public logged_test {
  protected:
    // Gives a cursor that add_cursor_line() accepts; tests then spoil or change single fields.
    // Only the pointer to the name is stored, so the caller's string must outlive the call that
    // uses the cursor.
    static paintCursor cursor(const char* name, double position = 0) {
        paintCursor c{};
        c.axis = cursor_axis::vertical_line;
        c.position = position;
        c.verticalRange = 1;
        c.red = 1;
        c.green = 0.5f;
        c.blue = 0;
        c.name = name;
        return c;
    }
    static std::vector<std::string> names(const recording_engine& e) {
        std::vector<std::string> list;
        // c_str() ends the text at the first zero character. Without it, each name would carry the
        // padding of its key and never equal the short names expected by the tests.
        for (const auto& c : e.cursors().records)
            list.push_back(c.name.c_str());
        return list;
    }
};

// Short names are padded with zeros and long ones cut: "A" is followed by 255 zeros, and 300
// characters shrink to 256. Names therefore compare by their first 256 characters only.
TEST(CursorKey, IsTheNameInExactly256Characters) {
    EXPECT_EQ(cursor_key("T0_CURSOR").size(), 256u);
    EXPECT_STREQ(cursor_key("T0_CURSOR").c_str(), "T0_CURSOR");
    EXPECT_EQ(cursor_key("A").substr(1), std::string(255, '\0'));
    const std::string long_name(300, 'x');
    EXPECT_EQ(cursor_key(long_name.c_str()), std::string(256, 'x'));
    EXPECT_EQ(buffer_cursor_name(7), "BUFFER_ID_7_CURSOR");
}

TEST_F(EngineCursors, ARecordKeepsTheCursorItsColourAndNoHitBoxes) {
    recording_engine e(100, 100);
    std::string name = "marker";
    auto c = cursor(name.c_str(), 2.5);
    c.axis = 7; // stored, though never drawn
    e.add_cursor_line(c);
    // Changes the caller's string after the call; the record must still say "marker", which proves
    // that it has its own copy.
    name = "changed";
    ASSERT_EQ(e.cursors().records.size(), 1u);
    const auto& r = e.cursors().records[0];
    EXPECT_STREQ(r.name.c_str(), "marker");
    EXPECT_EQ(r.cursor.position, 2.5);
    EXPECT_EQ(r.cursor.axis, 7);
    // Colour parts are cut to whole bytes, not rounded: 0.5 * 255 = 127.5 becomes 127. The fourth
    // byte is 255, and the other four stay zero.
    EXPECT_THAT(r.color_bytes, ElementsAre(255, 127, 0, 255, 0, 0, 0, 0));
    EXPECT_THAT(r.handle_box, ElementsAre(0, 0, 0, 0));
}

// A known name is taken out and added at the end, so there is never a second "a", and the order of
// the list tells which cursor was set last.
TEST_F(EngineCursors, ReAddingACursorReplacesItAndMovesItToTheEnd) {
    recording_engine e(100, 100);
    e.add_cursor_line(cursor("a", 1));
    e.add_cursor_line(cursor("b"));
    e.add_cursor_line(cursor("a", 2));
    EXPECT_THAT(names(e), ElementsAre("b", "a"));
    EXPECT_EQ(e.cursors().records.back().cursor.position, 2);
}

TEST_F(EngineCursors, NamesThatAgreeInTheirFirst256CharactersAreOneCursor) {
    recording_engine e(100, 100);
    const std::string first = std::string(256, 'c') + "one", second = std::string(256, 'c') + "two";
    e.add_cursor_line(cursor(first.c_str(), 1));
    e.add_cursor_line(cursor(second.c_str(), 2));
    ASSERT_EQ(e.cursors().records.size(), 1u);
    EXPECT_EQ(e.cursors().records[0].cursor.position, 2);
    // The third name differs from the two stored ones after character 256, yet it removes the
    // record, because clearing uses the same key as adding.
    e.clear_cursor_line((std::string(256, 'c') + "three").c_str());
    EXPECT_TRUE(e.cursors().records.empty());
}

// NaN is in the list because it compares false with everything: a test for "zero or less" would
// let it through, while one that demands "greater than 0" refuses it.
TEST_F(EngineCursors, AVerticalRangeOfZeroOrLessIsRefused) {
    recording_engine e(100, 100);
    for (double range : {0.0, -2.0, std::nan("")}) {
        auto c = cursor("bad");
        c.verticalRange = range;
        expect_error([&] { e.add_cursor_line(c); },
                     fmt::format("ID{}. Error in add_cursor_line : invalid cursor vertical range: {}. Must be greater "
                                 "than 0",
                                 e.get_id(), range));
    }
    EXPECT_TRUE(e.cursors().records.empty());
}

TEST_F(EngineCursors, ClearingAMissingCursorWarnsWithItsName) {
    recording_engine e(100, 100);
    e.add_cursor_line(cursor("kept"));
    e.clear_cursor_line("gone");
    EXPECT_THAT(warnings(),
                ElementsAre(fmt::format("ID{}. clear_cursor_line(gone) attempting to clear a non existing cursor",
                                        e.get_id())));
    EXPECT_THAT(names(e), ElementsAre("kept"));
}

// The two arguments land in the pair in the order given. Both are the opposite of the default
// (true, false), and id 5 shows that the neighbours keep theirs.
TEST_F(EngineCursors, BuiltInCursorFlags) {
    recording_engine e(100, 100);
    e.cursor_t0_config(false, true);
    e.cursor_buffer_config(4, false, true);
    EXPECT_EQ(e.cursors().t0_flags, std::make_pair(false, true));
    EXPECT_EQ(cursors_of(e).buffer_flags[4], std::make_pair(false, true));
    EXPECT_EQ(cursors_of(e).buffer_flags[5], std::make_pair(true, false));
}

// The ids 1 and 11 begin alike, so a loose match on the name would take the wrong cursor along.
// The colour map chosen for id 1 is not part of the clean-up and is still there if the id is used
// again.
TEST_F(EngineCursors, ClearingATraceTakesItsLabelAndItsOwnCursorOnly) {
    recording_engine e(100, 100);
    std::array<float, 4> a{}, b{};
    auto one = trace(a.data(), 4, bufferDataType::FLOAT, 1);
    one.label = "one";
    e.setBufferData(one);
    e.setBufferData(trace(b.data(), 4, bufferDataType::FLOAT, 11));
    const std::string own = buffer_cursor_name(1), other = buffer_cursor_name(11);
    e.add_cursor_line(cursor(other.c_str()));
    // The trace's own cursor is added second, so its place in the cursor list differs from the
    // place of trace 1 among the buffers. It has to be found by name.
    e.add_cursor_line(cursor(own.c_str()));
    e.set_buffer_colormap(1, 2);
    view_of(e).view_1d.axes_changed = false;

    e.clearBufferData(1);
    ASSERT_EQ(e.data().buffers_1d.size(), 1u);
    EXPECT_EQ(e.data().buffers_1d[0].bufferID, 11);
    EXPECT_EQ(e.texts().buffer_labels.count(1), 0u);
    EXPECT_THAT(names(e), ElementsAre("BUFFER_ID_11_CURSOR"));
    EXPECT_EQ(e.data().buffer_colormaps.at(1), 2); // stays
    EXPECT_TRUE(e.view().view_1d.axes_changed);
}

// An unknown id is no error: the call warns, throws nothing and still marks the 1-D axes.
TEST_F(EngineCursors, ClearingAMissingTraceWarnsAndStillMarksTheAxes) {
    recording_engine e(100, 100);
    view_of(e).view_1d.axes_changed = false;
    e.clearBufferData(5);
    EXPECT_THAT(warnings(), ElementsAre(fmt::format(
                                "ID{}. clearBufferData(5) attempting to clear a non existing buffer", e.get_id())));
    EXPECT_TRUE(e.view().view_1d.axes_changed);
}

// Unlike the call with an id, clearing an absent image gives no warning.
TEST_F(EngineCursors, ClearingTheImageWithoutOneOnlyMarksTheAxes) {
    recording_engine e(100, 100);
    view_of(e).view_2d.axes_changed = false;
    e.clearBufferData();
    EXPECT_TRUE(e.view().view_2d.axes_changed);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(EngineCursors, ABufferIsRemovedOnlyOnceTheBackEndHasFinishedWithIt) {
    for (bool two_d : {false, true}) {
        recording_engine e(100, 100);
        e.hold_paints = true;
        std::array<float, 4> a{};
        if (two_d)
            e.setBufferData(image(a.data(), 2, 2, bufferDataType::FLOAT));
        else
            e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 3));
        // Without this the paint would autoscale first, and the test is only about a plain paint
        // that is held open.
        view_of(e).view_1d.autoscale_once = view_of(e).view_2d.autoscale_once = false;
        e.paint();
        ASSERT_FALSE(e.is_data_consumed(a.data()));

        std::atomic<bool> finished{false};
        std::thread back_end([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Set before finish(), which lets the clearing thread go on. The check after the clear
            // then fails only if the clear did not wait.
            finished = true;
            e.finish(a.data());
        });
        if (two_d)
            e.clearBufferData();
        else
            e.clearBufferData(3);
        EXPECT_TRUE(finished) << two_d;
        EXPECT_TRUE(e.data().buffers_1d.empty() && e.data().buffers_2d.empty());
        // The thread uses the engine, the array and the flag of this round, so it must end before
        // they go out of scope.
        back_end.join();
    }
}

} // namespace
