#pragma once
// The one way into cereal's JSON archive. RapidJSON's parse and write options are macros that
// its templates read where they are instantiated, so every file that reads or writes JSON
// through cereal includes this header before any cereal header: then all of them agree.
//
// - Parsing is iterative: a deeply nested document is a parse error, not a stack overflow.
// - Numbers are read at full precision, so a double written out comes back bit for bit.
// - NaN and the infinities are written as NaN, Infinity and -Infinity and read back, so a
//   tree holding them is never written to a file that cannot be read again.

#if defined(CEREAL_ARCHIVES_JSON_HPP_) || defined(RAPIDJSON_READER_H_)
#error "model/json_archive.h must be included before cereal's JSON archive and RapidJSON"
#endif

// Debian's cereal uses the system RapidJSON and its plain macro names; cereal's bundled copy
// reads the CEREAL_ prefixed ones. Both are set to the same flags.
#define RAPIDJSON_PARSE_DEFAULT_FLAGS (kParseIterativeFlag | kParseFullPrecisionFlag | kParseNanAndInfFlag)
#define RAPIDJSON_WRITE_DEFAULT_FLAGS kWriteNanAndInfFlag
#define CEREAL_RAPIDJSON_PARSE_DEFAULT_FLAGS RAPIDJSON_PARSE_DEFAULT_FLAGS
#define CEREAL_RAPIDJSON_WRITE_DEFAULT_FLAGS RAPIDJSON_WRITE_DEFAULT_FLAGS

#include <cereal/archives/json.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/set.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/unordered_map.hpp>
#include <cereal/types/vector.hpp>

#include "platform/os/small_file.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json_archive {

// Every reader passes its text through this before handing it to cereal's input archive.
//
// cereal's input archive does not look at RapidJSON's parse result, so a text that is not JSON
// would only fail later with an assertion that says nothing about the input. This checks the
// text first and throws cereal::Exception with RapidJSON's own message and the byte offset of
// the fault ("JSON parse error at offset 12: Missing a comma or ']' after an array element.").
//
// It also writes every number that is not a 64-bit integer again in its shortest exact form
// (keeping a decimal point or an exponent, so it is still read as a floating-point value): the
// full-precision conversion of this RapidJSON release returns arbitrary values for some valid
// numbers (0.00000000000000000000000, 0e-30) and for numbers out of range, which are refused
// here as "Number too big to be stored in double.". The values read are then those of the
// correctly rounded conversion of the original text.
std::string checked_text(std::string_view text);

// The rest of a stream's text, read in blocks (a character at a time costs many times more on
// large files).
std::string stream_text(std::istream& in);

// The largest of the small settings files (channel_configs.json, DisplayEngine.json,
// language.json); its reason stands with the other kinds' bounds.
inline constexpr uint64_t max_settings_file_bytes = os::file_kind_bound(os::file_kind_t::settings);

// The text of a small settings file, read only from a regular file of at most
// max_settings_file_bytes (os::read_small_file): a FIFO or a device named like the file never
// holds up the start-up. Nothing when there is no such file or it cannot be opened; nothing
// either for what is refused, which is logged with the file's name.
std::optional<std::string> settings_file_text(const std::filesystem::path& file);

// Why a read failed, in words a user can act on. The archive's own messages ("rapidjson internal
// assertion failure: data_.f.flags & kUintFlag") say neither which member nor what it should
// hold; the exceptions keep those texts, and what is shown or logged puts these words in front.
struct read_fault_t {
    std::string key;     // the member at fault, when known
    std::string problem; // what is wrong with it ("must be a whole number from 0 to 4294967295")
    // The members the one at fault lies in, outermost first ({"systems", "acquire"}); empty at the
    // top of the document.
    std::vector<std::string> place = {};
    // All together: "\"trig_mode\" must be ... (in \"systems\" > \"value\" > \"trigger\")", or the
    // problem alone without a key.
    std::string words() const;
};

// From the exception alone: a text that is not JSON, a missing member, a document that ends
// early, an unknown output format; nothing for a text that says what is wrong itself (a value
// out of range).
read_fault_t read_fault(const std::exception& e);
// The same, called while `archive` still stands where the read failed: a value of the wrong kind
// is then told with the member's key.
read_fault_t read_fault(const cereal::JSONInputArchive& archive, const std::exception& e);

// A reader of a list that fails because the file holds something else there names the list's
// key with this before the failure passes on (the archive no longer knows it); the next
// read_fault(archive, e) takes it.
void set_fault_list_key(std::string key);

// The place of the member being read, kept while a reader of records walks a file: a reader
// names each member with a guard around its read. On a read that succeeds the guard takes its
// name off again; on one that fails the names stay, and read_fault(archive, e) takes them.
class fault_place_guard_t {
  public:
    explicit fault_place_guard_t(const char* name);
    ~fault_place_guard_t();
    fault_place_guard_t(const fault_place_guard_t&) = delete;
    fault_place_guard_t& operator=(const fault_place_guard_t&) = delete;

  private:
    size_t m_depth;
    int m_exceptions;
};
// A reader of a record calls this as it enters the record's value, before reading any member: a
// list (or any other value that has no named members) where the record belongs fails there, told
// as the member that holds it being no object, not as the record's first member missing. An
// empty object passes (its members are then told missing one by one).
void check_record_entered(cereal::JSONInputArchive& archive);
// A reader of a list of records (a map's entries) calls this before reading them: a record in it
// is an element of the list, not the list's own value.
void enter_record_list();
// Forgets any place left by a read that failed without read_fault(archive, e) being called.
void reset_fault_place();

// What is shown for a file that failed to read: the file, the words, then the exception's own
// text ("<file>: the file is not JSON: JSON parse error at offset 7: ..."), but never a text of
// the reader's insides, which the words say in the program's words ("<file>: \"trig_mode\" must
// be a whole number from ...", not "rapidjson internal assertion failure: ..."); those are the
// log's: read_fault_log_text.
std::string read_fault_text(const std::string& file, const read_fault_t& fault, const std::exception& e);
// The same with the exception's own text after the words, for the log.
std::string read_fault_log_text(const std::string& file, const read_fault_t& fault, const std::exception& e);

} // namespace json_archive
