// The on-board FFT page: what datapaths 1 and 3 offer, the length / window / padding rules, the
// record-length notices, the defaults of datapath-1 scaling, the exclusions and the round trip.

#include "config/fft_conf_widget.h"
#include "model/notifier.h"
#include "tests/support/widget_controls.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/keep_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// Fills in a board by hand, so a page can be built without opening one. The minor datapath version
// is fixed at 2, which is why datapath 1 is shown as 1.2. custom_gain decides through dsp_flag_2
// whether the custom gain group appears.
Board fft_board(uint32_t datapath, uint32_t max_length = 4096, bool custom_gain = true) {
    Board board;
    board.system_id = 1;
    board.board_id = 1;
    board.kind = static_cast<qvx::board_type_t>(56);
    board.max_fft_length = max_length;
    board.fft_datapath = qvx::version_t{datapath, 2};
    board.fft_module_version = qvx::version_t{4, 7};
    board.dsp_flag_2 = custom_gain;
    return board;
}

// The page keeps the name of the picture in a dynamic property of the label, so the tests can
// compare a name instead of pixels.
QString formula(QWidget& page) {
    return control<QLabel>(page, "outputFormulaLabel")->property("formulaImage").toString();
}

// QSpinBox::setValue does not emit editingFinished, which Qt sends on Enter or loss of focus. The
// signal is emitted by hand to run the code that waits for the end of typing.
void finish_window_length(QWidget& page, int value) {
    auto* box = control<QSpinBox>(page, "windowLenSpinBox");
    box->setValue(value);
    emit box->editingFinished();
}

class FftPage : public clean_hub_test {};

} // namespace

TEST_F(FftPage, BoardsWithoutAUsableDatapathGetNoPage) {
    Board none = fft_board(1);
    none.fft_datapath.reset();
    // The first row spells out std::pair so that the type of the list can be deduced; the other
    // rows are converted to it.
    for (auto [board, text] : {std::pair{none, "This board does not have any FFT datapath module"},
                               {fft_board(2), "FFT Datapath 2 is deprecated"},
                               {fft_board(4), "Unknown FFT Datapath"}}) {
        try {
            FFTDomain domain(board);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

TEST_F(FftPage, DatapathOneStartsOnFloatLog) {
    FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
    EXPECT_EQ(page.windowTitle(), "Configure On-FPGA FFT");
    auto* format = control<QComboBox>(page, "formatComboBox");
    EXPECT_EQ(items(format), (QStringList{"U8 Log", "U8 Amp2", "U16 Log", "U16 Amp2", "U32 Amp2", "S32 Real",
                                          "S32 Imag", "Float Log", "Float Amp2"}));
    EXPECT_EQ(format->currentText(), "Float Log");
    EXPECT_EQ(formula(page), "dp1_log_float");
    EXPECT_EQ(items(control<QComboBox>(page, "lenSamplesComboBox")),
              (QStringList{"4096", "2048", "1024", "512", "256"}));
    EXPECT_EQ(control<QComboBox>(page, "lenSamplesComboBox")->currentText(), "4096");
    EXPECT_EQ(control<QComboBox>(page, "windowsComboBox")->currentText(), "Blackman-Harris");
    EXPECT_EQ(control<QSpinBox>(page, "windowLenSpinBox")->value(), 4096);
    EXPECT_EQ(control<QLineEdit>(page, "paddingLenLineEdit")->text(), "0");
    EXPECT_TRUE(control<QCheckBox>(page, "rawPlusFftCheckBox")->isChecked());
    // The page is never shown in this test, so isVisible would be false even for groups that are
    // meant to appear. isHidden tells whether the group itself was hidden.
    EXPECT_FALSE(control<QGroupBox>(page, "customScaleGroupBox")->isHidden());
    EXPECT_FALSE(control<QGroupBox>(page, "customScaleGroupBox")->isChecked());
    EXPECT_EQ(control<QSpinBox>(page, "customSliceSpinBox")->value(), 7);
    EXPECT_EQ(control<QDoubleSpinBox>(page, "customScaleDoubleSpinBox")->text(), "1111.7938232");
    EXPECT_EQ(control<QLineEdit>(page, "onFpgaFftVerLineEdit")->text(), "4.7");
    EXPECT_EQ(control<QLineEdit>(page, "datapathVerLineEdit")->text(), "1.2");
    EXPECT_FALSE(control<QGroupBox>(page, "customGainGroupBox")->isHidden());
    EXPECT_EQ(control<QDoubleSpinBox>(page, "customGainDoubleSpinBox")->value(), 1);

    // The defaults follow the format while custom scaling is off, and stay the user's when on.
    format->setCurrentText("U8 Amp2");
    EXPECT_EQ(formula(page), "dp1_amp2");
    EXPECT_EQ(control<QSpinBox>(page, "customSliceSpinBox")->value(), 38);
    EXPECT_EQ(control<QDoubleSpinBox>(page, "customScaleDoubleSpinBox")->text(), "4.3429446");
    control<QGroupBox>(page, "customScaleGroupBox")->setChecked(true);
    control<QSpinBox>(page, "customSliceSpinBox")->setValue(12);
    // Going back to Float Log would bring back slice 7 if the group were unchecked. Since it is
    // checked, the 12 entered above has to stay.
    format->setCurrentText("Float Log");
    EXPECT_EQ(control<QSpinBox>(page, "customSliceSpinBox")->value(), 12);
}

TEST_F(FftPage, DatapathThreeOffersThreeFormats) {
    Board board = fft_board(3, 4096, false);
    board.fft_module_version.reset();
    FftConfWidget page(FFTDomain(board), nullptr, 0);
    auto* format = control<QComboBox>(page, "formatComboBox");
    EXPECT_EQ(items(format), (QStringList{"U8 Log", "U16 Log", "U16 Amp"}));
    EXPECT_EQ(format->currentText(), "U8 Log");
    EXPECT_EQ(formula(page), "dp3_log_u8");
    EXPECT_TRUE(control<QGroupBox>(page, "customScaleGroupBox")->isHidden());
    EXPECT_TRUE(control<QGroupBox>(page, "customGainGroupBox")->isHidden());
    EXPECT_EQ(control<QLineEdit>(page, "onFpgaFftVerLineEdit")->text(), "N/A");
    format->setCurrentText("U16 Log");
    EXPECT_EQ(formula(page), "dp3_log_u16");
    format->setCurrentText("U16 Amp");
    EXPECT_EQ(formula(page), "dp3_amp");
}

TEST_F(FftPage, FormulaImageNames) {
    struct row {
        uint32_t datapath;
        int32_t component, type;
        const char* name;
    };
    // The last column is the picture name or, for a refused combination, the exception text. On
    // datapath 1, type 9 picks the float picture for components 3 and 4. On datapath 3, component
    // 3 has one picture for type 1 and another for type 2, and refuses type 9.
    for (const row& r :
         {row{1, 1, 7, "dp1_real"}, row{1, 2, 7, "dp1_imag"}, row{1, 3, 9, "dp1_log_float"}, row{1, 3, 1, "dp1_log"},
          row{1, 4, 9, "dp1_amp2_float"}, row{1, 4, 2, "dp1_amp2"}, row{1, 6, 2, "Unsupported FFT output type"},
          row{3, 6, 2, "dp3_amp"}, row{3, 3, 1, "dp3_log_u8"}, row{3, 3, 2, "dp3_log_u16"},
          row{3, 3, 9, "Unsupported FFT data type"}, row{3, 4, 2, "Unsupported FFT output type"},
          row{2, 3, 1, "Unsupported datapath type"}}) {
        try {
            // For a refused combination this call throws, which skips the picture checks. If it
            // returned a name instead, that name would differ from the expected message and the
            // row would fail.
            EXPECT_EQ(fft_formula_image_name(r.datapath, r.component, r.type), r.name);
            const QPixmap picture = fft_formula_pixmap(r.name);
            EXPECT_FALSE(picture.isNull()) << r.name;
            EXPECT_TRUE(picture.width() <= 300 && picture.height() <= 60) << r.name;
            // Together with the line above, this asks for a picture that fits a box of 300 by 60
            // and touches at least one limit: 300 by 40 passes, 200 by 40 does not.
            EXPECT_TRUE(picture.width() == 300 || picture.height() == 60) << r.name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.name);
        }
    }
    EXPECT_TRUE(fft_formula_pixmap("no_such_picture").isNull());
}

TEST_F(FftPage, WindowLengthIsHeldAtTheLength) {
    struct row {
        int window;
        QString length;
        int shown;
        QString padding;
    };
    // A window of 1000 at length 512 is cut to 512, leaving no padding. A window of 300 is kept
    // and padded with 512 - 300 = 212. The last row sits exactly on the limit.
    for (const row& r : {row{1000, "512", 512, "0"}, row{300, "512", 300, "212"}, row{4096, "4096", 4096, "0"}}) {
        FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
        control<QComboBox>(page, "lenSamplesComboBox")->setCurrentText(r.length);
        finish_window_length(page, r.window);
        EXPECT_EQ(control<QSpinBox>(page, "windowLenSpinBox")->value(), r.shown) << r.window;
        EXPECT_EQ(control<QLineEdit>(page, "paddingLenLineEdit")->text(), r.padding) << r.window;
    }
}

TEST_F(FftPage, FollowsTheRecordLength) {
    struct row {
        uint32_t record;
        QString length;
        int window;
        QString padding;
    };
    // A record of 3000 does not fit 1024, so the length grows to 4096 and the padding becomes 4096
    // - 3000 = 1096. A record of 500 fits, so the length is not lowered to 512 and 524 samples are
    // padded. The last two records are longer than every listed length: the selection stays, the
    // window stops at 100000 and the padding reads 0. 4000000000 also exceeds a signed 32-bit
    // integer.
    for (const row& r : {row{3000, "4096", 3000, "1096"}, row{500, "1024", 500, "524"},
                         row{200000, "1024", 100000, "0"}, row{4000000000u, "1024", 100000, "0"}}) {
        FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
        control<QComboBox>(page, "lenSamplesComboBox")->setCurrentText("1024");
        // The page is checked right after this call, with no event loop in between, so the notice
        // has to be handled before notify returns.
        notifier::instance().notify(notification_t::record_length_changed, QVariant::fromValue(r.record), 1, 0);
        EXPECT_EQ(control<QComboBox>(page, "lenSamplesComboBox")->currentText(), r.length) << r.record;
        EXPECT_EQ(control<QSpinBox>(page, "windowLenSpinBox")->value(), r.window) << r.record;
        EXPECT_EQ(control<QLineEdit>(page, "paddingLenLineEdit")->text(), r.padding) << r.record;
    }
}

TEST_F(FftPage, AnEmptyLengthListEndsTheRecordLengthNotice) {
    FftConfWidget page(FFTDomain(fft_board(1, 100)), nullptr, 0); // below the kind's smallest length
    EXPECT_EQ(control<QComboBox>(page, "lenSamplesComboBox")->count(), 0);
    notifier::instance().notify(notification_t::record_length_changed, QVariant::fromValue(3000u), 1, 0);
    EXPECT_EQ(page.get_config().length_samples, 0u);
    EXPECT_EQ(page.get_config().window_length_samples, 3000u);
}

TEST_F(FftPage, CustomScalingAndCustomGainExcludeEachOther) {
    FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
    auto* scale = control<QGroupBox>(page, "customScaleGroupBox");
    auto* gain = control<QGroupBox>(page, "customGainGroupBox");
    scale->setChecked(true);
    gain->setChecked(true);
    EXPECT_FALSE(scale->isChecked());
    scale->setChecked(true);
    EXPECT_FALSE(gain->isChecked());
    Fft_configuration both = page.get_config();
    // A stored record can hold both flags although the page cannot show both. Custom gain wins in
    // that case.
    both.dp1_custom_scale_enable = true;
    both.custom_gain_enable = true;
    page.set_config(both);
    EXPECT_FALSE(scale->isChecked());
    EXPECT_TRUE(gain->isChecked());
}

TEST_F(FftPage, CancelledFileChooserEmptiesTheField) {
    static QString answer;
    // The chooser belongs to the class and not to one page, so it is set back to nullptr at the
    // end. The answer is static so that the lambda can read it without a capture.
    FftConfWidget::file_chooser() = [](QWidget*, const QString& caption, const QString& filter) {
        EXPECT_EQ(caption, "Open File");
        EXPECT_EQ(filter, "(*.bin *.txt)");
        return answer;
    };
    FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
    answer = "/data/dispersion.bin";
    emit control<QPushButton>(page, "dispComFuncFilePushButton")->pressed();
    EXPECT_EQ(page.get_config().disp_comp_file, "/data/dispersion.bin");
    answer = "/data/background.txt";
    emit control<QPushButton>(page, "backgroundSubtractionFilePushButton")->pressed();
    EXPECT_EQ(page.get_config().background_subtraction_file, "/data/background.txt");
    // An empty answer is what a cancelled file dialog gives. It replaces the path chosen before
    // instead of leaving it.
    answer.clear();
    emit control<QPushButton>(page, "dispComFuncFilePushButton")->pressed();
    EXPECT_EQ(page.get_config().disp_comp_file, "");
    FftConfWidget::file_chooser() = nullptr;
}

TEST_F(FftPage, ValuesTheListsDoNotHoldKeepTheSelection) {
    FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
    Fft_configuration config = page.get_config();
    // 3000 is not a listed length, so the page stays on 4096. The padding then follows the length
    // on show and not the stored one: 4096 - 1000 = 3096.
    config.length_samples = 3000;
    config.format = Fft_output_format(2, 6); // U16 Amp: datapath 3 only
    config.window_length_samples = 1000;
    page.set_config(config);
    const Fft_configuration shown = page.get_config();
    EXPECT_EQ(shown.length_samples, 4096u);
    EXPECT_EQ(shown.format.name, "Float Log");
    EXPECT_EQ(shown.padding_length_samples, 3096u);
}

TEST_F(FftPage, InconsistentStoredTriplesAreMadeConsistent) {
    FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
    Fft_configuration config = page.get_config();
    config.length_samples = 1024;
    // The window is cut from 3000 to the length of 1024. The stored padding of 77 is ignored and
    // worked out again as 1024 - 1024 = 0.
    config.window_length_samples = 3000;
    config.padding_length_samples = 77;
    page.set_config(config);
    EXPECT_EQ(page.get_config().window_length_samples, 1024u);
    EXPECT_EQ(page.get_config().padding_length_samples, 0u);
}

TEST_F(FftPage, ShownRecordsReadBackAsThemselves) {
    for (uint32_t datapath : {1u, 3u}) {
        FFTDomain domain(fft_board(datapath));
        FftConfWidget page(domain, nullptr, 0);
        const auto lengths = domain.fft_lengths();
        const auto formats = domain.output_formats();
        // The seed is fixed for each datapath, and the standard fixes the sequence of mt19937, so
        // a failing index can be repeated.
        std::mt19937 random(29 + datapath);
        for (int i = 0; i < 200; ++i) {
            Fft_configuration config;
            config.length_samples = lengths[random() % lengths.size()];
            // Modulo length + 1 lets a window as long as the length occur. The padding is the
            // rest, because the page would correct an inconsistent record and it would not read
            // back as itself.
            config.window_length_samples = random() % (config.length_samples + 1);
            config.padding_length_samples = config.length_samples - config.window_length_samples;
            config.format = formats[random() % formats.size()];
            config.raw_plus_fft = random() % 2;
            config.window = static_cast<int32_t>(random() % 6);
            config.disp_comp_enabled = random() % 2;
            config.disp_comp_file = "disp" + std::to_string(random() % 100) + ".bin";
            config.background_subtraction_enabled = random() % 2;
            config.background_subtraction_file = "bg" + std::to_string(random() % 100) + ".txt";
            config.custom_gain_enable = random() % 2;
            // Both flags at once would not survive set_config, so scaling is drawn only when
            // custom gain is off.
            config.dp1_custom_scale_enable = !config.custom_gain_enable && random() % 2;
            // Stored slice and scale come back whether or not custom scaling is on.
            config.dp1_custom_slice = static_cast<int32_t>(random() % 52);
            // The cast to int comes before the subtraction, since the generator's numbers are
            // unsigned and would wrap below zero. The result lies between -10000.00 and 9999.99 in
            // steps of 0.01.
            config.dp1_custom_scale = static_cast<float>(static_cast<int>(random() % 2000000) - 1000000) / 100.0f;
            // Steps of an eighth, and of a quarter for the offset below, are exact in a float,
            // which keeps rounding out of the comparison.
            config.custom_gain = static_cast<float>(random() % 100000) / 8.0f;
            config.custom_offset = static_cast<float>(static_cast<int>(random() % 200000) - 100000) / 4.0f;
            page.set_config(config);
            EXPECT_EQ(page.get_config(), config) << datapath << " " << i;
        }
    }
}

TEST_F(FftPage, Picture) {
    FftConfWidget page(FFTDomain(fft_board(1)), nullptr, 0);
    page.show();
    const auto path = keep_files::path_for("fft_page.png", std::filesystem::temp_directory_path());
    EXPECT_TRUE(page.grab().save(QString::fromStdString(path.string())));
}

// The emulated board answers one spectrum per FFT length of samples at its ADC clock, and fails
// for a length above its largest.
TEST_F(FftPage, MaximumTriggerRateComesFromTheBoard) {
    EMULATE_BOARDS("56");
    const Board board(1, 1);
    // Without a datapath FFTDomain would throw, and the clock is dereferenced below, so the test
    // stops here if either is absent.
    ASSERT_TRUE(board.fft_datapath.has_value());
    ASSERT_TRUE(board.adc_frequency_hz.has_value());
    FftConfWidget page(FFTDomain(board), nullptr, 0);
    auto* lengths = control<QComboBox>(page, "lenSamplesComboBox");
    for (int i : {0, lengths->count() - 1}) {
        lengths->setCurrentIndex(i);
        // One spectrum takes as many clock periods as it has samples. A clock of 1 GHz and 4096
        // samples would give 244140.625, shown with six digits as 244141.
        const double expected = *board.adc_frequency_hz / lengths->currentText().toDouble();
        EXPECT_EQ(control<QLineEdit>(page, "maxTriggerRateLineEdit")->text(), QString::number(expected, 'g', 6));
    }
    Board unreadable = board;
    // The copy keeps the datapath, so the page can still be built and just the rate is
    // unavailable.
    unreadable.board_id = 9; // no handle: the query fails
    FftConfWidget other(FFTDomain(unreadable), nullptr, 0);
    EXPECT_EQ(control<QLineEdit>(other, "maxTriggerRateLineEdit")->text(), "N/A");
}
