// The short enumeration name tables: every row as documented, printing by display name, reading
// back by display name or key with exact whole-line matching, and the failures.
#include <latch>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "board/enums.h"

namespace {

// A documented row: value, narrow names (display name, then key), wide texts given as code
// points so that the expectation does not depend on how the code spells its literals.
struct row {
    // Not unique within a table: two clock source rows share the value 2.
    uint32_t value;
    // Holds one entry when the row has no key, as for the packed modes.
    std::vector<std::string> names;
    // Defaults to empty so that rows without a wide text can leave it out, and such a row then
    // expects the table to have none either.
    std::vector<std::u32string> wide = {};
};

// Turns each code point into exactly one UTF-16 unit. That is right only below 0x10000, since a
// higher one needs a surrogate pair and the cast would cut it short.
std::u16string utf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        EXPECT_LT(c, 0x10000u); // every documented symbol lies in the basic plane
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

// Compares row by row at the same index, so the order is part of the expectation: where rows share
// a value, the earlier one decides what is printed. The size is asserted first because the loop
// indexes both lists with one counter.
template <class T> void expect_table(const std::vector<row>& expected) {
    const auto& table = qvx::names<T>();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(table[i].value, expected[i].value);
        EXPECT_EQ(table[i].names, expected[i].names);
        std::vector<std::u16string> wide;
        for (const auto& w : expected[i].wide)
            wide.push_back(utf16(w));
        EXPECT_EQ(table[i].wide_names, wide);
    }
}

// Returns whatever reached the stream, even after a failure, so a caller can check both that
// nothing was written and that failbit was set.
template <class T> std::string print(T value, bool* failed = nullptr) {
    std::ostringstream os;
    os << value;
    if (failed)
        *failed = os.fail();
    return os.str();
}

// Reads `line` into a target that starts at `start`; returns whether the read succeeded.
template <class T> bool read(const std::string& line, T& target) {
    std::istringstream is(line);
    is >> target;
    // Reading a last line that has no newline sets eofbit, which fail() ignores, so "DC" without a
    // line end still counts as a successful read.
    return !is.fail();
}

// Printing writes the display name of the first row with the value, and every narrow name of
// every row reads back as the value of the first row that carries that name.
template <class T> void expect_print_and_read_through_every_name(const std::vector<row>& expected) {
    // For each row the inner loop looks up the first row with the same value. For the clock source
    // row "Fast external", value 2, it stops at "External", which is the text that printing must
    // give.
    for (const auto& r : expected) {
        std::string first_display;
        for (const auto& other : expected)
            if (other.value == r.value) {
                first_display = other.names.front();
                break;
            }
        // Starts as true so that the check below passes only if print stored false.
        bool failed = true;
        EXPECT_EQ(print(static_cast<T>(r.value), &failed), first_display);
        EXPECT_FALSE(failed);
        for (const auto& name : r.names) {
            // 0xDEAD is 57005, a value that no row in these tables has, so a read that reported
            // success without storing anything would fail the comparison.
            T target = static_cast<T>(0xDEADu);
            EXPECT_TRUE(read(name, target)) << name;
            EXPECT_EQ(static_cast<uint32_t>(target), r.value) << name;
        }
    }
}

// Typed from the board API's documentation of each enumeration.
const std::vector<row> adma_modes = {
    {0, {"Traditional", "traditional"}},
    {256, {"Continuous", "continuous"}},
    {512, {"NPT", "npt"}},
    {1024, {"Triggered streaming", "triggered_streaming"}},
};

// Each channel is a single bit, from 1 for A to 32768 for P, so a combination such as 3 (A and B)
// has no row and no name.
const std::vector<row> channels = {
    {1, {"A", "a"}},    {2, {"B", "b"}},    {4, {"C", "c"}},     {8, {"D", "d"}},
    {16, {"E", "e"}},   {32, {"F", "f"}},   {64, {"G", "g"}},    {128, {"H", "h"}},
    {256, {"I", "i"}},  {512, {"J", "j"}},  {1024, {"K", "k"}},  {2048, {"L", "l"}},
    {4096, {"M", "m"}}, {8192, {"N", "n"}}, {16384, {"O", "o"}}, {32768, {"P", "p"}},
};

const std::vector<row> clock_edges = {
    {0, {"Rising", "rising"}},
    {1, {"Falling", "falling"}},
};

// The order of the two rows with value 2 matters: "External" must come first, as it is the one
// printed. The values also have gaps, at 9 and from 11 to 14, so a row's index cannot stand in for
// its value.
const std::vector<row> clock_sources = {
    {1, {"Internal", "internal"}},
    {2, {"External", "external"}},
    {2, {"Fast external", "fast_external"}},
    {3, {"Medium external", "medium_external"}},
    {4, {"Slow external", "slow_external"}},
    {5, {"External AC", "external_ac"}},
    {6, {"External DC", "external_dc"}},
    {7, {"External 10MHz reference", "external_10mhz_ref"}},
    {8, {"Internal 10MHz reference", "internal_10mhz_ref"}},
    {10, {"External 10MHz PXI", "external_10mhz_pxi"}},
    {15, {"Internal /4", "internal_div_4"}},
    {16, {"Internal /5", "internal_div_5"}},
    {17, {"Master", "master"}},
    {18, {"Internal set VCO", "internal_set_vco"}},
};

// The values are separate bits, not a running index: "GND" is 4, and 3 has no row.
const std::vector<row> couplings = {
    {1, {"AC", "ac"}},
    {2, {"DC", "dc"}},
    {4, {"GND", "gnd"}},
};

constexpr char32_t ohm = 0x2126; // OHM SIGN, not the Greek capital omega U+03A9

// The wide text replaces the narrow "ohm" with the symbol. "TTL" has no symbol to replace and so
// no wide text. The key of the 2.5 V row is "2V5_50ohm", with the V in place of the decimal point.
const std::vector<row> ext_trigger_ranges = {
    {0, {"5V/50ohm", "5V_50ohm"}, {std::u32string(U"5V/50") + ohm}},
    {1, {"1V/50ohm", "1V_50ohm"}, {std::u32string(U"1V/50") + ohm}},
    {2, {"TTL", "ttl"}},
    {3, {"2.5V/50ohm", "2V5_50ohm"}, {std::u32string(U"2.5V/50") + ohm}},
    {4, {"5V/300ohm", "5V_300ohm"}, {std::u32string(U"5V/300") + ohm}},
};

// The value is a code, not the resistance: 50 Ohm is 2 and 100 Ohm is 16, listed after 300 Ohm,
// which is 8. All five rows carry a wide text, which a later test relies on.
const std::vector<row> impedances = {
    {1, {"1 MOhm", "1M_ohm"}, {std::u32string(U"1 M") + ohm}},
    {2, {"50 Ohm", "50_ohm"}, {std::u32string(U"50 ") + ohm}},
    {4, {"75 Ohm", "75_ohm"}, {std::u32string(U"75 ") + ohm}},
    {8, {"300 Ohm", "300_ohm"}, {std::u32string(U"300 ") + ohm}},
    {16, {"100 Ohm", "100_ohm"}, {std::u32string(U"100 ") + ohm}},
};

// The last two rows have a display name and no key, so code that walks the names must not assume a
// second entry.
const std::vector<row> pack_modes = {
    {0, {"Default", "default"}},
    {1, {"8b/S"}},
    {2, {"12b/S"}},
};

const std::vector<row> trigger_operations = {
    {0, {"J", "j"}},
    {1, {"K", "k"}},
    {2, {"J OR K", "j_or_k"}},
    {3, {"J AND K", "j_and_k"}},
    {4, {"J XOR K", "j_xor_k"}},
    {5, {"J AND NOT K", "j_and_not_k"}},
    {6, {"NOT J AND K", "not_j_and_k"}},
};

const std::vector<row> trigger_slopes = {
    {1, {"Positive", "positive"}},
    {2, {"Negative", "negative"}},
};

// The values do not follow the channel letters directly: "External" and "Disabled" take 2 and 3,
// so Channel C is 4 and Channel P is 17. The key "disable" is also not the lowercase form of its
// display name "Disabled".
const std::vector<row> trigger_sources = {
    {0, {"Channel A", "chan_a"}},  {1, {"Channel B", "chan_b"}},  {2, {"External", "external"}},
    {3, {"Disabled", "disable"}},  {4, {"Channel C", "chan_c"}},  {5, {"Channel D", "chan_d"}},
    {6, {"Channel E", "chan_e"}},  {7, {"Channel F", "chan_f"}},  {8, {"Channel G", "chan_g"}},
    {9, {"Channel H", "chan_h"}},  {10, {"Channel I", "chan_i"}}, {11, {"Channel J", "chan_j"}},
    {12, {"Channel K", "chan_k"}}, {13, {"Channel L", "chan_l"}}, {14, {"Channel M", "chan_m"}},
    {15, {"Channel N", "chan_n"}}, {16, {"Channel O", "chan_o"}}, {17, {"Channel P", "chan_p"}},
};

// The key of "Hann" is "hanning", so a key cannot be worked out from the display name by changing
// case and spaces.
const std::vector<row> dsp_windows = {
    {0, {"None", "none"}},
    {1, {"Hann", "hanning"}},
    {2, {"Hamming", "hamming"}},
    {3, {"Blackman", "blackman"}},
    {4, {"Blackman-Harris", "blackman_harris"}},
    {5, {"Bartlett", "bartlett"}},
};

} // namespace

TEST(NameTables, EveryShortTableHoldsItsDocumentedRowsInOrder) {
// The type's name is put in the trace, so a failure tells which table it came from. The braces end
// that trace after each table, and a fatal failure inside expect_table leaves just that function,
// so the remaining tables are still checked.
#define EXPECT_TABLE(T, rows)                                                                                          \
    do {                                                                                                               \
        SCOPED_TRACE(#T);                                                                                              \
        expect_table<qvx::T>(rows);                                                                                    \
    } while (false)
    EXPECT_TABLE(adma_mode_t, adma_modes);
    EXPECT_TABLE(channel_t, channels);
    EXPECT_TABLE(clock_edge_t, clock_edges);
    EXPECT_TABLE(clock_source_t, clock_sources);
    EXPECT_TABLE(coupling_t, couplings);
    EXPECT_TABLE(ext_trigger_range_t, ext_trigger_ranges);
    EXPECT_TABLE(impedance_t, impedances);
    EXPECT_TABLE(pack_mode_t, pack_modes);
    EXPECT_TABLE(trigger_operation_t, trigger_operations);
    EXPECT_TABLE(trigger_slope_t, trigger_slopes);
    EXPECT_TABLE(trigger_source_t, trigger_sources);
    EXPECT_TABLE(dsp_window_t, dsp_windows);
#undef EXPECT_TABLE
}

// Takes the same expected rows as the table test but goes through the stream operators, so it
// covers the lookups in both directions rather than the stored data.
TEST(NameTables, EveryValuePrintsAndEveryNameReadsBack) {
    expect_print_and_read_through_every_name<qvx::adma_mode_t>(adma_modes);
    expect_print_and_read_through_every_name<qvx::channel_t>(channels);
    expect_print_and_read_through_every_name<qvx::clock_edge_t>(clock_edges);
    expect_print_and_read_through_every_name<qvx::clock_source_t>(clock_sources);
    expect_print_and_read_through_every_name<qvx::coupling_t>(couplings);
    expect_print_and_read_through_every_name<qvx::ext_trigger_range_t>(ext_trigger_ranges);
    expect_print_and_read_through_every_name<qvx::impedance_t>(impedances);
    expect_print_and_read_through_every_name<qvx::pack_mode_t>(pack_modes);
    expect_print_and_read_through_every_name<qvx::trigger_operation_t>(trigger_operations);
    expect_print_and_read_through_every_name<qvx::trigger_slope_t>(trigger_slopes);
    expect_print_and_read_through_every_name<qvx::trigger_source_t>(trigger_sources);
    expect_print_and_read_through_every_name<qvx::dsp_window_t>(dsp_windows);
}

TEST(NameTables, SharedValuePrintsTheFirstRowAndReadsFromAllFourNames) {
    // The enumerator shares the value 2 with the plain external source. Once it is a number the
    // two cannot be told apart, so the first row's name is printed.
    EXPECT_EQ(print(qvx::clock_source_t::fast_external), "External");
    for (const char* name : {"External", "external", "Fast external", "fast_external"}) {
        // Starts at a source whose value is 1, so the 2 expected below has to come from the read.
        auto source = qvx::clock_source_t::internal;
        EXPECT_TRUE(read(name, source)) << name;
        EXPECT_EQ(static_cast<uint32_t>(source), 2u) << name;
    }
}

TEST(NameTables, WideTextsUseTheOhmSignAndAreNeverRead) {
    for (const auto& r : qvx::names<qvx::impedance_t>()) {
        ASSERT_EQ(r.wide_names.size(), 1u);
        // The two characters look alike in many fonts, and Unicode normalization turns the ohm
        // sign into the Greek omega. Checking for one and against the other catches a literal
        // changed that way.
        EXPECT_EQ(r.wide_names[0].back(), u'\u2126');
        EXPECT_EQ(r.wide_names[0].find(u'\u03A9'), std::u16string::npos);
    }
    // The UTF-8 spelling of the wide text is not a narrow name.
    auto range = qvx::ext_trigger_range_t::ttl;
    // The narrow name ends in the letters "ohm", so this line matches no row. The target starts at
    // the TTL range, value 2, while a match with the 5V/50 row would have stored 0.
    EXPECT_FALSE(read("5V/50\u2126", range));
    EXPECT_EQ(range, qvx::ext_trigger_range_t::ttl);
}

// Reading compares the whole line, byte for byte: case counts and nothing is trimmed.
TEST(NameTables, ReadingMatchesTheWholeLineExactly) {
    struct reading_case {
        std::string line;
        bool accepted;
        uint32_t value; // meaningful when accepted
    };
    // A newline ends the line and is dropped, so "GND\nAC" yields GND, value 4, and leaves the
    // rest unread. A carriage return is an ordinary character and stays in the line, which is why
    // "DC\r\n" is refused. A tab or space does not end the line either, and an empty line matches
    // no name.
    const std::vector<reading_case> coupling_cases = {
        {"DC", true, 2},  {"dc", true, 2},   {"DC\n", true, 2}, {"GND\nAC", true, 4}, {"Dc", false, 0},
        {"dC", false, 0}, {"DC ", false, 0}, {" DC", false, 0}, {"DC\r", false, 0},   {"DC\r\n", false, 0},
        {"", false, 0},   {"\n", false, 0},  {"D", false, 0},   {"DCX", false, 0},    {"DC\tAC", false, 0},
    };
    for (const auto& c : coupling_cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        // The starting value is 4, the number that the last check expects when a line is refused.
        auto coupling = qvx::coupling_t::gnd;
        std::istringstream is(c.line);
        is >> coupling;
        EXPECT_EQ(!is.fail(), c.accepted);
        EXPECT_EQ(static_cast<uint32_t>(coupling), c.accepted ? c.value : 4u); // unchanged on failure
    }

    auto edge = qvx::clock_edge_t::rising;
    EXPECT_TRUE(read("falling", edge));
    EXPECT_EQ(edge, qvx::clock_edge_t::falling);
    for (const char* bad : {"FALLING", "Falling ", ""}) {
        // Reset on each pass, because the successful read above left the falling edge. From the
        // rising edge, a match that ignored case or trimmed the space would show as a change.
        edge = qvx::clock_edge_t::rising;
        EXPECT_FALSE(read(bad, edge)) << bad;
        EXPECT_EQ(edge, qvx::clock_edge_t::rising);
    }

    auto source = qvx::trigger_source_t::chan_a;
    EXPECT_TRUE(read("disable", source));
    EXPECT_EQ(source, qvx::trigger_source_t::disable);
    // Falls between the two accepted spellings: the display name has a capital D and the key has
    // no final d.
    EXPECT_FALSE(read("disabled", source));

    auto window = qvx::dsp_window_t::none;
    EXPECT_TRUE(read("hanning", window));
    EXPECT_EQ(window, qvx::dsp_window_t::hanning);
    // "Hann" and "hanning" are the accepted names; the lowercase form of the first is neither.
    EXPECT_FALSE(read("hann", window));

    // "8b/S" has no key, so its lowercase spelling is nothing.
    auto pack = qvx::pack_mode_t::pack_default;
    EXPECT_TRUE(read("8b/S", pack));
    EXPECT_EQ(pack, qvx::pack_mode_t::pack_8_bits);
    // Puts the target back, since the read above stored the 8-bit mode and a wrongly accepted line
    // would store the same value again.
    pack = qvx::pack_mode_t::pack_default;
    EXPECT_FALSE(read("8b/s", pack));
    EXPECT_EQ(pack, qvx::pack_mode_t::pack_default);
}

TEST(NameTables, ReadingTakesOneLineAtATimeAndFailsAtTheEnd) {
    // The last line has no newline on purpose. The third read reaches the end of the text yet
    // succeeds, and the fourth finds nothing to read, sets failbit and leaves the mode as it was.
    std::istringstream is("Continuous\nnpt\nTraditional");
    qvx::adma_mode_t mode{};
    is >> mode;
    EXPECT_EQ(mode, qvx::adma_mode_t::continuous);
    is >> mode;
    EXPECT_EQ(mode, qvx::adma_mode_t::npt);
    is >> mode;
    EXPECT_EQ(mode, qvx::adma_mode_t::traditional);
    EXPECT_FALSE(is.fail());
    is >> mode;
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(mode, qvx::adma_mode_t::traditional);
}

TEST(NameTables, ReadingWithAnEmptyTableFails) {
    const qvx::name_table_t empty;
    std::istringstream is("anything");
    auto coupling = qvx::coupling_t::ac;
    // Calls the reading function that takes its table as an argument, which lets the test supply
    // one without rows. The line itself can be read, so the failure comes from the lookup.
    qvx::read_enum(is, coupling, empty);
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(coupling, qvx::coupling_t::ac);
}

TEST(NameTables, ValueWithoutARowWritesNothingAndSetsFailbit) {
    bool failed = false;
    // 3 would be channels A and B together; the lookup wants an equal value and does not split it
    // into bits. 0, with no bit set, has no row either.
    EXPECT_EQ(print(static_cast<qvx::channel_t>(3), &failed), "");
    EXPECT_TRUE(failed);
    EXPECT_EQ(print(static_cast<qvx::channel_t>(0), &failed), "");
    EXPECT_TRUE(failed);
    // The highest channel bit still has a row, and this success also shows that the flag is
    // written anew on each call.
    EXPECT_EQ(print(static_cast<qvx::channel_t>(32768), &failed), "P");
    EXPECT_FALSE(failed);
    // These are the values around and between the clock source rows: 0 lies below the first, 9 and
    // 11 to 14 are the gaps, and 19 is one past the last, 18.
    for (uint32_t v : {0u, 9u, 11u, 12u, 13u, 14u, 19u}) {
        EXPECT_EQ(print(static_cast<qvx::clock_source_t>(v), &failed), "") << v;
        EXPECT_TRUE(failed) << v;
    }
    // One past "Bartlett", the last window, which is 5.
    EXPECT_EQ(print(static_cast<qvx::dsp_window_t>(6), &failed), "");
    EXPECT_TRUE(failed);
}

// fmt's "{}" goes through the stream operator: a value without a row raises the stream failure.
TEST(NameTables, FormattingUsesTheDisplayNameAndFailsForAValueWithoutARow) {
    EXPECT_EQ(fmt::format("{}", qvx::coupling_t::dc), "DC");
    EXPECT_EQ(fmt::format("[{}]", qvx::trigger_operation_t::j_and_not_k), "[J AND NOT K]");
    // With a plain stream the same value sets failbit quietly, whereas here the caller gets an
    // exception. Code that formats a value which may have no row should use name_or_number
    // instead.
    EXPECT_THROW((void)fmt::format("{}", static_cast<qvx::channel_t>(3)), std::ios_base::failure);
}

// Error messages name a value safely: its display name, or its number when it has no row.
TEST(NameTables, NameOrNumberNeverFails) {
    EXPECT_EQ(qvx::name_or_number(qvx::channel_t::C), "C");
    EXPECT_EQ(qvx::name_or_number(static_cast<qvx::channel_t>(3)), "3");
    // A shared value gives the first row's name here too, as in printing.
    EXPECT_EQ(qvx::name_or_number(static_cast<qvx::clock_source_t>(2)), "External");
    // The largest 32-bit value has to come out as an unsigned number; a signed conversion would
    // give -1.
    EXPECT_EQ(qvx::name_or_number(static_cast<qvx::clock_source_t>(4294967295u)), "4294967295");
}

TEST(NameTables, BusTypesPrintByTheirFixedNames) {
    // A name's position is the value of its bus type, so the order matters: "PCIe" at index 2 is
    // the text for value 2.
    const std::vector<std::string> names = {"Undefined", "PCI", "PCIe", "Thunderbolt", "USB", "OCuLink"};
    for (uint32_t b = 0; b < names.size(); ++b) {
        bool failed = true;
        EXPECT_EQ(print(static_cast<qvx::bus_type_t>(b), &failed), names[b]);
        EXPECT_FALSE(failed);
    }
    // 6 is the first value past "OCuLink"; the flag starts as false so that the failure has to be
    // reported by print.
    bool failed = false;
    EXPECT_EQ(print(static_cast<qvx::bus_type_t>(6), &failed), "");
    EXPECT_TRUE(failed);
}

TEST(NameTables, KeysAndDisplayNamesAreUniqueWithinEachTable) {
    // Display names and keys go into separate sets, so a repeat is looked for within each kind and
    // not across the two. Unique names matter because reading goes from text to value: a repeated
    // name would make the result depend on the order of the rows.
    auto check = [](const qvx::name_table_t& table, const char* what) {
        std::set<std::string> displays, keys;
        for (const auto& r : table) {
            // Asserted before the first name is used below. A fatal failure returns from the
            // lambda alone, so the other tables are still checked.
            ASSERT_FALSE(r.names.empty()) << what;
            ASSERT_LE(r.names.size(), 2u) << what;
            EXPECT_TRUE(displays.insert(r.names[0]).second) << what << ": " << r.names[0];
            // A row without a key adds nothing to the second set, so the two packed modes that
            // lack one do not count as duplicates of each other.
            if (r.names.size() == 2) {
                EXPECT_TRUE(keys.insert(r.names[1]).second) << what << ": " << r.names[1];
            }
        }
    };
    check(qvx::names<qvx::adma_mode_t>(), "adma modes");
    check(qvx::names<qvx::channel_t>(), "channels");
    check(qvx::names<qvx::clock_edge_t>(), "clock edges");
    check(qvx::names<qvx::clock_source_t>(), "clock sources");
    check(qvx::names<qvx::coupling_t>(), "couplings");
    check(qvx::names<qvx::ext_trigger_range_t>(), "trigger ranges");
    check(qvx::names<qvx::impedance_t>(), "impedances");
    check(qvx::names<qvx::pack_mode_t>(), "pack modes");
    check(qvx::names<qvx::trigger_operation_t>(), "trigger operations");
    check(qvx::names<qvx::trigger_slope_t>(), "trigger slopes");
    check(qvx::names<qvx::trigger_source_t>(), "trigger sources");
    check(qvx::names<qvx::dsp_window_t>(), "windows");
}

// Each test runs in a process of its own, so these are the tables' first uses.
TEST(NameTables, ConcurrentFirstUseBuildsOneTable) {
    // Each thread writes its own element and the main thread reads them after both joins, so no
    // lock is needed.
    const qvx::name_table_t* seen[2] = {};
    // Holds each thread until both have arrived, so that the two first calls overlap as closely as
    // possible instead of one finishing before the other starts.
    std::latch start(2);
    std::thread a([&] {
        start.arrive_and_wait();
        seen[0] = &qvx::names<qvx::trigger_source_t>();
    });
    std::thread b([&] {
        start.arrive_and_wait();
        seen[1] = &qvx::names<qvx::trigger_source_t>();
    });
    a.join();
    b.join();
    // Equal addresses mean that both threads got the same table object, and the next check shows
    // that a later call returns it as well.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &qvx::names<qvx::trigger_source_t>());
    // Sixteen channels plus "External" and "Disabled": the rows were added once, neither missing
    // nor doubled by the race.
    EXPECT_EQ(seen[0]->size(), 18u);
}
