// Screenshots: the base64 encoding, the layout of the captured bytes (bottom-up rows of
// blue, green, red and an unused byte), and that the text is a faithful picture of what the
// window shows.
#include "display/screenshot.h"
#include "tests/display/render_fixture.h"

#include <QBuffer>
#include <QByteArray>

#include <string>

using namespace render_test;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Base64Test, EncodesEachGroupOfThreeBytesAsFourCharacters) {
    struct encode_case {
        std::vector<uint8_t> input;
        const char* text;
    };
    const encode_case cases[] = {
        {{}, ""},
        {bytes_of("foo"), "Zm9v"},
        {bytes_of("foobar"), "Zm9vYmFy"},
        {{0, 0, 0}, "AAAA"},
        {{0x00, 0x10, 0x83}, "ABCD"},
        {{0xFB, 0xEF, 0xBE}, "++++"},
        {{0xFF, 0xFF, 0xFF}, "////"},
        // A short last group is encoded as if filled with zero bytes: never any padding.
        {bytes_of("f"), "ZgAA"},
        {bytes_of("fo"), "Zm8A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64_encode(c.input), c.text);
}

class ScreenshotTest : public render_fixture {
  protected:
    // The screenshot text decoded, with its size.
    struct decoded {
        int width = -1, height = -1;
        QByteArray bytes;
        size_t length = 0;
    };
    decoded grab() {
        decoded d;
        const char* text = renderer->grab_screenshot(&d.width, &d.height);
        EXPECT_NE(text, nullptr);
        if (text) {
            d.length = std::strlen(text);
            d.bytes = QByteArray::fromBase64(QByteArray(text));
        }
        return d;
    }

    // Draws one distinct colour into every pixel and presents.
    void draw_pattern() {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                fill({double(x), double(y), x + 1.0, y + 1.0},
                     {uint8_t(40 * x + 10), uint8_t(60 * y + 5), uint8_t(7 * (x + y) + 1), 255});
        renderer->present();
    }
};

TEST_F(ScreenshotTest, TheTextLengthFollowsTheClientArea) {
    struct size_case {
        int width, height;
        size_t characters;
    };
    // 4 bytes a pixel, filled up to a multiple of 3, 4 characters per 3 bytes.
    const size_case cases[] = {{1, 1, 8}, {3, 1, 16}, {2, 2, 24}, {5, 3, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        open(c.width, c.height);
        renderer->present();
        const auto d = grab();
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.length, c.characters);
    }
}

TEST_F(ScreenshotTest, TheBytesAreBottomUpRowsOfBlueGreenRed) {
    open(3, 2);
    draw_pattern();
    const auto d = grab();
    ASSERT_EQ(d.bytes.size(), 3 * 2 * 4);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x) {
            const int y = 1 - row; // the first row is the window's bottom row
            const auto expected = pixel(x, y);
            const auto* p = reinterpret_cast<const uint8_t*>(d.bytes.constData()) + (row * 3 + x) * 4;
            EXPECT_EQ(p[0], expected.b) << x << ", " << y;
            EXPECT_EQ(p[1], expected.g) << x << ", " << y;
            EXPECT_EQ(p[2], expected.r) << x << ", " << y;
        }
}

// What the screenshot shows is the window's content: the last presented frame.
TEST_F(ScreenshotTest, AScreenshotIsAValidPngOfTheWindowsPixels) {
    open(24, 12);
    draw_pattern();
    const float white[3] = {1, 1, 1};
    draw_text(*renderer, 24, 12, 1.0f, "Hi", ndc_x(2), ndc_y(10), 10, 0, 0, white);
    renderer->present();
    const auto presented = back_buffer();
    // Drawn after the present: not on screen, so not in the screenshot.
    fill({0, 0, 24, 12}, {1, 2, 3, 255});

    const auto d = grab();
    ASSERT_EQ(d.bytes.size(), 24 * 12 * 4);
    QImage image(24, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(d.bytes.constData()) + ((11 - y) * 24 + x) * 4;
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    QImage loaded;
    ASSERT_TRUE(loaded.loadFromData(png, "PNG"));
    ASSERT_EQ(loaded.size(), QSize(24, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            const auto& p = presented[size_t(y * 24 + x)];
            EXPECT_EQ(loaded.pixel(x, y) & 0xFFFFFF, qRgb(p.r, p.g, p.b) & 0xFFFFFF) << x << ", " << y;
        }
}

TEST_F(ScreenshotTest, ASecondScreenshotReplacesTheTextOfTheFirst) {
    open(2, 1);
    draw_pattern();
    const char* first = renderer->grab_screenshot(nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    const std::string first_copy = first;
    fill({0, 0, 2, 1}, {255, 255, 255, 255});
    renderer->present();
    const char* second = renderer->grab_screenshot(nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(std::string(second), first_copy);
    EXPECT_EQ(std::string(first), std::string(second)); // the first pointer shows the new text
}

TEST_F(ScreenshotTest, AFailedCaptureGivesNullAndLeavesTheSizesAlone) {
    open(4, 4);
    renderer->present();
    window.reset();
    int width = -7, height = -9;
    EXPECT_EQ(renderer->grab_screenshot(&width, &height), nullptr);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -9);
}

} // namespace
