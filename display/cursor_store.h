#pragma once
// Names of the cursor store. (The store's operations are displayEngine members,
// display_engine.h.)

#include "display/display_types.h"

#include <cstdint>
#include <string>
#include <string_view>

// The key a cursor is stored under: its name copied into exactly 256 characters the way
// strncpy copies (a shorter name padded with NULs, a longer one cut), so names that agree
// in their first 256 characters are one cursor. A null name counts as empty.
std::string cursor_key(const char* name);

// The name of the built-in cursor of a trace: buffer_cursor_prefix + decimal id +
// buffer_cursor_suffix. The display window reads the id back from the characters right
// after the prefix.
inline constexpr std::string_view buffer_cursor_prefix = "BUFFER_ID_";
inline constexpr std::string_view buffer_cursor_suffix = "_CURSOR";
std::string buffer_cursor_name(uint8_t id);

// The name of the built-in time-zero cursor.
inline constexpr const char* t0_cursor_name = "T0_CURSOR";

// A user cursor line as the windows draw them: cyan, with its handle and without label, in a
// vertical scale of one around zero. A `vertical_cursor` measures values (a horizontal line at a
// fraction of the graph's height from its middle); the other kind measures along the horizontal
// axis (a vertical line at a horizontal position). The name is not copied.
paintCursor user_cursor_line(bool vertical_cursor, double position, const char* name);
