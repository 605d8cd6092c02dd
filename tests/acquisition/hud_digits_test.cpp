// The heads-up display's fields in a font whose digits differ in width: each field's usual width
// holds every usual text in the font's widest digit, so that a number of a usual shape never
// widens its field, whichever digits it has.
//
// The machine's fonts all have digits of one width, so the test makes a font of its own: a
// TrueType font of plain boxes, every printable character 600 units wide but the digit one
// (250) and the digit seven (900). The texts the fields are sized for are written with ones and
// eights; a field sized for those as they are, not in the widest digit, is too narrow for the
// same texts in sevens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acquisition/hud_widget.h"
#include "tests/acquisition/acquisition_test_support.h"
#include "tests/acquisition/hud_ink_check.h"
#include "tests/acquisition/hud_reports.h"

namespace {

using namespace acquisition_test;

// Big-endian bytes, as the font's tables are written.
class hud_font_bytes {
  public:
    void u16(uint32_t v) {
        m_bytes.push_back(char((v >> 8) & 0xFF));
        m_bytes.push_back(char(v & 0xFF));
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void append(const QByteArray& more) { m_bytes.append(more); }
    void pad() {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back('\0');
    }
    const QByteArray& bytes() const { return m_bytes; }

  private:
    QByteArray m_bytes;
};

constexpr uint32_t hud_font_units = 1000;
constexpr uint32_t hud_font_narrow_digit = 250; // the digit one
constexpr uint32_t hud_font_wide_digit = 900;   // the digit seven
constexpr uint32_t hud_font_others = 600;       // every other character

uint32_t hud_font_advance(char16_t c) {
    if (c == u'1')
        return hud_font_narrow_digit;
    if (c == u'7')
        return hud_font_wide_digit;
    return hud_font_others;
}

// A TrueType font of the printable ASCII characters and the degree sign, each a box of its width
// less a margin (the space an empty glyph), named `family`.
QByteArray hud_proportional_digit_font(const QString& family) {
    std::vector<char16_t> characters;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        characters.push_back(c);
    characters.push_back(u'\u00B0');
    const uint32_t glyphs = uint32_t(characters.size()) + 1; // glyph 0: the missing character's

    hud_font_bytes glyf, loca, hmtx;
    loca.u16(0);
    hmtx.u16(hud_font_others);
    hmtx.u16(0);
    loca.u16(0); // glyph 0 has no outline
    for (const char16_t c : characters) {
        const uint32_t advance = hud_font_advance(c);
        hmtx.u16(advance);
        hmtx.u16(60);
        if (c != u' ') {
            const int16_t left = 60, right = int16_t(advance - 60), bottom = 0, top = 700;
            glyf.u16(1); // one contour
            for (const int16_t v : {left, bottom, right, top})
                glyf.u16(uint16_t(v));
            glyf.u16(3); // its last point
            glyf.u16(0); // no instructions
            for (int i = 0; i < 4; ++i)
                glyf.append(QByteArray(1, '\x01')); // on the curve, coordinates as 16-bit deltas
            // Clockwise from the bottom left: up, right, down.
            for (const int16_t dx : {left, int16_t(0), int16_t(right - left), int16_t(0)})
                glyf.u16(uint16_t(dx));
            for (const int16_t dy : {bottom, int16_t(top - bottom), int16_t(0), int16_t(bottom - top)})
                glyf.u16(uint16_t(dy));
        }
        loca.u16(uint32_t(glyf.bytes().size() / 2));
    }

    hud_font_bytes cmap; // format 4: a segment a character, and the closing one
    const uint32_t segments = uint32_t(characters.size()) + 1;
    uint32_t search = 1, selector = 0;
    while (search * 2 <= segments) {
        search *= 2;
        ++selector;
    }
    cmap.u16(0);
    cmap.u16(1);
    cmap.u16(3); // Windows, Unicode BMP
    cmap.u16(1);
    cmap.u32(12);
    cmap.u16(4);
    cmap.u16(16 + 8 * segments);
    cmap.u16(0);
    cmap.u16(2 * segments);
    cmap.u16(2 * search);
    cmap.u16(selector);
    cmap.u16(2 * segments - 2 * search);
    for (const char16_t c : characters)
        cmap.u16(c);
    cmap.u16(0xFFFF);
    cmap.u16(0);
    for (const char16_t c : characters)
        cmap.u16(c);
    cmap.u16(0xFFFF);
    for (size_t i = 0; i < characters.size(); ++i)
        cmap.u16(uint32_t(i + 1 - characters[i]) & 0xFFFF);
    cmap.u16(1);
    for (uint32_t i = 0; i < segments; ++i)
        cmap.u16(0);

    hud_font_bytes head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    head.u32(0); // the checksum adjustment: no reader of this font looks at it
    head.u32(0x5F0F3CF5);
    head.u16(0x000B);
    head.u16(hud_font_units);
    for (int i = 0; i < 4; ++i)
        head.u32(0); // created, modified
    head.u16(0);
    head.u16(uint16_t(int16_t(-200)));
    head.u16(hud_font_wide_digit);
    head.u16(800);
    head.u16(0);
    head.u16(8);
    head.u16(2);
    head.u16(0); // short offsets in loca
    head.u16(0);

    hud_font_bytes hhea;
    hhea.u32(0x00010000);
    hhea.u16(800);
    hhea.u16(uint16_t(int16_t(-200)));
    hhea.u16(0);
    hhea.u16(hud_font_wide_digit);
    hhea.u16(0);
    hhea.u16(0);
    hhea.u16(hud_font_wide_digit);
    hhea.u16(1);
    hhea.u16(0);
    hhea.u16(0);
    for (int i = 0; i < 4; ++i)
        hhea.u16(0);
    hhea.u16(0);
    hhea.u16(glyphs);

    hud_font_bytes maxp;
    maxp.u32(0x00010000);
    maxp.u16(glyphs);
    maxp.u16(4);
    maxp.u16(1);
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(2);
    for (int i = 0; i < 8; ++i)
        maxp.u16(0);

    hud_font_bytes name;
    const QString names[] = {family, QStringLiteral("Regular"), family + QStringLiteral(" 1.0"), family, family};
    const uint16_t ids[] = {1, 2, 3, 4, 6};
    name.u16(0);
    name.u16(5);
    name.u16(6 + 12 * 5);
    QByteArray strings;
    for (int i = 0; i < 5; ++i) {
        QByteArray text;
        for (const QChar c : names[i]) {
            text.push_back(char(c.unicode() >> 8));
            text.push_back(char(c.unicode() & 0xFF));
        }
        name.u16(3);
        name.u16(1);
        name.u16(0x0409);
        name.u16(ids[i]);
        name.u16(uint32_t(text.size()));
        name.u16(uint32_t(strings.size()));
        strings.append(text);
    }
    name.append(strings);

    hud_font_bytes post;
    post.u32(0x00030000); // no glyph names
    for (int i = 0; i < 7; ++i)
        post.u32(0);

    // The table directory, its tags in order.
    const std::map<std::string, QByteArray> tables = {
        {"cmap", cmap.bytes()}, {"glyf", glyf.bytes()}, {"head", head.bytes()},
        {"hhea", hhea.bytes()}, {"hmtx", hmtx.bytes()}, {"loca", loca.bytes()},
        {"maxp", maxp.bytes()}, {"name", name.bytes()}, {"post", post.bytes()}};
    const auto count = uint32_t(tables.size());
    hud_font_bytes font;
    font.u32(0x00010000);
    font.u16(count);
    font.u16(8 * 16); // eight tables make the largest power of two not above nine
    font.u16(3);
    font.u16(count * 16 - 8 * 16);
    uint32_t offset = 12 + 16 * count;
    for (const auto& [tag, data] : tables) {
        font.append(QByteArray(tag.data(), 4));
        uint32_t sum = 0;
        QByteArray padded = data;
        while (padded.size() % 4 != 0)
            padded.push_back('\0');
        for (qsizetype i = 0; i < padded.size(); i += 4)
            sum += uint32_t(uint8_t(padded[i])) << 24 | uint32_t(uint8_t(padded[i + 1])) << 16 |
                   uint32_t(uint8_t(padded[i + 2])) << 8 | uint32_t(uint8_t(padded[i + 3]));
        font.u32(sum);
        font.u32(offset);
        font.u32(uint32_t(data.size()));
        offset += uint32_t(padded.size());
    }
    for (const auto& entry : tables) {
        font.append(entry.second);
        font.pad();
    }
    return font.bytes();
}

// The application's font is the made one, at 16 pixels, while the test runs.
class HudDigits : public testing::Test {
  protected:
    void SetUp() override {
        const int id = QFontDatabase::addApplicationFontFromData(
            hud_proportional_digit_font(QStringLiteral("Pelorin Box Digits")));
        ASSERT_NE(id, -1) << "the made font did not load";
        m_font_id = id;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        ASSERT_FALSE(families.isEmpty());
        m_saved = QApplication::font();
        QFont font(families.front());
        font.setPixelSize(16);
        QApplication::setFont(font);
        const QFontMetrics metrics(QApplication::font());
        ASSERT_GT(metrics.horizontalAdvance(QLatin1Char('7')), 2 * metrics.horizontalAdvance(QLatin1Char('1')))
            << "the made font is not the application's: its digits are one width";
    }
    void TearDown() override {
        QApplication::setFont(m_saved);
        if (m_font_id >= 0)
            QFontDatabase::removeApplicationFont(m_font_id);
    }

    QFont m_saved;
    int m_font_id = -1;
};

// A text of a usual shape in sevens, and how the section is told it.
struct hud_digits_case {
    const char* field; // the field's object name
    std::function<void(Acquisition_manager_hud_section&)> report;
    const char* text;
};

TEST_F(HudDigits, AUsualTextInTheWidestDigitKeepsItsFieldAtItsUsualWidth) {
    EMULATE_FREE_BOARDS("56");
    using namespace hud_reports;
    const hud_digits_case cases[] = {
        {"fftPerSecondLineEdit", fft_per_second(777.0f), "777 FFT/s"},
        {"fftPerSecondLineEdit", fft_per_second(777e3f), "777k FFT/s"},
        {"fftPerSecondLineEdit", fft_per_second(0.00777f), "0.00777 FFT/s"},
        {"fftPerSecondLineEdit", throughput(777e9f), "777 GB/s"},
        {"sampleRateLineEdit", parameters(7'770'000'000, 1024), "7.77 GS/s"},
        {"sampleRateLineEdit", parameters(777'000'000, 1024), "777 MS/s"},
        {"recordLengthLineEdit", parameters(1'000'000'000, 7777), "7.777 kS"},
        {"recordLengthLineEdit", parameters(1'000'000'000, 7'777'000), "7.777 MS"},
        {"temperatureLineEdit", temperature(-77.0f), "-77°C"},
        {"temperatureLineEdit", temperature(-7.7f), "-7.7°C"},
        {"temperatureLineEdit", temperature(777.0f), "777°C"},
    };
    for (const hud_digits_case& c : cases) {
        Acquisition_manager_hud_section section(nullptr);
        auto* field = section.findChild<QLineEdit*>(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        const int usual = field->width();
        c.report(section);
        ASSERT_EQ(field->text(), QString::fromUtf8(c.text)) << c.field;
        EXPECT_EQ(field->width(), usual) << "\"" << c.text << "\" widened " << c.field << " from its usual " << usual
                                         << " px: the usual width was not measured in the font's widest digit";
        EXPECT_EQ(hud_ink::cut_text(field), "") << c.text;
    }
}

} // namespace
