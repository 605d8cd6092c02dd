#pragma once
// The rules that register scripts and register files share: blank space with "#" comments to the
// end of the line, and numbers of at most eight digits, "0x" hexadecimal or decimal. A ninth digit
// starts the next number, so that "123456789" reads as 12345678 and 9; "0x" without a hexadecimal
// digit after it reads as the number 0 followed by the text "x...".

#include <cstdint>

#include <boost/spirit/home/x3.hpp>

namespace chips_editor::register_grammar {

namespace x3 = boost::spirit::x3;

// Blank space (blank, tab, line feed, carriage return, vertical tab, form feed) and comments.
inline const auto skipper = x3::ascii::space | x3::lexeme['#' >> *(x3::char_ - x3::eol)];

inline const x3::uint_parser<uint32_t, 16, 1, 8> hex_digits{};
inline const x3::uint_parser<uint32_t, 10, 1, 8> decimal_digits{};

inline const auto number = x3::lexeme[x3::no_case[x3::lit("0x")] >> hex_digits] | decimal_digits;

// Moves `it` past blank space and comments.
template <class iterator> void skip_blanks(iterator& it, iterator end) {
    x3::parse(it, end, *skipper);
}

// 2^width - 1 in 32 bits: all ones from a width of 32 on.
constexpr uint32_t low_bits_mask(uint64_t width) {
    return width >= 32 ? 0xFFFFFFFFu : uint32_t((uint64_t(1) << width) - 1);
}

// Hexadecimal digits of a width in bits, at most the 16 of 64 bits: values are 32 bits wide, and a
// document's or script's width of four billion must not pad a text to a billion digits.
constexpr int hex_digit_count(uint64_t width) {
    return int(((width < 64 ? width : 64) + 3) / 4);
}

} // namespace chips_editor::register_grammar
