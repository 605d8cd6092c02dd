// The heads-up display: the container's grids, where the acquisition manager puts its fields,
// the texts of the acquisition parameters and rates, the board temperature, and the keys the
// fields emit.
#include <gtest/gtest.h>

#include <QFocusEvent>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <QGridLayout>
#include <QTest>

#include "acquisition/hud_widget.h"
#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"
#include "model/notifier.h"
#include "tests/acquisition/acquisition_test_support.h"
#include "tests/acquisition/hud_ink_check.h"
#include "tests/acquisition/hud_reports.h"
#include "tests/support/queued_spy.h"

namespace {

using namespace acquisition_test;
using qvx::clock_source_t;

// Gives the widget in row 0 of a grid, or null when the cell is empty or holds a spacer or nested
// layout, so a misplaced field shows up as a failed pointer comparison.
QWidget* at(QGridLayout* grid, int column) {
    QLayoutItem* item = grid->itemAtPosition(0, column);
    return item ? item->widget() : nullptr;
}

TEST(HudWidget, HasThreeGridsInOneRow) {
    Hud_widget hud(nullptr);
    EXPECT_EQ(hud.objectName(), "Hud_widget");
    EXPECT_EQ(hud.size(), QSize(650, 128));
    EXPECT_EQ(hud.left_layout()->objectName(), "leftLayout");
    EXPECT_EQ(hud.central_layout()->objectName(), "centralLayout");
    EXPECT_EQ(hud.right_layout()->objectName(), "rightLayout");
    EXPECT_EQ(hud.central_layout()->contentsMargins(), QMargins(0, 0, 2, 0));
    EXPECT_EQ(hud.right_layout()->contentsMargins(), QMargins(0, 0, 0, 0));

    // The three widgets start without a parent and are never deleted here: once added they belong
    // to the container, whose destructor at the end of the test deletes them.
    auto* left = new QWidget;
    auto* central = new QWidget;
    auto* right = new QWidget;
    hud.add_left_widget(left, 4);
    hud.add_central_widget(central, 0);
    hud.add_right_widget(right, 5);
    EXPECT_EQ(at(hud.left_layout(), 4), left);
    EXPECT_EQ(at(hud.central_layout(), 0), central);
    EXPECT_EQ(at(hud.right_layout(), 5), right);
    EXPECT_EQ(left->parentWidget(), &hud) << "the container owns what it is given";
    // Alignment belongs to the layout's item rather than to the widget, so it has to be read from
    // the grid cell.
    EXPECT_EQ(hud.left_layout()->itemAtPosition(0, 4)->alignment(), Qt::AlignVCenter);
}

TEST(HudWidget, TheAcquisitionManagerPutsItsFieldsIntoTheGrids) {
    // The emulated board has to be in place before the run is built, because building it already
    // reads the temperature that the last check expects.
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    const auto* section = run.manager->hud_section();
    // The accessors of the section are compared by pointer with the grid cells, so a field that
    // exists but sits in another column fails. Columns not listed here are left unchecked.
    EXPECT_EQ(at(run.hud->left_layout(), 1), section->recordLengthLineEdit());
    EXPECT_EQ(at(run.hud->left_layout(), 2), section->modeLineEdit());
    EXPECT_EQ(at(run.hud->left_layout(), 3), section->admaModeLineEdit());
    EXPECT_EQ(at(run.hud->left_layout(), 5), section->temperatureLineEdit());
    EXPECT_EQ(at(run.hud->left_layout(), 6), section->fftPerSecondLineEdit());
    EXPECT_EQ(at(run.hud->right_layout(), 2), section->clockTypeLineEdit());
    EXPECT_EQ(at(run.hud->right_layout(), 3), section->sampleRateLineEdit());
    // The manager asks for the temperature once when it builds the section: the emulated board
    // reads 42.5 degrees, two significant digits.
    EXPECT_EQ(section->temperatureLineEdit()->text(), QString::fromUtf8("42°C"));
}

// A field's key follows from its object name alone. Several fields may share one key, as the mode
// and the AutoDMA mode both give "acquire", and a name that is not known gives an empty key.
TEST(HudWidget, KeysFollowTheObjectNames) {
    const std::pair<const char*, const char*> keys[] = {
        {"recordLengthLineEdit", "record_length"},
        {"modeLineEdit", "acquire"},
        {"admaModeLineEdit", "acquire"},
        {"temperatureLineEdit", "temperature"},
        {"clockTypeLineEdit", "clock"},
        {"sampleRateLineEdit", "clock"},
        {"someOtherLineEdit", ""},
    };
    for (const auto& [name, key] : keys) {
        CustomLineEdit field;
        field.setObjectName(name);
        EXPECT_EQ(field.key(), key) << name;
        // Asking for the key must leave the object name as it was, since the name is also what
        // finds the field and its key the next time.
        EXPECT_EQ(field.objectName(), name);
    }
}

TEST(HudSection, FieldsAreReadOnlyAndStartEmptyButTheTemperature) {
    Acquisition_manager_hud_section section(nullptr);
    EXPECT_EQ(section.objectName(), "Acquisition_manager_hud_section");
    // The accessors return different pointer types. The casts bring them to QLineEdit*, because a
    // braced list in a range-for needs one element type.
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(section.sampleRateLineEdit()),
          static_cast<QLineEdit*>(section.recordLengthLineEdit()), static_cast<QLineEdit*>(section.modeLineEdit()),
          static_cast<QLineEdit*>(section.admaModeLineEdit()), static_cast<QLineEdit*>(section.clockTypeLineEdit()),
          section.fftPerSecondLineEdit()}) {
        EXPECT_TRUE(field->isReadOnly()) << field->objectName().toStdString();
        EXPECT_EQ(field->text(), "") << field->objectName().toStdString();
    }
    // Building the section by itself reads no temperature: the placeholder stays until
    // onSetMaxTemperature gets a usable reading. This test therefore needs no emulated board.
    EXPECT_EQ(section.temperatureLineEdit()->text(), QString::fromUtf8("--°C"));
    // The form's widths are the least each field takes (a font that needs more room for the
    // field's longest text widens it); the heights are the form's.
    const std::pair<QLineEdit*, QSize> least[] = {
        {section.fftPerSecondLineEdit(), {70, 15}}, {section.sampleRateLineEdit(), {60, 15}},
        {section.recordLengthLineEdit(), {60, 15}}, {section.modeLineEdit(), {40, 15}},
        {section.admaModeLineEdit(), {30, 15}},     {section.clockTypeLineEdit(), {24, 15}},
        {section.temperatureLineEdit(), {43, 18}}};
    for (const auto& [field, size] : least) {
        EXPECT_GE(field->width(), size.width()) << field->objectName().toStdString();
        EXPECT_EQ(field->height(), size.height()) << field->objectName().toStdString();
        // Equal minimum and maximum sizes keep a layout from stretching or squeezing the field, so
        // its width changes only when the section sets a new one.
        EXPECT_EQ(field->minimumSize(), field->maximumSize()) << "fixed: " << field->objectName().toStdString();
    }
    EXPECT_EQ(section.recordLengthLineEdit()->toolTip(), "Record length");
    EXPECT_EQ(section.sampleRateLineEdit()->toolTip(), "Sample rate");
}

// One call of onSetAcquisitionParameters and the texts it must leave. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct parameters_case {
    const char* name;
    uint64_t sample_rate;
    uint32_t samples;
    Acquisition_mode mode;
    // Kept as a plain number and turned into qvx::adma_mode_t at the call, so a row can hold a
    // value without needing a named enumerator.
    uint32_t adma;
    // Decides two texts at once. The rate is shown for the internal clock and the 10 MHz reference
    // only, while "Ext" is shown for the reference and the external clock. The internal clock
    // divided by 4 therefore reads "Int" with an empty rate.
    clock_source_t clock;
    // expected texts
    const char* rate_text;
    // Four significant digits, then the scale letter and the unit: 8192 samples give "8.192 kS".
    // Below a thousand a space stands in for the letter, so 256 samples give "256.0  S" with two
    // spaces.
    const char* length_text;
    const char* mode_text;
    const char* mode_tip;
    const char* adma_text;
    const char* clock_text;
};
PRINT_CASE_BY_NAME(parameters_case)

const parameters_case parameters_cases[] = {
    {"internal_1_GS", 1'000'000'000, 8192, Acquisition_mode::time_domain, 0x200, clock_source_t::internal, "1.00 GS/s",
     "8.192 kS", "TD", "Acquisition mode: Time domain", "NPT", "Int"},
    {"internal_500_MS", 500'000'000, 256, Acquisition_mode::fpga_fft, 0x0, clock_source_t::internal, "500 MS/s",
     "256.0  S", "FPGA", "Acquisition mode: On-FPGA FFT", "TR", "Int"},
    {"internal_rate_0_shows_none", 0, 1024, Acquisition_mode::gpu, 0x100, clock_source_t::internal, "", "1.024 kS",
     "GPU", "Acquisition mode: QVX-GPU", "CS", "Int"},
    {"external_reference_shows_rate_and_ext", 2'000'000'000, 1024, Acquisition_mode::time_domain, 0x400,
     clock_source_t::external_10mhz_ref, "2.00 GS/s", "1.024 kS", "TD", "Acquisition mode: Time domain", "TS", "Ext"},
    {"internal_div_4_is_int_without_rate", 1'000'000'000, 1024, Acquisition_mode::time_domain, 0x200,
     clock_source_t::internal_div_4, "", "1.024 kS", "TD", "Acquisition mode: Time domain", "NPT", "Int"},
    {"external_clock_is_ext_without_rate", 1'000'000'000, 1024, Acquisition_mode::time_domain, 0x200,
     clock_source_t::external, "", "1.024 kS", "TD", "Acquisition mode: Time domain", "NPT", "Ext"},
};

// GoogleTest registers the parametrised tests under "Cases/HudParameters". The plain TEST below
// can use the same suite name without mixing two fixtures in one suite, which GoogleTest would
// report as a failure.
class HudParameters : public testing::TestWithParam<parameters_case> {};

TEST_P(HudParameters, ShowTheirTexts) {
    const auto& c = GetParam();
    // Each case gets a new section, so no text can be left over from the case before it.
    Acquisition_manager_hud_section section(nullptr);
    section.onSetAcquisitionParameters(c.sample_rate, c.samples, c.mode, qvx::adma_mode_t{c.adma}, c.clock);
    EXPECT_EQ(section.sampleRateLineEdit()->text(), QString::fromUtf8(c.rate_text));
    EXPECT_EQ(section.recordLengthLineEdit()->text(), QString::fromUtf8(c.length_text));
    EXPECT_EQ(section.modeLineEdit()->text(), c.mode_text);
    EXPECT_EQ(section.modeLineEdit()->toolTip(), c.mode_tip);
    EXPECT_EQ(section.admaModeLineEdit()->text(), c.adma_text);
    // Only the beginning of this tool tip and of the clock's is fixed; what follows can be
    // reworded without touching the table.
    EXPECT_TRUE(section.admaModeLineEdit()->toolTip().startsWith("AutoDMA mode: "));
    EXPECT_EQ(section.clockTypeLineEdit()->text(), c.clock_text);
    EXPECT_TRUE(section.clockTypeLineEdit()->toolTip().startsWith("Sample clock source: "));
}

// The lambda names each test after its row, for example
// Cases/HudParameters.ShowTheirTexts/internal_1_GS, so that a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Cases, HudParameters, testing::ValuesIn(parameters_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HudParameters, UnknownModesLeaveThePreviousTexts) {
    Acquisition_manager_hud_section section(nullptr);
    // The first call gives every field a known text. Without it, the checks after the second call
    // could not tell a text that was kept from one that was never set.
    section.onSetAcquisitionParameters(1'000'000'000, 1024, Acquisition_mode::time_domain, qvx::adma_mode_t::npt,
                                       clock_source_t::internal);
    // Neither 7 nor 0x300 has a text, while the rate, the length and the clock are still valid. An
    // unknown mode must not blank its field or show a wrong name.
    section.onSetAcquisitionParameters(1'000'000'000, 1024, static_cast<Acquisition_mode>(7), qvx::adma_mode_t{0x300},
                                       clock_source_t::internal);
    EXPECT_EQ(section.modeLineEdit()->text(), "TD");
    EXPECT_EQ(section.modeLineEdit()->toolTip(), "Acquisition mode: Time domain");
    EXPECT_EQ(section.admaModeLineEdit()->text(), "NPT");
    EXPECT_TRUE(section.admaModeLineEdit()->toolTip().startsWith("AutoDMA mode: ")) << "set, with what it can show";
}

TEST(HudRates, ThreeSignificantDigitsAndTheSuffixOfTheScale) {
    Acquisition_manager_hud_section section(nullptr);
    // The scale is chosen before the rounding. 1000 reaches the k scale and gives "1k", but 999.5
    // is still below it, gets no letter, and rounds in three digits to "1e+03".
    const std::pair<float, const char*> ffts[] = {
        {1000.0f, "1k FFT/s"},  {512.0f, "512 FFT/s"},   {1.5e6f, "1.5M FFT/s"},
        {2.5e9f, "2.5G FFT/s"}, {999.5f, "1e+03 FFT/s"},
    };
    for (const auto& [rate, text] : ffts) {
        section.onSetFftPerSecond(rate);
        EXPECT_EQ(section.fftPerSecondLineEdit()->text(), text) << rate;
    }
    EXPECT_EQ(section.fftPerSecondLineEdit()->toolTip(), "FFTs per second");

    // Throughput goes to the same field as the FFT rate, and the tool tip tells which of the two
    // is shown. Here the scale letter joins the unit ("12.3 kB/s"), whereas for FFTs it joins the
    // number ("1.5M FFT/s").
    const std::pair<float, const char*> throughputs[] = {
        {999.0f, "999 B/s"},
        {1.6e9f, "1.6 GB/s"},
        {12345.0f, "12.3 kB/s"},
        {250e6f, "250 MB/s"},
    };
    for (const auto& [rate, text] : throughputs) {
        section.onSetThroughput(rate);
        EXPECT_EQ(section.fftPerSecondLineEdit()->text(), text) << rate;
    }
    EXPECT_EQ(section.fftPerSecondLineEdit()->toolTip(), "Data throughput");
}

// The rate is the running acquisition's: a new acquisition's parameters and a wait for the next
// buffer empty it, until the acquisition reports the rate of what arrives.
TEST(HudRates, ANewAcquisitionAndAWaitEmptyTheRate) {
    Acquisition_manager_hud_section section(nullptr);
    section.onSetThroughput(11.2e6f);
    // An assertion rather than an expectation: the empty text checked further down proves
    // something only if the field held a rate first.
    ASSERT_EQ(section.fftPerSecondLineEdit()->text(), "11.2 MB/s");
    section.onSetAcquisitionParameters(500'000'000, 1024, Acquisition_mode::time_domain, qvx::adma_mode_t::traditional,
                                       clock_source_t::internal);
    EXPECT_EQ(section.fftPerSecondLineEdit()->text(), "");
    EXPECT_EQ(section.recordLengthLineEdit()->text(), "1.024 kS") << "the other fields show the new settings";
    section.onSetFftPerSecond(42.0f);
    ASSERT_EQ(section.fftPerSecondLineEdit()->text(), "42 FFT/s");
    // Waiting for a buffer empties the rate alone. The settings of the acquisition still hold, so
    // the record length must stay.
    section.onWaitBuffer();
    EXPECT_EQ(section.fftPerSecondLineEdit()->text(), "");
    EXPECT_EQ(section.recordLengthLineEdit()->text(), "1.024 kS");
}

// The second argument is the number of significant digits, with the rules of printf's %g. Trailing
// zeros are dropped (1.5 in three digits stays "1.5"), and the exponent form starts when the
// rounded value needs more digits than allowed (104.2 in two) or lies below 0.0001.
TEST(HudText, GeneralNotation) {
    EXPECT_EQ(hud_text::general(45.67, 2), "46");
    EXPECT_EQ(hud_text::general(9.46, 2), "9.5");
    EXPECT_EQ(hud_text::general(104.2, 2), "1e+02");
    EXPECT_EQ(hud_text::general(1.5, 3), "1.5");
    EXPECT_EQ(hud_text::general(1.23456, 3), "1.23");
    EXPECT_EQ(hud_text::general(0.00001234, 3), "1.23e-05");
}

// Two significant digits stop being readable at 100 degrees ("1e+02"), just when a board
// overheats: from there on the temperature is written in whole degrees.
TEST(HudText, TemperatureStaysReadableWhenHot) {
    // Whole degrees start where two digits would round up to 100, not at 100 itself: 99.4 gives
    // "99", but 99.5 gives "100" instead of "1e+02". The rule looks at the magnitude, so -104.2
    // gives "-104". The tie 42.5 rounds to the even digit, "42".
    const std::pair<double, const char*> rows[] = {
        {45.67, "46"},  {9.46, "9.5"},  {42.5, "42"},     {99.4, "99"},     {99.5, "100"},   {99.7, "100"},
        {104.2, "104"}, {125.6, "126"}, {1234.4, "1234"}, {-104.2, "-104"}, {-9.46, "-9.5"}, {0, "0"},
    };
    for (const auto& [celsius, text] : rows)
        EXPECT_EQ(hud_text::temperature(celsius), text) << celsius;
    // A value that is not finite gives an empty text. For NaN the section keeps its last reading
    // instead of showing that empty text, as the next test checks.
    EXPECT_EQ(hud_text::temperature(std::nan("")), "");
    EXPECT_EQ(hud_text::temperature(INFINITY), "");
}

TEST(HudTemperature, AnOverheatingBoardReadsInWholeDegrees) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_manager_hud_section section(nullptr);
    qvx::board_handle_t board = qvx::get_board_by_system_id(1, 1);
    ASSERT_NE(board, nullptr);
    const std::pair<float, const char*> rows[] = {{104.2f, "104°C"}, {46.0f, "46°C"}, {9.5f, "9.5°C"}};
    for (const auto& [celsius, text] : rows) {
        // The parameter is a 32-bit integer that carries the float's bit pattern. An ordinary
        // conversion would store 9 for 9.5, and the section would read those bits back as a tiny
        // number.
        qvx::set_parameter(board, qvx::parameter_t{qvxapi::parameter::temperature}, std::bit_cast<int32_t>(celsius));
        section.onSetMaxTemperature();
        EXPECT_EQ(section.temperatureLineEdit()->text(), QString::fromUtf8(text)) << celsius;
    }
    // A reading that is no number leaves the last text.
    qvx::set_parameter(board, qvx::parameter_t{qvxapi::parameter::temperature},
                       std::bit_cast<int32_t>(std::numeric_limits<float>::quiet_NaN()));
    // The text expected next is that of the last row above, so reordering or extending the rows
    // means changing it too.
    section.onSetMaxTemperature();
    EXPECT_EQ(section.temperatureLineEdit()->text(), QString::fromUtf8("9.5°C"));
}

// A row makes one or both of the board's calls fail. Code 513 from the parameter sends the section
// on to the power monitor, while 572 ends the reading there and leaves the placeholder.
struct temperature_case {
    const char* name;
    uint32_t parameter_fault;     // KorvelGetParameter answers this (0: no fault)
    uint32_t power_monitor_fault; // KorvelGetPowerMonitorChannels answers this
    const char* text;
    // The text alone cannot tell the sources apart, because 42.5 in two digits and 42 500
    // thousandths in whole degrees both read "42°C". Whether the power monitor was called does.
    bool asks_power_monitor;
};
PRINT_CASE_BY_NAME(temperature_case)

// The emulated board's temperature parameter reads 42.5 degrees (two significant digits) and its
// FPGA power-monitor channel 42 500 thousandths of a degree (whole degrees).
const temperature_case temperature_cases[] = {
    {"from_the_board_parameter", 0, 0, "42°C", false},
    {"invalid_handle_leaves_the_text", 572, 0, "--°C", false},
    {"falls_back_to_the_fpga_channel", 513, 0, "42°C", true},
    {"board_that_cannot_be_asked_leaves_the_text", 513, 513, "--°C", true},
};

class HudTemperature : public testing::TestWithParam<temperature_case> {};

TEST_P(HudTemperature, IsReadFromBoardOne) {
    const auto& c = GetParam();
    EMULATE_FREE_BOARDS("56");
    // Zero stands for no fault, so the emulator is left alone for it. The faults are set before
    // the section asks for the temperature, or the call would succeed.
    if (c.parameter_fault)
        emulated_boards::set_fault("KorvelGetParameter", c.parameter_fault);
    if (c.power_monitor_fault)
        emulated_boards::set_fault("KorvelGetPowerMonitorChannels", c.power_monitor_fault);
    Acquisition_manager_hud_section section(nullptr);
    section.onSetMaxTemperature();
    EXPECT_EQ(section.temperatureLineEdit()->text(), QString::fromUtf8(c.text));
    // Compared as yes or no, so the section is free to call the power monitor more than once for a
    // reading.
    EXPECT_EQ(emulated_boards::call_count("KorvelGetPowerMonitorChannels") > 0, c.asks_power_monitor);
}

INSTANTIATE_TEST_SUITE_P(Cases, HudTemperature, testing::ValuesIn(temperature_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HudSection, DoubleClickEmitsTheFieldsKeyThroughTheManager) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    // The manager relays the section's signal on its own thread: taken on this one.
    queued_spy spy(run.manager, &AcquisitionManager::hudLineEditClicked);
    auto* section = run.manager->hud_section();
    QTest::mouseDClick(section->temperatureLineEdit(), Qt::LeftButton);
    QTest::mouseDClick(section->recordLengthLineEdit(), Qt::LeftButton);
    // This click comes last on purpose. Once the two expected signals have arrived, events are
    // processed again, so a third one caused by this field would be counted and fail the test.
    QTest::mouseDClick(section->fftPerSecondLineEdit(), Qt::LeftButton); // a plain field: no key
    ASSERT_TRUE(wait_until([&] { return spy.count() >= 2; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(std::get<0>(spy[0]), "temperature");
    EXPECT_EQ(std::get<0>(spy[1]), "record_length");
}

TEST(HudSection, FocusNeverLeavesSelectedText) {
    Acquisition_manager_hud_section section(nullptr);
    auto* field = section.modeLineEdit();
    field->setText("TD");
    field->selectAll();
    ASSERT_TRUE(field->hasSelectedText());
    // The event is sent straight to the field and handled before sendEvent returns, so the test
    // needs neither a visible window nor real keyboard focus.
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(field, &focus);
    EXPECT_FALSE(field->hasSelectedText());
}

TEST(HudSection, FollowsTheSelectedSystem) {
    EMULATE_FREE_BOARDS("56;56");
    // The notifier is one object for the whole process. Clearing it first keeps subscriptions from
    // earlier tests from receiving the selection published here.
    notifier::instance().clear();
    {
        // The block ends the section's life before the second notification, which is what puts the
        // subscription of a destroyed section to the test.
        Acquisition_manager_hud_section section(nullptr);
        section.onSetAcquisitionParameters(1'000'000'000, 1024, Acquisition_mode::time_domain, qvx::adma_mode_t::npt,
                                           clock_source_t::internal);
        section.onSetFftPerSecond(1000.0f);
        // The cast makes the variant hold a uint32_t, where a plain 2 would make it hold an int.
        // The checks follow without running the event loop, so the section must react within this
        // call.
        notifier::instance().notify(notification_t::system_selection_changed, QVariant::fromValue(uint32_t(2)), 0, 0);
        EXPECT_EQ(section.selected_system(), 2u);
        for (QLineEdit* field :
             {static_cast<QLineEdit*>(section.sampleRateLineEdit()),
              static_cast<QLineEdit*>(section.recordLengthLineEdit()), static_cast<QLineEdit*>(section.modeLineEdit()),
              static_cast<QLineEdit*>(section.admaModeLineEdit()), static_cast<QLineEdit*>(section.clockTypeLineEdit()),
              section.fftPerSecondLineEdit()})
            EXPECT_EQ(field->text(), "") << field->objectName().toStdString();
        EXPECT_EQ(section.modeLineEdit()->toolTip(), "Acquisition mode: Time domain") << "tool tips stay";
        // Unlike the other fields, the temperature is not left empty: the change of system reads
        // it again at once, from the second of the two emulated boards.
        EXPECT_EQ(section.temperatureLineEdit()->text(), QString::fromUtf8("42°C")) << "read from system 2";
    }
    // The hub keeps the subscription of a section that is gone: publishing must not reach it.
    notifier::instance().notify(notification_t::system_selection_changed, QVariant::fromValue(uint32_t(1)), 0, 0);
    notifier::instance().clear();
}

// A field at the ends of what it can be given: the text reads right (a rate of one an hour is
// no 0, a temperature just below zero keeps its sign and digits, a rate or size beyond the
// usual scales keeps every figure) and the field shows it whole.
struct hud_extreme_case {
    // A row carries its report as a function, so one table can drive the rate, parameter and
    // temperature slots through the same test body.
    const char* name;
    const char* field; // the field's object name
    std::function<void(Acquisition_manager_hud_section&)> report;
    const char* text;
};
PRINT_CASE_BY_NAME(hud_extreme_case)

const auto hud_extreme_fft = hud_reports::fft_per_second;
const auto hud_extreme_throughput = hud_reports::throughput;
const auto hud_extreme_parameters = hud_reports::parameters;
// These helpers run while the table is being initialised, but they only build the reports. The
// board is looked up when a report is called, by which time the test has started the emulator.
const auto hud_extreme_temperature = hud_reports::temperature;

// The rates keep three significant digits and drop trailing zeros: 1/60 gives "0.0167", and the
// largest float, about 3.403e38, divided by 1e9 gives "3.4e+29G". The largest 64-bit rate, about
// 1.84e19, needs the E scale. Temperatures use two digits when small and whole degrees for 9999.4,
// but return to two digits for -12345, giving "-1.2e+04". Negative zero loses its sign.
const hud_extreme_case hud_extreme_cases[] = {
    {"fft_once_a_minute", "fftPerSecondLineEdit", hud_extreme_fft(1.0f / 60), "0.0167 FFT/s"},
    {"fft_once_an_hour", "fftPerSecondLineEdit", hud_extreme_fft(1.0f / 3600), "0.000278 FFT/s"},
    {"fft_once_a_day", "fftPerSecondLineEdit", hud_extreme_fft(1.0f / 86400), "1.16e-05 FFT/s"},
    {"fft_smallest_float", "fftPerSecondLineEdit", hud_extreme_fft(std::numeric_limits<float>::denorm_min()),
     "1.4e-45 FFT/s"},
    {"fft_largest_float", "fftPerSecondLineEdit", hud_extreme_fft(std::numeric_limits<float>::max()), "3.4e+29G FFT/s"},
    {"bytes_once_an_hour", "fftPerSecondLineEdit", hud_extreme_throughput(1.0f / 3600), "0.000278 B/s"},
    {"bytes_beyond_a_thousand_gb", "fftPerSecondLineEdit", hud_extreme_throughput(1.23e15f), "1.23e+06 GB/s"},
    {"bytes_largest_float", "fftPerSecondLineEdit", hud_extreme_throughput(std::numeric_limits<float>::max()),
     "3.4e+29 GB/s"},
    {"sample_rate_of_one_hertz", "sampleRateLineEdit", hud_extreme_parameters(1, 1024), "1.00  S/s"},
    {"sample_rate_largest", "sampleRateLineEdit", hud_extreme_parameters(std::numeric_limits<uint64_t>::max(), 1024),
     "18.4 ES/s"},
    {"record_of_one_sample", "recordLengthLineEdit", hud_extreme_parameters(1'000'000, 1), "1.000  S"},
    {"record_longest", "recordLengthLineEdit", hud_extreme_parameters(1'000'000, std::numeric_limits<uint32_t>::max()),
     "4.295 GS"},
    {"temperature_negative_zero", "temperatureLineEdit", hud_extreme_temperature(-0.0f), "0°C"},
    {"temperature_a_hundredth_below_zero", "temperatureLineEdit", hud_extreme_temperature(-0.012f), "-0.012°C"},
    {"temperature_a_thousandth_below_zero", "temperatureLineEdit", hud_extreme_temperature(-0.0012f), "-0.0012°C"},
    {"temperature_a_millionth_below_zero", "temperatureLineEdit", hud_extreme_temperature(-1e-6f), "-1e-06°C"},
    {"temperature_a_hundredth_above_zero", "temperatureLineEdit", hud_extreme_temperature(0.012f), "0.012°C"},
    {"temperature_half_below_zero", "temperatureLineEdit", hud_extreme_temperature(-0.5f), "-0.5°C"},
    {"temperature_absolute_zero", "temperatureLineEdit", hud_extreme_temperature(-273.15f), "-273°C"},
    {"temperature_hottest_in_whole_degrees", "temperatureLineEdit", hud_extreme_temperature(9999.4f), "9999°C"},
    {"temperature_beyond_whole_degrees", "temperatureLineEdit", hud_extreme_temperature(-12345.0f), "-1.2e+04°C"},
    {"temperature_largest_float", "temperatureLineEdit", hud_extreme_temperature(std::numeric_limits<float>::max()),
     "3.4e+38°C"},
    {"temperature_lowest_float", "temperatureLineEdit", hud_extreme_temperature(-std::numeric_limits<float>::max()),
     "-3.4e+38°C"},
};

class HudExtremes : public testing::TestWithParam<hud_extreme_case> {};

TEST_P(HudExtremes, ReadRightAndWhole) {
    const auto& c = GetParam();
    // Needed by the temperature rows, whose report writes the reading to the board before the
    // section reads it; the other rows run with it unused.
    EMULATE_FREE_BOARDS("56");
    Acquisition_manager_hud_section section(nullptr);
    auto* field = section.findChild<QLineEdit*>(c.field);
    ASSERT_NE(field, nullptr) << c.field;
    c.report(section);
    EXPECT_EQ(field->text().toStdString(), c.text);
    // Checked after the report, since the field may have grown for this text. An empty result
    // means that the ink is as wide as the text drawn alone and stays off the field's edges.
    EXPECT_EQ(hud_ink::cut_text(field), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HudExtremes, testing::ValuesIn(hud_extreme_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A rare, longer text widens its field only while it is shown: the next usual one gives the
// strip its usual width back.
TEST(HudExtremes, AFieldWidenedForARareTextNarrowsAgain) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_manager_hud_section section(nullptr);
    QLineEdit* rate = section.fftPerSecondLineEdit();
    section.onSetFftPerSecond(42.0f);
    // The usual width is measured with a usual text in the field, and not taken from a constant,
    // because it depends on the font.
    const int usual_rate = rate->width();
    section.onSetFftPerSecond(1.0f / 86400);
    EXPECT_GT(rate->width(), usual_rate);
    section.onSetFftPerSecond(42.0f);
    EXPECT_EQ(rate->width(), usual_rate);
    // The field is widened a second time so that the check after onWaitBuffer means something: it
    // was already back at its usual width.
    section.onSetFftPerSecond(1.0f / 86400);
    section.onWaitBuffer();
    EXPECT_EQ(rate->width(), usual_rate) << "an empty field";

    QLineEdit* temperature = section.temperatureLineEdit();
    // Measured while the field still shows its placeholder, which must take no more room than a
    // usual reading such as "46°C".
    const int usual_temperature = temperature->width();
    hud_extreme_temperature(-0.0012f)(section);
    EXPECT_GT(temperature->width(), usual_temperature);
    hud_extreme_temperature(46.0f)(section);
    EXPECT_EQ(temperature->width(), usual_temperature);
}

} // namespace
