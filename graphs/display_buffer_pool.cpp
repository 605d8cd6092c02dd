// display_buffer_pool_t: allocation, rotation, and freeing only after the display is done.
#include "graphs/display_buffer_pool.h"

#include "display/host_buffers.h"

#include <algorithm>

namespace {
constexpr size_t buffers_per_pool = 4;
}

display_buffer_pool_t::~display_buffer_pool_t() {
    release();
}

display_buffer_pool_t::display_buffer_pool_t(display_buffer_pool_t&& other) noexcept
    : size(other.size), backend(other.backend), device(other.device), buffers(std::move(other.buffers)),
      release_wait(std::move(other.release_wait)) {
    other.buffers.clear();
    // The zeroed size matters as much as the emptied list: resize() returns early when asked for
    // the current size, so a moved-from pool that kept its old size would never allocate again for
    // that size.
    other.size = 0;
}

display_buffer_pool_t& display_buffer_pool_t::operator=(display_buffer_pool_t&& other) noexcept {
    if (this != &other) {
        // Frees the buffers held so far while `backend`, `device` and `release_wait` are still the
        // ones that belong to them; the assignments below overwrite all three.
        release();
        size = other.size;
        backend = other.backend;
        device = other.device;
        buffers = std::move(other.buffers);
        release_wait = std::move(other.release_wait);
        other.buffers.clear();
        other.size = 0;
    }
    return *this;
}

void display_buffer_pool_t::resize(uint64_t bytes, rendererBackend back_end, uint32_t device_index) {
    if (bytes == 0 || bytes == size)
        return;
    // Has to come before the new backend and device are stored, because release() hands the stored
    // pair to freeBuffer.
    release();
    size = bytes;
    backend = back_end;
    device = device_index;
    try {
        for (size_t i = 0; i < buffers_per_pool; ++i)
            buffers.push_back(allocBuffer(bytes, back_end, device_index));
    } catch (...) {
        // Gives back the buffers obtained before the failure and sets size to 0, so that a later
        // call with the same byte count tries again instead of returning early.
        release();
        throw;
    }
}

void display_buffer_pool_t::rotate() {
    if (!buffers.empty())
        std::rotate(buffers.begin(), buffers.begin() + 1, buffers.end());
}

void display_buffer_pool_t::release() noexcept {
    for (void* b : buffers) {
        // The try block sits inside the loop so that a failure on one buffer does not keep the
        // later ones from being freed.
        try {
            if (release_wait)
                release_wait(b);
            freeBuffer(b, backend, device);
        } catch (...) {
            // @ignored: freeBuffer reports its own failures in the display log; the buffer is given up.
        }
    }
    buffers.clear();
    size = 0;
}
