#pragma once
// Whether a heads-up display field shows its whole text: the ink the field draws must be as wide
// as the same text drawn alone in the field's font, and must not touch the field's edges (a text
// wider than its field loses its first or last characters there). Shared by the section's tests
// and the assembled window's.

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace hud_ink {

// The first and last columns of the picture that hold ink (a pixel other than the background's).
inline std::optional<std::pair<int, int>> ink_columns(const QImage& picture, QColor background) {
    std::optional<std::pair<int, int>> columns;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                60) {
                columns = columns ? std::pair{columns->first, x} : std::pair{x, x};
                break;
            }
        }
    return columns;
}

// What is wrong with the field's picture of its text, or nothing.
inline std::string cut_text(QLineEdit* field) {
    const QString text = field->text();
    const QImage shown = field->grab().toImage();
    const QColor background = shown.pixelColor(0, 0);
    QImage alone(field->fontMetrics().horizontalAdvance(text) + 20, field->height() + 10, QImage::Format_RGB32);
    alone.fill(background);
    {
        QPainter painter(&alone);
        painter.setFont(field->font());
        painter.setPen(QColor("#6BFFFF"));
        painter.drawText(QPoint(10, field->fontMetrics().ascent() + 2), text);
    }
    const auto drawn = ink_columns(shown, background);
    const auto whole = ink_columns(alone, background);
    if (!whole)
        return "the text alone draws nothing";
    if (!drawn)
        return "the field draws nothing";
    const int drawn_width = drawn->second - drawn->first + 1;
    const int whole_width = whole->second - whole->first + 1;
    if (drawn_width + 1 < whole_width || drawn->first == 0 || drawn->second == shown.width() - 1)
        return "\"" + text.toStdString() + "\" draws " + std::to_string(drawn_width) + " px of its " +
               std::to_string(whole_width) + " px in a field of " + std::to_string(field->width()) + " px (from " +
               std::to_string(drawn->first) + ")";
    return {};
}

} // namespace hud_ink
