#pragma once
// Screenshots of a main window: a grab of the whole window in which the areas of the docked
// graphs are replaced by the pictures the display library renders for them (a plain grab holds
// nothing there: the graphs are native windows of their own), framed with a header of the
// application icon and the window's title, and shown in a "Screenshot" dialog that saves the
// picture as a PNG file or copies it to the clipboard.
//
// The display library hands a graph's picture out as base64 text of 32-bit pixels, rows from
// the bottom up, each pixel blue, green, red and a byte that carries nothing.

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QDockWidget;
class QLabel;
class QMainWindow;
class QPushButton;

// One graph of the window: its dock, and the display library's picture of it (the text with
// its width and height; null when there is none).
struct screenshot_graph_t {
    QDockWidget* dock = nullptr;
    std::function<const char*(int* width, int* height)> grab;
};

// The graph's picture, top row first, opaque. Nothing for a null or malformed text, a size that
// is not positive, or a text that decodes to fewer than width x height x 4 bytes.
std::optional<QImage> decode_graph_picture(const char* text, int width, int height);

// Where a dock shows its graph, in the window's coordinates: the dock's area below its title.
QRect graph_area_in_window(const QMainWindow& window, const QDockWidget& dock);

// The window's grab with each graph's picture scaled over its graph area. A graph whose dock is
// not in one of the window's dock areas, is floating, or has no picture keeps the plain grab.
QPixmap compose_window_picture(QMainWindow& window, const std::vector<screenshot_graph_t>& graphs);

// The picture framed: a gray border around a header row (the application icon at 16 x 16 and
// the title) above the picture. Built as a child of `parent`, never shown, and grabbed.
QPixmap frame_window_picture(QWidget* parent, const QPixmap& picture, const QString& title);

// The name a screenshot is saved under: the chosen name with ".png" appended unless it ends so
// already (in any case).
QString screenshot_file_name(const QString& chosen);

// Asks for a file name and saves the label's picture there as PNG. Cancelling does nothing. A
// failure shows "Failed to save screenshot at location <name>" in front of `window`, or of the
// label's own window when `window` is gone; nothing half-written is left. True when saved.
bool save_screenshot_picture(QWidget* window, QLabel* picture);

// The non-modal dialog showing a framed screenshot; it deletes itself when closed and has no
// parent, so it may outlive the window it shows.
class Screenshot_dialog : public QDialog {
  public:
    Screenshot_dialog(QWidget* window, const QPixmap& picture);

    QLabel* picture() const { return m_picture; }
    QPushButton* save_button() const { return m_save; }
    QPushButton* copy_button() const { return m_copy; }

  private:
    QPointer<QWidget> m_window;
    QLabel* m_picture = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_copy = nullptr;
};
