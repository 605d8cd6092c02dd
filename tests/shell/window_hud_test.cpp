// The heads-up display of the assembled window as a user reads it: every field shows the longest
// text it can hold whole, in each of the sans-serif fonts CI installs (the picture of a field holds
// as much ink as the text drawn on its own), and the rate field empties when a Normal trigger
// waits instead of keeping the previous acquisition's rate.
#include "tests/shell/assembled_window.h"
#include "tests/shell/window_walk_support.h"

#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSpinBox>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace assembled_window;

// The first and last columns of the picture that hold ink (a pixel other than the background's).
std::optional<std::pair<int, int>> hud_ink_columns(const QImage& picture, QColor background) {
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

// What is wrong with the field's picture of its text, or nothing: the ink the field draws must be
// as wide as the text drawn alone in the field's font, and must not touch the field's edges.
std::string hud_cut_text(QLineEdit* field) {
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
    const auto drawn = hud_ink_columns(shown, background);
    const auto whole = hud_ink_columns(alone, background);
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

QLineEdit* hud_field(Orvane& window, const char* name) {
    auto* field = window.findChild<QLineEdit*>(name);
    EXPECT_NE(field, nullptr) << name;
    return field;
}

// One longest text of a field: how the acquisition reports it, and what the field then reads.
struct hud_longest_t {
    const char* field;
    std::function<void(AcquisitionManager&)> report;
    const char* text;
};

const std::vector<hud_longest_t>& hud_longest_texts() {
    using qvx::clock_source_t;
    static const std::vector<hud_longest_t> texts = {
        {"fftPerSecondLineEdit", [](AcquisitionManager& m) { emit m.setFftPerSecond(0.00888f); }, "0.00888 FFT/s"},
        {"fftPerSecondLineEdit", [](AcquisitionManager& m) { emit m.setFftPerSecond(0.0422f); }, "0.0422 FFT/s"},
        {"fftPerSecondLineEdit", [](AcquisitionManager& m) { emit m.setFftPerSecond(1510.0f); }, "1.51k FFT/s"},
        {"fftPerSecondLineEdit", [](AcquisitionManager& m) { emit m.setThroughput(0.00888f); }, "0.00888 B/s"},
        {"fftPerSecondLineEdit", [](AcquisitionManager& m) { emit m.setThroughput(888e6f); }, "888 MB/s"},
        {"sampleRateLineEdit",
         [](AcquisitionManager& m) {
             emit m.setAcquisitionParameters(8'880'000'000, 4'294'967'295u, Acquisition_mode::fpga_fft,
                                             qvx::adma_mode_t::npt, clock_source_t::external_10mhz_ref);
         },
         "8.88 GS/s"},
        {"recordLengthLineEdit", {}, "4.295 GS"},
        {"modeLineEdit", {}, "FPGA"},
        {"admaModeLineEdit", {}, "NPT"},
        {"clockTypeLineEdit", {}, "Ext"},
        {"sampleRateLineEdit",
         [](AcquisitionManager& m) {
             emit m.setAcquisitionParameters(88'800'000, 888'800u, Acquisition_mode::gpu,
                                             qvx::adma_mode_t::triggered_streaming, clock_source_t::internal);
         },
         "88.8 MS/s"},
        {"recordLengthLineEdit", {}, "888.8 kS"},
        {"modeLineEdit", {}, "GPU"},
        {"admaModeLineEdit", {}, "TS"},
        {"clockTypeLineEdit", {}, "Int"},
    };
    return texts;
}

// The board's temperature as its parameter reads it, then the heads-up display's refresh.
void hud_report_temperature(AcquisitionManager& manager, float celsius) {
    qvx::set_parameter(qvx::get_board_by_system_id(1, 1), qvx::parameter_t{qvxapi::parameter::temperature},
                       std::bit_cast<int32_t>(celsius));
    emit manager.setMaxTemperature();
}

} // namespace

TEST(WindowHud, EveryFieldShowsItsLongestTextWholeInEachFont) {
    EMULATE_BOARDS("56");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QFont font_before = QApplication::font();
    const std::vector<std::string> families = window_walk::installed_sans_families();
    ASSERT_FALSE(families.empty()) << "none of the fonts scripts/setup.sh installs";
    for (const auto& family : families) {
        SCOPED_TRACE(family);
        QFont font = font_before;
        font.setFamily(QString::fromStdString(family));
        QApplication::setFont(font);
        window_t w("hud-" + std::to_string(std::hash<std::string>{}(family)));
        AcquisitionManager& manager = *w->acquisition_manager();

        // What a first acquisition shows, then the longest texts of each field.
        w.acquire_once();
        for (const char* name : {"fftPerSecondLineEdit", "sampleRateLineEdit", "recordLengthLineEdit", "modeLineEdit",
                                 "admaModeLineEdit", "clockTypeLineEdit", "temperatureLineEdit"}) {
            QLineEdit* field = hud_field(*w, name);
            ASSERT_NE(field, nullptr);
            if (!field->text().isEmpty()) {
                EXPECT_EQ(hud_cut_text(field), "") << name;
            }
        }
        int picture = 0;
        for (const auto& longest : hud_longest_texts()) {
            QLineEdit* field = hud_field(*w, longest.field);
            ASSERT_NE(field, nullptr);
            if (longest.report)
                longest.report(manager);
            ASSERT_TRUE(shell_dialogs::wait_until([&] { return field->text() == QString::fromUtf8(longest.text); }))
                << longest.field << " reads " << field->text().toStdString() << ", not " << longest.text;
            EXPECT_EQ(hud_cut_text(field), "") << longest.field;
            if (longest.report)
                keep_picture(field->parentWidget(), "hud-" + family + "-" + std::to_string(picture++) + ".png");
        }
        for (const auto& [celsius, text] : std::vector<std::pair<float, const char*>>{
                 {-0.5f, "-0.5°C"}, {-9.5f, "-9.5°C"}, {-273.15f, "-273°C"}, {125.0f, "125°C"}, {42.5f, "42°C"}}) {
            QLineEdit* field = hud_field(*w, "temperatureLineEdit");
            ASSERT_NE(field, nullptr);
            hud_report_temperature(manager, celsius);
            ASSERT_TRUE(shell_dialogs::wait_until([&] { return field->text() == QString::fromUtf8(text); }))
                << field->text().toStdString() << ", not " << text;
            EXPECT_EQ(hud_cut_text(field), "");
        }
        keep_picture(w.window.get(), "hud-window-" + family + ".png");
        EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    }
    QApplication::setFont(font_before);
}

// An infinite acquisition that triggers on the time-out (Automatic) shows its throughput; the
// sidebar's trigger mode set to Normal with a level above the sine's peak restarts it on a
// trigger that never comes: once the window shows the wait, the rate field is empty.
TEST(WindowHud, TheRateEmptiesWhileANormalTriggerWaits) {
    EMULATE_BOARDS("56");
    window_t w("hud-normal-trigger");
    namespace sm = qvxemu::signal_model;

    // Configure > Trigger...: engine J on channel A at a level above the sine's peak, Ok.
    auto* page = open_from_menu<QDialog>(*w, "Configure", "Trigger...", "Configure Trigger");
    ASSERT_NE(page, nullptr);
    const SystemNode system = w->applied_configuration().systems.at(1);
    const auto range = *sm::range_of(uint32_t(system.boards.at(1).channels.at(int32_t(qvx::channel_t::A)).range));
    const auto sine = sm::signal_of(1, 1, 0);
    const int above_peak =
        int(sm::trigger_code::level_centre) + int(std::lround(1.2 * sine.amplitude_mv / range.span_mv * 256));
    pick(page->findChild<QComboBox*>("triggerOperationComboBox"), "J");
    pick(page->findChild<QComboBox*>("engineJSourceComboBox"), "Channel A");
    auto* level = page->findChild<QSpinBox*>("engineJLevelSpinBox");
    ASSERT_NE(level, nullptr);
    level->setFocus();
    level->selectAll();
    QTest::keyClicks(level, QString::number(above_peak));
    ASSERT_EQ(level->value(), above_peak);
    click(find_shown<QAbstractButton>(page, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return w->applied_configuration().systems.at(1).trigger.engines.at(0).level == above_peak; }));

    QLineEdit* rate = hud_field(*w, "fftPerSecondLineEdit");
    ASSERT_NE(rate, nullptr);
    click(w->main_menu()->loop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return rate->text().endsWith("B/s"); }))
        << "no throughput shown: " << rate->text().toStdString();

    pick(w->main_menu()->trigger_mode(), "Normal");
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return w->applied_configuration().systems.at(1).trigger.trig_mode == trig_mode_t::normal; }));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return w->acquisition_running() && w->acquire_state_icon() == "hourglass";
    })) << "the window never showed the wait";
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return rate->text().isEmpty(); }))
        << "the rate field reads " << rate->text().toStdString() << " while nothing arrives";
    keep_picture(w.window.get(), "hud-normal-trigger-waits.png");
    click(w->main_menu()->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}
