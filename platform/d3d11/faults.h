#pragma once
// Failures on request, for the tests of code that draws through the software device: a
// named operation can be made to fail with a chosen result, and every call is counted.
//
// Operations: "create_device_and_swap_chain", "get_buffer", "resize_buffers", "present",
// "create_texture2d", "create_render_target_view", "create_shader_resource_view",
// "create_buffer". The functions of d3d11::testing are the tests' (and the benches'): the
// program never calls them. Those of d3d11::detail are the device's own, called by its calls.

#include <cstdint>
#include <optional>
#include <string>

class QWindow;

namespace d3d11::testing {

// The next `times` calls of the operation return `result` without doing anything.
void fail_next(const std::string& operation, std::int32_t result, int times = 1);
void clear_faults();
// How many times the operation was called in this process, failed calls included.
int call_count(const std::string& operation);

// What the presents put into a window through Qt so far: the flushes and the pixels they
// covered (0, 0 for a window nothing was presented to).
struct window_flushes {
    std::uint64_t flushes = 0;
    std::uint64_t pixels = 0;
};
window_flushes flushes_of(QWindow* window);

// The shortcut of draws that put texels one to one onto pixels (texel_copy.h): on by default;
// off, every draw takes the general path. And the draws it drew so far in this process.
void use_texel_copy(bool on);
std::uint64_t texel_copies();

// Whether a present compares (and converts) only what was written into the back buffer since the
// last present (texture2d::written()) within its dirty rectangles: on by default; off, it compares
// every row, as a reference. And the rows the presents compared so far in this process.
void use_written_rows(bool on);
std::uint64_t compared_rows();

} // namespace d3d11::testing

namespace d3d11::detail {

// Counts a call of the operation; the injected result when it is to fail.
std::optional<std::int32_t> enter(const char* operation);

// Whether presents use the record of written rows (see testing::use_written_rows).
bool written_rows_used();

} // namespace d3d11::detail
