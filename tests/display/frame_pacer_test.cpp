// The frame pacer's rules, one table row or more each: pacing needs takes that are not stale,
// the interval is the shorter of the last two and at most 50 ms, the lead is half an interval or
// twice the paint time, an image not taken yet shifts a frame to the take after next, and what is
// painted at once or dropped.
#include "display/frame_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A moment of the test's clock, in microseconds.
frame_pacer::time_point pacer_at(std::chrono::microseconds us) {
    return frame_pacer::time_point(us);
}

struct pacer_case {
    const char* rule;
    std::vector<std::chrono::milliseconds> takes;
    std::chrono::microseconds paint_time;
    frame_pacer::front_frame frame;
    std::chrono::microseconds now;
    frame_pacer::decision expected;
};

frame_pacer::decision pacer_hold(std::chrono::microseconds until) {
    return {frame_pacer::answer::hold, pacer_at(until)};
}

constexpr frame_pacer::decision pacer_paint{};

frame_pacer pacer_with(const std::vector<std::chrono::milliseconds>& takes, std::chrono::microseconds paint_time) {
    frame_pacer pacer;
    for (const auto take : takes)
        pacer.take(pacer_at(take));
    pacer.painted(paint_time);
    return pacer;
}

std::string pacer_text(const frame_pacer::decision& d) {
    if (d.what != frame_pacer::answer::hold)
        return d.what == frame_pacer::answer::paint_now ? "paint now" : "drop";
    return "hold until " +
           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d.until.time_since_epoch()).count()) +
           " us";
}

} // namespace

TEST(FramePacer, AnswersEachRule) {
    const frame_pacer::front_frame plain{};
    const pacer_case cases[] = {
        // No takes, or too few or too old to pace by.
        {"no takes", {}, 0us, plain, 1000ms, pacer_paint},
        {"one take", {1000ms}, 0us, plain, 1010ms, pacer_paint},
        {"the last take 100 ms back", {1000ms, 1033ms}, 0us, plain, 1133ms, pacer_paint},
        // Steady takes every 33 ms: half an interval before the next take.
        {"steady takes, early", {1000ms, 1033ms}, 0us, plain, 1040ms, pacer_hold(1049500us)},
        {"steady takes, just before due", {1000ms, 1033ms}, 0us, plain, 1049499us, pacer_hold(1049500us)},
        {"steady takes, due", {1000ms, 1033ms}, 0us, plain, 1049500us, pacer_paint},
        // The shorter of the last two intervals (20 ms, not the last one of 40 ms): due at 1070.
        {"a late tick after an early one", {1000ms, 1020ms, 1060ms}, 0us, plain, 1065ms, pacer_hold(1070ms)},
        {"a late tick after an early one, due", {1000ms, 1020ms, 1060ms}, 0us, plain, 1072ms, pacer_paint},
        {"an early tick after a late one", {1000ms, 1040ms, 1060ms}, 0us, plain, 1065ms, pacer_hold(1070ms)},
        // At most 50 ms: takes 90 ms apart plan with 50, due at 1115.
        {"takes 90 ms apart", {1000ms, 1090ms}, 0us, plain, 1100ms, pacer_hold(1115ms)},
        {"takes 90 ms apart, due", {1000ms, 1090ms}, 0us, plain, 1120ms, pacer_paint},
        // A frame slow to paint starts twice its paint time ahead, at most a whole interval.
        {"a paint of 12 ms", {1000ms, 1033ms}, 12ms, plain, 1040ms, pacer_hold(1042ms)},
        {"a paint of 12 ms, due", {1000ms, 1033ms}, 12ms, plain, 1043ms, pacer_paint},
        {"a paint of 5 ms keeps half an interval", {1000ms, 1033ms}, 5ms, plain, 1040ms, pacer_hold(1049500us)},
        {"a paint longer than the interval", {1000ms, 1033ms}, 40ms, plain, 1034ms, pacer_paint},
        {"a paint longer than the interval, the image not taken",
         {1000ms, 1033ms},
         40ms,
         {false, false, false, true},
         1050ms,
         pacer_hold(1066ms)},
        // The image painted for the next take not taken yet: the frame is for the take after it.
        {"the image not taken", {1000ms, 1033ms}, 0us, {false, false, false, true}, 1050ms, pacer_hold(1082500us)},
        {"the image not taken, due", {1000ms, 1033ms}, 0us, {false, false, false, true}, 1082500us, pacer_paint},
        // Painted at once whatever the takes.
        {"a frame begun", {1000ms, 1033ms}, 0us, {true, false, false, false}, 1040ms, pacer_paint},
        {"a persistence", {1000ms, 1033ms}, 0us, {false, true, false, false}, 1040ms, pacer_paint},
        {"the queue flushed", {1000ms, 1033ms}, 0us, {false, false, true, true}, 1040ms, pacer_paint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const frame_pacer pacer = pacer_with(c.takes, c.paint_time);
        const frame_pacer::decision d = pacer.front(c.frame, pacer_at(c.now));
        EXPECT_EQ(pacer_text(d), pacer_text(c.expected));
    }
}

// A frame handed over while the window paces drops those queued before it that nobody began,
// unless it shows them (a persistence); without pacing nothing goes.
TEST(FramePacer, DropsTheFramesAFrameSupersedes) {
    const struct {
        const char* rule;
        std::vector<std::chrono::milliseconds> takes;
        bool persistent;
        std::chrono::milliseconds now;
        frame_pacer::answer expected;
    } cases[] = {
        {"paced", {1000ms, 1033ms}, false, 1040ms, frame_pacer::answer::drop},
        {"paced, the coming frame has a persistence", {1000ms, 1033ms}, true, 1040ms, frame_pacer::answer::paint_now},
        {"no takes", {}, false, 1040ms, frame_pacer::answer::paint_now},
        {"one take", {1033ms}, false, 1040ms, frame_pacer::answer::paint_now},
        {"the takes stale", {1000ms, 1033ms}, false, 1133ms, frame_pacer::answer::paint_now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(pacer_with(c.takes, 0us).queued_before(c.persistent, pacer_at(c.now)), c.expected);
    }
}

// The takes are kept as a window ticks: the interval is that of the last two, again and again.
TEST(FramePacer, FollowsTheTakesAsTheyCome) {
    frame_pacer pacer;
    const struct {
        std::chrono::milliseconds take;
        std::chrono::milliseconds interval;
    } steps[] = {{1010ms, 0ms}, {1040ms, 30ms}, {1085ms, 30ms}, {1105ms, 20ms}, {1140ms, 20ms}, {1175ms, 35ms}};
    for (const auto& s : steps) {
        pacer.take(pacer_at(s.take));
        if (s.interval.count()) {
            EXPECT_TRUE(pacer.pacing(pacer_at(s.take)));
            EXPECT_EQ(pacer.take_interval(), s.interval) << "after the take at " << s.take.count();
        } else {
            EXPECT_FALSE(pacer.pacing(pacer_at(s.take)));
        }
    }
}
