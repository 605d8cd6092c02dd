// The spectral-metrics dialog in the two modes a user measures a spectrum in, on the assembled
// window with 6 mV of noise on the inputs (as `scripts/run` starts the program): one acquisition
// in the time domain, whose spectrum the CPU FFT computes, and one with the on-board FFT chosen on
// the Acquire page (Apply), each measured through Tools > Spectrum information. The figures the
// dialog shows agree within the spread that one noisy record of that length gives them.
//
// What the two modes share: in both the dialog measures the channel's time-domain record (in the
// on-board FFT mode the raw record the module sends with its spectrum, "Raw + FFT"), over the whole
// record length, with its own Blackman-Harris window. Neither the on-board FFT's window and length
// nor the CPU FFT page's enter its figures; the records differ only in their noise. Each figure is
// then an estimate from one record, and the tolerances below are five standard deviations of the
// difference of two independent records, worked out from the record length, the window and the
// dialog's bin counts (plus the half unit of the last digit each shown figure is rounded to).
// Since the input is a sine, each mode's harmonics also read no higher than the noise in their
// bins allows.
#include "tests/shell/assembled_window.h"

#include "display_manager/fft_metrics.h"
#include "display_manager/fft_metrics_dialog.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <optional>
#include <string>

namespace {

using namespace assembled_window;
namespace sm = qvxemu::signal_model;

// A row of the dialog's table as shown: "4.883 MHz @ -2.50 dBFS" is the frequency's text and the
// value -2.50.
struct spectral_shown_row {
    std::string text;
    std::string frequency;
    std::optional<double> value;
};
using spectral_shown_table = std::map<std::string, spectral_shown_row>;

spectral_shown_row spectral_parse_row(const std::string& text) {
    spectral_shown_row row{text, {}, {}};
    std::string value = text;
    if (const auto at = text.find(" @ "); at != std::string::npos) {
        row.frequency = text.substr(0, at);
        value = text.substr(at + 3);
    } else if (text.find("Hz") != std::string::npos) {
        row.frequency = text; // the bin width: a frequency alone
        return row;
    }
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (end != value.c_str())
        row.value = v;
    return row;
}

// The table the dialog's Data box shows, by row label.
spectral_shown_table spectral_read_table(SpectrumInformation& dialog) {
    spectral_shown_table rows;
    const auto text_of = [](const QTextTableCell& cell) {
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText().toStdString();
    };
    for (QTextFrame* frame : dialog.text_document()->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            for (int r = 0; r < table->rows(); ++r)
                rows[text_of(table->cellAt(r, 0))] = spectral_parse_row(text_of(table->cellAt(r, 1)));
    return rows;
}

// Tools > Spectrum information: the tables of records 1 ... `records`, the next one picked with
// the Up key in the dialog's Record box, each once computed (the first kept as a picture under
// the name); then the dialog is closed again.
std::vector<spectral_shown_table> spectral_measure(window_t& w, int records, const std::string& picture) {
    std::vector<spectral_shown_table> tables;
    assembled_window::choose(*w, "Tools", "Spectrum information");
    SpectrumInformation* dialog = w->display_manager()->spectrum_information;
    EXPECT_TRUE(dialog && dialog->isVisible());
    if (!dialog)
        return tables;
    dialog->wait_computed();
    tables.push_back(spectral_read_table(*dialog));
    keep_picture(dialog, picture);
    for (int r = 2; r <= records; ++r) {
        QSignalSpy shown(dialog, &SpectrumInformation::computation_shown);
        dialog->record_box()->setFocus();
        QTest::keyClick(dialog->record_box(), Qt::Key_Up);
        EXPECT_EQ(dialog->record_box()->value(), r);
        // The display shows the record picked and hands the dialog its frame again.
        EXPECT_TRUE(shell_dialogs::wait_until([&] { return !shown.isEmpty(); })) << "record " << r;
        dialog->wait_computed();
        tables.push_back(spectral_read_table(*dialog));
    }
    dialog->close();
    return tables;
}

void spectral_type(QSpinBox* field, int value) {
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(value));
    QTest::keyClick(field, Qt::Key_Tab);
}

// Configure > Acquire...: the mode's radio button, the record length (when given) and the records
// of a buffer typed, Apply, and the window applies it; then Ok.
void spectral_pick_mode(window_t& w, const char* button, Acquisition_mode mode, int record_length, int records) {
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    click(acquire->findChild<QRadioButton*>(button));
    if (record_length > 0) {
        ASSERT_NO_FATAL_FAILURE(spectral_type(acquire->findChild<QSpinBox*>("recordLengthSpinBox"), record_length));
    }
    ASSERT_NO_FATAL_FAILURE(spectral_type(acquire->findChild<QSpinBox*>("recordPerBufferSpinBox"), records));
    click(find_shown<QAbstractButton>(acquire, "Apply"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        const auto& applied = w->applied_configuration().systems.at(1).acquire;
        return applied.mode == mode && applied.records_per_buffer == uint32_t(records);
    }));
    click(find_shown<QAbstractButton>(acquire, "Ok"));
}

// Configure > On-FPGA FFT...: the board's FFT window picked, Apply, and the window applies it;
// then Ok.
void spectral_board_window(window_t& w, const char* window, qvx::dsp_window_t code) {
    auto* page = open_from_menu<QDialog>(*w, "Configure", "On-FPGA FFT...", "Configure On-FPGA FFT");
    ASSERT_NE(page, nullptr);
    pick(page->findChild<QComboBox*>("windowsComboBox"), window);
    click(find_shown<QAbstractButton>(page, "Apply"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        const auto& ffts = w->applied_configuration().systems.at(1).ffts;
        return !ffts.empty() && ffts.begin()->second.window == int32_t(code);
    }));
    click(find_shown<QAbstractButton>(page, "Ok"));
}

// Configure > Trigger...: engine J's level typed; Apply, and the window applies it; then Ok.
void spectral_trigger_level(window_t& w, int level) {
    auto* page = open_from_menu<QDialog>(*w, "Configure", "Trigger...", "Configure Trigger");
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(spectral_type(page->findChild<QSpinBox*>("engineJLevelSpinBox"), level));
    click(find_shown<QAbstractButton>(page, "Apply"));
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return w->applied_configuration().systems.at(1).trigger.engines.at(0).level == level; }));
    click(find_shown<QAbstractButton>(page, "Ok"));
}

// The samples of channel A's time-domain record in the frame the display holds, and whether the
// frame carries the on-board FFT's spectrum too.
struct spectral_frame_facts {
    int32_t record_samples = 0;
    bool on_board_spectrum = false;
};

spectral_frame_facts spectral_facts(const std::vector<std::shared_ptr<Buffer>>& frame) {
    spectral_frame_facts facts;
    if (frame.empty())
        return facts;
    const auto& layout = frame.front()->data_layout();
    const int32_t a = int32_t(qvx::channel_t::A);
    for (const auto& output : layout.outputs) {
        if (output.selector == output_selector_t(raw_output_t{a}))
            facts.record_samples = output.samples_per_record;
        facts.on_board_spectrum |= output.selector == output_selector_t(fft_output_t{a});
    }
    return facts;
}

// How far one figure of two records of the same input may differ.
struct spectral_spread {
    // 10 log10 of a power summed over m noise bins of a windowed periodogram spreads, for Gaussian
    // noise, by 10 log10(e) x sqrt(F / m): each bin's power is exponential, neighbouring bins
    // correlate through the window, and F = N sum w^4 / (sum w^2)^2 (2.76 for the Blackman-Harris
    // window) counts by how much. The emulator's noise is uniform, whose sum over most of the bins
    // spreads less (its fourth moment is 1.8 sigma^4 against 3 sigma^4), so this is an upper bound.
    double correlation = 0;
    static constexpr double db_per_neper = 10 / std::numbers::ln10;
    // Five standard deviations of a difference of two independent records.
    static constexpr double bound = 5 * std::numbers::sqrt2;
    // Half a unit of the two decimals each of the two figures is shown with.
    static constexpr double shown = 0.01;

    explicit spectral_spread(size_t n) {
        const std::vector<double> w = blackman_harris_window(n);
        double s2 = 0, s4 = 0;
        for (const double x : w) {
            s2 += x * x;
            s4 += x * x * x * x;
        }
        correlation = double(n) * s4 / (s2 * s2);
    }
    double summed(double bins) const { return bound * db_per_neper * std::sqrt(correlation / bins) + shown; }
    // The same for one record against its expectation: five standard deviations above it.
    double summed_once(double bins) const { return 5 * db_per_neper * std::sqrt(correlation / bins) + shown / 2; }
    // The largest of m noise bins (the worst spur): the maximum of m exponential powers spreads by
    // pi / sqrt(6) around ln m + 0.577 (Gumbel); correlated bins count as m / F.
    double largest(double bins) const {
        const double m = bins / correlation;
        return bound * db_per_neper * (std::numbers::pi / std::sqrt(6.0)) / (std::log(m) + std::numbers::egamma) +
               shown;
    }
    // The fundamental's peak bin: the noise in it moves its power by sqrt(2 noise / peak) of it,
    // the ratio read from the shown average noise and fundamental (both against the same
    // full-scale reference).
    double peak(double noise_db_below) const {
        return bound * db_per_neper * std::sqrt(2 * std::pow(10.0, -noise_db_below / 10)) + shown;
    }
};

// The inputs' noise as `scripts/run` sets it, for the test's time.
struct spectral_noise_t {
    spectral_noise_t() { setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1); }
    ~spectral_noise_t() { unsetenv("QVXAPI_EMULATED_NOISE_MV"); }
};

// One way a user measures: the record length typed (0: as the window starts), the records of a
// buffer, the level above the sine's peak (Automatic mode: every record comes by the time-out, at
// the board's running time), the board's FFT window picked on its page (empty: as it starts).
struct spectral_case_t {
    const char* name;
    int record_length = 0;
    int records = 1;
    bool above_peak = false;
    const char* board_window = "";
    qvx::dsp_window_t board_window_code{};
};

void PrintTo(const spectral_case_t& c, std::ostream* os) {
    *os << c.name;
}

class WindowSpectralModes : public testing::TestWithParam<spectral_case_t> {};

// The tolerance of each figure and why, for records of n samples measured with the dialog's bins;
// `noise_below` is how far the shown average noise lies below the shown fundamental.
struct spectral_rule_t {
    std::string label;
    double tolerance;
    const char* reason;
};

// The bins the dialog's options give a record of n samples: a harmonic's, how many harmonics,
// and about how many noise bins (a tone's window may reach into the DC bins).
struct spectral_noise_bins_t {
    double harmonic = 0;
    int harmonics = 0;
    double noise = 0;
};

spectral_noise_bins_t spectral_bins(const SpectrumInformation& dialog, size_t n) {
    spectral_noise_bins_t bins;
    const int dc = dialog.dc_box()->value(), tone = 2 * dialog.fundamental_box()->value() + 1;
    bins.harmonic = 2 * dialog.harmonics_box()->value() + 1;
    bins.harmonics = dialog.maximum_harmonics_box()->value() - 1;
    bins.noise = double(n / 2) - dc - tone - bins.harmonics * bins.harmonic;
    EXPECT_GT(bins.noise, 100);
    return bins;
}

std::vector<spectral_rule_t> spectral_rules(const SpectrumInformation& dialog, size_t n, double noise_below) {
    const spectral_noise_bins_t bins = spectral_bins(dialog, n);
    const double harmonic = bins.harmonic, noise_bins = bins.noise;
    const int harmonics = bins.harmonics;
    const spectral_spread spread(n);
    std::vector<spectral_rule_t> rules = {
        {"Fundamental", spread.peak(noise_below), "the noise in the peak bin"},
        {"Worst spur", spread.largest(noise_bins), "the largest of the noise bins"},
        {"SFDR", spread.largest(noise_bins), "the largest of the noise bins"},
        {"THD", spread.summed(harmonics * harmonic), "the noise in the harmonics' bins"},
        {"SNR", spread.summed(noise_bins), "the noise bins' sum"},
        {"SNRFS", spread.summed(noise_bins) + spread.peak(noise_below), "the noise bins' sum and the peak"},
        // The harmonics' bins add to the noise bins: a sum over more bins spreads less.
        {"SINAD", spread.summed(noise_bins), "the noise and harmonics' bins' sum"},
        {"ENOB", (spread.summed(noise_bins) - spread.shown) / 6.02 + spread.shown, "SINAD / 6.02"},
        {"Average noise", spread.summed(noise_bins), "the noise bins' sum"},
    };
    for (int k = 2; k <= harmonics + 1; ++k)
        rules.push_back({"Harmonic " + std::to_string(k), spread.summed(harmonic), "the noise in the harmonic's bins"});
    return rules;
}

// The level code of 1.2 x the sine's peak on channel A's range.
int spectral_above_peak(const window_t& w) {
    const auto range = *sm::range_of(
        uint32_t(w->applied_configuration().systems.at(1).boards.at(1).channels.at(int32_t(qvx::channel_t::A)).range));
    const double peak = sm::signal_of(1, 1, 0).amplitude_mv * 1.2;
    return int(sm::trigger_code::level_centre) + int(std::lround(peak / range.span_mv * 256));
}

TEST_P(WindowSpectralModes, TheMetricsOfTheCpuAndTheOnBoardFftModesAgree) {
    const spectral_case_t& c = GetParam();
    const spectral_noise_t noise;
    EMULATE_BOARDS("56");
    window_t w(std::string("window-spectral-modes-") + c.name);
    if (c.above_peak) {
        ASSERT_EQ(w->main_menu()->trigger_mode()->currentText(), "Automatic");
        ASSERT_NO_FATAL_FAILURE(spectral_trigger_level(w, spectral_above_peak(w)));
    }
    const std::string picture = std::string("spectral-modes-") + c.name;

    // The time domain, with the CPU FFT of its records: the mode the window starts in.
    ASSERT_NO_FATAL_FAILURE(
        spectral_pick_mode(w, "timeDomainRadioButton", Acquisition_mode::time_domain, c.record_length, c.records));
    const spectral_frame_facts cpu_frame = spectral_facts(w.acquire_once());
    ASSERT_GT(cpu_frame.record_samples, 0);
    EXPECT_FALSE(cpu_frame.on_board_spectrum);
    const auto cpu = spectral_measure(w, c.records, picture + "-cpu-fft.png");

    // The on-board FFT, as the Acquire page offers it; its page's "Raw + FFT" (ticked as the page
    // starts) sends the time-domain record with the spectrum.
    ASSERT_NO_FATAL_FAILURE(
        spectral_pick_mode(w, "fpgaFftRadioButton", Acquisition_mode::fpga_fft, c.record_length, c.records));
    if (*c.board_window) {
        ASSERT_NO_FATAL_FAILURE(spectral_board_window(w, c.board_window, c.board_window_code));
    }
    const spectral_frame_facts board_frame = spectral_facts(w.acquire_once());
    EXPECT_TRUE(board_frame.on_board_spectrum);
    const auto board = spectral_measure(w, c.records, picture + "-on-board-fft.png");

    // The same record length, window and bins in both, whatever the board's FFT length and
    // window: the spread is that of the noise alone.
    ASSERT_EQ(board_frame.record_samples, cpu_frame.record_samples);
    const auto& ffts = w->applied_configuration().systems.at(1).ffts;
    ASSERT_FALSE(ffts.empty());
    EXPECT_EQ(uint32_t(board_frame.record_samples), w->applied_configuration().systems.at(1).acquire.record_length);
    if (c.record_length > 0) {
        EXPECT_LT(uint32_t(board_frame.record_samples), ffts.begin()->second.length_samples) << "the board pads";
    } else {
        EXPECT_EQ(uint32_t(board_frame.record_samples), ffts.begin()->second.length_samples);
    }
    ASSERT_EQ(cpu.size(), size_t(c.records));
    ASSERT_EQ(board.size(), size_t(c.records));
    for (int r = 0; r < c.records; ++r) {
        SCOPED_TRACE("record " + std::to_string(r + 1));
        const spectral_shown_table &in_cpu = cpu[size_t(r)], &on_board = board[size_t(r)];
        ASSERT_TRUE(in_cpu.contains("SNR") && in_cpu.contains("Average noise") && in_cpu.contains("Fundamental"))
            << "no table in the CPU FFT mode";
        ASSERT_TRUE(on_board.contains("SNR")) << "no table in the on-board FFT mode";
        EXPECT_EQ(on_board.size(), in_cpu.size()) << "the same rows";
        const double noise_below = *in_cpu.at("Fundamental").value - *in_cpu.at("Average noise").value;
        for (const spectral_rule_t& rule : spectral_rules(*w->display_manager()->spectrum_information,
                                                          size_t(cpu_frame.record_samples), noise_below)) {
            SCOPED_TRACE(rule.label);
            ASSERT_TRUE(in_cpu.contains(rule.label) && on_board.contains(rule.label));
            const spectral_shown_row &a = in_cpu.at(rule.label), &b = on_board.at(rule.label);
            ASSERT_TRUE(a.value && b.value) << a.text << " | " << b.text;
            EXPECT_NEAR(*b.value, *a.value, rule.tolerance)
                << "CPU FFT \"" << a.text << "\", on-board FFT \"" << b.text << "\" (spread of " << rule.reason << ")";
            // The tones lie in the same bins: one sample rate and one record length. The worst
            // spur's bin is where the noise happens to be largest.
            if (rule.label != "Worst spur") {
                EXPECT_EQ(b.frequency, a.frequency);
            }
        }
        EXPECT_EQ(on_board.at("Bin width").text, in_cpu.at("Bin width").text);
        // The input is a sine: its harmonics' bins hold noise alone, as much per bin as the noise
        // bins, so harmonic k reads 10 log10(its bins / the noise bins) - SNR dBc, THD the same
        // over all harmonics' bins; the fundamental's skirt must stay out of them.
        const spectral_noise_bins_t bins =
            spectral_bins(*w->display_manager()->spectrum_information, size_t(cpu_frame.record_samples));
        const spectral_spread spread(size_t(cpu_frame.record_samples));
        for (const auto* table : {&in_cpu, &on_board}) {
            SCOPED_TRACE(table == &in_cpu ? "CPU FFT" : "on-board FFT");
            const double snr = *table->at("SNR").value;
            for (int k = 2; k <= bins.harmonics + 1; ++k) {
                const spectral_shown_row& h = table->at("Harmonic " + std::to_string(k));
                EXPECT_LE(*h.value,
                          10 * std::log10(bins.harmonic / bins.noise) - snr + spread.summed_once(bins.harmonic))
                    << "Harmonic " << k << " \"" << h.text << "\" above the noise in its bins";
            }
            const double all = bins.harmonic * bins.harmonics;
            EXPECT_LE(*table->at("THD").value, 10 * std::log10(all / bins.noise) - snr + spread.summed_once(all))
                << "THD \"" << table->at("THD").text << "\" above the noise in the harmonics' bins";
        }
    }
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowSpectralModes,
                         testing::Values(spectral_case_t{"AsTheWindowStarts"},
                                         // 12000 is aligned to 12032 samples; the board pads them to its 16384-point
                                         // FFT, with another window than the dialog's.
                                         spectral_case_t{"ARecordShorterThanTheBoardsFft", 12000, 1, false, "Hann",
                                                         qvx::dsp_window_t::hanning},
                                         spectral_case_t{"TimeOutRecords", 0, 4, true}),
                         [](const testing::TestParamInfo<spectral_case_t>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
