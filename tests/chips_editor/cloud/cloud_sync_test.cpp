// The synchronisation against the real blob-storage emulator: which blobs are stored where, that
// nothing present is overwritten and nothing lands outside the version folder, the token's source,
// a refused token, and a listing over several pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "chips_editor/cloud/cloud_sync.h"
#include "platform/os/system.h"
#include "tests/chips_editor/cloud/azurite.h"
#include "tests/chips_editor/cloud/cloud_test_support.h"
#include "tests/chips_editor/cloud/fake_blob_server.h"
#include "tests/support/keep_files.h"

namespace {

using namespace chips_editor::cloud;
using cloud_test::file_bytes;
using cloud_test::shown;
using cloud_test::tree_of;

// Bytes a text-mode copy or a re-encoding would change: line ends of both kinds, UTF-8, a tab.
const std::string qx56_board = "qx56:\n  version: 1\r\n  devices:\n    - name: fpga\t# \xc3\xa9t\xc3\xa9\n";
const std::string qx56_fpga = "properties:\n  addr_size: 16\n  data_size: 32\r\n";

class CloudSyncEmulator : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(emulator.failure(), "");
        const long created = emulator.create_container(container_name);
        ASSERT_TRUE(created == 201 || created == 409) << created; // 409: made by an earlier test
        emulator.empty_container(container_name);
        settings.endpoint = emulator.endpoint();
        settings.token = azurite::container_sas(container_name, "rl");
    }
    void put(const std::string& name, const std::string& bytes) {
        ASSERT_EQ(emulator.put_blob(container_name, name, bytes), 201) << name;
    }

    azurite::emulator& emulator = azurite::emulator::shared();
    cloud_test::temp_home home;
    connection_settings_t settings;
};

TEST_F(CloudSyncEmulator, StoresTheDocumentsOfItsVersionByteForByteAndSkipsTheRest) {
    put("boards:2.0.2:qx56.yaml", qx56_board);
    put("devices:2.0.2:qx56-fpga.yaml", qx56_fpga);
    put("boards:1.9.0:qx56.yaml", "older");
    put("boards:2.0.2:qx56.yaml:old", "a third colon part");
    put("boards:2x0y2:qx56-x.yaml", "the version's dots are dots");
    put("boards:2.0.20:qx56-y.yaml", "another version");
    put("2.0.2:qx56-z.yaml", "no folder");

    sync_report_t report;
    EXPECT_EQ(shown(synchronise(home.folders, settings, {}, &report)), "");
    EXPECT_EQ(file_bytes(home.folders.boards / "qx56.yaml"), qx56_board);
    EXPECT_EQ(file_bytes(home.folders.devices / "qx56-fpga.yaml"), qx56_fpga);
    keep_files::keep(home.folders.boards / "qx56.yaml");
    keep_files::keep(home.folders.devices / "qx56-fpga.yaml");
    // Only those two: a successful synchronisation installs no generic document either.
    EXPECT_EQ(tree_of(home.folders.version),
              (std::set<std::string>{"boards", "boards/qx56.yaml", "devices", "devices/qx56-fpga.yaml"}));
    EXPECT_EQ(report.downloaded,
              (std::vector<std::string>{"boards:2.0.2:qx56.yaml", "devices:2.0.2:qx56-fpga.yaml"}));
    EXPECT_EQ(report.skipped.size(), 5u);
    EXPECT_EQ(report.requests.list_pages, 1u);
    EXPECT_EQ(report.requests.properties, 2u);
    EXPECT_EQ(report.requests.downloads, 2u);
}

TEST_F(CloudSyncEmulator, ASecondSynchronisationDownloadsNothingAndNeverOverwrites) {
    put("boards:2.0.2:qx56.yaml", qx56_board);
    put("devices:2.0.2:qx56-fpga.yaml", qx56_fpga);
    ASSERT_EQ(shown(synchronise(home.folders, settings)), "");

    const std::string edited = "qx56:\n  version: 2 # edited by the user\n";
    cloud_test::write_bytes(home.folders.boards / "qx56.yaml", edited);
    sync_report_t report;
    EXPECT_EQ(shown(synchronise(home.folders, settings, {}, &report)), "");
    EXPECT_EQ(report.requests.list_pages, 1u);
    EXPECT_EQ(report.requests.properties, 0u);
    EXPECT_EQ(report.requests.downloads, 0u);
    EXPECT_EQ(report.present.size(), 2u);
    EXPECT_EQ(file_bytes(home.folders.boards / "qx56.yaml"), edited);

    // A document removed by the user comes back; the edited one stays.
    std::filesystem::remove(home.folders.devices / "qx56-fpga.yaml");
    EXPECT_EQ(shown(synchronise(home.folders, settings, {}, &report)), "");
    EXPECT_EQ(report.downloaded, std::vector<std::string>{"devices:2.0.2:qx56-fpga.yaml"});
    EXPECT_EQ(file_bytes(home.folders.devices / "qx56-fpga.yaml"), qx56_fpga);
    EXPECT_EQ(file_bytes(home.folders.boards / "qx56.yaml"), edited);
}

// The token of the environment, when set, replaces the configured one: each case configures one
// token and sets another (or none) in the environment; only the good one reaches the container.
TEST_F(CloudSyncEmulator, TheEnvironmentTokenWinsOverTheConfiguredOne) {
    put("boards:2.0.2:qx56.yaml", qx56_board);
    cloud_test::scoped_registry registry(home.path() / "config", emulator.endpoint(), "");
    const std::string good = settings.token;
    const std::string wrong = azurite::container_sas(container_name, "rl", "d3Jvbmcga2V5IGZvciB0aGUgdGVzdHM=");
    const struct {
        const char* name;
        std::string configured;
        std::optional<std::string> environment;
        bool succeeds;
    } cases[] = {
        {"configured only", good, std::nullopt, true},
        {"environment over a wrong configured one", wrong, good, true},
        {"wrong environment over a good configured one", good, wrong, false},
        {"empty environment leaves the configured one", good, std::string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.folders.editor);
        ASSERT_TRUE(os::set_registry_string(settings_key, endpoint_value, emulator.endpoint()));
        ASSERT_TRUE(os::set_registry_string(settings_key, token_value, c.configured));
        if (c.environment)
            setenv(token_variable, c.environment->c_str(), 1);
        else
            unsetenv(token_variable);
        const auto error = shown(synchronise(home.folders, connection_settings()));
        unsetenv(token_variable);
        EXPECT_EQ(error.empty(), c.succeeds) << error;
        EXPECT_EQ(std::filesystem::exists(home.folders.boards / "qx56.yaml"), c.succeeds);
    }
}

// Nothing is built in: without registry values there is neither an endpoint nor a token, and the
// synchronisation says so (and installs the generic documents) instead of succeeding with nothing.
TEST_F(CloudSyncEmulator, WithoutSettingsThereIsNoContainerAndThatIsAnError) {
    connection_settings_t none;
    {
        cloud_test::scoped_registry registry(home.path() / "empty-config", "", "");
        std::filesystem::remove_all(home.path() / "empty-config");
        none = connection_settings();
    }
    EXPECT_EQ(none.endpoint, "");
    EXPECT_EQ(none.token, "");
    EXPECT_EQ(none.container, "chips-editor");
    const std::string error = shown(synchronise(home.folders, none));
    EXPECT_NE(error.find("No storage endpoint is configured"), std::string::npos) << error;
    for (const std::string& name : chips_editor::generic_document_names())
        EXPECT_TRUE(std::filesystem::exists(home.folders.version / name)) << name;
}

// A token the service refuses: the text names the status and the service's error code, holds
// neither the token nor its signature, and the generic documents are installed.
TEST_F(CloudSyncEmulator, ARefusedTokenIsReportedWithItsStatusAndCode) {
    put("boards:2.0.2:qx56.yaml", qx56_board);
    settings.token = azurite::container_sas(container_name, "rl", "d3Jvbmcga2V5IGZvciB0aGUgdGVzdHM=");
    sync_report_t report;
    const std::string error = shown(synchronise(home.folders, settings, {}, &report));
    EXPECT_NE(error.find("HTTP 403"), std::string::npos) << error;
    // The emulator's code for a signature that does not match.
    EXPECT_NE(error.find("x-ms-error-code: AuthorizationFailure"), std::string::npos) << error;
    EXPECT_EQ(error.find(settings.token.substr(1)), std::string::npos);
    EXPECT_EQ(error.find(cloud_test::signature_of(settings.token)), std::string::npos);
    EXPECT_EQ(error.find("sig="), std::string::npos);
    EXPECT_EQ(report.requests.attempts, 1u); // a refusal is not tried again
    EXPECT_FALSE(std::filesystem::exists(home.folders.boards / "qx56.yaml"));
    for (const std::string& name : chips_editor::generic_document_names())
        EXPECT_TRUE(std::filesystem::exists(home.folders.version / name)) << name;
}

TEST_F(CloudSyncEmulator, FollowsEveryPageOfTheListing) {
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i)
        names.push_back(fmt::format("boards:2.0.2:board-{}.yaml", i));
    for (const std::string& name : names)
        put(name, name);
    client_options_t options;
    options.page_size = 3;
    sync_report_t report;
    EXPECT_EQ(shown(synchronise(home.folders, settings, options, &report)), "");
    EXPECT_EQ(report.requests.list_pages, 3u);
    EXPECT_EQ(report.downloaded, names);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(file_bytes(home.folders.boards / fmt::format("board-{}.yaml", i)), names[size_t(i)]);

    // The client itself gives the names in the service's order.
    auto client = blob_container_client::make(settings, options);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->list_blob_names(), names);
    EXPECT_EQ(client->requests().list_pages, 3u);
}

// Names whose target would leave the version folder, each skipped; the fake service lists them
// byte for byte, the emulator all but those with a backslash (it turns that into "/").
std::vector<std::string> escaping_names(const std::string& marker, bool with_backslashes) {
    std::vector<std::string> names = {
        "boards:2.0.2:../" + marker + ".yaml",
        "..:2.0.2:" + marker + ".yaml",
        "boards:2.0.2:/tmp/" + marker + ".yaml",
        "/tmp:2.0.2:" + marker + ".yaml",
        "boards:2.0.2:sub/../../" + marker + ".yaml",
        "boards/..:2.0.2:" + marker + ".yaml",
        "boards:2.0.2:./" + marker + ".yaml",
        "boards:2.0.2:.",
        "outside:2.0.2:" + marker + ".yaml", // the folder below is a link to elsewhere
    };
    if (with_backslashes) {
        names.push_back("boards:2.0.2:..\\" + marker + ".yaml");
        names.push_back("boards:2.0.2:a\\b.yaml");
        names.push_back("..\\boards:2.0.2:" + marker + ".yaml");
    }
    return names;
}

// Runs one synchronisation over the escaping names and a control document, and checks that
// nothing at all is written outside the version folder: the home folder's listing gains only the
// control document, the folder behind the link stays empty, and no target named appears.
void check_nothing_escapes(const connection_settings_t& settings, const std::vector<std::string>& escaping,
                           const std::string& marker, const cloud_test::temp_home& home) {
    chips_editor::create_folders(home.folders);
    const std::filesystem::path elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, home.folders.version / "outside");
    const auto before = tree_of(home.path());

    sync_report_t report;
    EXPECT_EQ(shown(synchronise(home.folders, settings, {}, &report)), "");
    EXPECT_EQ(report.downloaded, std::vector<std::string>{"devices:2.0.2:control.yaml"});
    const std::set<std::string> skipped(report.skipped.begin(), report.skipped.end());
    for (const std::string& name : escaping)
        EXPECT_TRUE(skipped.count(name)) << name;
    EXPECT_EQ(skipped.size(), escaping.size());

    auto after = tree_of(home.path());
    EXPECT_EQ(after.erase(std::filesystem::relative(home.folders.devices / "control.yaml", home.path()).string()), 1u);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    for (const auto& folder : {std::filesystem::path("/tmp"), home.folders.editor, home.folders.version,
                               home.folders.version.parent_path().parent_path()})
        EXPECT_FALSE(std::filesystem::exists(folder / (marker + ".yaml"))) << folder;
}

TEST_F(CloudSyncEmulator, NamesThatWouldLeaveTheVersionFolderAreSkipped) {
    const std::string marker = fmt::format("pelorin-escape-{}", ::getpid());
    const auto escaping = escaping_names(marker, false);
    for (const std::string& name : escaping)
        put(name, "escaped");
    put("devices:2.0.2:control.yaml", "stored");
    check_nothing_escapes(settings, escaping, marker, home);
}

TEST(CloudSyncNames, NamesThatWouldLeaveTheVersionFolderAreSkippedWhateverTheyHold) {
    const std::string marker = fmt::format("pelorin-escape-fake-{}", ::getpid());
    auto names = escaping_names(marker, true);
    fake_blob::server server([names](const fake_blob::request_t& request, size_t) {
        if (fake_blob::query_parameter(request.target, "comp") == "list") {
            auto listed = names;
            listed.push_back("devices:2.0.2:control.yaml");
            return fake_blob::response_t{200, "OK", {}, fake_blob::listing_xml(listed), {}};
        }
        return fake_blob::response_t{200, "OK", {}, "escaped", {}}; // any blob asked for is served
    });
    const std::string token = "?sv=2018-11-09&sr=c&sp=rl&sig=ZXNjYXBpbmcgbmFtZXMgc2lnbmF0dXJl";
    azurite::note_secret(token);
    cloud_test::temp_home home;
    check_nothing_escapes({server.endpoint(), container_name, token}, names, marker, home);
}

// The name pattern by itself: two colons apart, the version literal, both parts present.
TEST(CloudSyncNames, OnlyNamesOfTheVersionMatch) {
    const struct {
        const char* name;
        std::optional<std::pair<std::string, std::string>> parts;
    } cases[] = {
        {"boards:2.0.2:qx56.yaml", std::make_pair("boards", "qx56.yaml")},
        {"devices:2.0.2:qx56-fpga.yaml", std::make_pair("devices", "qx56-fpga.yaml")},
        {"boards:2x0y2:qx56.yaml", std::nullopt},
        {"boards:2.0.20:qx56.yaml", std::nullopt},
        {"boards:12.0.2:qx56.yaml", std::nullopt},
        {"boards:1.9.0:qx56.yaml", std::nullopt},
        {"boards:2.0.2:qx56.yaml:old", std::nullopt},
        {":2.0.2:qx56.yaml", std::nullopt},
        {"boards:2.0.2:", std::nullopt},
        {"boards::2.0.2:qx56.yaml", std::nullopt},
        {"boards:2.0.2", std::nullopt},
        {"boards-2.0.2-qx56.yaml", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_blob_name(c.name), c.parts) << c.name;
}

// A subfolder the version folder lacks ends the synchronisation with the destination's error,
// the documents stored before it staying, and the generic documents installed.
TEST_F(CloudSyncEmulator, ABlobForAFolderThatIsNotThereEndsTheSynchronisation) {
    put("boards:2.0.2:qx56.yaml", qx56_board);
    put("scripts:2.0.2:start.yaml", "no such folder");
    put("zz:2.0.2:never.yaml", "not tried after the failure");
    sync_report_t report;
    const std::string error = shown(synchronise(home.folders, settings, {}, &report));
    EXPECT_EQ(error.rfind("Failed to open destination file.", 0), 0u) << error;
    EXPECT_EQ(file_bytes(home.folders.boards / "qx56.yaml"), qx56_board);
    EXPECT_TRUE(std::filesystem::exists(home.folders.boards / "generic.yaml"));
    EXPECT_FALSE(std::filesystem::exists(home.folders.version / "scripts"));
    EXPECT_EQ(report.requests.downloads, 2u);
}

} // namespace
