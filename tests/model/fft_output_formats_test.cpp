// On-board FFT output formats: every known format by name and by its parts, the refusals,
// and the small type and component tables.

#include "model/fft_output_formats.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The board API's formats, written out by hand: display name, code, bytes per bin, empty
// type slots, then (type 1, component 1, type 2, component 2).
// Types: 1 U8, 2 U16, 3 U32, 5 S8, 6 S16, 7 S32, 9 Float. Components: 1 Real, 2 Imag,
// 3 Log, 4 Amp2, 5 Phase, 6 Amp.
struct known_format_t {
    // Also used as the trace label of a row's checks, so a failure tells which format it belongs
    // to.
    const char* name;
    int32_t code;
    // Covers both slots together: a single S8 takes 1 byte, a pair of S16 takes 2 + 2 = 4.
    int32_t bytes;
    // A slot is empty when its type is 0, so a single output such as U8 Log counts 1 and a pair
    // such as S16 Amp2, S16 Phase counts 0.
    int32_t empty;
    int32_t type_1, component_1, type_2, component_2;
};

// Name, code and parts must agree within a row, because each row is checked through both lookups.
// The codes follow no rule that could be computed from types and components, and 0 is a real code
// (U32 Amp2), so a code of 0 cannot be read as "no format".
const known_format_t known_formats[] = {
    {"U8 Log", 2, 1, 1, 1, 3, 0, 0},
    {"U8 Amp2", 258, 1, 1, 1, 4, 0, 0},
    {"U16 Log", 1, 2, 1, 2, 3, 0, 0},
    {"U16 Amp2", 257, 2, 1, 2, 4, 0, 0},
    {"U32 Amp2", 0, 4, 1, 3, 4, 0, 0},
    {"S8 Real", 1032, 1, 1, 5, 1, 0, 0},
    {"S8 Imag", 1033, 1, 1, 5, 2, 0, 0},
    {"S8 Log", 1034, 1, 1, 5, 3, 0, 0},
    {"S8 Amp2", 1035, 1, 1, 5, 4, 0, 0},
    {"S8 Phase", 1036, 1, 1, 5, 5, 0, 0},
    {"S16 Real", 1027, 2, 1, 6, 1, 0, 0},
    {"S16 Imag", 1028, 2, 1, 6, 2, 0, 0},
    {"S16 Log", 1029, 2, 1, 6, 3, 0, 0},
    {"S16 Amp2", 1030, 2, 1, 6, 4, 0, 0},
    {"S16 Phase", 1031, 2, 1, 6, 5, 0, 0},
    {"S32 Real", 3, 4, 1, 7, 1, 0, 0},
    {"S32 Imag", 4, 4, 1, 7, 2, 0, 0},
    {"S32 Log", 1025, 4, 1, 7, 3, 0, 0},
    {"S32 Amp2", 1024, 4, 1, 7, 4, 0, 0},
    {"S32 Phase", 1026, 4, 1, 7, 5, 0, 0},
    {"Float Real", 1037, 4, 1, 9, 1, 0, 0},
    {"Float Imag", 1038, 4, 1, 9, 2, 0, 0},
    {"Float Log", 11, 4, 1, 9, 3, 0, 0},
    {"Float Amp2", 10, 4, 1, 9, 4, 0, 0},
    {"Float Phase", 1039, 4, 1, 9, 5, 0, 0},
    {"S16 Amp2, S16 Phase", 1040, 4, 0, 6, 4, 6, 5},
    {"S16 Log, S16 Phase", 1041, 4, 0, 6, 3, 6, 5},
    {"S16 Real, S16 Imag", 1042, 4, 0, 6, 1, 6, 2},
    {"U16 Amp", 12, 2, 1, 2, 6, 0, 0},
};

// Compares field by field because operator== looks at types and components only and would let a
// wrong name, code or size pass. EXPECT rather than ASSERT lets one run report every field that
// differs.
void expect_format(const Fft_output_format& f, const known_format_t& k) {
    EXPECT_EQ(f.name.toStdString(), k.name);
    EXPECT_EQ(f.code, k.code);
    EXPECT_EQ(f.bytes_per_sample, k.bytes);
    EXPECT_EQ(f.empty_type_count, k.empty);
    EXPECT_EQ(f.type_1, k.type_1);
    EXPECT_EQ(f.component_1, k.component_1);
    EXPECT_EQ(f.type_2, k.type_2);
    EXPECT_EQ(f.component_2, k.component_2);
}

// Catches std::runtime_error only. An exception of another type escapes and fails the test, so
// callers check the kind of the exception along with its text.
template <typename F> std::string error_text(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(FftOutputFormats, EveryKnownFormatIsFoundByNameAndByItsParts) {
    // Guards the table itself: a row lost in an edit would otherwise just leave one format
    // unchecked. A new row needs this count raised too.
    EXPECT_EQ(std::size(known_formats), 29u);
    for (const known_format_t& k : known_formats) {
        SCOPED_TRACE(k.name);
        expect_format(Fft_output_format::from_name(QString::fromUtf8(k.name)), k);
        // Single outputs pass 0, 0 for the second slot, which must give the same format as the
        // lookup by name.
        expect_format(Fft_output_format(k.type_1, k.component_1, k.type_2, k.component_2), k);
    }
}

TEST(FftOutputFormats, CombinationsWithoutACodeAreRefused) {
    struct case_t {
        const char* what;
        int32_t type_1, component_1, type_2, component_2;
    };
    // The order within a pair counts: Amp2 then Phase has a code, Phase then Amp2 has none. The
    // last row goes with the 6, 1, 11, 2 case of the next test: type 11 without a component ends
    // as an unknown format, with a component as an invalid type.
    const case_t cases[] = {
        {"S16 Phase, S16 Amp2 (pair in the wrong order)", 6, 5, 6, 4},
        {"S16 Imag, S16 Real (pair in the wrong order)", 6, 2, 6, 1},
        {"U8 Real", 1, 1, 0, 0},
        {"U64 Log", 4, 3, 0, 0},
        {"Double Amp2", 10, 4, 0, 0},
        {"S8 Amp", 5, 6, 0, 0},
        {"S16 Real with a second type but no second component", 6, 1, 6, 0},
        {"S16 Real with a second component but no second type", 6, 1, 0, 2},
        {"no output at all", 0, 0, 0, 0},
        {"unknown component", 6, 7, 0, 0},
        {"second type out of range without a second component", 6, 1, 11, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_text([&] { Fft_output_format(c.type_1, c.component_1, c.type_2, c.component_2); }),
                  "Unknown output format");
    }
}

// Types run from 0 to 10, so -1 and 11 are the nearest values outside on either side. Unlike the
// refusals above, the message here blames the type and not the combination.
TEST(FftOutputFormats, TypesOutsideTheTableAreInvalid) {
    EXPECT_EQ(error_text([] { Fft_output_format(11, 1); }), "Invalid data type");
    EXPECT_EQ(error_text([] { Fft_output_format(-1, 1); }), "Invalid data type");
    EXPECT_EQ(error_text([] { Fft_output_format(6, 1, 11, 2); }), "Invalid data type");
    EXPECT_EQ(error_text([] { type_name(11); }), "Invalid data type");
}

TEST(FftOutputFormats, LookupByNameIsExact) {
    EXPECT_EQ(Fft_output_format::from_name("U16 Amp").code, 0xC);
    // The near misses change case, add a trailing, leading or doubled space, drop the space after
    // the comma, or name a third output. "?" is the name of a default-constructed format and must
    // not be found either.
    for (const char* name : {"u16 amp", "U16 AMP", "U16 Amp ", " U16 Amp", "U16  Amp", "S16 Real,S16 Imag",
                             "S16 Real, S16 Imag, S16 Log", "U8 Real", "?", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_text([&] { Fft_output_format::from_name(QString::fromUtf8(name)); }), "Unknown output format");
    }
}

// Code 0 alone does not mark the placeholder, since U32 Amp2 has it as well; the name "?" and the
// zero types do.
TEST(FftOutputFormats, DefaultFormatIsAPlaceholder) {
    const Fft_output_format f;
    EXPECT_EQ(f.name, QString("?"));
    EXPECT_EQ(f.component_1, 0);
    EXPECT_EQ(f.component_2, 0);
    EXPECT_EQ(f.type_1, 0);
    EXPECT_EQ(f.type_2, 0);
    EXPECT_EQ(f.bytes_per_sample, 0);
    EXPECT_EQ(f.empty_type_count, 0);
    EXPECT_EQ(f.code, 0);
}

TEST(FftOutputFormats, EqualityComparesOnlyTypesAndComponents) {
    Fft_output_format a(6, 1, 6, 2);
    Fft_output_format b = a;
    // Changes three fields that equality must ignore. The comparisons after it each differ in one
    // respect: a missing second slot, another component, another type.
    b.name = "renamed";
    b.code = 99;
    b.bytes_per_sample = 0;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == Fft_output_format(6, 1));
    EXPECT_FALSE(Fft_output_format(6, 4) == Fft_output_format(6, 3));
    EXPECT_FALSE(Fft_output_format(6, 4) == Fft_output_format(7, 4));
}

TEST(FftOutputFormats, TypeAndComponentTables) {
    struct type_case_t {
        int32_t type;
        const char* name;
        int32_t width;
    };
    const type_case_t types[] = {{0, "", 0},    {1, "U8", 1},    {2, "U16", 2},    {3, "U32", 4},
                                 {4, "U64", 8}, {5, "S8", 1},    {6, "S16", 2},    {7, "S32", 4},
                                 {8, "S64", 8}, {9, "Float", 4}, {10, "Double", 8}};
    for (const type_case_t& t : types) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(type_name(t.type).toStdString(), t.name);
        EXPECT_EQ(type_width(t.type), t.width);
    }
    // Out of range, the width is 0 where type_name throws, so a caller cannot rely on type_width
    // to report a bad type.
    EXPECT_EQ(type_width(-1), 0);
    EXPECT_EQ(type_width(11), 0);

    const char* components[] = {"", "Real", "Imag", "Log", "Amp2", "Phase", "Amp", ""};
    // The bound 8 must match the length of the array above. Index 7 is one past Amp and must give
    // an empty name without an exception.
    for (int32_t c = 0; c < 8; ++c)
        EXPECT_EQ(component_name(c).toStdString(), components[c]) << c;
    EXPECT_EQ(component_name(-1), QString());
}
