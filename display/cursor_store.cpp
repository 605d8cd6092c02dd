// The cursor store and the removal of buffers.
//
// Cursors are kept in insertion order and told apart by the first 256 characters of their
// names. Removing a buffer waits until the back end no longer reads its memory.
#include "display/cursor_store.h"

#include "display/display_engine.h"
#include "display/display_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// strncpy writes no terminator when the name fills all 256 characters; the string's own terminator
// still ends c_str(). A null name leaves only NULs, the same key as "".
std::string cursor_key(const char* name) {
    std::string key(cursor_name_significant_chars, '\0');
    if (name)
        std::strncpy(key.data(), name, cursor_name_significant_chars);
    return key;
}

// With range 1 and centre 0, draw_cursors puts a horizontal line at position 0.25 a quarter of the
// data area's height above the middle.
paintCursor user_cursor_line(bool vertical_cursor, double position, const char* name) {
    paintCursor cursor{};
    // The flag names the direction that is measured, the axis the direction of the line, hence the
    // apparent swap.
    cursor.axis = vertical_cursor ? cursor_axis::horizontal_line : cursor_axis::vertical_line;
    cursor.position = position;
    cursor.verticalRange = 1.0;
    cursor.verticalCenter = 0.0;
    cursor.red = 0;
    cursor.green = 1;
    cursor.blue = 1;
    cursor.showHandle = true;
    cursor.showLine = true;
    cursor.showLabel = false;
    cursor.name = name;
    return cursor;
}

std::string buffer_cursor_name(uint8_t id) {
    // Id 1 gives "BUFFER_ID_1_CURSOR". The suffix right after the number keeps ids apart in
    // substring searches: this name does not occur in "BUFFER_ID_12_CURSOR".
    return fmt::format("{}{}{}", buffer_cursor_prefix, unsigned(id), buffer_cursor_suffix);
}

namespace {

// Compares all 256 characters, padding included, so `key` must come from cursor_key; a plain short
// string would not match.
auto find_cursor(std::vector<cursor_record>& cursors, const std::string& key) {
    return std::find_if(cursors.begin(), cursors.end(), [&](const cursor_record& c) { return c.name == key; });
}

// The low 8 bits of int(component x 255); a value no int can hold gives 0.
uint8_t colour_byte(float component) {
    // 0.5 gives 127.5 and so 127; 1.2 gives 306, which wraps to 50. NaN fails the comparison below
    // and gives 0.
    const double value = double(component) * 255;
    return std::abs(value) < 2147483647.0 ? uint8_t(int(value)) : 0;
}

} // namespace

void displayEngine::add_cursor_line(paintCursor cursor) {
    // Written as a negation so that NaN is refused too. The check precedes any change, so a cursor
    // already stored under the name stays.
    if (!(cursor.verticalRange > 0))
        log_and_throw("ID{}. Error in {} : invalid cursor vertical range: {}. Must be greater than 0", m_display_id,
                      "add_cursor_line", cursor.verticalRange);
    cursor_record record;
    record.cursor = cursor;
    // Lookups and tags use this copy; cursor.name still points at the caller's text, which may be
    // gone later.
    record.name = cursor_key(cursor.name);
    record.color_bytes[0] = colour_byte(cursor.red);
    record.color_bytes[1] = colour_byte(cursor.green);
    record.color_bytes[2] = colour_byte(cursor.blue);
    record.color_bytes[3] = 255;
    if (const auto stored = find_cursor(m_cursors.records, record.name); stored != m_cursors.records.end())
        m_cursors.records.erase(stored);
    // A re-added cursor moves to the end and is drawn over the others.
    m_cursors.records.push_back(std::move(record));
}

void displayEngine::clear_cursor_line(const char* name) {
    if (const auto stored = find_cursor(m_cursors.records, cursor_key(name)); stored != m_cursors.records.end()) {
        m_cursors.records.erase(stored);
        return;
    }
    // A null name is replaced by empty text because fmt cannot format a null string pointer.
    display_log(spdlog::level::warn, fmt::format("ID{}. {}({}) attempting to clear a non existing cursor", m_display_id,
                                                 "clear_cursor_line", name ? name : ""));
}

void displayEngine::clearBufferData(uint8_t id) {
    const int index = find_buffer_1d(id);
    if (index < 0) {
        display_log(spdlog::level::warn, fmt::format("ID{}. {}({}) attempting to clear a non existing buffer",
                                                     m_display_id, "clearBufferData", unsigned(id)));
        m_view.view_1d.axes_changed = true;
        return;
    }
    // The wait has to come before the erase, while the entry still tells which memory is in use.
    wait_until_consumed(m_data.buffers_1d[size_t(index)].data);
    m_data.buffers_1d.erase(m_data.buffers_1d.begin() + index);
    m_texts.buffer_labels.erase(id);
    // The trace's cursor goes with it; left behind, it would show its internal name as its tag, as
    // cursor_tag would no longer find the trace.
    const std::string own_cursor = buffer_cursor_name(id);
    const auto cursor = std::find_if(m_cursors.records.begin(), m_cursors.records.end(), [&](const cursor_record& c) {
        return std::strstr(c.name.c_str(), own_cursor.c_str()) != nullptr;
    });
    if (cursor != m_cursors.records.end())
        m_cursors.records.erase(cursor);
    m_view.view_1d.axes_changed = true;
}

// The emptiness check guards front(). The axes are marked as changed even when there was no image.
void displayEngine::clearBufferData() {
    if (!m_data.buffers_2d.empty()) {
        wait_until_consumed(m_data.buffers_2d.front().data);
        m_data.buffers_2d.clear();
    }
    m_view.view_2d.axes_changed = true;
}
