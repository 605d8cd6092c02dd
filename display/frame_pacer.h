#pragma once
// frame_pacer: when a back end paints a 1-D frame handed over while a window takes its images.
//
// A window takes an image at each tick of its timer, while an acquisition may hand over frames
// several times as often: painting each would paint frames nobody sees. The pacer is told when
// the window took its images and how long the frames took to paint, and answers, given the time
// now, whether the frame at the front of a back end's queue is painted now or held until a
// moment shortly before the next take, and whether a frame coming drops the frames queued before
// it that nobody has begun. It keeps no clock, lock or thread of its own: the caller gives it the
// time and keeps it from being used by two threads at once.
//
// The rules:
// - Pacing needs two takes, the last less than `stale_take` back; else every frame is painted as
//   it comes (the window stopped taking images, or never began).
// - The interval of takes planned with is the shorter of the last two (a tick that came late is
//   often followed by one that comes early), at most `longest_take_interval`.
// - A frame is painted a lead ahead of the next take: half an interval, or twice the last paint
//   time when that is longer, at most a whole interval.
// - While the image painted for the next take has not been taken yet, a frame is for the take
//   after it.
// - A frame is painted at once when it continues a frame begun, when it or a frame behind it
//   keeps something of itself in the next (a persistence), or when someone waits for its memory.
// - A frame without a persistence handed over while the window paces drops the frames queued
//   before it that nobody has begun: the window would never show them.

#include <chrono>
#include <cstdint>

class frame_pacer {
  public:
    using clock = std::chrono::steady_clock;
    using time_point = clock::time_point;
    using duration = clock::duration;

    // A take this far back no longer paces anything: the window stopped taking images.
    static constexpr std::chrono::milliseconds stale_take{100};
    // The interval of takes assumed at most.
    static constexpr std::chrono::milliseconds longest_take_interval{50};

    enum class answer { paint_now, hold, drop };

    // What the pacer answers for a frame, and for a frame held, until when.
    struct decision {
        answer what = answer::paint_now;
        time_point until{};
        bool operator==(const decision&) const = default;
    };

    // What the back end knows of the frame at the front of its queue, not begun yet.
    struct front_frame {
        bool continues_frame = false; // a later buffer of a frame whose first buffer was painted
        bool persistent = false;      // it or a frame queued behind it has a persistence
        bool memory_awaited = false;  // someone flushed the queue since it was handed over
        bool image_untaken = false;   // the image painted last has not been taken by the window
    };

    // The window took an image at `at`.
    void take(time_point at);
    // A frame took `time` to paint.
    void painted(duration time) { m_paint_time = time; }

    // Paint now or hold, for the frame at the front of the queue.
    decision front(const front_frame& frame, time_point now) const;
    // Drop or paint now, for a frame queued and not begun when a frame with (or without) a
    // persistence is handed over.
    answer queued_before(bool coming_persistent, time_point now) const;

    // Whether the window's takes pace the frames now.
    bool pacing(time_point now) const;
    // The interval of takes planned with (pacing only).
    duration take_interval() const;

  private:
    time_point m_last{}, m_before{}, m_earlier{};
    uint64_t m_takes = 0;
    duration m_paint_time{};
};
