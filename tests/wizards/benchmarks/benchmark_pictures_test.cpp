// Pictures of the benchmark wizards as a user sees them: the managed-buffers options of a system
// of two boards, and the conclusion of a bus benchmark run on them. Kept in PELORIN_TEST_KEEP_FILES
// when it is set (run under xvfb-run with QT_QPA_PLATFORM=xcb to see the real style).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QSpinBox>
#include <QTest>

#include <filesystem>
#include <set>

#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/widget_pictures.h"
#include "wizards/benchmarks/bus_benchmark.h"
#include "wizards/benchmarks/managed_buffers_benchmark.h"

using widget_pictures::picture_of;

TEST(BenchmarkPictures, ManagedBuffersOptionsAndABusConclusion) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56,56");
    {
        ManagedBuffersBenchmarkWizard wizard(1, nullptr);
        wizard.resize(640, 520);
        wizard.show();
        wizard.next();
        picture_of(wizard, "managed-buffers-benchmark-options.png");
    }
    BusBenchmarkWizard wizard(1, nullptr);
    wizard.resize(640, 520);
    wizard.show();
    wizard.next();
    auto* options = static_cast<BusBenchmarkOptionPage*>(wizard.page(1));
    options->unit_box()->setCurrentText("K");
    options->transfers_box()->setValue(2000);
    wizard.next();
    QTRY_COMPARE_WITH_TIMEOUT(wizard.currentId(), 3, hang_bound::ms);
    picture_of(wizard, "bus-benchmark-conclusion.png");
}
