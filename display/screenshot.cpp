// Screenshots: the capture of the renderer's window and its base64 text.
#include "display/screenshot.h"

#include "display/renderer.h"

#include <QImage>

namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64_encode(std::vector<uint8_t> bytes) {
    // The loop below reads three bytes at a time without checking the end, so the length is
    // rounded up first: 4 bytes leave a rest of 1 and gain two zeros.
    if (const auto rest = bytes.size() % 3; rest != 0)
        bytes.resize(bytes.size() + 3 - rest, 0);
    std::string text;
    text.reserve(bytes.size() / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        text += base64_alphabet[b0 >> 2];
        // The mask drops the bits that went into the character before. Bytes 77, 97, 110 give the
        // indices 19, 16 + 6 = 22, 4 + 1 = 5 and 46, the text "TWFu".
        text += base64_alphabet[((b0 << 4) & 63) | (b1 >> 4)];
        text += base64_alphabet[((b1 << 2) & 63) | (b2 >> 6)];
        text += base64_alphabet[b2 & 63];
    }
    return text;
}

const char* displayRenderer::grab_screenshot(int* width, int* height) {
    const QImage client = d3d11::capture_client_area(m_window.data());
    if (client.isNull())
        return nullptr;
    const QImage image =
        client.format() == QImage::Format_RGB32 ? client : client.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    // The layout of a 32-bit bottom-up device-independent bitmap: rows of width x 4 bytes.
    const size_t row_bytes = size_t((w * 32 + 31) / 32) * 4;
    const size_t size = row_bytes * size_t(h);
    // Rounded up here so that base64_encode has nothing to append: a 2 x 2 image has 16 bytes and
    // gets 18.
    std::vector<uint8_t> bytes((size + 2) / 3 * 3, 0);
    for (int y = 0; y < h; ++y) {
        // QImage stores the top row first, so row 0 of the target reads the last scan line.
        const auto* source = reinterpret_cast<const QRgb*>(image.constScanLine(h - 1 - y));
        uint8_t* target = bytes.data() + size_t(y) * row_bytes;
        for (int x = 0; x < w; ++x, target += 4) {
            target[0] = uint8_t(qBlue(source[x]));
            target[1] = uint8_t(qGreen(source[x]));
            target[2] = uint8_t(qRed(source[x]));
            target[3] = 0;
        }
    }
    m_screenshot_text = base64_encode(std::move(bytes));
    if (width)
        *width = w;
    if (height)
        *height = h;
    // Points into the renderer's own string, so the next successful grab replaces the text. A
    // failed capture returns before it touches the string, width or height.
    return m_screenshot_text.c_str();
}
