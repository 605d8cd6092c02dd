// The synchronisation behind its progress dialog: the GUI thread keeps turning through the retries
// of an unreachable service, and Cancel ends the download at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <thread>

#include <fmt/format.h>

#include "chips_editor/cloud/sync_progress_dialog.h"
#include "tests/chips_editor/cloud/azurite.h"
#include "tests/chips_editor/cloud/cloud_test_support.h"
#include "tests/chips_editor/cloud/fake_blob_server.h"
#include "tests/support/widget_pictures.h"

namespace {

using namespace chips_editor::cloud;
using cloud_test::shown;

// A closed port, tried with the real retry schedule (about two and a half seconds of waits): the
// error comes back, the generic documents are installed, and a timer of the GUI thread fired all
// along, so the window would have stayed responsive.
TEST(SyncProgressDialog, TheGuiKeepsTurningWhileAnUnreachableServiceIsRetried) {
    cloud_test::temp_home home;
    const std::string token = "?sv=2018-11-09&sr=c&sp=rl&sig=dGhlIGd1aSB0ZXN0J3Mgc2lnbmF0dXJl";
    azurite::note_secret(token);
    const connection_settings_t settings{fmt::format("http://127.0.0.1:{}/devstoreaccount1", azurite::free_port()),
                                         container_name, token};
    QWidget window;
    window.show();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    bool dialog_seen = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&dialog_seen, &window] {
        dialog_seen = dialog_seen || window.findChild<QProgressDialog*>() != nullptr;
    });
    look.start(50);
    sync_report_t report;
    const std::string error = shown(synchronise_with_progress(&window, home.folders, settings, {}, &report));
    EXPECT_NE(error.find("Listing the blobs of container \"chips-editor\" failed"), std::string::npos) << error;
    EXPECT_EQ(report.requests.attempts, 4u);
    // 2.5 s of waits: a blocked GUI thread would have let the timer fire once at most.
    EXPECT_GE(ticks, 40);
    EXPECT_TRUE(dialog_seen);
    EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr); // gone with the synchronisation
    EXPECT_TRUE(std::filesystem::exists(home.folders.boards / "generic.yaml"));
}

// Cancel in the dialog ends a download that would otherwise go on retrying for seconds.
TEST(SyncProgressDialog, CancelEndsTheDownload) {
    fake_blob::server server([](const fake_blob::request_t&, size_t) {
        return fake_blob::response_t{503, "Service Unavailable", {}, {}, {}};
    });
    cloud_test::temp_home home;
    client_options_t options;
    options.retry_delay = std::chrono::milliseconds(1000); // long waits: only Cancel ends them early
    options.max_retry_delay = std::chrono::milliseconds(1000);
    options.max_retries = 30;
    QWidget window;
    window.show();
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&window] {
        if (auto* dialog = window.findChild<QProgressDialog*>(); dialog && dialog->isVisible())
            if (auto* cancel = dialog->findChild<QPushButton*>())
                cancel->click();
    });
    press.start(100);
    sync_report_t report;
    const std::string error =
        shown(synchronise_with_progress(&window, home.folders, connection_settings_t{server.endpoint(), container_name, ""},
                                        options, &report));
    EXPECT_EQ(error.rfind("The download was cancelled.", 0), 0u) << error;
    EXPECT_LT(report.requests.attempts, 30u);
    EXPECT_TRUE(std::filesystem::exists(home.folders.boards / "generic.yaml"));
}

// While a document is fetched the dialog names it, as plain text; its picture is kept for a reader.
TEST(SyncProgressDialog, TheDialogNamesTheDocumentBeingFetched) {
    fake_blob::server server([](const fake_blob::request_t& request, size_t) {
        if (fake_blob::query_parameter(request.target, "comp") == "list")
            return fake_blob::response_t{
                200, "OK", {}, fake_blob::listing_xml({"boards:2.0.2:<b>qx56.yaml", "devices:2.0.2:qx56-fpga.yaml"}), {}};
        // A slow service (on the server's own thread): the dialog stays up meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(request.method == "HEAD" ? 700 : 0));
        return fake_blob::response_t{200, "OK", {}, "document", {}};
    });
    cloud_test::temp_home home;
    QWidget window;
    window.resize(400, 300);
    window.show();
    QString label;
    Qt::TextFormat label_format = Qt::AutoText;
    bool pictured = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = window.findChild<QProgressDialog*>();
        if (!dialog || !dialog->isVisible() || pictured)
            return;
        label = dialog->labelText();
        if (auto* shown_label = dialog->findChild<QLabel*>())
            label_format = shown_label->textFormat();
        if (!label.startsWith("Downloading"))
            return;
        widget_pictures::picture_of(*dialog, "chips-editor-sync-progress.png");
        pictured = true;
    });
    look.start(50);
    const std::string error = shown(synchronise_with_progress(
        &window, home.folders, connection_settings_t{server.endpoint(), container_name, ""}, {}, nullptr));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(pictured);
    EXPECT_TRUE(label == "Downloading boards:2.0.2:<b>qx56.yaml" ||
                label == "Downloading devices:2.0.2:qx56-fpga.yaml")
        << label.toStdString();
    EXPECT_EQ(label_format, Qt::PlainText); // a name is never read as markup
    EXPECT_EQ(cloud_test::file_bytes(home.folders.devices / "qx56-fpga.yaml"), "document");
}

} // namespace
