// channel_configs.json: its text against a hand-written file (read also by jq and Python), exact
// colours, the reading rules on damaged files, keeping a damaged file, and saving whole or not
// at all.

#include "model/channel_configs.h"

#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"
#include "tests/support/source_tree.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a caller that relies on the
// file must check for that.
std::string read_file(const fs::path& path) {
    std::ifstream is(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(is), {}};
}

// Replaces the whole content; the stream closes on return, so the text can be read back at once.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os << text;
}

fs::path expected_file(const char* name) {
    return source_tree::path("tests/display_manager/expected") / name;
}

// A colour as the signal tabs store it: each component a fraction of 255, rounded to single
// precision.
rgb_color_t rgb(int r, int g, int b) {
    // Divides in double and rounds to float once, so that 98 becomes exactly the
    // 0.3843137323856354 the tests look for in the file.
    return {float(r / 255.0), float(g / 255.0), float(b / 255.0)};
}

// The maps of tests/display_manager/expected/channel_configs.json.
channel_maps_t sample_maps() {
    // Two of the six maps stay empty so that empty arrays are written too. Key 255 is the largest
    // a uint8_t holds, and its label needs both UTF-8 and escaped quotes. The damaged-file cases
    // search for pieces of this text, so a change here must be carried over to them and to the
    // expected file.
    channel_maps_t m;
    m.channels_color = {{1, rgb(255, 0, 222)}, {3, rgb(98, 125, 255)}};
    m.refs_dsp_color = {{2, rgb(210, 180, 140)}};
    m.channels_label = {{3, "Sig"}, {255, "\xC2\xB5V \"x\""}};
    m.refs_td_label = {{1, "R1"}};
    return m;
}

// A temporary settings folder holding channel_configs.json.
struct settings_folder_t {
    // Removes the folder when destroyed. Declare it before any channel_configs_t that uses it,
    // since that object writes into the folder from its destructor.
    QTemporaryDir dir;
    fs::path folder() const { return dir.path().toStdString(); }
    fs::path file() const { return folder() / "channel_configs.json"; }
};

} // namespace

// Checks the text twice: straight from channel_configs_text(), then as the file left behind by a
// channel_configs_t. Other JSON readers then confirm what a comparison of text cannot, namely the
// types and values they see.
TEST(ChannelConfigs, WritesTheExpectedText) {
    const std::string expected = read_file(expected_file("channel_configs.json"));
    // Guards against a missing expected file, which would read as empty text.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(channel_configs_text(sample_maps()), expected);

    settings_folder_t settings;
    {
        // No save() is called here: the end of the block runs the destructor, which writes the
        // file, so the file may be read only after it.
        channel_configs_t configs(settings.file());
        // Assigning through the base replaces the six maps and leaves the object's file path
        // alone.
        static_cast<channel_maps_t&>(configs) = sample_maps();
    }
    EXPECT_EQ(read_file(settings.file()), expected);
    keep_files::keep(settings.file());

    // Read by jq and by Python's json: the members in order, keys as integers, colours as
    // numbers with a fraction, the labels as written.
    EXPECT_TRUE(json_checks::jq_finds(settings.file(), ".channels_color[1].value.r == 0.3843137323856354"));
    // Two layers of escaping: C++ turns this into a jq string that still holds \"x\", which jq
    // reads as a quoted x.
    EXPECT_TRUE(json_checks::jq_finds(settings.file(), ".channels_label[1].value == \"\u00b5V \\\"x\\\"\""));
    // There are two labels, so index 2 yields null, which jq counts as false.
    EXPECT_FALSE(json_checks::jq_finds(settings.file(), ".channels_label[2]")) << "jq must be able to fail";
    const auto view = json_checks::python_view(settings.file(), json_checks::script());
    ASSERT_EQ(view.status, 0) << view.output;
    using keys_t = std::vector<std::string>;
    // Compared as vectors, so the order of the members counts, not just their presence.
    EXPECT_EQ(view.keys.at("."), (keys_t{"channels_color", "refs_td_color", "refs_dsp_color", "channels_label",
                                         "refs_td_label", "refs_dsp_label"}));
    EXPECT_EQ(view.keys.at(".channels_color[0]"), (keys_t{"key", "value"}));
    EXPECT_EQ(view.keys.at(".channels_color[0].value"), (keys_t{"r", "g", "b"}));
    EXPECT_EQ(view.keys.at(".channels_label[1]"), (keys_t{"key", "value"}));
    EXPECT_EQ(view.numbers.at(".channels_color[0].key"), "int");
    EXPECT_EQ(view.numbers.at(".channels_label[1].key"), "int");
    // Channel 1 is rgb(255, 0, 222), so its red and green are whole numbers; written without a
    // fraction, Python would read them as int.
    EXPECT_EQ(view.numbers.at(".channels_color[0].value.r"), "float") << "1 is written 1.0";
    EXPECT_EQ(view.numbers.at(".channels_color[0].value.g"), "float") << "0 is written 0.0";
}

TEST(ChannelConfigs, ColoursReadBackBitForBit) {
    settings_folder_t settings;
    channel_maps_t written;
    // Covers all 256 keys, and every byte value in each component: 7 is odd, so i * 7 modulo 256
    // also meets each value once.
    for (int i = 0; i < 256; ++i)
        written.channels_color[uint8_t(i)] = rgb(i, 255 - i, (i * 7) % 256);
    // The fixed seed gives the same floats in every run.
    std::mt19937 random(7);
    // The mask below clears the sign and the lowest exponent bit, so the exponent is never all
    // ones and neither infinity nor NaN can arise; a NaN would fail the comparison of maps, being
    // unequal to itself. All bits set become 0x7F7FFFFF, the largest float.
    for (int i = 1; i <= 4; ++i) {
        // Any float, the smallest and the largest included.
        const auto any = [&] { return std::bit_cast<float>(uint32_t(random()) & 0x7F7FFFFFu); };
        written.refs_td_color[uint8_t(i)] = {any(), std::numeric_limits<float>::denorm_min(),
                                             std::numeric_limits<float>::max()};
        written.refs_dsp_color[uint8_t(i)] = {any(), any(), -0.0f};
        written.refs_dsp_label[uint8_t(i)] = std::string(300, char('a' + i)); // no length limit
    }
    {
        channel_configs_t configs(settings.file());
        // A missing file counts as not loaded whole, just as a damaged one does.
        EXPECT_FALSE(configs.loaded_whole()) << "no file yet";
        static_cast<channel_maps_t&>(configs) = written;
    }
    EXPECT_NE(read_file(settings.file()).find("0.3843137323856354"), std::string::npos);
    const channel_configs_t back(settings.file());
    EXPECT_TRUE(back.loaded_whole());
    EXPECT_EQ(back.maps(), written);
    // -0.0f equals 0.0f, so the comparison of maps would pass even if the sign were lost; only the
    // sign bit shows it.
    for (const auto& [key, c] : written.refs_dsp_color)
        EXPECT_TRUE(std::signbit(back.refs_dsp_color.at(key).b)) << int(key);
}

TEST(ChannelConfigs, WithoutAFileTheMapsAreEmptyAndSixEmptyArraysAreWritten) {
    settings_folder_t settings;
    {
        // Even a const object that nobody edits writes its file when destroyed.
        const channel_configs_t configs(settings.file());
        EXPECT_EQ(configs.maps(), channel_maps_t{});
    }
    EXPECT_EQ(read_file(settings.file()), "{\n    \"channels_color\": [],\n    \"refs_td_color\": [],\n"
                                          "    \"refs_dsp_color\": [],\n    \"channels_label\": [],\n"
                                          "    \"refs_td_label\": [],\n    \"refs_dsp_label\": []\n}");
}

TEST(ChannelConfigs, TheDefaultRecordIsNeverWritten) {
    settings_folder_t settings;
    const fs::path before = fs::current_path();
    // Works inside the empty folder so that a file written under a relative name would show up in
    // the check at the end.
    fs::current_path(settings.folder());
    {
        channel_configs_t configs;
        configs.channels_color[1] = rgb(1, 2, 3);
        configs.channels_label[1] = "x";
        EXPECT_TRUE(configs.file_path().empty());
        // With an empty path save() has nothing to do and reports success.
        EXPECT_TRUE(configs.save());
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow, and before the temporary folder is removed. The checks above are EXPECTs, which do
    // not return early, so this line is reached when one fails.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(settings.folder()));
}

// The rule under test: members are read in their fixed order up to the first fault, what was read
// before it is kept, and everything after it is lost.
TEST(ChannelConfigs, ReadingDamagedFiles) {
    const std::string good = read_file(expected_file("channel_configs.json"));
    // Changes the first occurrence only. A piece that is not found fails the test and leaves the
    // text undamaged.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    const channel_maps_t all = sample_maps();
    struct case_t {
        const char* name;
        std::string text;
        bool whole;
        channel_maps_t expected;
    };
    // Takes a pointer to a member; auto lets one lambda serve both the colour maps and the label
    // maps.
    const auto only = [&](auto member) {
        channel_maps_t m;
        m.*member = all.*member;
        return m;
    };
    const auto without = [&](auto member) {
        channel_maps_t m = all;
        (m.*member).clear();
        return m;
    };
    // The fault lies in the second entry of the first member, so the entry before it is all that
    // survives.
    channel_maps_t first_colour_only;
    first_colour_only.channels_color = {{1, all.channels_color.at(1)}};
    // A key above 255 is cut to its low eight bits, 257 - 256 = 1, and the file still counts as
    // whole, whereas -1, 2.5 and text are refused.
    channel_maps_t key_257 = all;
    key_257.channels_label = {{1, "Sig"}, {255, all.channels_label.at(255)}};
    // Channel 3's entry is renamed to key 1, where the first colour already stands, so the later
    // one is dropped without the file counting as damaged.
    channel_maps_t duplicate = all;
    duplicate.channels_color = {{1, all.channels_color.at(1)}};
    // The second label is the faulty one: all colours and the first label stay, while
    // refs_td_label, which comes later, is never reached.
    channel_maps_t cut_in_labels = all;
    cut_in_labels.channels_label = {{3, "Sig"}};
    cut_in_labels.refs_td_label.clear();

    // Text that does not parse at all, such as the one lacking its final brace, gives empty maps,
    // unlike a parsed file with one bad member. The deeply nested text must be refused as well,
    // though 100000 levels could exhaust the stack of a recursive reader.
    const case_t cases[] = {
        {"refs_td_color missing", replaced("\"refs_td_color\"", "\"refs_td_colour\""), false,
         only(&channel_maps_t::channels_color)},
        {"only refs_dsp_label missing", replaced(",\n    \"refs_dsp_label\": []", ""), false,
         without(&channel_maps_t::refs_dsp_label)},
        {"a key of -1", replaced("\"key\": 3,\n            \"value\": {", "\"key\": -1,\n            \"value\": {"),
         false, first_colour_only},
        {"a key of 2.5", replaced("\"key\": 3,\n            \"value\": {", "\"key\": 2.5,\n            \"value\": {"),
         false, first_colour_only},
        {"a key as text",
         replaced("\"key\": 3,\n            \"value\": {", "\"key\": \"3\",\n            \"value\": {"), false,
         first_colour_only},
        {"a key of 257 is 1",
         replaced("\"key\": 3,\n            \"value\": \"Sig\"", "\"key\": 257,\n            \"value\": \"Sig\""), true,
         key_257},
        {"two entries with one key: the first stays",
         replaced("\"key\": 3,\n            \"value\": {", "\"key\": 1,\n            \"value\": {"), true, duplicate},
        {"a colour that is not a number", replaced("\"b\": 1.0", "\"b\": \"1.0\""), false, first_colour_only},
        {"a label that is not text", replaced("\"value\": \"\xC2\xB5", "\"value\": 5, \"x\": \""), false,
         cut_in_labels},
        {"members in another order and others beside them",
         "{\"refs_dsp_label\": [], \"unknown\": {\"a\": [1]}, \"refs_td_label\": [{\"value\": \"R1\", \"key\": 1}],"
         "\"channels_label\": [{\"key\": 3, \"value\": \"Sig\"}, {\"key\": 255, \"value\": \"\xC2\xB5V \\\"x\\\"\"}],"
         "\"refs_dsp_color\": [{\"key\": 2, \"value\": {\"b\": 0.5490196347236633, \"g\": 0.7058823704719544, "
         "\"r\": 0.8235294222831726}}], \"refs_td_color\": [],"
         "\"channels_color\": [{\"key\": 1, \"value\": {\"r\": 1, \"g\": 0, \"b\": 0.8705882430076599}},"
         "{\"key\": 3, \"value\": {\"r\": 0.3843137323856354, \"g\": 0.4901960790157318, \"b\": 1}}]}",
         true, all},
        {"not JSON", good.substr(0, good.size() - 1), false, {}},
        {"an array at the top", "[]", false, {}},
        {"an empty file", "", false, {}},
        {"deeply nested",
         "{\"channels_color\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         false,
         {}},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so that a rejected file kept by one cannot be mistaken for
        // another's.
        settings_folder_t settings;
        write_file(settings.file(), c.text);
        {
            const channel_configs_t configs(settings.file());
            EXPECT_EQ(configs.loaded_whole(), c.whole) << c.name;
            EXPECT_TRUE(configs.maps() == c.expected) << c.name;
        }
        const fs::path rejected = channel_configs_t::rejected_path(settings.file());
        if (c.whole) {
            EXPECT_FALSE(fs::exists(rejected)) << c.name;
        } else {
            // The user's file is kept whole beside the one written at the end.
            EXPECT_EQ(read_file(rejected), c.text) << c.name;
            // Holds after the block above has ended, when the destructor has written the maps that
            // survived.
            EXPECT_EQ(read_file(settings.file()), channel_configs_text(c.expected)) << c.name;
        }
        // Read directly, a damaged text throws.
        channel_maps_t direct;
        // The function throws where the class, given the same text, is constructed normally and
        // answers false from loaded_whole().
        if (c.whole)
            EXPECT_NO_THROW(read_channel_configs(c.text, direct)) << c.name;
        else
            EXPECT_THROW(read_channel_configs(c.text, direct), std::runtime_error) << c.name;
    }
}

TEST(ChannelConfigs, SavingReplacesTheFileWholeOrNotAtAll) {
    settings_folder_t settings;
    const std::string old_text = channel_configs_text(sample_maps());
    write_file(settings.file(), old_text);
    {
        channel_configs_t configs(settings.file());
        configs.channels_label[9] = "new";
        // The folder goes away: the save fails and says why.
        fs::rename(settings.folder(), settings.folder().string() + ".moved");
        std::string error;
        EXPECT_FALSE(configs.save(&error));
        EXPECT_NE(error.find("channel_configs.json"), std::string::npos) << error;
        // Needed for the next save and also for the clean-up, as the temporary folder is removed
        // under its original name.
        fs::rename(settings.folder().string() + ".moved", settings.folder());
        // Back again, a save replaces the old file, and nothing else is left in the folder.
        EXPECT_TRUE(configs.save());
        EXPECT_NE(read_file(settings.file()).find("\"new\""), std::string::npos);
        configs.channels_label[9] = "newer";
        // A folder in the place of the file: nothing written, the destructor says nothing.
        fs::remove(settings.file());
        // A directory under the file's name cannot be replaced by a plain file, which makes the
        // save fail while the folder itself is still there.
        fs::create_directory(settings.file());
        EXPECT_FALSE(configs.save());
    }
    // Checked after the block, so it covers the destructor's own attempt to save as well as the
    // explicit one.
    EXPECT_TRUE(fs::is_directory(settings.file()));
    fs::remove(settings.file());
    EXPECT_TRUE(fs::is_empty(settings.folder()));
}

// A task on another thread reads a copy taken when it starts; later edits on the GUI thread
// leave the copy as it was.
TEST(ChannelConfigs, TheCopyForAnotherThreadIsItsOwn) {
    // Built without a path, so the edits below reach no file.
    channel_configs_t configs;
    configs.channels_color[1] = rgb(1, 2, 3);
    const channel_maps_t copy = configs.maps();
    configs.channels_color[1] = rgb(4, 5, 6);
    configs.channels_color[2] = rgb(7, 8, 9);
    // Compares the whole map, so both the changed colour of key 1 and the added key 2 would show.
    EXPECT_EQ(copy.channels_color, (std::map<uint8_t, rgb_color_t>{{1, rgb(1, 2, 3)}}));
}
