// The check of a JSON text before cereal reads it: syntax, embedded NUL bytes, and numbers in
// a form that RapidJSON converts exactly.

#include "model/json_archive.h"

#include <istream>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

[[noreturn]] void parse_error(size_t offset, const std::string& message) {
    throw cereal::Exception("JSON parse error at offset " + std::to_string(offset) + ": " + message);
}

// Whether the number text fits a 64-bit integer, the only numbers RapidJSON reads without a
// floating-point conversion.
bool is_integer(std::string_view number) {
    if (number.find_first_of(".eE") != std::string_view::npos)
        return false;
    const char* first = number.data();
    const char* last = first + number.size();
    std::from_chars_result result;
    if (number.front() == '-') {
        int64_t value;
        result = std::from_chars(first, last, value);
    } else {
        uint64_t value;
        result = std::from_chars(first, last, value);
    }
    return result.ec == std::errc() && result.ptr == last;
}

// The correctly rounded value of a number text, independent of the process's locale.
double to_double(const std::string& number) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    errno = 0;
    return strtod_l(number.c_str(), nullptr, c_locale);
}

// Copies the text while the reader walks it, replacing each floating-point number by its
// shortest exact form. Numbers arrive as text (kParseNumbersAsStringsFlag).
struct number_rewriter_t : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, number_rewriter_t> {
    const std::string& text;
    const rapidjson::StringStream& stream;
    std::string out;
    size_t copied = 0;

    number_rewriter_t(const std::string& text, const rapidjson::StringStream& stream) : text(text), stream(stream) {}

    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        const std::string number(str, length);
        // NaN, Infinity and -Infinity are read exactly as they are.
        if (number.find_first_of("0123456789") == std::string::npos || is_integer(number))
            return true;
        // The reader works on a copy of the stream while it reads a number and hands the position
        // back afterwards, so the stream still stands at the number's first character.
        const size_t begin = stream.Tell();
        if (text.compare(begin, length, number) != 0)
            parse_error(begin, "Number not found in the text.");
        const double value = to_double(number);
        if (std::isinf(value))
            parse_error(begin, rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig));
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string exact(buffer, written.ptr);
        if (exact.find_first_of(".e") == std::string::npos)
            exact += ".0";
        out.append(text, copied, begin - copied);
        out += exact;
        copied = begin + length;
        return true;
    }
};

} // namespace

namespace json_archive {

std::string checked_text(std::string_view input) {
    const std::string text(input);
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        parse_error(nul, "NUL character in the text.");
    rapidjson::StringStream stream(text.c_str());
    number_rewriter_t rewriter(text, stream);
    rapidjson::Reader reader;
    constexpr unsigned flags = [] {
        using namespace rapidjson;
        return unsigned{RAPIDJSON_PARSE_DEFAULT_FLAGS | kParseNumbersAsStringsFlag};
    }();
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, rewriter);
    if (result.IsError())
        parse_error(result.Offset(), rapidjson::GetParseError_En(result.Code()));
    rewriter.out.append(text, rewriter.copied);
    return std::move(rewriter.out);
}

std::string stream_text(std::istream& in) {
    std::string text;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text.append(block, size_t(in.gcount()));
    return text;
}

} // namespace json_archive
