// The editor window's downloads: "Sync..." and its warning box, and a developer-mode board whose
// document is missing, fetched from the container and opened; outside developer mode nothing is
// fetched. The window runs on the emulated board with HOME in a temporary folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTextEdit>

#include "chips_editor/views/chips_editor.h"
#include "tests/chips_editor/cloud/azurite.h"
#include "tests/chips_editor/cloud/cloud_test_support.h"
#include "tests/chips_editor/cloud/fake_blob_server.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/recorded_messages.h"
#include "tests/support/source_tree.h"

namespace {

using namespace chips_editor::cloud;
using cloud_test::file_bytes;

// A board of one chip whose register map is a document of its own, both only in the container.
const std::string downloaded_board = "board:\n  version: 1\n  devices:\n"
                                     "    - name: cloud-fpga\n      bus_type: qvx_generic_bus\n"
                                     "      device_type: fpga\n      register_map: qx56-fpga.yaml\n";

std::string generic_fpga_map() {
    return file_bytes(source_tree::path("resources/chips_editor/devices/fpga-generic.yaml"));
}

std::vector<std::string> window_tabs(const ChipsEditor& window) {
    std::vector<std::string> out;
    for (int i = 0; i < window.device_tabs_()->count(); ++i)
        out.push_back(window.device_tabs_()->tabText(i).toStdString());
    return out;
}

// Every box the window showed, and its console, echoed for the whole-run check of the token.
struct window_boxes : recorded_messages::recorder {
    void echo(const ChipsEditor& window) const {
        for (const auto& box : shown)
            cloud_test::shown(std::optional<std::string>(box.title.toStdString() + ": " + box.text.toStdString()));
        std::cerr << "console: " << window.console_()->toPlainText().toStdString() << std::endl;
    }
};

class WindowSync : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* saved = std::getenv("HOME"))
            saved_home = saved;
        emulated_boards::emulate("56"); // once a process: the board stays for the later tests
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("DEDEZUZUVO_DEVELOPER_MODE");
        folders = chips_editor::editor_folders();
        ASSERT_EQ(folders.version, home.folders.version);
        ASSERT_EQ(emulator.failure(), "");
        const long created = emulator.create_container(container_name);
        ASSERT_TRUE(created == 201 || created == 409) << created;
        emulator.empty_container(container_name);
    }
    void TearDown() override { setenv("HOME", saved_home.c_str(), 1); }
    void put(const std::string& name, const std::string& bytes) {
        ASSERT_EQ(emulator.put_blob(container_name, name, bytes), 201) << name;
    }

    azurite::emulator& emulator = azurite::emulator::shared();
    cloud_test::temp_home home;
    chips_editor::editor_folders_t folders;
    std::string saved_home;
};

TEST_F(WindowSync, ADeveloperBoardWhoseDocumentIsMissingIsDownloadedAndOpened) {
    put("boards:2.0.2:qx56.yaml", downloaded_board);
    put("devices:2.0.2:qx56-fpga.yaml", generic_fpga_map());
    cloud_test::scoped_registry registry(home.path() / "config", emulator.endpoint(),
                                         azurite::container_sas(container_name, "rl"));
    ASSERT_TRUE(registry.stored());
    window_boxes boxes;
    ChipsEditor window(true);
    boxes.echo(window);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(file_bytes(folders.boards / "qx56.yaml"), downloaded_board);
    EXPECT_EQ(window_tabs(window), std::vector<std::string>{"cloud-fpga"});
    EXPECT_EQ(window.windowTitle(), "Chips Editor - 2.0.2 [ QX56:1:1 ]");
    EXPECT_EQ(window.board_().devices.size(), 1u);
    EXPECT_EQ(window.board_loads(), 1) << "no generic fallback";
}

// Outside developer mode a missing board document is never fetched: the generic documents are
// installed and the generic board loads, and the service hears nothing.
TEST_F(WindowSync, OutsideDeveloperModeNothingIsFetched) {
    fake_blob::server server([](const fake_blob::request_t&, size_t) {
        return fake_blob::response_t{200, "OK", {}, fake_blob::listing_xml({"boards:2.0.2:qx56.yaml"}), {}};
    });
    const std::string token = "?sv=2018-11-09&sr=c&sp=rl&sig=bm90IGRldmVsb3BlciBtb2RlIGF0IGFsbA%3D%3D";
    azurite::note_secret(token);
    cloud_test::scoped_registry registry(home.path() / "config", server.endpoint(), token);
    window_boxes boxes;
    ChipsEditor window(false);
    boxes.echo(window);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(window_tabs(window), (std::vector<std::string>{"fpga", "cpld", "mpt", "dsp"}));
    EXPECT_EQ(window.actions().sync, nullptr);
}

// "Sync..." fetches what the container holds and shows nothing when all went well; a refused
// token is shown in the warning box, with the status and the service's code, never the token.
TEST_F(WindowSync, SyncDownloadsAndShowsOnlyAFailure) {
    put("devices:2.0.2:qx56-fpga.yaml", generic_fpga_map());
    const std::string good = azurite::container_sas(container_name, "rl");
    cloud_test::scoped_registry registry(home.path() / "config", emulator.endpoint(), good);
    window_boxes boxes;
    ChipsEditor window(true);
    // The container lacks the board document: it stays missing, and the board falls back.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Board configuration file");
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Failed to open board configuration file '")) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(window_tabs(window), (std::vector<std::string>{"fpga", "cpld", "mpt", "dsp"}));
    EXPECT_EQ(file_bytes(folders.devices / "qx56-fpga.yaml"), generic_fpga_map());

    put("boards:2.0.2:qx56.yaml", downloaded_board);
    ASSERT_NE(window.actions().sync, nullptr);
    window.actions().sync->trigger();
    EXPECT_EQ(boxes.shown.size(), 1u) << "success shows nothing";
    EXPECT_EQ(file_bytes(folders.boards / "qx56.yaml"), downloaded_board);

    // The environment's token, refused by the service, replaces the configured one.
    const std::string wrong = azurite::container_sas(container_name, "rl", "d3Jvbmcga2V5IGZvciB0aGUgdGVzdHM=");
    setenv(token_variable, wrong.c_str(), 1);
    std::filesystem::remove(folders.boards / "qx56.yaml");
    window.actions().sync->trigger();
    unsetenv(token_variable);
    boxes.echo(window);
    ASSERT_EQ(boxes.shown.size(), 2u);
    const auto& box = boxes.shown[1];
    EXPECT_EQ(box.kind, ui::message_kind::warning);
    EXPECT_EQ(box.title, "Failed to install chips-editor configuration files");
    EXPECT_EQ(box.parent, &window);
    EXPECT_TRUE(box.text.contains("HTTP 403")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("x-ms-error-code: AuthorizationFailure")) << box.text.toStdString();
    for (const std::string& secret : {wrong, wrong.substr(1), cloud_test::signature_of(wrong)})
        EXPECT_FALSE(box.text.contains(QString::fromStdString(secret)));
    EXPECT_FALSE(std::filesystem::exists(folders.boards / "qx56.yaml"));
    EXPECT_TRUE(std::filesystem::exists(folders.boards / "generic.yaml"));
}

// A service that echoes the signature cut up, split and JSON-escaped in its refusal: no box of the
// window, nor its console, shows twelve characters of it in a row, in any form.
TEST_F(WindowSync, NoBoxShowsAPieceOfTheSignature) {
    const std::string signature = "bm90IGEgcmVhbCBzaWduYXR1cmUgYXQgYWxs/+V0x9Q="; // 44 characters
    const cloud_test::signature_forms_t forms(signature);
    fake_blob::server server([&](const fake_blob::request_t&, size_t) {
        return fake_blob::response_t{
            403,
            "Forbidden: " + forms.raw.substr(0, 22) + " " + forms.raw.substr(22),
            {{"x-ms-error-code", "AuthenticationFailed {\"sig\":\"" + forms.json.substr(3, 30) + "\"}"}},
            {},
            {}};
    });
    const std::string token = "?sv=2021-08-06&sr=c&sp=rl&sig=" + percent_encode(signature);
    azurite::note_secret(token);
    cloud_test::scoped_registry registry(home.path() / "config", server.endpoint(), token);
    window_boxes boxes;
    ChipsEditor window(true);
    ASSERT_NE(window.actions().sync, nullptr);
    window.actions().sync->trigger();
    boxes.echo(window);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_TRUE(boxes.shown.back().text.contains("HTTP 403")) << boxes.shown.back().text.toStdString();
    EXPECT_TRUE(boxes.shown.back().text.contains("AuthenticationFailed")) << boxes.shown.back().text.toStdString();
    for (const auto& box : boxes.shown)
        EXPECT_EQ(forms.piece_in(box.text.toStdString()), "") << box.text.toStdString();
    EXPECT_EQ(forms.piece_in(window.console_()->toPlainText().toStdString()), "");
}

} // namespace
