// The data text of the systems page's board items.
#include "config/system_board_data.h"

#include <fmt/format.h>

#include <charconv>
#include <sstream>

qvx::board_type_t board_type_from_string(std::string text) {
    std::istringstream stream(std::move(text));
    // With these exceptions on, an extraction that sets failbit throws at once instead of handing
    // back the value-initialised kind.
    stream.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    qvx::board_type_t kind{};
    stream >> kind;
    return kind;
}

std::string board_data_text(const system_board_data_t& board) {
    return fmt::format("{:02}-{}-{}", board.system_id, qvx::name_or_number(board.kind), board.serial_number);
}

std::optional<system_board_data_t> parse_board_data_text(const std::string& text) {
    const size_t id_end = text.find('-');
    if (id_end == std::string::npos || id_end == 0)
        return std::nullopt;
    system_board_data_t board;
    // The number must end exactly at the dash: "01" reads as 1, while "1x" stops short and an id
    // too large for 32 bits sets the error, and both come back empty.
    const auto [end, error] = std::from_chars(text.data(), text.data() + id_end, board.system_id);
    if (error != std::errc() || end != text.data() + id_end)
        return std::nullopt;
    const std::string rest = text.substr(id_end + 1);
    // Each dash is tried in turn as the end of the kind, so a kind's name may itself hold one; the
    // first match wins.
    for (size_t kind_end = rest.find('-'); kind_end != std::string::npos; kind_end = rest.find('-', kind_end + 1)) {
        if (const auto kind =
                qvx::find_value(qvx::names<qvx::board_type_t>(), std::string_view(rest).substr(0, kind_end))) {
            board.kind = qvx::board_type_t{*kind};
            board.serial_number = rest.substr(kind_end + 1);
            return board;
        }
    }
    return std::nullopt;
}
