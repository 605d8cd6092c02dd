// The check of a JSON text before cereal reads it: syntax, embedded NUL bytes, and numbers in
// a form that RapidJSON converts exactly.

#include "model/json_archive.h"

#include "platform/os/small_file.h"

#include <istream>

#include <QCoreApplication>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <utility>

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

    // NOLINTNEXTLINE(bugprone-derived-method-shadowing-base-method): the reader calls it (CRTP)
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

std::optional<std::string> settings_file_text(const std::filesystem::path& file) {
    os::small_file_t read = os::read_small_file(file, max_settings_file_bytes);
    if (read.status == os::small_file_t::status_t::refused)
        spdlog::warn("The settings file {} is not read: {}", file.string(), read.why);
    if (!read.read())
        return std::nullopt;
    return std::move(read.text);
}

namespace {

std::string fault_tr(const char* text) {
    return QCoreApplication::translate("json_archive", text).toStdString();
}

bool fault_starts_with(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// What the value of a member must be, by the test of the reader that failed on it.
std::string fault_kind_problem(std::string_view test) {
    static const std::pair<std::string_view, const char*> problems[] = {
        {"data_.f.flags & kIntFlag", "must be a whole number from -2147483648 to 2147483647"},
        {"data_.f.flags & kUintFlag", "must be a whole number from 0 to 4294967295"},
        {"data_.f.flags & kInt64Flag", "must be a whole number from -9223372036854775808 to 9223372036854775807"},
        {"data_.f.flags & kUint64Flag", "must be a whole number from 0 to 18446744073709551615"},
        {"IsBool()", "must be true or false"},
        {"IsString()", "must be a text in double quotes"},
        {"IsNumber()", "must be a number"},
        {"IsArray()", "must be a list in square brackets"},
        {"IsObject()", "must be an object in braces"},
    };
    for (const auto& [name, problem] : problems)
        if (test == name)
            return fault_tr(problem);
    return fault_tr("holds a value of the wrong kind");
}

constexpr std::string_view fault_assertion = "rapidjson internal assertion failure: ";
constexpr std::string_view fault_missing_head = "JSON Parsing failed - provided NVP (";
constexpr std::string_view fault_missing_tail = ") not found";

} // namespace

std::string read_fault_t::words() const {
    if (key.empty())
        return problem;
    return "\"" + key + "\" " + problem;
}

read_fault_t read_fault(const std::exception& e) {
    const std::string_view what = e.what();
    if (fault_starts_with(what, "JSON parse error at offset "))
        return {{}, fault_tr("the file is not JSON")};
    if (fault_starts_with(what, fault_missing_head) &&
        what.size() > fault_missing_head.size() + fault_missing_tail.size() &&
        what.substr(what.size() - fault_missing_tail.size()) == fault_missing_tail)
        return {std::string(what.substr(fault_missing_head.size(),
                                        what.size() - fault_missing_head.size() - fault_missing_tail.size())),
                fault_tr("is missing")};
    if (what == "JSONInputArchive internal error: null or empty iterator to object or array!" ||
        what == "No more objects in input")
        return {{}, fault_tr("the document ends early: an object or list holds fewer members than are needed")};
    if (what == "Unknown output format")
        return {"format", fault_tr("names no known output format")};
    // Without the reader's place, a value of the wrong kind is the document itself (the archive
    // tests its root when it is made).
    if (fault_starts_with(what, fault_assertion))
        return {{}, fault_tr("the document") + " " + fault_kind_problem(what.substr(fault_assertion.size()))};
    // Any other text (a value out of range, the records' own checks) says what is wrong itself.
    if (!what.empty())
        return {};
    return {{}, fault_tr("the file holds a value this program cannot use")};
}

namespace {
thread_local std::string fault_list_key;
} // namespace

void set_fault_list_key(std::string key) {
    fault_list_key = std::move(key);
}

read_fault_t read_fault(const cereal::JSONInputArchive& archive, const std::exception& e) {
    const std::string_view what = e.what();
    const std::string list_key = std::exchange(fault_list_key, {});
    if (!fault_starts_with(what, fault_assertion))
        return read_fault(e);
    const std::string_view test = what.substr(fault_assertion.size());
    const std::string problem = fault_kind_problem(test);
    // A list is counted after the reader has entered the value, so when the file holds an object
    // there the reader already stands inside it: its place names no key of the file's.
    if (test == "IsArray()") {
        if (!list_key.empty())
            return {list_key, problem};
        return {{}, fault_tr("a member that") + " " + problem + " " + fault_tr("holds an object")};
    }
    // Otherwise the reader stands at the member whose value failed its test: it moves on only
    // after a value has been read. Within a list it stands at an element, which has no key.
    if (const char* name = archive.getNodeName())
        return {name, problem};
    return {{}, fault_tr("an element of a list") + " " + problem};
}

namespace {
// A text of the reader's own insides (its assertions, its missing members, its walk past an end):
// the words say it for a user; the text itself is the log's.
bool fault_reader_internal(std::string_view what) {
    return fault_starts_with(what, fault_assertion) || fault_starts_with(what, fault_missing_head) ||
           fault_starts_with(what, "JSONInputArchive internal error: ") || what == "No more objects in input";
}
} // namespace

std::string read_fault_text(const std::string& file, const read_fault_t& fault, const std::exception& e) {
    const std::string words = fault.words();
    if (words.empty())
        return file + ": " + e.what();
    if (fault_reader_internal(e.what()) || !*e.what())
        return file + ": " + words;
    return file + ": " + words + ": " + e.what();
}

std::string read_fault_log_text(const std::string& file, const read_fault_t& fault, const std::exception& e) {
    std::string text = file + ": " + fault.words();
    if (*e.what())
        text += (fault.words().empty() ? std::string() : std::string(": ")) + e.what();
    return text;
}

} // namespace json_archive
