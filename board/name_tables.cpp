// Building and searching the board layer's name tables.
#include "board/name_tables.h"

namespace qvx {

// Rows are copied into owning strings once, and both lookups then walk the table from the front,
// so row order decides between duplicates. Printing goes from a value to names.front(), reading
// from a text to a value.
name_table_t make_name_table(std::span<const name_row_data> rows) {
    name_table_t table;
    table.reserve(rows.size());
    for (const auto& row : rows) {
        name_row_t out;
        out.value = row.value;
        // Added even when empty: find_name takes names.front(), so a row needs at least one name,
        // with the display name first.
        out.names.emplace_back(row.display);
        if (!row.key.empty())
            out.names.emplace_back(row.key);
        if (!row.wide.empty())
            out.wide_names.emplace_back(row.wide);
        table.push_back(std::move(out));
    }
    return table;
}

const std::string* find_name(const name_table_t& table, uint32_t value) {
    for (const auto& row : table)
        if (row.value == value)
            return &row.names.front();
    return nullptr;
}

std::optional<uint32_t> find_value(const name_table_t& table, std::string_view text) {
    for (const auto& row : table)
        for (const auto& name : row.names)
            if (name == text)
                return row.value;
    return std::nullopt;
}

// os.write is unformatted output, so a field width or fill set on the stream has no effect.
std::ostream& write_name(std::ostream& os, const name_table_t& table, uint32_t value) {
    if (const auto* name = find_name(table, value))
        os.write(name->data(), static_cast<std::streamsize>(name->size()));
    else
        os.setstate(std::ios_base::failbit);
    return os;
}

} // namespace qvx
