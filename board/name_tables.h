#pragma once
// Name tables of the board layer's enumerations and the stream operators built on them.
//
// Every enumeration that users see has one constant table of rows: the board API's value,
// its narrow names (the display name, then the key where the row has one) and its typographic
// wide texts. Printing writes the display name of the first row with the value; reading takes
// one whole line and accepts any narrow name of any row, compared byte for byte. The tables
// are function-local statics built once on first use, so any thread may use them.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace qvx {

// One row of a name table.
struct name_row_t {
    uint32_t value = 0;
    std::vector<std::string> names;         // display name first, then the key (if any)
    std::vector<std::u16string> wide_names; // display texts with typographic symbols (if any)
};

using name_table_t = std::vector<name_row_t>;

// The table of enumeration T; specialised (and only declared) for every enumeration that has one.
template <class T> const name_table_t& names();

// The board API values the program knows for enumeration T, in their stored order.
template <class T> const std::vector<T>& values();

// True for the enumerations that have a name table (printing) and those that can be read back.
template <class T> inline constexpr bool has_names = false;
template <class T> inline constexpr bool has_reader = has_names<T>;

template <class T>
concept named_enum = std::is_enum_v<T> && has_names<T>;

// A row as constant data, from which the tables are built. An empty key or wide text means the
// row has none.
struct name_row_data {
    uint32_t value;
    std::string_view display;
    std::string_view key = {};
    std::u16string_view wide = {};
};

name_table_t make_name_table(std::span<const name_row_data> rows);

// The rows' values in row order, as the value list of an enumeration whose valid values are
// exactly the rows of its table.
template <class T> std::vector<T> row_values(std::span<const name_row_data> rows) {
    std::vector<T> list;
    list.reserve(rows.size());
    for (const auto& row : rows)
        list.push_back(static_cast<T>(row.value));
    return list;
}

// The display name of the first row whose value equals `value`, or null.
const std::string* find_name(const name_table_t& table, uint32_t value);

// The value of the first row that has a narrow name equal to `text` (same length, same bytes).
std::optional<uint32_t> find_value(const name_table_t& table, std::string_view text);

// Writes the display name of `value`, or nothing and failbit when no row has it.
std::ostream& write_name(std::ostream& os, const name_table_t& table, uint32_t value);

// Reads one line (without trimming) and stores the value of the first row with a narrow name
// equal to it; otherwise sets failbit and leaves `target` unchanged.
template <class T> std::istream& read_enum(std::istream& is, T& target, const name_table_t& table) {
    std::string line;
    if (!std::getline(is, line, is.widen('\n')))
        return is; // nothing left to read: getline has set failbit
    if (const auto value = find_value(table, line))
        target = static_cast<T>(*value);
    else
        is.setstate(std::ios_base::failbit);
    return is;
}

template <named_enum T> std::optional<std::string_view> display_name(T value) {
    if (const auto* name = find_name(names<T>(), static_cast<uint32_t>(value)))
        return *name;
    return std::nullopt;
}

// The display name, or the value in decimal when no row has it. Error messages use this, so
// that a value without a row never turns the error being reported into a stream failure.
template <named_enum T> std::string name_or_number(T value) {
    if (const auto name = display_name(value))
        return std::string(*name);
    return std::to_string(static_cast<std::underlying_type_t<T>>(value));
}

template <named_enum T> std::ostream& operator<<(std::ostream& os, T value) {
    return write_name(os, names<T>(), static_cast<uint32_t>(value));
}

template <named_enum T>
requires has_reader<T> std::istream& operator>>(std::istream& is, T& value) {
    return read_enum(is, value, names<T>());
}

} // namespace qvx

// Declares the name table of qvx::T and lets fmt's "{}" print it through operator<< (so a value
// without a row makes the formatting raise std::ios_base::failure). Use at global scope.
#define QVX_DECLARE_NAME_TABLE(T)                                                                                      \
    namespace qvx {                                                                                                    \
    template <> inline constexpr bool has_names<T> = true;                                                             \
    template <> const name_table_t& names<T>();                                                                        \
    }                                                                                                                  \
    template <> struct fmt::formatter<qvx::T> : fmt::ostream_formatter {}

// A value list built from the board API's raw numbers.
template <class T, std::size_t N> std::vector<T> value_list(const uint32_t (&raw)[N]) {
    std::vector<T> list;
    list.reserve(N);
    for (const auto value : raw)
        list.push_back(static_cast<T>(value));
    return list;
}

// Defines names<T> and values<T> of an enumeration whose value list is its table's rows, both
// built once from the constant array `rows`. Use inside namespace qvx.
#define QVX_DEFINE_TABLE_AND_VALUES(T, rows)                                                                           \
    template <> const name_table_t& names<T>() {                                                                       \
        static const name_table_t table = make_name_table(rows);                                                       \
        return table;                                                                                                  \
    }                                                                                                                  \
    template <> const std::vector<T>& values<T>() {                                                                    \
        static const std::vector<T> list = row_values<T>(rows);                                                        \
        return list;                                                                                                   \
    }                                                                                                                  \
    static_assert(true)

// Declares the value list of qvx::T. Use at global scope.
#define QVX_DECLARE_VALUE_LIST(T)                                                                                      \
    namespace qvx {                                                                                                    \
    template <> const std::vector<T>& values<T>();                                                                     \
    }                                                                                                                  \
    static_assert(true)
