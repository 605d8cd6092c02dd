// The frame pacer's rules (see frame_pacer.h).
#include "display/frame_pacer.h"

#include <algorithm>

void frame_pacer::take(time_point at) {
    m_earlier = m_before;
    m_before = m_last;
    m_last = at;
    ++m_takes;
}

bool frame_pacer::pacing(time_point now) const {
    return m_takes >= 2 && now - m_last < stale_take;
}

frame_pacer::duration frame_pacer::take_interval() const {
    duration interval = m_last - m_before;
    if (m_takes >= 3)
        interval = std::min(interval, m_before - m_earlier);
    return std::min<duration>(interval, longest_take_interval);
}

frame_pacer::decision frame_pacer::front(const front_frame& frame, time_point now) const {
    if (frame.continues_frame || frame.persistent || frame.memory_awaited || !pacing(now))
        return {};
    const duration interval = take_interval();
    // Painted ahead of the take, so that a tick that comes early or a paint that is slow still
    // shows the frame at the take it was meant for.
    const duration lead = std::min(interval, std::max<duration>(interval / 2, 2 * m_paint_time));
    time_point due = m_last + interval - lead;
    // The image painted for the next take still waits for it: this frame is for the one after.
    if (frame.image_untaken)
        due += interval;
    if (now >= due)
        return {};
    return {answer::hold, due};
}

frame_pacer::answer frame_pacer::queued_before(bool coming_persistent, time_point now) const {
    // A frame with a persistence shows what came before it: nothing before it may go.
    return !coming_persistent && pacing(now) ? answer::drop : answer::paint_now;
}
