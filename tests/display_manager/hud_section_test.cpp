// The record-index section of the heads-up display, under the offscreen platform.

#include "display_manager/display_manager_hud_section.h"

#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// The indices announced since the spy was made or cleared.
std::vector<uint32_t> announced(QSignalSpy& spy) {
    std::vector<uint32_t> indices;
    for (const QList<QVariant>& arguments : spy)
        indices.push_back(arguments.at(0).value<uint32_t>());
    spy.clear();
    return indices;
}

using indices_t = std::vector<uint32_t>;

} // namespace

TEST(RecordIndexSection, FormAsBuilt) {
    Display_manager_hud_section section;
    QSpinBox* box = section.findChild<QSpinBox*>("recordIndexSpinBox");
    ASSERT_EQ(box, section.recordIndexSpinBox());
    EXPECT_EQ(section.objectName(), "Display_manager_hud_section");
    EXPECT_EQ(section.windowTitle(), "Form");
    EXPECT_EQ(box->minimumSize(), QSize(82, 18));
    EXPECT_EQ(box->maximumSize(), QSize(82, 18));
    EXPECT_EQ(box->baseSize(), QSize(82, 18));
    EXPECT_EQ(box->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(box->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(box->minimum(), 1);
    EXPECT_EQ(box->maximum(), 50000);
    EXPECT_EQ(box->toolTip(), "Record number");
    EXPECT_TRUE(box->styleSheet().contains("color: #6BFFFF")) << box->styleSheet().toStdString();
    EXPECT_TRUE(box->styleSheet().contains(":/res/up_arrow.png"));
    EXPECT_TRUE(box->styleSheet().contains(":/res/down_arrow.png"));
    EXPECT_EQ(section.timestampButton()->size(), QSize(26, 18));
    EXPECT_TRUE(section.timestampButton()->isEnabled());

    // Put into a parent with another name, it keeps that name.
    QWidget parent;
    auto* named = new Display_manager_hud_section(&parent);
    EXPECT_EQ(named->objectName(), "Display_manager_hud_section");
}

TEST(RecordIndexSection, ShowsTheRecordOutOfTheCount) {
    Display_manager_hud_section section;
    QSpinBox* box = section.recordIndexSpinBox();
    section.onSetRecordMaxIdx(9);
    section.onSetRecordIdx(2);
    EXPECT_EQ(box->text(), "3/10");
    EXPECT_EQ(box->maximum(), 10);

    // What the display manager announces when it clears its displays.
    section.onSetRecordMaxIdx(0);
    section.onSetRecordIdx(0);
    EXPECT_EQ(box->text(), "1/1");
}

TEST(RecordIndexSection, EveryChangeOfTheRecordShownIsAnnouncedOnce) {
    Display_manager_hud_section section;
    QSpinBox* box = section.recordIndexSpinBox();
    QSignalSpy spy(&section, &Display_manager_hud_section::recordIdxChanged);
    section.onSetRecordMaxIdx(9);
    EXPECT_EQ(announced(spy), indices_t{}) << "a maximum above the record shown";

    // Typed by the user.
    section.show();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "5");
    EXPECT_EQ(box->value(), 5);
    EXPECT_EQ(announced(spy), indices_t{4});

    // Set by the display manager: the index shown already, then another one.
    section.onSetRecordIdx(4);
    EXPECT_EQ(announced(spy), indices_t{});
    section.onSetRecordIdx(7);
    EXPECT_EQ(announced(spy), indices_t{7});
    EXPECT_EQ(box->text(), "8/10");

    // A smaller frame: the box lowers its value to the new last record and announces it.
    section.onSetRecordMaxIdx(3);
    EXPECT_EQ(announced(spy), indices_t{3});
    EXPECT_EQ(box->text(), "4/4");

    // From the footer viewer or the spectral dialog (numbers from 1): a new number is announced
    // by the box's own change and again by the call; the number shown already, once.
    section.on_recordIndexSpinBox_valueChanged(2);
    EXPECT_EQ(announced(spy), (indices_t{1, 1}));
    section.on_recordIndexSpinBox_valueChanged(2);
    EXPECT_EQ(announced(spy), indices_t{1});
    // A number outside the range is shown clamped, and the index announced is the one shown:
    // never the wrapped index of record 0.
    section.on_recordIndexSpinBox_valueChanged(0);
    EXPECT_EQ(announced(spy), (indices_t{0, 0}));
    section.on_recordIndexSpinBox_valueChanged(99);
    EXPECT_EQ(announced(spy), (indices_t{3, 3}));
}

TEST(RecordIndexSection, TheLargestCountDoesNotWrap) {
    Display_manager_hud_section section;
    QSpinBox* box = section.recordIndexSpinBox();
    section.onSetRecordMaxIdx(0xFFFFFFFFu);
    EXPECT_GE(box->maximum(), box->minimum());
    EXPECT_EQ(box->maximum(), std::numeric_limits<int>::max());
    EXPECT_EQ(box->suffix(), "/4294967296");
    QSignalSpy spy(&section, &Display_manager_hud_section::recordIdxChanged);
    section.onSetRecordIdx(70000);
    EXPECT_EQ(box->value(), 70001);
    EXPECT_EQ(announced(spy), indices_t{70000});
    section.onSetRecordIdx(0xFFFFFFFFu);
    EXPECT_EQ(box->value(), std::numeric_limits<int>::max());
}

TEST(RecordIndexSection, TheTimestampButtonAsksOnce) {
    Display_manager_hud_section section;
    QSignalSpy spy(&section, &Display_manager_hud_section::timestampButtonClicked);
    QTest::mouseClick(section.timestampButton(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

// The section as the heads-up display strip shows it, on its dark background: the digits in
// #6BFFFF, the arrows and the stamp drawn from the program's images. The picture is kept for a
// look (PELORIN_TEST_KEEP_FILES).
TEST(RecordIndexSection, Picture) {
    QWidget strip;
    strip.setStyleSheet("background-color: black;");
    auto* section = new Display_manager_hud_section(&strip);
    section->onSetRecordMaxIdx(9);
    section->onSetRecordIdx(2);
    strip.resize(section->sizeHint() + QSize(4, 4));
    section->move(2, 2);
    strip.show();
    const QImage image = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTemporaryDir folder;
    const QString path = folder.filePath("record_index_section.png");
    ASSERT_TRUE(image.save(path));
    keep_files::keep(path.toStdString());

    EXPECT_FALSE(QIcon(":/res/Stamp-04.png").isNull()) << "the images are not in the test's resources";
    // Some pixels of the digits are near #6BFFFF; none of the black strip is.
    int cyan = 0, white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            cyan += c.red() < 0x90 && c.green() > 0xE0 && c.blue() > 0xE0;
            white += c.red() > 0xF0 && c.green() > 0xF0 && c.blue() > 0xF0;
        }
    EXPECT_GT(cyan, 5);
    EXPECT_GT(white, 20) << "frame, arrows and stamp";
}

// Every frame sets the index and the count again: the box is repainted only when what it shows
// changes (a repaint of it repaints the window behind it too).
TEST(RecordIndexSection, AFrameThatChangesNothingRepaintsNothing) {
    struct paint_counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    };
    Display_manager_hud_section section;
    QSpinBox* box = section.recordIndexSpinBox();
    section.onSetRecordMaxIdx(3);
    section.onSetRecordIdx(0);
    paint_counter counter;
    box->installEventFilter(&counter);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section, hang_bound::ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 60000)) << "the first paint";
    QCoreApplication::processEvents();
    struct frame_case {
        const char* name;
        uint32_t index, last_index;
        bool repaints;
    };
    const frame_case frames[] = {
        {"the same record of the same count", 0, 3, false},
        {"another record", 2, 3, true},
        {"the same again", 2, 3, false},
        {"another count", 2, 7, true},
        {"the same again", 2, 7, false},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        counter.paints = 0;
        section.onSetRecordMaxIdx(f.last_index);
        section.onSetRecordIdx(f.index);
        if (f.repaints) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 60000));
        } else {
            // Events posted so far are handled: a repaint asked for would have come.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(counter.paints, 0);
        }
        EXPECT_EQ(box->value(), int(f.index) + 1);
        EXPECT_EQ(box->suffix(), QString("/%1").arg(f.last_index + 1));
    }
}
