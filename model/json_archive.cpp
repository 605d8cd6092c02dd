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
#include <exception>
#include <locale.h>
#include <utility>
#include <vector>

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

namespace {

// Where the reader stands while it walks a file's records (see fault_place_guard_t).
struct fault_place_state_t {
    std::vector<std::string> names;
    // The last name was given to the value being entered now: a record entered next is that
    // member's own value (not an element of a list).
    bool member_named = false;
    // The read failed on the last named member's own value (a list where a record belongs).
    bool member_itself = false;
};
thread_local fault_place_state_t fault_place;

std::string fault_place_text(const std::vector<std::string>& place) {
    std::string text;
    for (const auto& name : place)
        text += (text.empty() ? "\"" : " > \"") + name + "\"";
    return text;
}

// The place without its last name when that name is the member at fault itself.
std::vector<std::string> fault_place_around(std::vector<std::string> place, std::string_view key) {
    if (!place.empty() && place.back() == key)
        place.pop_back();
    return place;
}

} // namespace

std::string read_fault_t::words() const {
    std::string text = key.empty() ? problem : "\"" + key + "\" " + problem;
    if (!place.empty() && !text.empty())
        text += " (" + fault_tr("in") + " " + fault_place_text(place) + ")";
    return text;
}

fault_place_guard_t::fault_place_guard_t(const char* name)
    : m_depth(fault_place.names.size()), m_exceptions(std::uncaught_exceptions()) {
    fault_place.names.emplace_back(name);
    fault_place.member_named = true;
}

fault_place_guard_t::~fault_place_guard_t() {
    // Unwinding from a failed read keeps the place for the words.
    if (std::uncaught_exceptions() != m_exceptions)
        return;
    fault_place.names.resize(m_depth);
    fault_place.member_named = false;
}

void check_record_entered(cereal::JSONInputArchive& archive) {
    const bool named = std::exchange(fault_place.member_named, false);
    if (archive.getNodeName())
        return; // an object with members
    // No name: an empty object, or a value the archive walks by position (a list). Only a list
    // has a size; asking an object for one fails.
    try {
        cereal::size_type size = 0;
        archive.loadSize(size);
    } catch (const cereal::RapidJSONException&) {
        return;
    }
    fault_place.member_itself = named;
    throw cereal::RapidJSONException("rapidjson internal assertion failure: IsObject()");
}

void enter_record_list() {
    fault_place.member_named = false;
}

void reset_fault_place() {
    fault_place = {};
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
    const fault_place_state_t place = std::exchange(fault_place, {});
    if (!fault_starts_with(what, fault_assertion)) {
        read_fault_t fault = read_fault(e);
        if (!fault.key.empty())
            fault.place = fault_place_around(place.names, fault.key);
        return fault;
    }
    const std::string_view test = what.substr(fault_assertion.size());
    const std::string problem = fault_kind_problem(test);
    // A list is counted after the reader has entered the value, so when the file holds an object
    // there the reader already stands inside it: its place names no key of the file's. The
    // list's own name is the last the reader gave.
    if (test == "IsArray()") {
        const std::string key = !list_key.empty() ? list_key : place.names.empty() ? std::string() : place.names.back();
        if (!key.empty())
            return {key, problem, fault_place_around(place.names, key)};
        return {{}, fault_tr("a member that") + " " + problem + " " + fault_tr("holds an object")};
    }
    // A list where a record belongs: the named member's value itself.
    if (place.member_itself && !place.names.empty())
        return {place.names.back(), problem, fault_place_around(place.names, place.names.back())};
    // Otherwise the reader stands at the member whose value failed its test: it moves on only
    // after a value has been read.
    if (const char* name = archive.getNodeName())
        return {name, problem, fault_place_around(place.names, name)};
    // Within a list it stands at an element, which has no key: the list is the last name given.
    // Outside every member, the value is the document's own.
    if (place.names.empty())
        return {{}, fault_tr("the document") + " " + problem};
    std::vector<std::string> around = place.names;
    const std::string list = around.back();
    around.pop_back();
    return {{}, fault_tr("an element of") + " \"" + list + "\" " + problem, around};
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
