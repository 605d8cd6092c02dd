#pragma once
// Names of the cursor store. (The store's operations are displayEngine members,
// display_engine.h.)

#include <cstdint>
#include <string>

// The key a cursor is stored under: its name copied into exactly 256 characters the way
// strncpy copies (a shorter name padded with NULs, a longer one cut), so names that agree
// in their first 256 characters are one cursor. A null name counts as empty.
std::string cursor_key(const char* name);

// The name of the built-in cursor of a trace: "BUFFER_ID_" + decimal id + "_CURSOR".
std::string buffer_cursor_name(uint8_t id);

// The name of the built-in time-zero cursor.
inline constexpr const char* t0_cursor_name = "T0_CURSOR";
