#pragma once
// The display library's screenshot text as an image, the count of pixels that differ between
// two images, and channel A's trace pixels, for the tests that compare what graphs draw.

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace screenshots {

// The renderer's screenshot text decoded: base64 of bottom-up rows of blue, green, red and an
// unused byte. A null image when the text is too short for the size.
inline QImage decoded(const char* text, int width, int height) {
    const QByteArray bytes = QByteArray::fromBase64(QByteArray(text));
    QImage image(width, height, QImage::Format_RGB32);
    if (bytes.size() < qsizetype(width) * height * 4)
        return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) +
                            (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    return image;
}

// Pixels whose colour differs by more than `tolerance` in any component.
inline int differing_pixels(const QImage& a, const QImage& b, int tolerance) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance ||
                 std::abs(p.blue() - q.blue()) > tolerance;
        }
    return n;
}

// Pixels of channel A's trace colour, magenta (255, 0, 222), in a graph's picture.
inline int channel_a_pixels(const QImage& picture) {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            n += c.red() > 150 && c.green() < 110 && c.blue() > 120;
        }
    return n;
}

} // namespace screenshots
