// The YAML archives on small records of the test's own: key search, positional reads, optional
// keys, lists, numbered names of unnamed values, conversions and malformed input.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <cereal/types/vector.hpp>

#include "chips_editor/model/yaml_archive.h"

namespace {

// One serialize serves both directions. The order of its names sets the order of keys on writing,
// while on reading the keys may come in any order. Tests also build records as {12, "twelve",
// false}, so the order of the fields matters too.
struct archive_sample_t {
    int32_t number = 0;
    std::string text;
    bool flag = false;
    template <class Archive> void serialize(Archive& ar) {
        ar(cereal::make_nvp("number", number), cereal::make_nvp("text", text), cereal::make_nvp("flag", flag));
    }
};

// Two optional keys, then a required one.
struct archive_optionals_t {
    int32_t first = 7;
    std::string second = "kept";
    uint32_t required = 0;
    // The required key is read last, so two searches that found nothing come before it and must
    // not spoil the search for it. loadOptional is called on the input archive, hence a load
    // instead of a shared serialize.
    void load(cereal::YAMLInputArchive& ar) {
        ar.loadOptional("first", first);
        ar.loadOptional("second", second);
        ar(cereal::make_nvp("required", required));
    }
};

struct archive_list_t {
    std::vector<int32_t> values;
    std::vector<archive_sample_t> records;
    template <class Archive> void serialize(Archive& ar) {
        ar(cereal::make_nvp("values", values), cereal::make_nvp("records", records));
    }
};

struct archive_named_t {
    int32_t name = 0;
    template <class Archive> void serialize(Archive& ar) { ar(cereal::make_nvp("name", name)); }
};

struct archive_numbers_t {
    uint32_t u = 0;
    int32_t i = 0;
    uint64_t wide = 0;
    template <class Archive> void serialize(Archive& ar) {
        ar(cereal::make_nvp("u", u), cereal::make_nvp("i", i), cereal::make_nvp("wide", wide));
    }
};

struct archive_one_t {
    uint32_t u = 0;
    int32_t i = 0;
    bool b = false;
    std::string s;
    template <class Archive> void serialize(Archive& ar) {
        ar(cereal::make_nvp("u", u), cereal::make_nvp("i", i), cereal::make_nvp("b", b), cereal::make_nvp("s", s));
    }
};

struct archive_words_t {
    // b starts true and is read from a word for false, while a and c start false and are read from
    // words for true, so a field the read skipped would show.
    bool a = false, b = true, c = false;
    std::string s;
    template <class Archive> void serialize(Archive& ar) {
        ar(cereal::make_nvp("a", a), cereal::make_nvp("b", b), cereal::make_nvp("c", c), cereal::make_nvp("s", s));
    }
};

struct archive_nested_t {
    std::vector<std::vector<std::vector<int32_t>>> values;
    template <class Archive> void serialize(Archive& ar) { ar(cereal::make_nvp("values", values)); }
};

// The value is passed without a name, so the read takes the first member of the root under any
// key. T starts from its defaults, which is what an absent optional key leaves in place.
template <class T> T archive_read(const std::string& text) {
    std::istringstream in(text);
    cereal::YAMLInputArchive ar(in);
    T value;
    ar(value);
    return value;
}

template <class T> std::string archive_write(const T& value) {
    std::ostringstream out;
    {
        // The archive puts its text into the stream when it is destroyed, so this inner block must
        // close before out.str() is taken; otherwise the result would be empty.
        cereal::YAMLOutputArchive ar(out);
        ar(value);
    }
    return out.str();
}

// The text of what reading `text` into T raises; empty when nothing was raised.
template <class T> std::string archive_failure(const std::string& text) {
    // archive_read both builds the archive and reads from it, so an error raised at either stage
    // is caught here.
    try {
        archive_read<T>(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(YamlArchive, KeysInAnyOrderReadTheSameValues) {
    const auto ordered = archive_read<archive_sample_t>("value0: {number: 5, text: hello, flag: true}\n");
    const auto shuffled = archive_read<archive_sample_t>("value0:\n  flag: true\n  text: hello\n  number: 5\n");
    for (const auto& sample : {ordered, shuffled}) {
        EXPECT_EQ(sample.number, 5);
        EXPECT_EQ(sample.text, "hello");
        EXPECT_TRUE(sample.flag);
    }
}

TEST(YamlArchive, TheFirstRootMemberIsReadWhateverItsKey) {
    // The second member bears the key value0 but is empty. A read that looked for that key would
    // miss number and raise, so 3 can only come from the first member.
    const auto sample = archive_read<archive_sample_t>("anything: {number: 3, text: x, flag: false}\nvalue0: {}\n");
    EXPECT_EQ(sample.number, 3);
}

TEST(YamlArchive, TwoMissingOptionalKeysKeepTheirDefaultsAndARequiredKeyIsStillFound) {
    const auto read = archive_read<archive_optionals_t>("value0: {required: 0x10}\n");
    EXPECT_EQ(read.first, 7);
    EXPECT_EQ(read.second, "kept");
    EXPECT_EQ(read.required, 16u);
    const auto all = archive_read<archive_optionals_t>("value0: {required: 1, second: given, first: -2}\n");
    EXPECT_EQ(all.first, -2);
    EXPECT_EQ(all.second, "given");
}

TEST(YamlArchive, APresentOptionalValueThatDoesNotConvertIsReported) {
    // Optional excuses an absent key only. This one is present with a word where a number belongs,
    // and keeping the default 7 would hide the mistake.
    const std::string text = archive_failure<archive_optionals_t>("value0: {first: twelve, required: 1}\n");
    EXPECT_NE(text.find("bad conversion"), std::string::npos) << text;
}

TEST(YamlArchive, AMissingRequiredKeyNamesIt) {
    EXPECT_EQ(archive_failure<archive_optionals_t>("value0: {first: 1}\n"),
              "YAML Parsing failed - provided NVP (required) not found");
}

TEST(YamlArchive, AKeyDoesNotMatchALongerKeyItIsThePrefixOf) {
    EXPECT_EQ(archive_failure<archive_named_t>("value0: {name2: 5, nam: 4}\n"),
              "YAML Parsing failed - provided NVP (name) not found");
    EXPECT_EQ(archive_read<archive_named_t>("value0: {name2: 5, name: 6}\n").name, 6);
}

TEST(YamlArchive, AnEmptyListIsWrittenAsAnEmptySequenceAndReadsBackEmpty) {
    archive_list_t empty;
    const std::string text = archive_write(empty);
    EXPECT_EQ(text, "value0:\n  values:\n    []\n  records:\n    []\n");
    archive_list_t read;
    read.values = {1, 2, 3}; // surplus elements are dropped by the read
    std::istringstream in(text);
    // archive_read would start from a fresh value, so the archive is driven by hand to read over
    // the three elements already in place.
    cereal::YAMLInputArchive ar(in);
    ar(read);
    EXPECT_TRUE(read.values.empty());
    EXPECT_TRUE(read.records.empty());
}

TEST(YamlArchive, ListsOfValuesAndRecordsRoundTrip) {
    archive_list_t list;
    list.values = {1, -2, 300000};
    list.records = {{1, "one", true}, {2, "two: with a colon", false}};
    const auto read = archive_read<archive_list_t>(archive_write(list));
    EXPECT_EQ(read.values, list.values);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].text, "two: with a colon");
    EXPECT_FALSE(read.records[1].flag);
}

TEST(YamlArchive, AnEmptyRootFailsWithTheInternalErrorText) {
    const std::string internal = "YAMLInputArchive internal error: null or empty iterator to object or array!";
    for (const char* text : {"{}\n", "", "# only a comment\n", "just a scalar\n", "[]\n"}) {
        EXPECT_EQ(archive_failure<archive_sample_t>(text), internal) << '"' << text << '"';
        // A named read at the root fails the same way.
        std::istringstream in(text);
        // Built outside the try block, so for these texts the constructor itself must not raise;
        // the error has to come from the read.
        cereal::YAMLInputArchive ar(in);
        int32_t value = 0;
        try {
            ar(cereal::make_nvp("a", value));
            ADD_FAILURE() << "read from " << '"' << text << '"';
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), internal);
        }
    }
}

TEST(YamlArchive, APositionalReadAfterTheLastChildRaises) {
    std::istringstream in("value0: 1\nvalue1: 2\n");
    cereal::YAMLInputArchive ar(in);
    int32_t a = 0, b = 0, c = 0;
    ar(a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_THROW(ar(c), cereal::Exception);
    EXPECT_THROW(ar(c), cereal::Exception); // and again: the position stays at the end
    EXPECT_EQ(c, 0);
    // A named read still searches from the first member.
    ar(cereal::make_nvp("value0", c));
    EXPECT_EQ(c, 1);
}

TEST(YamlArchive, AReadWithoutANameTakesTheMemberAfterTheLastNamedOne) {
    std::istringstream in("c: 3\na: 1\nb: 2\n");
    cereal::YAMLInputArchive ar(in);
    int32_t a = 0, next = 0;
    // The named read finds a in second place and the position goes on from there, so the next
    // value is b's 2 and not the 3 of the first member.
    ar(cereal::make_nvp("a", a), next);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(next, 2);
}

TEST(YamlArchive, UnnamedValuesAreWrittenUnderNumberedKeys) {
    std::ostringstream out;
    {
        cereal::YAMLOutputArchive ar(out);
        // The number counts unnamed values only. The third value has a name and uses up none, so
        // the fourth becomes value2 and not value3.
        ar(int32_t(4), std::string("four"), cereal::make_nvp("named", true), int32_t(-5));
        EXPECT_EQ(out.str(), "") << "nothing reaches the stream before the archive is destroyed";
    }
    EXPECT_EQ(out.str(), "value0: 4\nvalue1: four\nnamed: true\nvalue2: -5\n");
}

TEST(YamlArchive, ARecordWrittenWithoutANameIsValue0) {
    const std::string text = archive_write(archive_sample_t{12, "twelve", false});
    EXPECT_EQ(text, "value0:\n  number: 12\n  text: twelve\n  flag: false\n");
}

TEST(YamlArchive, StringsThatNeedQuotingRoundTrip) {
    // Written bare, many of these would come back changed: an empty text or ~ would read as null,
    // #hash would be a comment, a: b a mapping, and leading or trailing spaces would be lost.
    const std::vector<std::string> texts = {"",           "null",
                                            "true",       "0x10",
                                            "- dash",     "a: b",
                                            "#hash",      "  leading",
                                            "trailing  ", "line\nbreak\n",
                                            "tab\there",  "quote \" and ' both",
                                            "{[,]}",      "\xc3\xa9t\xc3\xa9",
                                            "---",        "~"};
    for (const auto& text : texts) {
        const auto read = archive_read<archive_sample_t>(archive_write(archive_sample_t{1, text, true}));
        EXPECT_EQ(read.text, text) << archive_write(archive_sample_t{1, text, true});
    }
}

TEST(YamlArchive, IntegersAreReadWithBaseDetection) {
    struct case_t {
        const char* text;
        uint32_t u;
        int32_t i;
        uint64_t wide;
    };
    // The rows cover limits and notations: 0xFFFFFFFFFF needs 40 bits, 18446744073709551615 is the
    // largest 64-bit value, and 017 is 1 * 8 + 7 = 15. The last row sets the largest uint32_t
    // beside the smallest int32_t.
    const case_t cases[] = {
        {"{u: 0x1F, i: -31, wide: 0xFFFFFFFFFF}", 31, -31, 0xFFFFFFFFFFull},
        {"{u: 31, i: 0x7FFFFFFF, wide: 18446744073709551615}", 31, 0x7FFFFFFF, UINT64_MAX},
        {"{u: 017, i: 010, wide: 0}", 15, 8, 0}, // a leading 0 is octal
        {"{u: 4294967295, i: -2147483648, wide: 1}", UINT32_MAX, INT32_MIN, 1},
    };
    for (const auto& c : cases) {
        const auto read = archive_read<archive_numbers_t>(std::string("value0: ") + c.text + "\n");
        EXPECT_EQ(read.u, c.u) << c.text;
        EXPECT_EQ(read.i, c.i) << c.text;
        EXPECT_EQ(read.wide, c.wide) << c.text;
    }
}

TEST(YamlArchive, ScalarsThatDoNotConvertRaiseTheConversionError) {
    // Each row spoils one field and leaves the others valid, so the error can come from that field
    // alone. 4294967296 is one more than uint32_t holds, and 2147483648 is one more than int32_t
    // holds.
    const char* cases[] = {
        "{u: -1, i: 0, b: true, s: x}",         // a minus sign where unsigned is read
        "{u: 4294967296, i: 0, b: true, s: x}", // beyond 32 bits
        "{u: 1, i: 2147483648, b: true, s: x}", // beyond int32
        "{u: 1.5, i: 0, b: true, s: x}",        "{u: 1, i: twelve, b: true, s: x}", "{u: 1, i: 0, b: maybe, s: x}",
        "{u: 1, i: 0, b: true, s: {a: 1}}", // a mapping where a string is read
        "{u: 1, i: 0, b: true, s: [1, 2]}",     "{u: [1], i: 0, b: true, s: x}",
    };
    for (const char* text : cases) {
        const std::string failure = archive_failure<archive_one_t>(std::string("value0: ") + text + "\n");
        EXPECT_NE(failure.find("bad conversion"), std::string::npos) << text << ": " << failure;
    }
}

TEST(YamlArchive, BooleansInYamlCppsWordsAndANullStringReadsAsNull) {
    // Both ~ and nothing at all after the colon are null in YAML, and a string field receives them
    // as the four letters null.
    const auto read = archive_read<archive_words_t>("value0: {a: yes, b: Off, c: TRUE, s: ~}\n");
    EXPECT_TRUE(read.a);
    EXPECT_FALSE(read.b);
    EXPECT_TRUE(read.c);
    EXPECT_EQ(read.s, "null");
    EXPECT_EQ(archive_read<archive_words_t>("value0: {a: on, b: no, c: True, s: }\n").s, "null");
}

TEST(YamlArchive, MalformedDocumentsFailWithTheParsersErrorNeverACrash) {
    // 100000 brackets and 20000 nested mappings, none of them closed. A parser that recursed once
    // a level without a limit could run out of stack here, which would end the whole test program
    // instead of failing one case.
    const std::string deep_sequence(100000, '[');
    const std::string deep_mapping = [] {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "{a: ";
        return text;
    }();
    // The last entry gives its length because it has a NUL inside, where a plain literal would be
    // cut off. The 8 characters up to the blank, three raw bytes and the literal's own closing NUL
    // make 12.
    const std::string cases[] = {
        "value0: [1, 2\n",
        "value0: {a: 1\n",
        "value0: 'unterminated\n",
        "a: b: c\n",
        "- a\nb: c\n",
        "value0:\n  a: 1\n   b: 2\n",
        "\t- tab indented\n",
        "*undefined_alias\n",
        "value0: &a [*a]\n",
        "key: \"bad escape \\q\"\n",
        deep_sequence,
        deep_mapping,
        std::string("value0: \0\x01\xff", 12),
    };
    for (const auto& text : cases) {
        try {
            std::istringstream in(text);
            cereal::YAMLInputArchive ar(in);
            archive_sample_t sample;
            ar(sample);
            ADD_FAILURE() << "read " << text.substr(0, 40);
        } catch (const std::exception& e) {
            EXPECT_STRNE(e.what(), "") << text.substr(0, 40);
        }
    }
}

// values: [&b [&a [1, ... 100 ones], *a ... 99 times], *b ... `lists` - 1 times]
std::string archive_aliased_lists(int lists) {
    // Each level multiplies the one below: &a holds 100 numbers, &b holds 100 * 100 = 10000, and
    // the whole holds `lists` * 10000. So 1000 lists stand for 10000000 numbers and 2 lists for
    // 20000, while a further list adds just three characters to the text.
    std::string text = "value0: {values: [&b [&a [1";
    for (int i = 1; i < 100; ++i)
        text += ",1";
    text += "]";
    for (int i = 1; i < 100; ++i)
        text += ",*a";
    text += "]";
    for (int i = 1; i < lists; ++i)
        text += ",*b";
    return text + "]}\n";
}

TEST(YamlArchive, AReadingThatExceedsItsBudgetFailsInsteadOfRunningOn) {
    // A few kilobytes of aliases stand for 10 million numbers.
    try {
        archive_read<archive_nested_t>(archive_aliased_lists(1000));
        FAIL() << "read whole";
    } catch (const cereal::Exception& e) {
        EXPECT_STREQ(e.what(), "YAML Parsing failed - the documents hold more than 1000000 values");
    }
    // The same shape within the budget reads whole.
    const auto nested = archive_read<archive_nested_t>(archive_aliased_lists(2));
    ASSERT_EQ(nested.values.size(), 2u);
    EXPECT_EQ(nested.values[1].size(), 100u);
    // Element 1 is the *b alias and its element 99 an *a alias inside it, so these values are
    // reached through two aliases.
    EXPECT_EQ(nested.values[1][99], std::vector<int32_t>(100, 1));
}

TEST(YamlArchive, TextThatIsNotUtf8IsRefusedAndNothingIsWritten) {
    // Six ways to be invalid: bytes that never occur in UTF-8, a Latin-1 letter, a lead byte with
    // nothing after it, a surrogate (U+D800), an overlong form of the slash, and U+110000, one
    // past the last code point.
    for (const std::string bad : {"\xff\xfe", "caf\xe9", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
        std::ostringstream out;
        {
            cereal::YAMLOutputArchive ar(out);
            // Valid text goes first. It shows that good() turns false because of the second value,
            // and that the refusal also holds back what was accepted before it.
            ar(cereal::make_nvp("fine", std::string("\xc3\xa9t\xc3\xa9 \xf0\x9f\x99\x82")));
            EXPECT_TRUE(ar.good());
            ar(cereal::make_nvp("text", "before " + bad));
            EXPECT_FALSE(ar.good());
            EXPECT_EQ(ar.error().rfind("Text that is not UTF-8 cannot be written: \"before ", 0), 0u) << ar.error();
            EXPECT_NE(ar.error().find("\\x"), std::string::npos) << ar.error(); // the bad bytes escaped
        }
        // Checked after the archive is gone, since its destructor is where the text would
        // otherwise have reached the stream.
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(out.fail());
    }
}

} // namespace
