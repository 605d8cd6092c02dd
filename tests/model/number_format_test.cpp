// Number-to-text helpers: engineering notation, byte sizes, SI prefixes, marked text and the
// on-board FFT's default log scaling, each checked byte for byte.

#include "model/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct engineering_case_t {
    double x;
    int digits;
    bool no_prefix;
    bool keep_zeros;
    const char* expected;
};

} // namespace

TEST(NumberFormat, EngineeringText) {
    const engineering_case_t cases[] = {
        {0.0, 3, false, false, "0.0"},
        {-0.0, 3, false, true, "0.0"},
        {0.00123, 3, false, false, "1.23 m"},
        {-0.00123, 3, false, false, "-1.23 m"},
        {0.00123, 3, true, false, "1.23e-3"},
        {2000, 4, false, false, "2 k"},
        {1, 3, false, false, "1  "},           // no prefix: the blank letter after the blank
        {1.5, 4, false, true, "1.500  "},      // trailing zeros kept
        {12.5, 3, false, false, "12.5  "},     // one digit fewer after the point from 10
        {123.456, 4, false, false, "123.5  "}, // two fewer from 100
        {0.5, 3, false, false, "500 m"},
        {250e6, 3, false, false, "250 M"},
        {1.8e9, 3, false, false, "1.8 G"},
        {2.5e6, 3, false, false, "2.5 M"},
        {4.096e-6, 3, false, false, "4.10 u"}, // micro is the letter u here
        {4.096e-6, 4, false, false, "4.096 u"},
        {1.5e24, 3, false, false, "1.5 Y"},
        {1.5e-24, 3, false, false, "1.5 y"},
        {1.5e27, 3, false, false, "1.5e27"},
        {1.5e-27, 3, false, false, "1.5e-27"},
        {2e3, 3, true, false, "2e3"},
        {-2e-9, 3, true, true, "-2.00e-9"},
    };
    for (const engineering_case_t& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(engineering_text(c.x, c.digits, c.no_prefix, c.keep_zeros), c.expected);
    }
}

// NaN and infinity have no decimal exponent; they must give a text instead of converting
// an infinite or undefined logarithm to an integer.
TEST(NumberFormat, EngineeringTextOfNanAndInfinity) {
    EXPECT_EQ(engineering_text(std::numeric_limits<double>::quiet_NaN(), 3, false, false), "nan");
    EXPECT_EQ(engineering_text(-std::numeric_limits<double>::quiet_NaN(), 3, false, false), "nan");
    EXPECT_EQ(engineering_text(std::numeric_limits<double>::infinity(), 3, false, true), "inf");
    EXPECT_EQ(engineering_text(-std::numeric_limits<double>::infinity(), 4, true, false), "-inf");
}

// Fewer significant digits than the integer part needs write no decimals, never a negative
// precision (which printf would read as its default of six).
TEST(NumberFormat, EngineeringTextClampsPrecision) {
    EXPECT_EQ(engineering_text(250e6, 1, false, false), "250 M");
    EXPECT_EQ(engineering_text(123, 1, false, true), "123  ");
    EXPECT_EQ(engineering_text(45, 1, false, true), "45  ");
    EXPECT_EQ(engineering_text(7, 0, false, true), "7  ");
    EXPECT_EQ(engineering_text(7, -5, true, true), "7e0");
}

TEST(NumberFormat, EngineeringTextEdgesOfTheRange) {
    // The smallest subnormal needs a scale beyond the double range.
    EXPECT_EQ(engineering_text(std::numeric_limits<double>::denorm_min(), 3, false, true), "4.94e-324");
    EXPECT_EQ(engineering_text(std::numeric_limits<double>::max(), 3, false, true), "180e306");
    // The number is cut at 99 characters; the minus sign comes on top.
    const std::string long_text = engineering_text(-1.5, 200, false, true);
    EXPECT_EQ(long_text.size(), 100u);
    EXPECT_EQ(long_text.substr(0, 7), "-1.5000");
}

TEST(NumberFormat, ByteSizeText) {
    struct case_t {
        uint64_t bytes;
        const char* expected;
    };
    const case_t cases[] = {
        {0, "0.0B"},
        {1, "1.000  B"},
        {512, "512.0  B"},
        {1023, "1.023 kB"}, // below 1024 the value itself, in engineering notation
        {1024, "1.000  kB"},
        {1536, "1.500  kB"},
        {1048576, "1.000  MB"},
        {1610612736, "1.500  GB"},
        {1099511627776ull, "1.000  TB"},
        {1125899906842624ull, "1.024 kTB"},
        {18446744073709551615ull, "16.78 MTB"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(byte_size_text(c.bytes), c.expected);
    }
}

TEST(NumberFormat, SiPrefix) {
    struct case_t {
        int32_t exponent;
        std::string expected;
    };
    const case_t cases[] = {
        {0, ""},       {3, "K"},    {6, "M"},   {9, "G"},
        {12, "T"},     {15, "P"},   {-3, "m"},  {-6, {char(0xC2), char(0xB5)}},
        {-9, "n"},     {-12, "p"},  {-15, "f"}, {18, "E18"},
        {-18, "E-18"}, {21, "E21"}, {1, "E1"},  {-1, "E-1"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.exponent);
        EXPECT_EQ(si_prefix(c.exponent), c.expected);
    }
}

TEST(NumberFormat, TextBetween) {
    EXPECT_EQ(text_between("DisplayHvalue:1.5e-3;DisplayVvalue:2;", "DisplayHvalue:", ";"), "1.5e-3");
    EXPECT_EQ(text_between("DisplayHvalue:1.5e-3;DisplayVvalue:2;", "DisplayVvalue:", ";"), "2");
    EXPECT_EQ(text_between("k:1;k:2;", "k:", ";"), "1"); // first start marker
    EXPECT_EQ(text_between("a;b:c", ":", ";"), "");      // end only before the start
    EXPECT_EQ(text_between("a:b", "x:", ";"), "");       // no start
    EXPECT_EQ(text_between("a:b", ":", ";"), "");        // no end
    EXPECT_EQ(text_between("k:;", "k:", ";"), "");       // adjacent markers
    EXPECT_EQ(text_between("|a|b|", "|", "|"), "a");     // the end is searched after the start
}

TEST(NumberFormat, FftLogScaling) {
    struct case_t {
        int32_t component, type;
        float scale;
        int32_t slice;
    };
    const case_t cases[] = {
        {4, 1, 4.342944622039795f, 38},  {3, 6, 1111.7938232421875f, 7}, {3, 1, 4.342944622039795f, 7},
        {4, 6, 1111.7938232421875f, 38}, {6, 2, 1111.7938232421875f, 7}, {0, 0, 1111.7938232421875f, 7},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.component << "/" << c.type);
        const fft_log_scaling_t s = fft_log_scaling(c.component, c.type);
        EXPECT_EQ(s.scale, c.scale);
        EXPECT_EQ(s.slice, c.slice);
    }
}
