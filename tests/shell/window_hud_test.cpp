// The heads-up display of the assembled window as a user reads it: every field shows the longest
// text it can hold whole, in each of the sans-serif fonts CI installs (the picture of a field holds
// as much ink as the text drawn on its own), rare values at the ends of a field (a rate of one
// FFT a day, a board just below zero) read whole without the strip's widgets overlapping, and the
// rate field empties when a Normal trigger waits instead of keeping the previous acquisition's rate.
#include "tests/acquisition/hud_ink_check.h"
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

// What overlaps in the heads-up display strip: two of its widgets that share pixels, or one that
// leaves the strip; empty when nothing does.
std::string hud_overlap(const QWidget& strip) {
    std::vector<const QWidget*> shown;
    for (const QWidget* child : strip.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            shown.push_back(child);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!strip.rect().contains(shown[i]->geometry()))
            return shown[i]->objectName().toStdString() + " leaves the strip";
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                return shown[i]->objectName().toStdString() + " overlaps " + shown[j]->objectName().toStdString();
    }
    return {};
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
                EXPECT_EQ(hud_ink::cut_text(field), "") << name;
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
            EXPECT_EQ(hud_ink::cut_text(field), "") << longest.field;
            if (longest.report)
                keep_picture(field->parentWidget(), "hud-" + family + "-" + std::to_string(picture++) + ".png");
        }
        for (const auto& [celsius, text] : std::vector<std::pair<float, const char*>>{
                 {-0.5f, "-0.5°C"}, {-9.5f, "-9.5°C"}, {-273.15f, "-273°C"}, {125.0f, "125°C"}, {42.5f, "42°C"}}) {
            QLineEdit* field = hud_field(*w, "temperatureLineEdit");
            ASSERT_NE(field, nullptr);
            hud_report_temperature(manager, celsius);
            ASSERT_TRUE(shell_dialogs::wait_until([&, want = text] {
                return field->text() == QString::fromUtf8(want);
            })) << field->text().toStdString()
                << ", not " << text;
            EXPECT_EQ(hud_ink::cut_text(field), "");
        }
        keep_picture(w.window.get(), "hud-window-" + family + ".png");
        EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    }
    QApplication::setFont(font_before);
}

// The rare values at the ends of what a field shows, reported as the acquisition reports them
// (a trigger that fires once a day, a throughput beyond a thousand GB a second, a board just below
// zero): each reads right and whole in the window, its field widened while it is shown without
// pushing the strip's other widgets over one another, and the usual texts give the strip back.
TEST(WindowHud, RareValuesAtTheEndsOfAFieldReadWhole) {
    EMULATE_BOARDS("56");
    window_t w("hud-rare-values");
    AcquisitionManager& manager = *w->acquisition_manager();
    w.acquire_once();
    auto* strip = w->findChild<Hud_widget*>();
    ASSERT_NE(strip, nullptr);
    QLineEdit* rate = hud_field(*w, "fftPerSecondLineEdit");
    QLineEdit* temperature = hud_field(*w, "temperatureLineEdit");
    ASSERT_TRUE(rate && temperature);
    emit manager.setThroughput(42e6f);
    hud_report_temperature(manager, 46.0f);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return temperature->text() == QString::fromUtf8("46°C"); }));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return rate->text() == "42 MB/s"; }));
    const int usual_rate = rate->width();
    const int usual_temperature = temperature->width();

    const std::vector<std::pair<std::function<void()>, const char*>> rare = {
        {[&] { emit manager.setFftPerSecond(1.0f / 86400); }, "1.16e-05 FFT/s"},
        {[&] { emit manager.setFftPerSecond(1.0f / 3600); }, "0.000278 FFT/s"},
        {[&] { emit manager.setThroughput(1.23e15f); }, "1.23e+06 GB/s"},
        {[&] { hud_report_temperature(manager, -0.0012f); }, "-0.0012°C"},
        {[&] { hud_report_temperature(manager, -0.0f); }, "0°C"},
        {[&] { hud_report_temperature(manager, -12345.0f); }, "-1.2e+04°C"},
    };
    int picture = 0;
    for (const auto& [report, text] : rare) {
        SCOPED_TRACE(text);
        report();
        QLineEdit* field = QString::fromUtf8(text).endsWith("C") ? temperature : rate;
        ASSERT_TRUE(shell_dialogs::wait_until([&, want = text] { return field->text() == QString::fromUtf8(want); }))
            << field->text().toStdString();
        // The strip's layout has made room for the field, which then shows its text whole.
        EXPECT_TRUE(shell_dialogs::wait_until([&] { return hud_overlap(*strip).empty(); })) << hud_overlap(*strip);
        EXPECT_EQ(hud_ink::cut_text(field), "");
        keep_picture(strip, "hud-rare-" + std::to_string(picture++) + ".png");
    }

    emit manager.setThroughput(42e6f);
    hud_report_temperature(manager, 46.0f);
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return rate->width() == usual_rate; })) << rate->width();
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return temperature->width() == usual_temperature; }))
        << temperature->width();
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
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
