// Window screenshots: decoding a graph's picture, laying it over the window's grab where the
// dock shows the graph, the framed picture, and the dialog that saves or copies it.
#include "shell/window_screenshot.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/save_file_dialog.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A picture as the display library hands it out: rows from the bottom up, pixels of blue,
// green, red and an unused byte. Pixel (x, row) of the text has red 200 + x, green 10 + row and
// blue 100 + x + row, so that its position can be read back from its colour.
struct pattern_t {
    int width = 0;
    int height = 0;
    // Base64 of the pixels, row 0 first, with up to two zero bytes behind them, so it may hold
    // slightly more than width x height x 4 bytes.
    std::string text;
    // qRgb keeps the low eight bits of each part: red passes 255 at x = 56 and goes on from 0. Red
    // and green together still tell pixels apart within any 256 x 256 block.
    QRgb colour_of_text_pixel(int x, int row) const { return qRgb(200 + x, 10 + row, 100 + x + row); }
    // The picture's top row is the text's last.
    QRgb colour_at(int x, int y) const { return colour_of_text_pixel(x, height - 1 - y); }
};

// The fourth byte defaults to a value that is neither 0 nor 255, so a decoder that took it for
// alpha would yield a translucent pixel and fail the comparison.
pattern_t screenshot_pattern(int width, int height, uint8_t unused_byte = 0x5a) {
    pattern_t p{width, height, {}};
    QByteArray bytes;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const QRgb c = p.colour_of_text_pixel(x, row);
            bytes.append(char(qBlue(c)));
            bytes.append(char(qGreen(c)));
            bytes.append(char(qRed(c)));
            bytes.append(char(unused_byte));
        }
    // With a byte count divisible by three the base64 text ends without "=" signs. A 4 x 4 picture
    // has 64 bytes, is filled to 66 and gives 88 characters; a 5 x 3 one has 60 bytes and needs no
    // filling.
    while (bytes.size() % 3)
        bytes.append('\0');
    p.text = bytes.toBase64().toStdString();
    return p;
}

// The process id keeps test programs running side by side apart. Each call empties the folder of
// that name first, so a caller that needs files to last must hold on to the returned path instead
// of asking again.
std::filesystem::path screenshot_scratch(const std::string& name) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("pelorin-screenshot-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A main window with a black central area and one bottom dock whose content is a plain gray
// widget (where a graph's native window would be).
struct docked_window_t {
    QMainWindow window;
    // Both pointers are borrowed: the dock is a child of the window and the content a child of the
    // dock, so they go when the window does.
    QDockWidget* dock = nullptr;
    QWidget* content = nullptr;
    docked_window_t() {
        auto* central = new QWidget(&window);
        central->setStyleSheet("background-color: black");
        central->setMinimumSize(300, 80);
        window.setCentralWidget(central);
        dock = new QDockWidget("Graph", &window);
        dock->setObjectName("graphDock");
        content = new QWidget(dock);
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, QColor(90, 90, 90));
        content->setPalette(palette);
        content->setMinimumSize(160, 90);
        dock->setWidget(content);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.resize(420, 300);
        window.show();
        // The tests compare pixel positions, so the window has to be laid out and on screen before
        // they measure it. A timeout here is recorded as a failure, but the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
    }
};

// Answers the save dialog's question for a file name with a fixed string while the object lives,
// and records what was asked. An empty string plays the user's cancel.
struct screenshot_chooser_t {
    int asked = 0;
    // Holds the latest request; default-made until asked is at least 1.
    ui::save_file_request_t last;
    explicit screenshot_chooser_t(QString answer) {
        // The lambda keeps this object's address, so the object must stay where it was made until
        // its destructor takes the lambda out.
        ui::set_save_file_chooser([this, answer](const ui::save_file_request_t& r) {
            ++asked;
            last = r;
            return answer;
        });
    }
    ~screenshot_chooser_t() { ui::set_save_file_chooser({}); }
};

} // namespace

// Checks every pixel, since a flipped row order or swapped red and blue would keep the size right.
// The image's pixel (0, 0) is text row 2 of 3: red 200, green 12, blue 102; its pixel (0, 2) is
// text row 0: red 200, green 10, blue 100.
TEST(GraphPicture, DecodesBottomUpBlueGreenRedRowsIntoAnOpaqueTopDownImage) {
    const auto p = screenshot_pattern(5, 3);
    const auto image = decode_graph_picture(p.text.c_str(), p.width, p.height);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), QSize(5, 3));
    EXPECT_FALSE(image->hasAlphaChannel());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const QRgb got = image->pixel(x, y);
            EXPECT_EQ(got, p.colour_at(x, y) | 0xff000000u) << x << "," << y;
            EXPECT_EQ(qAlpha(got), 255);
        }
}

// A text that cannot hold width x height pixels is never read past its end.
TEST(GraphPicture, RefusesTextsThatDoNotHoldThePicture) {
    const auto p = screenshot_pattern(4, 4);
    // Three rows are 48 bytes, which encode to 64 characters, exactly the number of bytes a 4 x 4
    // picture needs. A check of the text's length instead of the decoded length would let it
    // through.
    const std::string shorter = screenshot_pattern(4, 3).text;
    struct case_t {
        const char* name;
        const char* text;
        int width;
        int height;
    };
    // The last three cases carry a valid text, so the size alone has to be refused. 2^30 x 2^30 x
    // 4 is 2^62 bytes, which is 0 in 32-bit arithmetic: a product held that narrowly would seem to
    // fit any text. The "not base64" text has eight characters, enough by count for one pixel's
    // four bytes.
    const case_t cases[] = {
        {"null text", nullptr, 4, 4},
        {"one row short", shorter.c_str(), 4, 4},
        {"empty text", "", 4, 4},
        {"not base64", "!!!!????", 1, 1},
        {"zero width", p.text.c_str(), 0, 4},
        {"negative height", p.text.c_str(), 4, -1},
        {"huge size", p.text.c_str(), 1 << 30, 1 << 30},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decode_graph_picture(c.text, c.width, c.height)) << c.name;
    // The counterpart to the refusals: the same text decodes at its true size. At 4 x 3 only 48 of
    // its 66 bytes are needed.
    EXPECT_TRUE(decode_graph_picture(p.text.c_str(), 4, 4));
    EXPECT_TRUE(decode_graph_picture(p.text.c_str(), 4, 3)) << "a longer text holds a smaller picture";
}

// The graph's picture lands exactly on the dock's content, below the dock's title bar; the
// pixel at its top-left is the text's last row (the picture's top) in its true colours.
TEST(WindowPicture, TheGraphsPictureReplacesTheDocksContentArea) {
    docked_window_t w;
    const QRect area = graph_area_in_window(w.window, *w.dock);
    // The area is in the window's own coordinates, the ones its grab uses, not the dock's or the
    // screen's.
    EXPECT_EQ(area.topLeft(), w.content->mapTo(&w.window, QPoint(0, 0)));
    EXPECT_EQ(area.size(), w.content->size());
    // Made exactly as large as the area, so the picture can be laid in without scaling and single
    // pixels can be compared.
    const auto p = screenshot_pattern(area.width(), area.height());
    ASSERT_TRUE(decode_graph_picture(p.text.c_str(), p.width, p.height)) << p.width << "x" << p.height;
    int grabs = 0;
    // Both pictures are brought to one format, so that pixel values compare directly.
    const QImage plain = w.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage composed = compose_window_picture(w.window, {{w.dock,
                                                               [&](int* width, int* height) {
                                                                   ++grabs;
                                                                   *width = p.width;
                                                                   *height = p.height;
                                                                   // The returned pointer is into p.text, which
                                                                   // outlives the call.
                                                                   return p.text.c_str();
                                                               }}})
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(grabs, 1);
    ASSERT_EQ(composed.size(), plain.size());
    const QPoint top_left = area.topLeft();
    EXPECT_EQ(composed.pixel(top_left), p.colour_at(0, 0) | 0xff000000u);
    // QRect's bottomRight is the last pixel inside, left + width - 1 and top + height - 1, so it
    // meets the picture's last pixel.
    EXPECT_EQ(composed.pixel(area.bottomRight()), p.colour_at(p.width - 1, p.height - 1) | 0xff000000u);
    EXPECT_EQ(composed.pixel(top_left + QPoint(7, 3)), p.colour_at(7, 3) | 0xff000000u);
    // Outside the area the plain grab stays: the title bar above it, the central widget.
    EXPECT_EQ(composed.pixel(top_left - QPoint(0, 1)), plain.pixel(top_left - QPoint(0, 1)));
    EXPECT_EQ(composed.pixel(10, 10), plain.pixel(10, 10));
    // The probes above look at single pixels; this scan goes over all the pixels outside the area,
    // so a picture laid one pixel too far in any direction is caught.
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            differing += !area.contains(x, y) && composed.pixel(x, y) != plain.pixel(x, y);
    EXPECT_EQ(differing, 0);
    composed.save(
        QString::fromStdString(keep_files::path_for("screenshot-fake-grab.png", screenshot_scratch("fake")).string()),
        "PNG");
}

// In each case the composed picture must equal the plain grab pixel for pixel: a graph that cannot
// be placed or decoded leaves no trace, not even a blank patch.
TEST(WindowPicture, AFloatingOrRemovedDockAndAMissingPictureKeepThePlainGrab) {
    docked_window_t w;
    const auto p = screenshot_pattern(40, 30);
    int grabs = 0;
    const screenshot_graph_t graph{w.dock, [&](int* width, int* height) {
                                       ++grabs;
                                       *width = p.width;
                                       *height = p.height;
                                       return p.text.c_str();
                                   }};
    // Leaves width and height unset as well, so they mean nothing when the text is null.
    const screenshot_graph_t no_picture{w.dock, [](int*, int*) -> const char* { return nullptr; }};
    // Claims 80 x 30 pixels, 9600 bytes, for a text that holds 40 x 30, 4800 bytes.
    const screenshot_graph_t short_picture{w.dock, [&](int* width, int* height) {
                                               *width = p.width * 2;
                                               *height = p.height;
                                               return p.text.c_str();
                                           }};
    // Takes a new plain grab on each call, because floating or removing the dock lays the window
    // out anew and an older grab would no longer match.
    auto same_as_plain = [&](const std::vector<screenshot_graph_t>& graphs) {
        const QImage plain = w.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage composed =
            compose_window_picture(w.window, graphs).toImage().convertToFormat(QImage::Format_RGB32);
        return composed == plain;
    };
    EXPECT_TRUE(same_as_plain({no_picture}));
    EXPECT_TRUE(same_as_plain({short_picture}));
    EXPECT_TRUE(same_as_plain({{nullptr, graph.grab}}));
    // Only the graph without a dock has used the counting callback so far, so zero means that a
    // graph with nowhere to go is not even asked for its picture. The count has to be read before
    // the waits below, which pass the callback with a real dock.
    EXPECT_EQ(grabs, 0);

    w.dock->setFloating(true);
    // Polled, not checked once: the window may need several rounds of events to settle after the
    // dock leaves it, and the two grabs can differ until then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return same_as_plain({graph}); }, hang_bound::ms));
    w.dock->setFloating(false);
    // Qt takes the dock out of the layout and hides it but does not delete it, so w.dock is still
    // a valid pointer to a dock without a place.
    w.window.removeDockWidget(w.dock);
    EXPECT_TRUE(QTest::qWaitFor([&] { return same_as_plain({graph}); }, hang_bound::ms));
}

TEST(FramedPicture, HasAGrayBorderAHeaderAndThePictureBelow) {
    QMainWindow window;
    window.resize(300, 200);
    QPixmap picture(200, 120);
    picture.fill(QColor(10, 200, 30));
    const QImage framed =
        frame_window_picture(&window, picture, "QX56 - 1234 - Pelorin").toImage().convertToFormat(QImage::Format_RGB32);
    // The frame went with the call.
    EXPECT_EQ(window.findChild<QFrame*>("outerBox"), nullptr);
    // One border pixel on either side: 200 + 2 = 202.
    ASSERT_EQ(framed.width(), picture.width() + 2);
    ASSERT_GT(framed.height(), picture.height() + 16 + 2);
    // Below the picture lies one border row. With a framed height of 150 the picture's 120 rows
    // would be 29 to 148 and the border row 149.
    const int picture_top = framed.height() - 1 - picture.height();
    EXPECT_EQ(QColor(framed.pixel(0, framed.height() / 2)), QColor("gray"));
    EXPECT_EQ(QColor(framed.pixel(framed.width() - 1, 0)), QColor("gray"));
    EXPECT_EQ(QColor(framed.pixel(1, picture_top)), QColor(10, 200, 30));
    EXPECT_EQ(QColor(framed.pixel(picture.width(), framed.height() - 2)), QColor(10, 200, 30));
    EXPECT_NE(QColor(framed.pixel(1, picture_top - 1)), QColor(10, 200, 30));
    // The header shows the title: text pixels darker than the background to the right of the icon.
    int dark = 0;
    // Starts at row 1 and x = 24 to leave out the border and the icon. The border's gray is 128,
    // above the limit of 100, so it would not count as text anyway.
    for (int y = 1; y < picture_top; ++y)
        for (int x = 24; x < 150; ++x)
            dark += qGray(framed.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
}

// Only the end of the name counts, and it needs the dot: "png" alone is a bare name, and ".png" in
// the middle does not help. The case the user typed is kept.
TEST(ScreenshotFileName, AppendsPngUnlessTheNameEndsSoInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"shot.PNG", "shot.PNG"},         {"shot.png", "shot.png"},
        {"shot.Png", "shot.Png"},         {"shot", "shot.png"},
        {"shot.jpg", "shot.jpg.png"},     {"shot.png.txt", "shot.png.txt.png"},
        {"/tmp/a b/c", "/tmp/a b/c.png"}, {"png", "png.png"},
    };
    for (const auto& [chosen, saved] : cases)
        EXPECT_EQ(screenshot_file_name(chosen).toStdString(), saved) << chosen;
}

TEST(ScreenshotDialog, ButtonsSaveAndCopy) {
    QMainWindow window;
    QPixmap picture(64, 48);
    picture.fill(QColor(1, 2, 3));
    // Not deleted here: the dialog has no parent and deletes itself on close, so the close at the
    // end of the test is what frees it.
    auto* dialog = new Screenshot_dialog(&window, picture);
    dialog->show();
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Screenshot");
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_EQ(dialog->save_button()->text().toStdString(), "\U0001F4BE");
    EXPECT_EQ(dialog->save_button()->toolTip().toStdString(), "Save as");
    EXPECT_EQ(dialog->copy_button()->text().toStdString(), "\U0001F4CB");
    EXPECT_EQ(dialog->copy_button()->toolTip().toStdString(), "Copy");
    const int plain_size = QPushButton().font().pointSize();
    // The product is cut to a whole number: a 9 point font gives 13, not 13.5.
    EXPECT_EQ(dialog->save_button()->font().pointSize(), int(plain_size * 1.5));
    EXPECT_EQ(dialog->picture()->pixmap().size(), picture.size());
    // The emoji font draws both glyphs in colour.
    for (auto* button : {dialog->save_button(), dialog->copy_button()}) {
        const QImage drawn = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int coloured = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb c = drawn.pixel(x, y);
                // The spread between the strongest and weakest channel: black, white and gray have
                // 0, so a glyph drawn in plain text colour adds little or nothing to the count.
                coloured += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 60;
            }
        EXPECT_GT(coloured, 10) << button->toolTip().toStdString() << ": no coloured glyph (fonts-noto-color-emoji)";
        drawn.scaled(drawn.size() * 4)
            .save(QString::fromStdString(
                      keep_files::path_for("screenshot-button-" + button->toolTip().toStdString() + ".png",
                                           screenshot_scratch("buttons"))
                          .string()),
                  "PNG");
    }

    dialog->copy_button()->click();
    const QPixmap copied = QApplication::clipboard()->pixmap(QClipboard::Clipboard);
    EXPECT_EQ(copied.size(), picture.size());

    const auto folder = screenshot_scratch("save");
    const auto target = keep_files::path_for("screenshot-dialog-saved", folder);
    // The name is chosen without an ending, so the dialog must add ".png". A picture left there
    // earlier would let the load below succeed without a save.
    std::filesystem::remove(target.string() + ".png");
    {
        shell_dialogs::messages_t messages;
        screenshot_chooser_t chooser(QString::fromStdString(target.string()));
        dialog->save_button()->click();
        EXPECT_EQ(chooser.asked, 1);
        EXPECT_EQ(chooser.last.caption.toStdString(), "Save screenshot to file");
        EXPECT_EQ(chooser.last.folder.toStdString(), ".");
        EXPECT_EQ(chooser.last.filter.toStdString(), "PNG (*.png)");
        EXPECT_TRUE(messages.shown.empty());
    }
    const QImage saved(QString::fromStdString(target.string() + ".png"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), picture.size());
    EXPECT_EQ(QColor(saved.pixel(5, 5)), QColor(1, 2, 3));
    dialog->close();
}

TEST(ScreenshotDialog, ACancelledChooserWritesNothingAndSaysNothing) {
    QMainWindow window;
    QPixmap picture(8, 8);
    picture.fill(Qt::red);
    Screenshot_dialog dialog(&window, picture);
    // This dialog is on the stack, so Qt must not delete it when it closes.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    const auto folder = screenshot_scratch("cancel");
    const auto before = std::distance(std::filesystem::directory_iterator(folder), {});
    shell_dialogs::messages_t messages;
    screenshot_chooser_t chooser("");
    dialog.save_button()->click();
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), before);
    // An empty name given the usual ending would become ".png" in the working directory.
    EXPECT_FALSE(std::filesystem::exists("./.png"));
}

TEST(ScreenshotDialog, AnUnwritableFolderIsReportedAndTheDialogStays) {
    QMainWindow window;
    QPixmap picture(8, 8);
    picture.fill(Qt::red);
    auto* dialog = new Screenshot_dialog(&window, picture);
    dialog->show();
    // Only the parent folder is made, so the file cannot be created until the test makes this one.
    const auto folder = screenshot_scratch("unwritable") / "missing-folder";
    const QString name = QString::fromStdString((folder / "shot.png").string());
    shell_dialogs::messages_t messages;
    screenshot_chooser_t chooser(name);
    dialog->save_button()->click();
    // Fatal, because the lines below index the first message.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, ui::message_kind::critical);
    EXPECT_EQ(messages.shown[0].title.toStdString(), "Error");
    EXPECT_EQ(messages.shown[0].text.toStdString(), "Failed to save screenshot at location " + name.toStdString());
    // While the window lives it is the box's parent, not the dialog.
    EXPECT_EQ(messages.shown[0].parent, &window);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(dialog->isVisible());
    // It can be saved again, elsewhere.
    std::filesystem::create_directories(folder);
    // The chooser gives the same name again and the folder now exists. The message count staying
    // at 1 shows that this save reported nothing.
    dialog->save_button()->click();
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder / "shot.png"));
    // Nothing is left beside the picture.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    dialog->close();
}

// A restart deletes the window a dialog was made for: the dialog's error box then stands in
// front of the dialog itself.
TEST(ScreenshotDialog, OutlivingItsWindowItReportsInFrontOfItself) {
    // Held by pointer so that it can be destroyed in the middle of the test, while the dialog is
    // open.
    auto window = std::make_unique<QMainWindow>();
    QPixmap picture(8, 8);
    picture.fill(Qt::blue);
    // A QPointer turns null when its object is deleted, which lets the test see both that the
    // dialog survives the window and that it goes after its own close.
    QPointer<Screenshot_dialog> dialog = new Screenshot_dialog(window.get(), picture);
    dialog->show();
    window.reset();
    ASSERT_TRUE(dialog);
    shell_dialogs::messages_t messages;
    // The folder "gone" is never made, so the save fails and an error box has to find a parent.
    screenshot_chooser_t chooser(QString::fromStdString((screenshot_scratch("orphan") / "gone" / "shot").string()));
    dialog->save_button()->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].parent, dialog.data());
    dialog->close();
    // Delete-on-close only posts the deletion. No event loop runs here, so the event is sent by
    // hand; without this the pointer below would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}
