// Screenshots of a main window with the graphs' own pictures, and the dialog that shows them.
#include "shell/window_screenshot.h"

#include "platform/os/atomic_file.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/save_file_dialog.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

QString screenshot_tr(const char* text) {
    return QCoreApplication::translate("Orvane", text);
}

QPushButton* screenshot_button(QWidget* parent, const QString& text, const QString& tip) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    QFont font = button->font();
    // A font sized in pixels reports a point size of -1 and is left as it is. Otherwise the result
    // is cut to a whole number: 9 points become 13.
    if (font.pointSize() > 0)
        font.setPointSize(int(font.pointSize() * 1.5));
    button->setFont(font);
    return button;
}

} // namespace

std::optional<QImage> decode_graph_picture(const char* text, int width, int height) {
    if (!text || width <= 0 || height <= 0)
        return std::nullopt;
    // Strict decoding: a character outside the base64 alphabet fails the whole text instead of
    // being skipped, which would shift the pixels after it.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& bytes = *decoded;
    // Widened before multiplying, as a large width times 4 can exceed an int.
    const qint64 row_bytes = qint64(width) * 4;
    // Counts the whole rows the bytes hold, by division so that no product can overflow. At 100 x
    // 50 a row takes 400 bytes: 19999 bytes give 49 rows and are refused, 20000 give 50 and pass.
    // Surplus bytes are ignored.
    if (qint64(bytes.size()) / row_bytes < height)
        return std::nullopt;
    QImage image(width, height, QImage::Format_RGB32);
    // QImage is null when its memory cannot be allocated, and writing rows into it would then
    // fail.
    if (image.isNull())
        return std::nullopt;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (int y = 0; y < height; ++y) {
        // The text's first row is the picture's bottom row.
        const uint8_t* source = data + qint64(height - 1 - y) * row_bytes;
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        // qRgb sets the alpha to 255, so the source's fourth byte never reaches the picture.
        for (int x = 0; x < width; ++x, source += 4)
            target[x] = qRgb(source[2], source[1], source[0]);
    }
    return image;
}

// The title's height is what the content leaves of the dock's: a dock 400 high with content 370
// high starts its graph at 30. The dock must be a descendant of the window, as mapTo requires. A
// dock without content gives an area of zero height.
QRect graph_area_in_window(const QMainWindow& window, const QDockWidget& dock) {
    const QWidget* content = dock.widget();
    const int content_height = content ? content->height() : 0;
    const int title_height = dock.height() - content_height;
    return {dock.mapTo(&window, QPoint(0, title_height)), QSize(dock.width(), content_height)};
}

QPixmap compose_window_picture(QMainWindow& window, const std::vector<screenshot_graph_t>& graphs) {
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    // Source mode overwrites the grab's pixels instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const auto& graph : graphs) {
        QDockWidget* dock = graph.dock;
        // Tested before the grab, so the callback of a graph that is left out is not called.
        if (!dock || !graph.grab || window.dockWidgetArea(dock) == Qt::NoDockWidgetArea || dock->isFloating())
            continue;
        int width = 0, height = 0;
        // The grab writes the size: it runs before the size is read.
        const char* text = graph.grab(&width, &height);
        const auto image = decode_graph_picture(text, width, height);
        if (!image)
            continue;
        // The area is in the window's logical coordinates, which the painter maps to the grab's
        // device pixels. The image is stretched to fill it, whatever its own proportions.
        painter.drawImage(QRectF(graph_area_in_window(window, *dock)), *image);
    }
    // Painting ends before the pixmap is handed out, as a pixmap should not be copied while a
    // painter is active on it.
    painter.end();
    return picture;
}

QPixmap frame_window_picture(QWidget* parent, const QPixmap& picture, const QString& title) {
    // The unique_ptr deletes the frame on return, together with its labels and layouts, so nothing
    // stays behind under the parent.
    auto frame = std::make_unique<QFrame>(parent);
    frame->setObjectName("outerBox");
    // Selected by object name, as QLabel is itself a QFrame and a rule for the type would also
    // draw borders around the labels.
    frame->setStyleSheet("#outerBox {    border: 1px solid gray;}");
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(frame.get());
    icon->setPixmap(QPixmap(":/res/app_icon.png").scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setStyleSheet("padding: 2px;");
    header->addWidget(icon);
    header->addWidget(new QLabel(title, frame.get()));
    header->addStretch();
    layout->addLayout(header);
    auto* shown = new QLabel(frame.get());
    shown->setPixmap(picture);
    layout->addWidget(shown);
    // The frame is never shown, so it has to be given its layout's size here, before the grab
    // takes the picture at that size.
    frame->adjustSize();
    return frame->grab();
}

// Another extension is kept and added to: "shot.jpg" becomes "shot.jpg.png", while "shot.PNG"
// stays.
QString screenshot_file_name(const QString& chosen) {
    return chosen.endsWith(".png", Qt::CaseInsensitive) ? chosen : chosen + ".png";
}

bool save_screenshot_picture(QWidget* window, QLabel* picture) {
    const QString chosen = ui::save_file_name(nullptr, screenshot_tr("Save screenshot to file"), ".", "PNG (*.png)");
    if (chosen.isEmpty())
        return false;
    const QString name = screenshot_file_name(chosen);
    const QPixmap pixmap = picture ? picture->pixmap() : QPixmap();
    std::printf("Save path %s\n", name.toLocal8Bit().constData());
    std::fflush(stdout);
    // Written beside and renamed onto the name itself: a failed save leaves no half-written picture,
    // and a link at the name is replaced, never what it leads to.
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so a missing picture or a failed encoding goes straight
    // to the error box without touching the file.
    if (!pixmap.isNull() && buffer.open(QIODevice::WriteOnly) && pixmap.save(&buffer, "PNG")) {
        const os::file_write_t written =
            os::replace_file(name.toStdString(), std::string_view(png.constData(), size_t(png.size())));
        if (written.written)
            return true;
        spdlog::warn("The screenshot {} is not saved: {}", name.toStdString(), written.why);
    }
    QWidget* parent = window ? window : (picture ? picture->window() : nullptr);
    ui::message(parent, ui::message_kind::critical, screenshot_tr("Error"),
                screenshot_tr("Failed to save screenshot at location") + " " + name, QMessageBox::Ok);
    return false;
}

// The window is held by a QPointer, which turns null when the window is destroyed while the dialog
// is still open.
Screenshot_dialog::Screenshot_dialog(QWidget* window, const QPixmap& picture) : QDialog(nullptr), m_window(window) {
    setWindowTitle(screenshot_tr("Screenshot"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    m_picture = new QLabel;
    m_picture->setObjectName("screenshotPicture");
    m_picture->setPixmap(picture);
    // The scroll area takes ownership of the label and sizes it from its hint, so the pixmap is
    // set before this call.
    scroll->setWidget(m_picture);
    layout->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The tool tips stay untranslated.
    m_save = screenshot_button(this, QString::fromUtf8("\U0001F4BE"), "Save as");
    m_copy = screenshot_button(this, QString::fromUtf8("\U0001F4CB"), "Copy");
    buttons->addWidget(m_save);
    buttons->addWidget(m_copy);
    layout->addLayout(buttons);
    // The window may be gone by now (a restart builds a new one): the error box then stands
    // in front of this dialog.
    // Large enough for the whole picture where the screen allows, scrolled where it does not.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 0.9;
        // The pixmap's size is in device pixels, hence the division: 2000 x 1200 at ratio 2 counts
        // as 1000 x 600, and 1040 x 680 with the margin. An available area of 1000 x 700 then
        // limits the dialog to 900 x 630.
        resize(sizeHint().expandedTo(picture.size() / picture.devicePixelRatio() + QSize(40, 80)).boundedTo(room));
    }
    // The window pointer is read at the click, not when the dialog is built, so a window gone by
    // then is passed as null.
    connect(m_save, &QPushButton::clicked, this, [this] { save_screenshot_picture(m_window.data(), m_picture); });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setPixmap(m_picture->pixmap(), QClipboard::Clipboard);
    });
}
