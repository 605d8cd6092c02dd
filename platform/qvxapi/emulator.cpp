// The emulated board API library's state: systems and boards from the environment, the
// call record and the faults.
#include "platform/qvxapi/emulator.h"

#include "platform/os/string_concat_warning.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvxemu {
namespace {

// Stringised where the list is expanded, so that the names stay the library's own.
constexpr const char* entry_names[] = {
#define QVXEMU_ENTRY_NAME(NAME, ...) #NAME,
    QVXAPI_ENTRIES(QVXEMU_ENTRY_NAME)
#undef QVXEMU_ENTRY_NAME
};
// entry_name() indexes the array by entry value and entry_by_name() walks it up to entry_count, so
// a differing length must stop the build.
static_assert(std::size(entry_names) == entry_count);

// Used when no systems text is given; parse_systems() returns it without the range check that
// listed kinds go through.
constexpr uint32_t default_board_kind = 56;

// The result is a view into the caller's characters, so it lives no longer than they do.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// There is always one part more than there are separators, and empty parts are kept: "56,,29"
// gives "56", "" and "29". The callers decide what an empty part means: apply_fault_list() skips
// it, while parse_systems() rejects the text.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(separator);
        parts.push_back(trim(s.substr(0, at)));
        if (at == std::string_view::npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

// The whole text has to be a decimal number that fits 32 bits. "56x" fails because parsing stops
// before the end, and 4294967296 fails with a range error.
std::optional<uint32_t> parse_number(std::string_view s) {
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// QVXAPI_EMULATED_FAULTS: "name:code" items separated by ','. An item that is not
// understood is reported and skipped; the others still apply.
void apply_fault_list(emulator& emu, const char* text) {
    if (!text)
        return;
    for (const auto item : split(text, ',')) {
        if (item.empty())
            continue;
        const auto colon = item.rfind(':');
        // Both halves are trimmed again, so "name : 513" is accepted as well as "name:513".
        const auto e = colon == std::string_view::npos ? std::nullopt : entry_by_name(trim(item.substr(0, colon)));
        const auto code = colon == std::string_view::npos ? std::nullopt : parse_number(trim(item.substr(colon + 1)));
        if (!e || !code) {
            // The item is a view into a longer string without a terminator of its own, so its
            // length is passed along with it.
            std::fprintf(stderr, "libQVXApi: QVXAPI_EMULATED_FAULTS: ignoring \"%.*s\" (expected entry:code)\n",
                         int(item.size()), item.data());
            continue;
        }
        if (*code == 0) {
            // Code 0 is how a test removes a fault: in the list it would inject nothing.
            std::fprintf(stderr,
                         "libQVXApi: QVXAPI_EMULATED_FAULTS: ignoring \"%.*s\" (code 0 injects no fault; give the "
                         "return code the entry is to fail with, such as 513)\n",
                         int(item.size()), item.data());
            continue;
        }
        emu.set_fault(*e, *code);
    }
}

} // namespace

const char* entry_name(entry e) {
    return entry_names[size_t(e)];
}

// The match is exact, including case.
std::optional<entry> entry_by_name(std::string_view name) {
    for (size_t i = 0; i < entry_count; ++i)
        if (name == entry_names[i])
            return entry(i);
    return std::nullopt;
}

// Null text gives one system with one default board, while "none" gives an empty list, which is
// still a success. With kinds in range, "56,56;29" becomes {{56, 56}, {29}}. One bad kind rejects
// the whole text, and so does an empty part such as the one after a trailing separator. The reason
// goes to error, which may be null.
std::optional<std::vector<std::vector<uint32_t>>> parse_systems(const char* text, std::string* error) {
    if (!text)
        return std::vector<std::vector<uint32_t>>{{default_board_kind}};
    if (trim(text) == "none")
        return std::vector<std::vector<uint32_t>>{};
    std::vector<std::vector<uint32_t>> systems;
    for (const auto system : split(text, ';')) {
        std::vector<uint32_t> kinds;
        for (const auto board : split(system, ',')) {
            const auto kind = parse_number(board);
            if (!kind || *kind < first_board_kind || *kind > last_board_kind) {
                PELORIN_STRING_CONCAT_BEGIN
                if (error)
                    *error = "\"" + std::string(board) + "\" is not a board kind (" + std::to_string(first_board_kind) +
                             " to " + std::to_string(last_board_kind) + ")";
                PELORIN_STRING_CONCAT_END
                return std::nullopt;
            }
            kinds.push_back(*kind);
        }
        systems.push_back(std::move(kinds));
    }
    return systems;
}

// The object is built on the first call, which is when the environment is read; C++ makes that
// construction happen once even if several threads arrive together.
emulator& emulator::instance() {
    static emulator the_emulator;
    return the_emulator;
}

emulator::emulator() {
    const char* systems_text = std::getenv("QVXAPI_EMULATED_SYSTEMS");
    std::string error;
    const auto kinds = parse_systems(systems_text, &error);
    // Text that fails to parse leaves no systems, not the default one. systems_text can't be null
    // here, because parse_systems() succeeds on null.
    if (!kinds)
        std::fprintf(stderr,
                     "libQVXApi: QVXAPI_EMULATED_SYSTEMS=\"%s\" is not understood: %s (expected board kinds "
                     "separated by ',' and systems by ';', such as \"56,56;29\", or \"none\"); emulating no board\n",
                     systems_text, error.c_str());
    for (const auto& system_kinds : kinds.value_or(std::vector<std::vector<uint32_t>>{})) {
        auto system = std::make_unique<system_t>();
        // Ids are positions counted from 1, which lets the lookups below index with id - 1. For
        // "56,56;29", system 1 has boards 1 and 2, and system 2 has board 1.
        system->system_id = uint32_t(systems_.size() + 1);
        for (const uint32_t kind : system_kinds)
            system->boards.push_back(
                std::make_unique<board_t>(board_t{system.get(), uint32_t(system->boards.size() + 1), kind}));
        // Moving the unique_ptr leaves the system at its address, so the pointer each board was
        // given stays valid.
        systems_.push_back(std::move(system));
    }
    // Items apply in order, so a later item for the same entry replaces an earlier one.
    apply_fault_list(*this, std::getenv("QVXAPI_EMULATED_FAULTS"));
}

// Ids from 1 to the number of configured systems are answered from systems_ without a lock; other
// ids are looked up among the live sync systems under sync_mutex_. Null means that neither holds
// the id.
const system_t* emulator::system(uint32_t system_id) const {
    if (system_id >= 1 && system_id <= systems_.size())
        return systems_[system_id - 1].get();
    std::lock_guard lock(sync_mutex_);
    const sync_system_t* sync = live_sync_system(system_id);
    return sync ? &sync->record : nullptr;
}

const board_t* emulator::board(uint32_t system_id, uint32_t board_id) const {
    if (system_id >= 1 && system_id <= systems_.size()) {
        const system_t* s = systems_[system_id - 1].get();
        return board_id >= 1 && board_id <= s->boards.size() ? s->boards[board_id - 1].get() : nullptr;
    }
    std::lock_guard lock(sync_mutex_);
    const sync_system_t* sync = live_sync_system(system_id);
    // In a sync system the board id is the position in that system's own list, counted from 1.
    return sync && board_id >= 1 && board_id <= sync->boards.size() ? sync->boards[board_id - 1] : nullptr;
}

uint32_t emulator::system_count() const {
    std::lock_guard lock(sync_mutex_);
    const auto live = std::count_if(sync_systems_.begin(), sync_systems_.end(), [](const auto& s) { return s->live; });
    return uint32_t(systems_.size() + size_t(live));
}

// An unknown system id gives 0, the same as a system without boards.
uint32_t emulator::board_count(uint32_t system_id) const {
    if (system_id >= 1 && system_id <= systems_.size())
        return uint32_t(systems_[system_id - 1]->boards.size());
    std::lock_guard lock(sync_mutex_);
    const sync_system_t* sync = live_sync_system(system_id);
    return sync ? uint32_t(sync->boards.size()) : 0;
}

// Takes no lock itself: the caller must hold sync_mutex_, as system(), board() and board_count()
// do.
const emulator::sync_system_t* emulator::live_sync_system(uint32_t system_id) const {
    for (const auto& s : sync_systems_)
        if (s->live && s->record.system_id == system_id)
            return s.get();
    return nullptr;
}

// The handle is only compared with known addresses and never dereferenced, so a stale or invented
// one simply gives null.
const system_t* emulator::system_of(HANDLE handle) const {
    for (const auto& s : systems_)
        if (s.get() == handle)
            return s.get();
    std::lock_guard lock(sync_mutex_);
    for (const auto& s : sync_systems_)
        if (s->live && &s->record == handle)
            return &s->record;
    return nullptr;
}

const board_t* emulator::board_of(HANDLE handle) const {
    for (const auto& s : systems_)
        for (const auto& b : s->boards)
            if (b.get() == handle)
                return b.get();
    return nullptr;
}

// Counts the call first and then decides whether it is to fail, so calls that get a fault are in
// the record too. The result is the code to fail with, or nothing when no fault applies.
std::optional<RETURN_CODE> emulator::record_call(entry e, std::span<const qvxemu_arg_t> args) {
    // A board entry takes the board's handle first; any other first argument matches no board.
    const board_t* board =
        !args.empty() && args[0].kind == qvxemu_int64 ? board_of(HANDLE(uintptr_t(args[0].bits))) : nullptr;
    std::lock_guard lock(calls_mutex_);
    ++total_calls_;
    auto& record = calls_[size_t(e)];
    ++record.count;
    record.last_args.assign(args.begin(), args.end());
    if (board) {
        auto& per_board = board_calls_[size_t(e)];
        // A board gets its record on its first call to this entry, so a board missing from the
        // list has made none.
        auto found = std::find_if(per_board.begin(), per_board.end(), [&](const auto& p) { return p.first == board; });
        if (found == per_board.end())
            found = per_board.insert(per_board.end(), {board, call_record{}});
        ++found->second.count;
        found->second.last_args.assign(args.begin(), args.end());
    }
    fault_rule& fault = faults_[size_t(e)];
    // A rule without a board matches every call of the entry. A rule with one passes over calls
    // for other boards, and these don't use up after_calls.
    if (fault.code == 0 || (fault.board && fault.board != board))
        return std::nullopt;
    // With after_calls at 2, the first two matching calls pass and the third fails. The rule is
    // not cleared afterwards, so later matching calls fail as well.
    if (fault.after_calls > 0) {
        --fault.after_calls;
        return std::nullopt;
    }
    return fault.code;
}

uint64_t emulator::board_call_count(entry e, const board_t* board) const {
    std::lock_guard lock(calls_mutex_);
    for (const auto& [b, record] : board_calls_[size_t(e)])
        if (b == board)
            return record.count;
    return 0;
}

// Returns a copy taken under the lock, so later calls can't change what the caller holds.
std::optional<std::vector<qvxemu_arg_t>> emulator::board_last_call_args(entry e, const board_t* board) const {
    std::lock_guard lock(calls_mutex_);
    for (const auto& [b, record] : board_calls_[size_t(e)])
        if (b == board)
            return record.last_args;
    return std::nullopt;
}

// Without an entry, this gives the total over all entries.
uint64_t emulator::call_count(std::optional<entry> e) const {
    std::lock_guard lock(calls_mutex_);
    return e ? calls_[size_t(*e)].count : total_calls_;
}

std::optional<std::vector<qvxemu_arg_t>> emulator::last_call_args(entry e) const {
    std::lock_guard lock(calls_mutex_);
    const auto& record = calls_[size_t(e)];
    // Keeps "never called", which gives nothing, apart from "called without arguments", which
    // gives an empty list.
    if (record.count == 0)
        return std::nullopt;
    return record.last_args;
}

void emulator::set_fault(entry e, RETURN_CODE code) {
    set_fault(e, code, nullptr, 0);
}

// Each entry has a single rule, so this replaces the previous one along with its remaining
// after_calls. Code 0 removes the fault.
void emulator::set_fault(entry e, RETURN_CODE code, const board_t* board, uint64_t after_calls) {
    std::lock_guard lock(calls_mutex_);
    faults_[size_t(e)] = {code, board, after_calls};
}

// Configured systems stay, but faults taken from the environment are cleared with the rest and are
// not read again. The inner block releases calls_mutex_ before sync_mutex_ is taken, so the two
// are never held together here.
void emulator::reset() {
    {
        std::lock_guard lock(calls_mutex_);
        total_calls_ = 0;
        calls_ = {};
        board_calls_ = {};
        faults_ = {};
    }
    std::lock_guard lock(sync_mutex_);
    // Sync systems are marked as not live rather than erased, so record pointers already handed
    // out by system() or system_of() still point to existing objects, while lookups no longer find
    // them.
    for (auto& s : sync_systems_)
        s->live = false;
    chosen_sync_id_ = 0;
}

} // namespace qvxemu
