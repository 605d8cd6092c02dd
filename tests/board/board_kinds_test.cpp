// Board kinds: the 61 model names in stored order, printing and parsing every kind, the
// failures, and the Qt metatype that signals carry.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QMetaType>
#include <QVariant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "board/board_kinds.h"

namespace {

// Typed from the board API's list of board models, in the order the table stores them.
const std::vector<std::pair<uint32_t, std::string>> stored_kinds = {
    {1, "QX01"},  {2, "QX02"},  {3, "QX03"},  {4, "QX04"},  {5, "QX05"},    {6, "QX06"},  {7, "QX07"},  {8, "QX08"},
    {9, "QX09"},  {10, "QX10"}, {11, "QX11"}, {12, "QX12"}, {13, "QX13"},   {14, "QX14"}, {15, "QX15"}, {16, "QX16"},
    {17, "QX17"}, {18, "QX18"}, {19, "QX19"}, {20, "QX20"}, {21, "QX21"},   {22, "QX22"}, {23, "QX23"}, {24, "QX24"},
    {25, "QX25"}, {26, "QX26"}, {27, "QX27"}, {28, "QX28"}, {29, "QX29"},   {30, "QX30"}, {31, "QX31"}, {32, "QX32"},
    {33, "QX33"}, {34, "QX34"}, {35, "QX35"}, {36, "QX36"}, {37, "QX37"},   {38, "QX38"}, {39, "QX39"}, {40, "QX40"},
    {41, "QX41"}, {42, "QX42"}, {43, "QX43"}, {44, "QX44"}, {45, "QX45"},   {46, "QX46"}, {47, "QX47"}, {48, "QX48"},
    {49, "QX49"}, {50, "QX50"}, {51, "QX51"}, {52, "QX52"}, {53, "QX53"},   {54, "QX54"}, {55, "QX55"}, {56, "QX56"},
    {61, "QX61"}, {57, "QX57"}, {58, "QX58"}, {59, "QX59"}, {60, "QVXDRV"},
};

// Returns the printed text and, on request, whether the stream failed. Both are needed because a
// kind without a name gives an empty text and a failed stream instead of an exception.
std::string print(qvx::board_type_t kind, bool* failed = nullptr) {
    std::ostringstream os;
    os << kind;
    if (failed)
        *failed = os.fail();
    return os.str();
}

} // namespace

TEST(BoardKinds, TableHoldsTheSixtyOneModelsInStoredOrder) {
    const auto& table = qvx::names<qvx::board_type_t>();
    // Fatal on purpose: the loop indexes stored_kinds by table position, so the two sizes must
    // agree first.
    ASSERT_EQ(table.size(), stored_kinds.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Rows are reported from 1. Stored order isn't numeric order: kind 61 sits between 56 and
        // 57, so row 57 holds kind 61.
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(table[i].value, stored_kinds[i].first);
        EXPECT_EQ(table[i].names, std::vector<std::string>{stored_kinds[i].second});
        EXPECT_TRUE(table[i].wide_names.empty());
    }
    // The value list must keep the same order as the name table, including the early 61.
    const auto& list = qvx::values<qvx::board_type_t>();
    ASSERT_EQ(list.size(), stored_kinds.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(list[i]), stored_kinds[i].first) << "position " << i;
}

TEST(BoardKinds, EveryKindPrintsItsNameAndParsesBack) {
    for (uint32_t k = 1; k <= 61; ++k) {
        const auto kind = static_cast<qvx::board_type_t>(k);
        // Starts as true so that the check below fails unless print really stores the stream's
        // state.
        bool failed = true;
        const auto name = print(kind, &failed);
        EXPECT_FALSE(failed) << k;
        // Numbers are padded to two digits, so 7 prints as QX07. Kind 60 is the one exception to
        // the pattern.
        EXPECT_EQ(name, k == 60 ? std::string("QVXDRV") : fmt::format("QX{:02}", k));
        std::istringstream is(name);
        // Starts at zero, which has no row, so a parse that succeeds without storing a kind is
        // caught.
        qvx::board_type_t parsed{};
        is >> parsed;
        EXPECT_FALSE(is.fail()) << name;
        EXPECT_EQ(parsed, kind) << name;
    }
}

TEST(BoardKinds, ValuesWithoutARowAndTextsThatAreNoNameFail) {
    // 0 and 62 lie just outside the range 1 to 61.
    for (uint32_t k : {0u, 62u, 0xFFFFFFFFu}) {
        bool failed = false;
        EXPECT_EQ(print(static_cast<qvx::board_type_t>(k), &failed), "") << k;
        EXPECT_TRUE(failed) << k;
    }
    // Matching is exact: case, leading and trailing blanks and a carriage return all count, so the
    // reader must not skip whitespace. QX60 fails because kind 60 has another name.
    for (const char* text : {"qx29", "QX29 ", " QX29", "QX29\r", "", "QX60", "QX00", "QX62", "29", "qvxdrv"}) {
        std::istringstream is(text);
        // Kind 7 is a marker: a failed read must leave the target as it was.
        auto kind = static_cast<qvx::board_type_t>(7);
        is >> kind;
        EXPECT_TRUE(is.fail()) << text;
        EXPECT_EQ(static_cast<uint32_t>(kind), 7u) << text;
    }
}

TEST(BoardKinds, IsAQtMetatypeUnderItsOwnName) {
    // The metatype name must keep its namespace.
    EXPECT_STREQ(QMetaType::fromType<qvx::board_type_t>().name(), "qvx::board_type_t");
    const auto variant = QVariant::fromValue(static_cast<qvx::board_type_t>(29));
    EXPECT_EQ(static_cast<uint32_t>(variant.value<qvx::board_type_t>()), 29u);
}
