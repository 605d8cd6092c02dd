// The listener of this thread's long display steps.
#include "display/display_busy.h"

#include <utility>

namespace display_busy {
namespace {

thread_local listener busy_listener_of_thread;

} // namespace

// The earlier listener is kept twice: in the closure for tell() to pass calls on, and in
// m_previous for the destructor. Nested listeners must therefore go in reverse order of their
// making.
listen::listen(listener on_busy) : m_previous(std::move(busy_listener_of_thread)) {
    busy_listener_of_thread = [on_busy = std::move(on_busy), previous = m_previous](bool busy) {
        if (on_busy)
            on_busy(busy);
        if (previous)
            previous(busy);
    };
}

listen::~listen() {
    busy_listener_of_thread = std::move(m_previous);
}

void tell(bool busy) {
    if (busy_listener_of_thread)
        busy_listener_of_thread(busy);
}

} // namespace display_busy
