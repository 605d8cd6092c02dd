// Display-text aliases: the table of translatable labels, the two dictionaries, and showing and
// reading board-layer enumerations through them.
#include <ios>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include "board/board_options.h"
#include "board/enums.h"
#include "model/text_aliases.h"

namespace {

// Typed from the list of labels the translation files carry, in order.
const std::vector<std::string> documented_labels = {
    "Traditional",
    "Continuous",
    "NPT",
    "Triggered streaming",
    "Positive",
    "Negative",
    "Rising",
    "Falling",
    "Dual-edge sampling",
    "Internal",
    "External",
    "Fast external",
    "Medium external",
    "Slow external",
    "External AC",
    "External DC",
    "External 10MHz reference",
    "Internal 10MHz reference",
    "External 10MHz PXI",
    "Internal /4",
    "Internal /5",
    "Master",
    "Internal set VCO",
    "J",
    "K",
    "J OR K",
    "J AND K",
    "J XOR K",
    "J AND NOT K",
    "NOT J AND K",
    "External",
    "Disabled",
    "Channel A",
    "Channel B",
    "Channel C",
    "Channel D",
    "Channel E",
    "Channel F",
    "Channel G",
    "Channel H",
    "Channel I",
    "Channel J",
    "Channel K",
    "Channel L",
    "Channel M",
    "Channel N",
    "Channel O",
    "Channel P",
    "Default",
    "None",
};

// Translates every text of the "QObject" context into "<<text>>" with a non-ASCII mark, and
// records the contexts it was asked for.
class marking_translator : public QTranslator {
  public:
    // The context is recorded before the filter below, so a lookup made under some other context
    // still leaves a trace that a test can check.
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        contexts.insert(context ? context : "");
        // A null QString tells Qt that this translator has no entry, so the lookup moves on and
        // ends with the source text.
        if (std::string(context ? context : "") != "QObject")
            return {};
        return QString::fromUtf8("\u00AB") + QString::fromUtf8(source) + QString::fromUtf8("\u00BB");
    }
    // The base class counts as empty until a translation file is loaded, and none is here. Qt
    // sends no language change on installing an empty translator.
    bool isEmpty() const override { return false; }

    // Mutable because translate() is const in QTranslator. As a set it keeps one entry per
    // context, however many texts were looked up.
    mutable std::set<std::string> contexts;
};

// Builds the text expected from marking_translator, as UTF-8 in a std::string: "NPT" becomes
// "«NPT»". Both must use the same marks.
std::string marked(const std::string& english) {
    return "\u00AB" + english + "\u00BB";
}

// Installs the marking translator for the lifetime of the fixture and starts from empty
// dictionaries.
class TextAliases : public testing::Test {
  protected:
    // A new fixture object is made for each test, but the dictionaries are reached through free
    // functions and outlive it, so they are emptied here as well as afterwards.
    void SetUp() override {
        text_aliases::clear();
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override {
        // Qt keeps only a pointer to the translator and doesn't own it, so it is taken out before
        // the fixture member is destroyed.
        QCoreApplication::removeTranslator(&translator);
        text_aliases::clear();
    }
    marking_translator translator;
};

} // namespace

// Runs without the fixture, so no marking translator is installed and both halves of a pair hold
// the same English text.
TEST(UiLabelTable, HoldsTheFiftyLabelsUntranslatedWithoutATranslator) {
    const auto table = ui_label_table();
    // An assertion, not an expectation, because the loop uses the table's size to index
    // documented_labels, which also has 50 entries.
    ASSERT_EQ(table.size(), 50u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].first, documented_labels[i]) << i;
        EXPECT_EQ(table[i].second, documented_labels[i]) << i;
    }
}

// Every label is what the board layer prints for some value, so that mapping a printed value
// finds its translation.
TEST(UiLabelTable, EveryLabelIsABoardLayerDisplayName) {
    // The check runs one way: a label must be a display name, but a display name may lack a label.
    // Repeated names such as "External" collapse in the set.
    std::set<std::string> displays;
    auto add = [&](const qvx::name_table_t& table) {
        // Only the first name in a row counts as the display name, so a label that matches just a
        // later name of a row fails the test.
        for (const auto& row : table)
            displays.insert(row.names.front());
    };
    add(qvx::names<qvx::adma_mode_t>());
    add(qvx::names<qvx::trigger_slope_t>());
    add(qvx::names<qvx::clock_edge_t>());
    add(qvx::names<qvx::board_option_low_t>());
    add(qvx::names<qvx::clock_source_t>());
    add(qvx::names<qvx::trigger_operation_t>());
    add(qvx::names<qvx::trigger_source_t>());
    add(qvx::names<qvx::pack_mode_t>());
    add(qvx::names<qvx::dsp_window_t>());
    for (const auto& label : documented_labels)
        EXPECT_TRUE(displays.count(label)) << label;
}

TEST_F(TextAliases, LabelsGoThroughTheQObjectTranslationContextInUtf8) {
    translator.contexts.clear(); // installing asked for the application's own texts
    const auto table = ui_label_table();
    ASSERT_EQ(table.size(), documented_labels.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].first, documented_labels[i]);
        EXPECT_EQ(table[i].second, marked(documented_labels[i]));
    }
    // Exact equality shows both that the labels were looked up under "QObject" and that no other
    // context was used while the table was built.
    EXPECT_EQ(translator.contexts, std::set<std::string>{"QObject"});
}

TEST_F(TextAliases, EmptyDictionariesGiveTheTextBack) {
    EXPECT_EQ(text_aliases::to_display("Channel A"), "Channel A");
    EXPECT_EQ(text_aliases::to_key("anything"), "anything");
    EXPECT_EQ(text_aliases::to_key(""), "");
}

TEST_F(TextAliases, LoadedLabelsMapBothWays) {
    text_aliases::load(ui_label_table());
    EXPECT_EQ(text_aliases::to_display("Channel A"), marked("Channel A"));
    EXPECT_EQ(text_aliases::to_key(marked("Channel A")), "Channel A");
    // Both "External" rows map the same way.
    EXPECT_EQ(text_aliases::to_key(text_aliases::to_display("External")), "External");
    // Names never loaded pass through unchanged.
    EXPECT_EQ(text_aliases::to_display("Streaming DMA"), "Streaming DMA");
    // English text is not a translation in the reverse dictionary, so it comes back as it is.
    // Reading therefore accepts the English label as well as the translated one.
    EXPECT_EQ(text_aliases::to_key("Channel A"), "Channel A");

    text_aliases::clear();
    EXPECT_EQ(text_aliases::to_display("Channel A"), "Channel A");
    EXPECT_EQ(text_aliases::to_key(marked("Channel A")), marked("Channel A"));
}

TEST_F(TextAliases, LaterPairsReplaceEarlierOnesAndEmptyEntriesAreIgnored) {
    // Pairs are entered in order in both directions. "shown" first leads back to "First" and is
    // then taken over by "Second", while "First" moves from "shown" to "again".
    text_aliases::load({{"First", "shown"}, {"Second", "shown"}, {"First", "again"}});
    EXPECT_EQ(text_aliases::to_key("shown"), "Second");
    EXPECT_EQ(text_aliases::to_display("First"), "again");
    // A pair with either half empty must be skipped. Otherwise reading "blank english" would give
    // an empty key, and "Blank translation" would be displayed as nothing.
    text_aliases::load({{"", "blank english"}, {"Blank translation", ""}});
    EXPECT_EQ(text_aliases::to_key("blank english"), "blank english");
    EXPECT_EQ(text_aliases::to_display("Blank translation"), "Blank translation");
}

TEST_F(TextAliases, EnumerationsAreShownTranslatedAndReadBack) {
    text_aliases::load(ui_label_table());
    EXPECT_EQ(to_display_text(qvx::adma_mode_t::npt), QString::fromStdString(marked("NPT")));
    EXPECT_EQ(to_display_text(qvx::trigger_source_t::chan_p), QString::fromStdString(marked("Channel P")));
    // A display name without a label is shown as it is.
    EXPECT_EQ(to_display_text(qvx::coupling_t::dc), QString("DC"));
    // No enumerator has the value 3, so there is no name to look up, and the conversion throws
    // instead of showing a number or an empty text.
    EXPECT_THROW((void)to_display_text(static_cast<qvx::adma_mode_t>(3)), std::ios_base::failure);

    // The translated text is first mapped back to "Continuous" and then read as an enumeration
    // name, which gives the numeric value 0x100.
    EXPECT_EQ(from_display_text(QString::fromStdString(marked("Continuous"))), 0x100);
    EXPECT_EQ(from_display_text(QString("Triggered streaming")), 0x400);
    // The lower-case name is another accepted spelling of the same value, so it also reads as
    // 0x400.
    EXPECT_EQ(from_display_text(QString("triggered_streaming")), 0x400);
    // "Falling" is a loaded label but belongs to the clock edges. Without a template argument it
    // is not among the accepted names, so it throws.
    EXPECT_THROW((void)from_display_text(QString("Falling")), std::ios_base::failure);
    EXPECT_THROW((void)from_display_text(QString("")), std::ios_base::failure);
    // Matching is exact: the trailing space is not trimmed, so this is not "NPT".
    EXPECT_THROW((void)from_display_text(QString("NPT ")), std::ios_base::failure);

    // The template argument selects the enumeration whose names are accepted, so "Falling",
    // refused above, now reads as 1.
    EXPECT_EQ(from_display_text<qvx::clock_edge_t>(QString::fromStdString(marked("Falling"))), 1);
    EXPECT_EQ(from_display_text<qvx::trigger_slope_t>(QString::fromStdString(marked("Negative"))), 2);
}
