#pragma once
// display_buffer_pool_t: the four display-library buffers of one display buffer id.
//
// The plot routines fill the oldest buffer and hand it to the display, so that up to three
// earlier traces of the same id may still be painting. The pool is reallocated only when its
// byte size changes. Before a buffer goes back to the display library the pool waits until no
// paint reads from it any more (its `release_wait`, given by the owning window).

#include "display/display_types.h"

#include <cstdint>
#include <functional>
#include <vector>

struct display_buffer_pool_t {
    using release_wait_t = std::function<void(void* buffer)>;

    display_buffer_pool_t() = default;
    explicit display_buffer_pool_t(release_wait_t wait) : release_wait(std::move(wait)) {}
    ~display_buffer_pool_t();
    display_buffer_pool_t(const display_buffer_pool_t&) = delete;
    display_buffer_pool_t& operator=(const display_buffer_pool_t&) = delete;
    display_buffer_pool_t(display_buffer_pool_t&& other) noexcept;
    display_buffer_pool_t& operator=(display_buffer_pool_t&& other) noexcept;

    // A size of 0 or the current size keeps the buffers; any other frees the four (after their
    // paints) and allocates four new ones of `bytes` bytes. allocBuffer's errors pass through;
    // the pool is then empty with size 0.
    void resize(uint64_t bytes, rendererBackend backend, uint32_t device);
    // Moves the first buffer (just filled) to the back, where the display reads it.
    void rotate();
    // Frees every buffer, after its paints.
    void release() noexcept;

    uint64_t size = 0;
    rendererBackend backend = rendererBackend::CPU;
    uint32_t device = 0;
    std::vector<void*> buffers;
    release_wait_t release_wait;
};
