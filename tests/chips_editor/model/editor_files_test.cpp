// The chips editor's folders and files: the generic documents installed into a fresh home folder,
// the settings document written (checked by python3-yaml as an independent reader) and read, and
// the board entries made from the emulated boards.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QTemporaryDir>

#include "chips_editor/model/editor_files.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"
#include "tests/support/source_tree.h"

namespace {

namespace fs = std::filesystem;

// Gives a file's bytes unchanged, with no newline translation. A file that cannot be opened gives
// an empty string, just as an empty file does, so a test that needs the file to exist must check
// that separately.
std::string files_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first, then replaces whatever the file held. The stream is a
// temporary, closed at the end of the statement, so the text can be read back by the next call.
void files_write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh home folder for the test, with HOME pointed at it.
class ChipsFreshHome : public testing::Test {
  protected:
    // The order matters: editor_folders() derives its paths from HOME, so HOME must point at the
    // scratch folder before the call. Otherwise the tests would work in the real home folder of
    // whoever runs them. A failed assertion here makes GoogleTest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        home = fs::path(m_dir.path().toStdString()) / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        folders = chips_editor::editor_folders();
    }
    // The parent of the home folder. Sources, empty folders and link targets placed here stay out
    // of the tree the editor works in.
    fs::path scratch() const { return fs::path(m_dir.path().toStdString()); }

    // Owns everything a test creates: its destructor removes the folder with its contents.
    // GoogleTest builds a new fixture object for each test, so no files carry over from one to the
    // next.
    QTemporaryDir m_dir;
    fs::path home;
    chips_editor::editor_folders_t folders;
};

// The documents as they stand in the source tree, used as the expected content of what the
// installation writes.
const fs::path shipped = source_tree::path("resources/chips_editor");

// The version is spelled out in these paths and again in the window titles expected further down,
// so a new version number has to be changed in both places.
TEST_F(ChipsFreshHome, TheFoldersLieUnderTheHomeFolderWithForwardSlashes) {
    EXPECT_EQ(folders.editor, home / "Documents/DedezuZuvo/chips-editor");
    EXPECT_EQ(folders.settings, home / "Documents/DedezuZuvo/chips-editor/chips-editor.yaml");
    EXPECT_EQ(folders.version, home / "Documents/DedezuZuvo/chips-editor/2.0.2");
    EXPECT_EQ(folders.boards, home / "Documents/DedezuZuvo/chips-editor/2.0.2/boards");
    EXPECT_EQ(folders.devices, home / "Documents/DedezuZuvo/chips-editor/2.0.2/devices");
    // Must come before the walk below, which would otherwise have no folders to look at.
    chips_editor::create_folders(folders);
    EXPECT_TRUE(fs::is_directory(folders.boards));
    EXPECT_TRUE(fs::is_directory(folders.devices));
    // No name with a backslash in it was made on the way.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
}

// A regular file named Documents blocks the editor's folders, since their paths all lead through
// it. Creating the folders passes over this silently; it is the installation that reports it.
TEST_F(ChipsFreshHome, AFolderThatCannotBeCreatedIsSkipped) {
    files_write(home / "Documents", "a file where the folder should be");
    chips_editor::create_folders(folders); // raises nothing
    // A path that leads through a regular file counts as not found, so exists() returns false here
    // instead of throwing.
    EXPECT_FALSE(fs::exists(folders.boards));
    const auto failure = chips_editor::install_generic_documents(folders);
    ASSERT_TRUE(failure.has_value());
    // The five document names all end in generic.yaml, so this shows that the message names a
    // document, not which one.
    EXPECT_NE(failure->find("generic.yaml"), std::string::npos) << *failure;
}

TEST_F(ChipsFreshHome, FirstRunInstallsTheFiveShippedDocumentsFromTheProgramsResources) {
    // Started from a folder without any documents: the working directory plays no part.
    const fs::path empty = scratch() / "empty";
    fs::create_directories(empty);
    fs::current_path(empty);
    EXPECT_EQ(chips_editor::install_generic_documents(folders), std::nullopt);
    // Checked before the loop, which would pass without comparing anything if the list were empty.
    ASSERT_EQ(chips_editor::generic_document_names().size(), 5u);
    for (const std::string& name : chips_editor::generic_document_names()) {
        // Needed before the comparison, because files_read gives an empty string for a missing
        // file and two missing files would compare equal.
        ASSERT_TRUE(fs::is_regular_file(folders.version / name)) << name;
        EXPECT_EQ(files_read(folders.version / name), files_read(shipped / name)) << name;
        keep_files::keep(folders.version / name);
        // Installed documents are the user's to edit.
        EXPECT_NE(fs::status(folders.version / name).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    // The order counts as well as the names: the installation goes through this list from the
    // front and stops at the first document it cannot copy.
    EXPECT_EQ(chips_editor::generic_document_names(),
              (std::vector<std::string>{"boards/generic.yaml", "devices/cpld-generic.yaml", "devices/fpga-generic.yaml",
                                        "devices/mpt-generic.yaml", "devices/dsp-generic.yaml"}));
    // No temporary file is left beside them.
    for (const auto& entry : fs::recursive_directory_iterator(folders.version))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// Reads the board through the editor's own reader, with the devices folder passed separately from
// the board's stream. This ties the installed documents together: the board has to load with the
// devices installed beside it.
TEST_F(ChipsFreshHome, TheInstalledGenericBoardLoadsWithItsFourDevices) {
    ASSERT_EQ(chips_editor::install_generic_documents(folders), std::nullopt);
    std::ifstream in(folders.boards / "generic.yaml");
    const board_config board = chips_editor::read_board(in, folders.devices);
    // An assertion that ends the test, because the loop and the checks after it index the devices
    // directly.
    ASSERT_EQ(board.devices.size(), 4u);
    // The order of the devices in the board, which differs from that of the installed names: there
    // the CPLD document comes before the FPGA one.
    const std::pair<const char*, device_type_t> expected[] = {{"fpga", device_type_t::fpga},
                                                              {"cpld", device_type_t::cpld},
                                                              {"mpt", device_type_t::mpt},
                                                              {"dsp", device_type_t::dsp}};
    for (size_t i = 0; i < 4; ++i) {
        const chip_device_config& device = board.devices[i];
        EXPECT_EQ(device.name, expected[i].first);
        // The bus is a variant, and std::get on the next line throws unless it holds
        // qvx_generic_bus. The index is a position in the variant's list of types, so inserting a
        // type ahead of this one changes the number expected here.
        ASSERT_EQ(device.bus.index(), 4u);
        EXPECT_EQ(std::get<qvx_generic_bus>(device.bus).device_type, expected[i].second);
        EXPECT_EQ(device.registers.size(), 16u) << device.name;
        // The end of a field, offset plus size, may equal the width but not pass it. With a width
        // of 16, a field of size 8 fits at offset 8 (8 + 8 = 16) but not at offset 9 (17). The
        // check that fields is not empty keeps the inner loop from passing on nothing.
        for (const Register& reg : device.registers) {
            ASSERT_FALSE(reg.fields.empty()) << device.name << " " << reg.address;
            // Every field lies inside the device's register width.
            for (const auto& field : reg.fields)
                EXPECT_LE(uint64_t(field.offset + field.size), device.access.data_size) << device.name << reg.name;
        }
    }
    // The FPGA's map stays clear of the board registers the other chips are reached through.
    for (const Register& reg : board.devices[0].registers)
        EXPECT_LT(reg.address, 17u);
    // Device 1 is the CPLD, as the table above fixes, so its fields were held to a width of 16 in
    // the loop.
    EXPECT_EQ(board.devices[1].access.data_size, 16u);
}

// Each document gets a text containing its own name, so a file that was overwritten or swapped
// with another would show. The installation succeeds although its source holds nothing, which
// means a source document is required only where the installed one is missing.
TEST_F(ChipsFreshHome, WithEveryDocumentPresentNothingIsCopiedEvenFromAnEmptySource) {
    for (const std::string& name : chips_editor::generic_document_names())
        files_write(folders.version / name, "mine: " + name + "\n");
    const fs::path empty = scratch() / "nothing";
    fs::create_directories(empty);
    fs::current_path(empty);
    // The second argument names the folder to copy from, in place of the program's resources.
    EXPECT_EQ(chips_editor::install_generic_documents(folders, QString::fromStdString(empty.string())), std::nullopt);
    for (const std::string& name : chips_editor::generic_document_names())
        EXPECT_EQ(files_read(folders.version / name), "mine: " + name + "\n");
}

// Installing again fills gaps only. The edited board keeps its text while the deleted DSP document
// comes back from the resources, both in the same call.
TEST_F(ChipsFreshHome, AUsersEditedGenericBoardSurvivesLaterInstallations) {
    ASSERT_EQ(chips_editor::install_generic_documents(folders), std::nullopt);
    files_write(folders.boards / "generic.yaml", "edited: true\n");
    fs::remove(folders.devices / "dsp-generic.yaml");
    ASSERT_EQ(chips_editor::install_generic_documents(folders), std::nullopt);
    EXPECT_EQ(files_read(folders.boards / "generic.yaml"), "edited: true\n");
    EXPECT_EQ(files_read(folders.devices / "dsp-generic.yaml"), files_read(shipped / "devices/dsp-generic.yaml"));
    // Whatever stands under the name, a folder or a dangling link, is left alone too.
    fs::remove(folders.devices / "cpld-generic.yaml");
    fs::create_directory(folders.devices / "cpld-generic.yaml");
    fs::remove(folders.devices / "mpt-generic.yaml");
    // The link's target does not exist, so a check that follows links would take the name for free
    // and copy over it. The name itself has to be tested, not what it leads to.
    fs::create_symlink(scratch() / "nowhere", folders.devices / "mpt-generic.yaml");
    EXPECT_EQ(chips_editor::install_generic_documents(folders), std::nullopt);
    EXPECT_TRUE(fs::is_directory(folders.devices / "cpld-generic.yaml"));
    // is_symlink looks at the link itself, so it holds even though the target is missing.
    EXPECT_TRUE(fs::is_symlink(folders.devices / "mpt-generic.yaml"));
}

// The source has all documents but the MPT one, fourth in the list. The three before it are
// installed and stay; the DSP document, fifth, is not installed although the source has it,
// because the installation ends at the first failure.
TEST_F(ChipsFreshHome, ADocumentMissingFromTheSourceStopsTheInstallationAfterThoseBeforeIt) {
    const fs::path source = scratch() / "source";
    for (const std::string& name : chips_editor::generic_document_names())
        if (name != "devices/mpt-generic.yaml")
            files_write(source / name, files_read(shipped / name));
    const auto failure = chips_editor::install_generic_documents(folders, QString::fromStdString(source.string()));
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("mpt-generic.yaml"), std::string::npos) << *failure;
    EXPECT_TRUE(fs::exists(folders.boards / "generic.yaml"));
    EXPECT_TRUE(fs::exists(folders.devices / "cpld-generic.yaml"));
    EXPECT_TRUE(fs::exists(folders.devices / "fpga-generic.yaml"));
    EXPECT_FALSE(fs::exists(folders.devices / "mpt-generic.yaml"));
    EXPECT_FALSE(fs::exists(folders.devices / "dsp-generic.yaml"));
}

// --- Settings document ---------------------------------------------------------------------------

// What python3-yaml reads in the file: its lines by kind and path.
struct yaml_view_t {
    int status = -1;
    // The reader's whole output, kept so that a failed expectation can show what was really read.
    std::string output;
    std::map<std::string, std::string> maps;    // path -> keys in file order
    // The type is part of the value, as in "int 1024" or "str 'init'", so a number written as a
    // quoted string would not pass for a number.
    std::map<std::string, std::string> scalars; // path -> "type value"
    std::map<std::string, std::string> seqs;    // path -> length
};

// Runs the reader script on the file and sorts its lines into the three maps. A line "seq
// .value0.preferences.scripts 2" becomes seqs[".value0.preferences.scripts"] = "2". Output is
// parsed even when the script fails, so callers check the status before they trust the maps.
yaml_view_t python_yaml_view(const fs::path& file) {
    const fs::path reader = source_tree::path("tests/chips_editor/model/check_yaml.py");
    const auto r = json_checks::run("/usr/bin/python3 " + json_checks::quoted(reader.string()) + " " +
                                    json_checks::quoted(file.string()));
    yaml_view_t view{r.status, r.output, {}, {}, {}};
    std::istringstream lines(r.output);
    // Kind and path end at white space, so a path must not contain any. The loop ends when no
    // further pair can be read.
    for (std::string kind, path, rest; lines >> kind >> path;) {
        // The rest of the line is taken whole, since a script's text may contain spaces. Only the
        // one separating space at its front is dropped.
        std::getline(lines, rest);
        if (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
        (kind == "map" ? view.maps : kind == "seq" ? view.seqs : view.scalars)[path] = rest;
    }
    return view;
}

// The script texts are chosen to be awkward in YAML: one has line breaks, one name has a colon and
// a space that would read as a key if left unquoted, and one text has quotes. The window's own
// size and console flag are left alone because save_settings takes them as an argument.
chips_editor_config files_sample_settings() {
    chips_editor_config config;
    config.version = 7; // written as 0 whatever it held
    config.preferences.width = 500;
    config.preferences.height = 400;
    config.preferences.splitter = {120, 380};
    config.preferences.scripts = {{"init", "write fpga 0x10 0x1\nwait 10\n"}, {"check: all", "read cpld 'x'"}};
    return config;
}

TEST_F(ChipsFreshHome, TheSettingsDocumentIsWrittenWithExactlyItsKeysAndReadByAnotherReader) {
    chips_editor_config config = files_sample_settings();
    const fs::path file = keep_files::path_for("chips-editor.yaml", scratch());
    // Clears away any earlier file of that name, so that what is read below comes from this save.
    // Removing a file that is not there is no error.
    fs::remove(file);
    ASSERT_EQ(chips_editor::save_settings(file, config, {1024, 768, true}), std::nullopt);
    // Saving also updates the caller's settings: the version becomes 0 and the size and console
    // flag are taken from the third argument. The comparison with the document read back, further
    // down, relies on this.
    EXPECT_EQ((std::tuple{config.version, config.width, config.height, config.console}),
              (std::tuple{0, 1024, 768, true}));

    const yaml_view_t view = python_yaml_view(file);
    ASSERT_EQ(view.status, 0) << view.output;
    // The whole maps are compared, so an extra, missing or reordered key fails. The key "witdh" is
    // spelled this way in the document format, and loading looks for the same spelling; changing
    // it on one side would stop settings from being read back.
    const std::map<std::string, std::string> maps = {
        {".", "value0"},
        {".value0", "version,width,height,console,preferences"},
        {".value0.preferences", "witdh,height,splitter,scripts"},
        {".value0.preferences.splitter", "value0,value1"},
        {".value0.preferences.scripts[0]", "name,data"},
        {".value0.preferences.scripts[1]", "name,data"},
    };
    EXPECT_EQ(view.maps, maps) << view.output;
    // Strings appear as Python prints them: a line break shows as a backslash and an n, and text
    // containing single quotes is put in double quotes.
    const std::map<std::string, std::string> scalars = {
        {".value0.version", "int 0"},
        {".value0.width", "int 1024"},
        {".value0.height", "int 768"},
        {".value0.console", "bool True"},
        {".value0.preferences.witdh", "int 500"},
        {".value0.preferences.height", "int 400"},
        {".value0.preferences.splitter.value0", "int 120"},
        {".value0.preferences.splitter.value1", "int 380"},
        {".value0.preferences.scripts[0].name", "str 'init'"},
        {".value0.preferences.scripts[0].data", "str 'write fpga 0x10 0x1\\nwait 10\\n'"},
        {".value0.preferences.scripts[1].name", "str 'check: all'"},
        {".value0.preferences.scripts[1].data", "str \"read cpld 'x'\""},
    };
    EXPECT_EQ(view.scalars, scalars) << view.output;
    // The scripts are the only sequence in the document; the splitter's two sizes are stored as a
    // map with the keys value0 and value1.
    EXPECT_EQ(view.seqs, (std::map<std::string, std::string>{{".value0.preferences.scripts", "2"}}));

    chips_editor_config read;
    EXPECT_EQ(chips_editor::load_settings(file, read, false), std::nullopt);
    EXPECT_EQ(read, config);
    // Written by a rename: no temporary file stays beside the document.
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST_F(ChipsFreshHome, AnEmptyScriptListIsWrittenAsAnEmptySequence) {
    chips_editor_config config;
    const fs::path file = folders.settings;
    ASSERT_EQ(chips_editor::save_settings(file, config, {640, 480, false}), std::nullopt);
    const yaml_view_t view = python_yaml_view(file);
    ASSERT_EQ(view.status, 0) << view.output;
    EXPECT_EQ(view.seqs.at(".value0.preferences.scripts"), "0");
    chips_editor_config read;
    // An entry that is not in the document. It must be gone after loading, which shows that the
    // list read replaces the old one and is not appended to it.
    read.preferences.scripts = {{"stale", "x"}};
    EXPECT_EQ(chips_editor::load_settings(file, read, false), std::nullopt);
    EXPECT_EQ(read, config);
}

TEST_F(ChipsFreshHome, SavingCreatesTheDocumentsFolderAndReplacesAnOlderVersion) {
    files_write(folders.settings.parent_path() / "unrelated.txt", "x");
    // Removes the folder that the line above has just made, so the save has to create it again
    // before it can write.
    fs::remove_all(folders.editor);
    chips_editor_config config;
    config.version = 3;
    ASSERT_EQ(chips_editor::save_settings(folders.settings, config, {900, 700, false}), std::nullopt);
    chips_editor_config read;
    // Differs from both the 3 set before saving and the 0 expected, so the 0 can only have come
    // from the document.
    read.version = 5;
    ASSERT_EQ(chips_editor::load_settings(folders.settings, read, false), std::nullopt);
    EXPECT_EQ((std::tuple{read.version, read.width, read.height}), (std::tuple{0, 900, 700}));
}

// The same obstacle as for the installation, but here the failure reaches the user as a message,
// and the file in the way keeps its content.
TEST_F(ChipsFreshHome, AFolderThatCannotBeCreatedIsReportedAndNothingIsWritten) {
    files_write(home / "Documents", "a file where the folder should be");
    chips_editor_config config;
    const auto message = chips_editor::save_settings(folders.settings, config, {1, 2, false});
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->title, "Configuration file");
    EXPECT_NE(message->text.find("Could not create the folder"), std::string::npos) << message->text;
    EXPECT_EQ(files_read(home / "Documents"), "a file where the folder should be");
}

TEST_F(ChipsFreshHome, ADestinationThatCannotBeWrittenIsReported) {
    // A folder stands where the document should be: the finished file cannot be renamed over it.
    fs::create_directories(folders.settings);
    chips_editor_config config;
    const auto message = chips_editor::save_settings(folders.settings, config, {1, 2, false});
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->title, "Configuration file");
    EXPECT_TRUE(fs::is_directory(folders.settings));
    // After a failed rename the temporary file is removed as well, so no half-finished save stays
    // beside the destination.
    EXPECT_FALSE(fs::exists(folders.settings.string() + ".part"));
    // A name the file system refuses: the document cannot even be opened.
    const auto refused = chips_editor::save_settings(folders.editor / std::string(300, 'n'), config, {1, 2, false});
    // Common Linux file systems allow 255 bytes in a name, so 300 fail at opening, before anything
    // is written. This gives a different text from a write or rename that fails later.
    EXPECT_EQ(refused, (chips_editor::editor_message_t{"Configuration file", "Invalid destination file."}));
}

// The document is written to a temporary file and renamed only when complete, so a failed write
// costs the new text but not the old document. The size limit forces such a failure without
// needing a full disk.
TEST_F(ChipsFreshHome, AWriteThatFailsPartWayLeavesTheOldDocumentWhole) {
    chips_editor_config config = files_sample_settings();
    ASSERT_EQ(chips_editor::save_settings(folders.settings, config, {800, 600, false}), std::nullopt);
    const std::string before = files_read(folders.settings);

    // Files of this process may grow to 64 bytes only: the new, longer document cannot be written.
    config.preferences.scripts.push_back({"long", std::string(4096, 'x')});
    // Passing the size limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that save_settings can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Copies the hard limit too and lowers only the soft one, because a process without privileges
    // cannot raise a hard limit again.
    rlimit limit = old_limit;
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto message = chips_editor::save_settings(folders.settings, config, {800, 600, false});
    // Put back before any check of the result: the limit holds for the whole process, and a failed
    // assertion would leave the test with it still in force.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->title, "Configuration file");
    EXPECT_NE(message->text.find("Could not write"), std::string::npos) << message->text;
    EXPECT_EQ(files_read(folders.settings), before);
    EXPECT_FALSE(fs::exists(folders.settings.string() + ".part"));
}

TEST_F(ChipsFreshHome, AScriptThatIsNotUtf8IsReportedAndTheOldDocumentStays) {
    chips_editor_config config = files_sample_settings();
    ASSERT_EQ(chips_editor::save_settings(folders.settings, config, {800, 600, false}), std::nullopt);
    const std::string before = files_read(folders.settings);
    // The byte 0xE9 is an accented e in Latin-1, but in UTF-8 it starts a sequence of three bytes.
    // Here the text ends after it, so the string is not valid UTF-8.
    config.preferences.scripts.push_back({"latin-1.psh", "write fpga 0x10 0x1 # caf\xe9"});
    const auto message = chips_editor::save_settings(folders.settings, config, {800, 600, false});
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->title, "Configuration file");
    EXPECT_NE(message->text.find("not UTF-8"), std::string::npos) << message->text;
    EXPECT_EQ(files_read(folders.settings), before);
}

// Several documents fail only after good values: "missing_console" has a version, width and height
// that differ from the original's. The final comparison shows that none of them reaches the
// caller's settings when a later key fails.
TEST_F(ChipsFreshHome, ReadingProblemsAreReportedAndLeaveTheSettingsAsTheyWere) {
    chips_editor_config original = files_sample_settings();
    original.width = 1111;
    struct case_t {
        const char* name;
        std::string text; // the document; empty for a folder in its place
        std::string message;
    };
    // The expected endings are the YAML reader's own words, so a change of that library may change
    // them. Since an empty text stands for a folder, the document without content is written as a
    // single line break.
    const case_t cases[] = {
        {"folder", "", "Invalid source file."},
        {"unparseable", "value0: {version: 0, width: [\n",
         "yaml-cpp: error at line 2, column 1: end of sequence flow not found"},
        {"missing_console",
         "value0: {version: 1, width: 2, height: 3, preferences: {witdh: 1, height: 1, splitter: {a: 1, b: 2}, "
         "scripts: []}}\n",
         "YAML Parsing failed - provided NVP (console) not found"},
        {"bad_script",
         "value0: {version: 1, width: 2, height: 3, console: no, preferences: {witdh: 1, height: 1, splitter: {a: 1, "
         "b: 2}, scripts: [{name: a}]}}\n",
         "YAML Parsing failed - provided NVP (data) not found"},
        {"empty", "\n", "YAMLInputArchive internal error: null or empty iterator to object or array!"},
    };
    for (const auto& c : cases) {
        const fs::path file = scratch() / (std::string(c.name) + ".yaml");
        if (c.text.empty())
            fs::create_directories(file);
        else
            files_write(file, c.text);
        chips_editor_config config = original;
        // Developer mode sorts scripts after reading, and the original's are out of order ("init"
        // before "check: all"). A failed load that sorted them anyway would be caught by the
        // comparison below.
        const auto message = chips_editor::load_settings(file, config, true);
        ASSERT_TRUE(message.has_value()) << c.name;
        EXPECT_EQ(message->title, "Configuration file") << c.name;
        if (c.text.empty()) {
            EXPECT_EQ(message->text, c.message);
        } else {
            // The file, what is wrong in words, then the reader's own text.
            EXPECT_EQ(message->text.rfind(file.string() + ": ", 0), 0u) << message->text;
            // Only the beginning and the end of the message are fixed; the explanation in between
            // may be reworded without breaking the test.
            EXPECT_TRUE(message->text.ends_with(c.message)) << message->text;
        }
        EXPECT_EQ(config, original) << c.name;
    }
    // A document that is not there is no problem: the settings stay.
    chips_editor_config config = original;
    EXPECT_EQ(chips_editor::load_settings(scratch() / "absent.yaml", config, true), std::nullopt);
    EXPECT_EQ(config, original);
}

// By byte value, "B" (0x42) comes before "a" (0x61) and "b" (0x62), and the UTF-8 accented letter,
// which starts with 0xC3, comes last. Bytes must compare as unsigned: as signed values 0xC3 would
// be negative and sort first. The two scripts named a.psh stay in stored order, 2 before 5.
TEST_F(ChipsFreshHome, InDeveloperModeTheScriptsReadAreSortedByteByByte) {
    chips_editor_config config;
    config.preferences.scripts = {
        {"b.psh", "1"}, {"a.psh", "2"}, {"B.psh", "3"}, {"\xc3\xa9.psh", "4"}, {"a.psh", "5"}};
    ASSERT_EQ(chips_editor::save_settings(folders.settings, config, {640, 480, false}), std::nullopt);
    chips_editor_config as_stored, sorted;
    ASSERT_EQ(chips_editor::load_settings(folders.settings, as_stored, false), std::nullopt);
    // Without developer mode the stored order is kept, so the sorting seen below happens on
    // loading and not on saving.
    EXPECT_EQ(as_stored.preferences.scripts, config.preferences.scripts);
    ASSERT_EQ(chips_editor::load_settings(folders.settings, sorted, true), std::nullopt);
    // Name and data are joined because the names alone could not tell the two a.psh entries apart.
    std::vector<std::string> order;
    for (const auto& s : sorted.preferences.scripts)
        order.push_back(s.name + "=" + s.data);
    EXPECT_EQ(order, (std::vector<std::string>{"B.psh=3", "a.psh=2", "a.psh=5", "b.psh=1", "\xc3\xa9.psh=4"}));
}

// Unknown keys are ignored on loading, at the top level and inside the preferences alike. Saving
// writes only the known settings, not the old text, so those keys disappear from the document.
TEST_F(ChipsFreshHome, NoAccessTokenIsEverStoredInTheSettingsDocument) {
    // A document carrying keys of its own (a token among them) loads, and is written back without them.
    files_write(folders.settings, "value0:\n  version: 0\n  width: 10\n  height: 20\n  console: false\n"
                                  "  sas_token: \"?sv=2020&sig=SECRET\"\n"
                                  "  preferences: {witdh: 1, height: 2, splitter: {value0: 3, value1: 4}, scripts: [],"
                                  " token: SECRET}\n");
    chips_editor_config config;
    ASSERT_EQ(chips_editor::load_settings(folders.settings, config, false), std::nullopt);
    EXPECT_EQ(config.width, 10);
    // Set while saving, to show that a token from the environment is not written either. Its value
    // contains SECRET, so one search below covers this token and the two in the document.
    setenv("DEDEZUZUVO_CHIPS_EDITOR_SAS_TOKEN", "?sv=ENVSECRET", 1);
    ASSERT_EQ(chips_editor::save_settings(folders.settings, config, {10, 20, false}), std::nullopt);
    unsetenv("DEDEZUZUVO_CHIPS_EDITOR_SAS_TOKEN");
    const std::string text = files_read(folders.settings);
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find("token"), std::string::npos) << text;
}

// Lookup is by the whole name and is case-sensitive. An unknown name gives an empty text, the same
// as a script without text; find_script tells the two apart by returning null. Setting data
// changes only the first match and adds nothing for an unknown name.
TEST(ChipsPreferencesScripts, LookedUpByExactNameFirstMatch) {
    preferences_config preferences;
    preferences.scripts = {{"init", "one"}, {"init2", "two"}, {"init", "three"}};
    EXPECT_EQ(chips_editor::script_data(preferences, "init"), "one");
    EXPECT_EQ(chips_editor::script_data(preferences, "ini"), "");
    EXPECT_EQ(chips_editor::script_data(preferences, "INIT"), "");
    ASSERT_NE(chips_editor::find_script(preferences, "init2"), nullptr);
    EXPECT_EQ(chips_editor::find_script(preferences, "init2")->data, "two");
    EXPECT_EQ(chips_editor::find_script(preferences, "absent"), nullptr);
    chips_editor::set_script_data(preferences, "init", "changed");
    chips_editor::set_script_data(preferences, "absent", "ignored");
    EXPECT_EQ(preferences.scripts, (std::vector<script_t>{{"init", "changed"}, {"init2", "two"}, {"init", "three"}}));
}

// --- Board entries -----------------------------------------------------------------------------

TEST(ChipsBoardEntries, TwoBoardsOfOneKindShareTheirDocument) {
    // A comma separates boards within one system.
    EMULATE_BOARDS("56,56");
    // This folder need not exist: entries are made from the boards alone, and a missing document
    // is not an error at this point.
    const fs::path boards = "/somewhere/boards";
    std::vector<std::string> errors;
    const auto entries = chips_editor::board_entries(boards, &errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "QX56:1:1");
    EXPECT_EQ(entries[1].label, "QX56:1:2");
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.kind_name, "QX56");
        EXPECT_EQ(entry.document, boards / "qx56.yaml");
        EXPECT_NE(entry.handle, nullptr);
    }
    // The boards share a document but not a handle, so the handle is what tells two boards of the
    // same kind apart.
    EXPECT_NE(entries[0].handle, entries[1].handle);
    EXPECT_EQ(chips_editor::window_title(entries[1]), "Chips Editor - 2.0.2 [ QX56:1:2 ]");
}

TEST(ChipsBoardEntries, EveryBoardOfEverySystemInOrder) {
    // A semicolon starts a new system. Labels read kind, system, board, both numbers counted from
    // 1, and the last one counts all boards of the system: QX56:2:2 is the second board of system
    // 2, though the first QX56 there.
    EMULATE_BOARDS("56;29,56");
    const auto entries = chips_editor::board_entries("b");
    std::vector<std::string> labels;
    for (const auto& entry : entries)
        labels.push_back(entry.label + " " + entry.document.string());
    EXPECT_EQ(labels,
              (std::vector<std::string>{"QX56:1:1 b/qx56.yaml", "QX29:2:1 b/qx29.yaml", "QX56:2:2 b/qx56.yaml"}));
}

// The label is "@" and the file name in capitals without its last extension: test.old.yaml gives
// @TEST.OLD, and a name without an extension is used whole. With no board behind it, such an entry
// has a null handle and an empty kind, so users of the handle must allow for null.
TEST(ChipsBoardEntries, AddedDocumentsAndRepeatedLabels) {
    const auto added = chips_editor::added_board_entry("/data/test.old.yaml");
    EXPECT_EQ(added.label, "@TEST.OLD");
    EXPECT_EQ(added.handle, nullptr);
    EXPECT_EQ(added.kind_name, "");
    EXPECT_EQ(added.document, fs::path("/data/test.old.yaml"));
    EXPECT_EQ(chips_editor::added_board_entry("my_board.yaml").label, "@MY_BOARD");
    EXPECT_EQ(chips_editor::added_board_entry("/x/Mixed-Case").label, "@MIXED-CASE");

    std::vector<chips_editor::board_device_t> entries;
    EXPECT_TRUE(chips_editor::add_board_entry(entries, added));
    // Folder, letter case and extension all differ from the first document, yet the label comes
    // out as @TEST.OLD again. Entries are compared by label, so this one is refused and the first
    // keeps its document.
    auto again = chips_editor::added_board_entry("/elsewhere/TEST.old.yml");
    EXPECT_FALSE(chips_editor::add_board_entry(entries, again));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].document, fs::path("/data/test.old.yaml"));
    EXPECT_EQ(chips_editor::window_title(entries[0]), "Chips Editor - 2.0.2 [ @TEST.OLD ]");
}

} // namespace
