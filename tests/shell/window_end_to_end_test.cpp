// End to end on the emulated board: the language and display-engine restarts build new windows
// in the same process, each drawing the board's traces again; and a window's screenshot holds
// what the display library renders for its graphs, framed around the window's own grab.
//
// Under a real X server (xvfb-run -a -s "-screen 0 1600x900x24" env QT_QPA_PLATFORM=xcb
// PELORIN_TEST_KEEP_FILES=<dir> bin/shell_tests --gtest_filter='WindowEndToEnd.*') the kept
// pictures are what the screen showed.
#include "acquisition/acquisition_manager.h"
#include "display_manager/display_manager_widget.h"
#include "shell/main_window_form.h"
#include "shell/startup.h"
#include "shell/window_screenshot.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"

#include "platform/ui/save_file_dialog.h"
#include "tests/support/queued_spy.h"
#include "tests/support/screenshots.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace shell_dialogs;

// The display library's picture of a graph, read here on its own: base64 of rows from the
// bottom up, each pixel blue, green, red and an unused byte.
QImage e2e_graph_picture(const char* text, int width, int height) {
    if (!text || width <= 0 || height <= 0)
        return {};
    const QByteArray bytes = QByteArray::fromBase64(QByteArray(text));
    if (bytes.size() < qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = data + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    return image;
}

QImage e2e_time_domain_picture(Orvane& window) {
    int width = 0, height = 0;
    const char* text = window.display_manager()->grab_screenshot_1d(0, &width, &height);
    return e2e_graph_picture(text, width, height);
}

// Pixels of channel A's trace colour, magenta (255, 0, 222), in the time-domain graph.
int e2e_channel_a_pixels(const QImage& picture) {
    return screenshots::channel_a_pixels(picture);
}

// Starts the window's acquisition, waits until channel A's trace is drawn, and stops it again.
// The number of trace pixels seen.
int e2e_traces_of_a_run(Orvane& window) {
    // A finite acquisition may end by itself before the stop is asked for.
    // Taken on this thread: the manager emits it on the acquisition thread.
    queued_spy stopped(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    emit window.acquisitionStart(window.board_map(), window.applied_configuration());
    int pixels = 0;
    (void)QTest::qWaitFor(
        [&] {
            pixels = e2e_channel_a_pixels(e2e_time_domain_picture(window));
            return pixels > 50;
        },
        hang_bound::ms);
    if (stopped.isEmpty()) {
        emit window.acquisitionStop();
        EXPECT_TRUE(stopped.wait(hang_bound::ms));
    }
    // The last paint reaches the screen (pacing: the callers' pictures are taken from the screen,
    // which shows no sign of the last present).
    QTest::qWait(300);
    return pixels;
}

void e2e_press_ok(QDialog& dialog) {
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

void e2e_keep(const QImage& image, const std::string& name, const std::filesystem::path& fallback) {
    image.save(QString::fromStdString(keep_files::path_for(name, fallback).string()), "PNG");
}

struct window_seen_t {
    std::string file_menu;
    rendererBackend backend;
    int trace_pixels;
};

std::vector<Screenshot_dialog*> e2e_screenshot_dialogs() {
    std::vector<Screenshot_dialog*> dialogs;
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<Screenshot_dialog*>(widget); d && d->isVisible())
            dialogs.push_back(d);
    return dialogs;
}

int e2e_component_difference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

// The whole start-up on the emulated board: the first window draws, the language dialog picks
// German and ends the loop with 65536, the next window is built with the German translator and
// draws, the display-engine dialog picks the CPU back end and ends the loop with 65537, and the
// third window draws on it.
TEST(WindowEndToEnd, LanguageAndDisplayEngineRestartsRebuildTheWindowInTheSameProcess) {
    EMULATE_BOARDS("56");
    const auto files = scratch("e2e-restarts", std::nullopt);
    identity();
    set_translations_folder(test_languages());
    QLocale::setDefault(QLocale(QLocale::English));
    QApplication::setQuitOnLastWindowClosed(false);
    messages_t messages;
    std::vector<window_seen_t> seen;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });

    const int result = run_startup(
        nullptr,
        main_window_for_startup,
        [&](QMainWindow& main) {
            auto& window = dynamic_cast<Orvane&>(main);
            window.resize(1000, 640);
            seen.push_back({window.form()->menuFile->title().toStdString(), window.display_backend(),
                            e2e_traces_of_a_run(window)});
            e2e_keep(e2e_time_domain_picture(window), "restart-window-" + std::to_string(seen.size()) + "-td.png",
                     files.root);
            switch (seen.size()) {
            case 1:
                when_dialog_shows([](QDialog& dialog) {
                    dialog.findChild<QComboBox*>()->setCurrentIndex(1);
                    e2e_press_ok(dialog);
                });
                QTimer::singleShot(0, &window, [&window] { window.form()->actionChangeLanguage->trigger(); });
                break;
            case 2:
                when_dialog_shows([](QDialog& dialog) {
                    dialog.findChild<QComboBox*>("backendComboBox")->setCurrentIndex(2);
                    e2e_press_ok(dialog);
                });
                QTimer::singleShot(0, &window, [&window] { window.form()->actionConfigureDisplayEngine->trigger(); });
                break;
            default: QTimer::singleShot(0, &window, [] { QCoreApplication::exit(0); });
            }
            guard.start(30000);
            return QApplication::exec();
        });

    EXPECT_EQ(result, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].file_menu, "File");
    EXPECT_EQ(seen[1].file_menu, "Datei");
    EXPECT_EQ(seen[2].file_menu, "Datei");
    EXPECT_EQ(seen[0].backend, rendererBackend::CUDA);
    EXPECT_EQ(seen[1].backend, rendererBackend::CUDA);
    EXPECT_EQ(seen[2].backend, rendererBackend::CPU);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_GT(seen[i].trace_pixels, 50) << "window " << i + 1 << " drew no trace of channel A";
    EXPECT_EQ(jq_text(std::filesystem::path(settings_folder()) / "language.json", ".language"), "Deutsch");
    EXPECT_EQ(jq_text(display_engine_settings_path(), ".preferred_backend"), "CPU");
    for (const auto& m : messages.shown)
        ADD_FAILURE() << "unexpected box " << m.title.toStdString() << ": " << m.text.toStdString();
    QLocale::setDefault(QLocale(QLocale::English));
    set_translations_folder({});
}

// A window on the emulated board, its acquisition stopped so that the graphs stay: the saved
// screenshot's graph areas are the display library's own pictures of the graphs, and everything
// else is the window's grab, inside a one-pixel border and below the header.
TEST(WindowEndToEnd, TheScreenshotHoldsTheGraphsOwnPicturesInTheWindowsGrab) {
    EMULATE_BOARDS("56");
    const auto files = scratch("e2e-screenshot");
    identity();
    notifier::instance().clear();
    QApplication::setQuitOnLastWindowClosed(false);
    Orvane window(nullptr, files.settings);
    window.resize(1100, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
    ASSERT_GT(e2e_traces_of_a_run(window), 50);

    auto* manager = window.display_manager();
    auto* graph = manager->graph_1d(0);
    ASSERT_NE(graph, nullptr);
    // The graph's context menu entry emits this.
    emit graph->take_screenshot_();
    const QImage grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto dialogs = e2e_screenshot_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const QImage picture = dialogs[0]->picture()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);

    // The picture sits inside the border, at the bottom, below the header.
    ASSERT_EQ(picture.width(), grab.width() + 2);
    const int top = picture.height() - 1 - grab.height();
    ASSERT_GT(top, 16);
    struct area_t {
        QRect rect;
        QImage own;
    };
    std::vector<area_t> areas;
    for (const auto& [kind, dock] : {std::pair{0, manager->td_dock}, std::pair{1, manager->fd_dock}}) {
        if (!dock || window.dockWidgetArea(dock) == Qt::NoDockWidgetArea || dock->isFloating() || !dock->isVisible())
            continue;
        int width = 0, height = 0;
        const char* text = manager->grab_screenshot_1d(kind, &width, &height);
        const QWidget* content = dock->widget();
        area_t a{QRect(content->mapTo(&window, QPoint(0, 0)), content->size()), e2e_graph_picture(text, width, height)};
        ASSERT_FALSE(a.own.isNull()) << "graph " << kind;
        ASSERT_EQ(a.own.size(), a.rect.size()) << "graph " << kind;
        areas.push_back(a);
    }
    ASSERT_FALSE(areas.empty());
    // The renderer's tolerance: a component may differ by 8 on at most one pixel in a thousand.
    for (const auto& a : areas) {
        int differing = 0;
        for (int y = 0; y < a.rect.height(); ++y)
            for (int x = 0; x < a.rect.width(); ++x)
                differing += e2e_component_difference(picture.pixel(1 + a.rect.x() + x, top + a.rect.y() + y),
                                                      a.own.pixel(x, y)) > 8;
        EXPECT_LE(differing, a.rect.width() * a.rect.height() / 1000)
            << "graph area at " << a.rect.x() << "," << a.rect.y();
    }
    EXPECT_GT(e2e_channel_a_pixels(picture), 50) << "no trace in the screenshot";
    int elsewhere = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            bool in_graph = false;
            for (const auto& a : areas)
                in_graph = in_graph || a.rect.contains(x, y);
            elsewhere += !in_graph && picture.pixel(1 + x, top + y) != grab.pixel(x, y);
        }
    EXPECT_EQ(elsewhere, 0);

    // The header is the one the window's own title gives.
    QPixmap blank(grab.size());
    blank.fill(Qt::white);
    const QImage header =
        frame_window_picture(&window, blank, window.windowTitle()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(header.size(), picture.size());
    EXPECT_EQ(header.copy(0, 0, header.width(), top), picture.copy(0, 0, picture.width(), top));
    EXPECT_FALSE(window.windowTitle().isEmpty());

    // Saved as PNG, it is the same picture; a copy puts a pixmap of its size on the clipboard.
    const auto saved = keep_files::path_for("main-window-screenshot.png", files.root);
    std::filesystem::remove(saved);
    ui::set_save_file_chooser([&](const ui::save_file_request_t&) { return QString::fromStdString(saved.string()); });
    dialogs[0]->save_button()->click();
    ui::set_save_file_chooser({});
    const QImage read(QString::fromStdString(saved.string()));
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), picture);
    dialogs[0]->copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->pixmap(QClipboard::Clipboard).size(), picture.size());
    e2e_keep(grab, "main-window-grab.png", files.root);
    e2e_keep(areas[0].own, "main-window-td-graph.png", files.root);
    e2e_keep(dialogs[0]->grab().toImage(), "screenshot-dialog.png", files.root);

    // A second request gives a second dialog; closing one leaves the other.
    emit graph->take_screenshot_();
    dialogs = e2e_screenshot_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    QPointer<Screenshot_dialog> first = dialogs[0], second = dialogs[1];
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
