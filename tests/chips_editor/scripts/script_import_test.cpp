// Script files taken into the preferences' script list: the name is the file's name, the list
// stays sorted byte by byte, a name already there is refused, and a file that cannot be read whole
// (or is not UTF-8 text) is refused with a message instead of becoming an empty script.
#include "chips_editor/scripts/script_import.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace script_import_test {
namespace {

using chips_editor::import_script_file;
using chips_editor::script_import_status;

class ScriptImport : public ::testing::Test {
  protected:
    // Binary mode keeps line ends as given, so CRLF text reaches the import byte for byte. The
    // stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = folder() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path folder() const { return dir_.path().toStdString(); }
    // Names come in the order of the list and are not sorted here, so a comparison with them
    // checks the list's own sorting.
    static std::vector<std::string> names(const preferences_config& p) {
        std::vector<std::string> out;
        for (const auto& s : p.scripts)
            out.push_back(s.name);
        return out;
    }

  private:
    // A member of the fixture, so each test has a folder to itself, and QTemporaryDir removes it
    // with its files afterwards.
    QTemporaryDir dir_;
};

TEST_F(ScriptImport, TheSameFileTwiceIsRefusedTheSecondTime) {
    preferences_config p;
    const auto path = write("init.psh", "write fpga 0x10 0x20\n");
    const auto first = import_script_file(p, path);
    EXPECT_EQ(first.status, script_import_status::added);
    EXPECT_EQ(first.name, "init.psh");
    // With other text on the second visit, the final check can tell a refusal from an overwrite
    // under the same name.
    std::ofstream(path, std::ios::binary) << "changed since\n";
    const auto second = import_script_file(p, path);
    EXPECT_EQ(second.status, script_import_status::already_exists);
    ASSERT_EQ(p.scripts.size(), 1u);
    EXPECT_EQ(p.scripts[0].data, "write fpga 0x10 0x20\n") << "the first import's text stays";
}

TEST_F(ScriptImport, NamesSortByteByByteAndTheTextIsTakenWhole) {
    preferences_config p;
    p.scripts = {{"m.psh", "m"}};
    const std::string crlf = "read fpga 1\r\n# comment\r\n\r\nwrite fpga 2 3";
    import_script_file(p, write("a.psh", crlf));
    import_script_file(p, write("B.psh", ""));
    import_script_file(p, write("a.psh.old", "x"));
    // By byte value B (0x42) comes before a (0x61), which a sort that ignores case would turn
    // round, and a.psh comes before a.psh.old because it is its prefix.
    EXPECT_EQ(names(p), (std::vector<std::string>{"B.psh", "a.psh", "a.psh.old", "m.psh"}));
    EXPECT_EQ(p.scripts[1].data, crlf);
    EXPECT_EQ(p.scripts[0].data, "") << "an empty file is a script without text";
}

TEST_F(ScriptImport, AFileThatCannotBeReadIsRefused) {
    std::filesystem::create_directory(folder() / "folder.psh");
    struct unreadable_case {
        const char* what;
        std::filesystem::path path;
        const char* error_has;
    } cases[] = {
        {"missing", folder() / "absent.psh", "cannot be read"},
        {"a folder", folder() / "folder.psh", "cannot be read"},
        {"not UTF-8", write("latin.psh", "write fpga 1 2 # caf\xE9\n"), "not UTF-8"},
    };
    for (const auto& c : cases) {
        // Each case starts with one script already there and the whole preferences are compared
        // afterwards, so a refusal that dropped or changed that entry would show as well as one
        // that added an empty script.
        preferences_config p;
        p.scripts = {{"keep.psh", "kept"}};
        const auto before = p;
        const auto r = import_script_file(p, c.path);
        EXPECT_EQ(r.status, script_import_status::unreadable) << c.what;
        EXPECT_NE(r.error.find(c.error_has), std::string::npos) << c.what << ": " << r.error;
        EXPECT_NE(r.error.find(c.path.filename().string()), std::string::npos) << c.what << ": names the file";
        EXPECT_EQ(p, before) << c.what;
    }
}

} // namespace
} // namespace script_import_test
