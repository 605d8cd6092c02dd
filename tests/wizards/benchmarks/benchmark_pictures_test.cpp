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
#include "tests/support/keep_files.h"
#include "wizards/benchmarks/bus_benchmark.h"
#include "wizards/benchmarks/managed_buffers_benchmark.h"

namespace {

// Saves the wizard's picture and returns it; the picture must show more than a plain surface.
QImage picture_of(QWidget& wizard, const std::string& name) {
    QCoreApplication::processEvents();
    const QImage image = wizard.grab().toImage();
    const auto path = keep_files::path_for(name, std::filesystem::temp_directory_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4u) << name << " shows nothing";
    return image;
}

} // namespace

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
    QTRY_COMPARE_WITH_TIMEOUT(wizard.currentId(), 3, 20000);
    picture_of(wizard, "bus-benchmark-conclusion.png");
}
