// The spectral-metrics dialog in the two modes a user measures a spectrum in, on the assembled
// window with 6 mV of noise on the inputs (as `scripts/run` starts the program): one acquisition
// in the time domain, whose spectrum the CPU FFT computes, and one with the on-board FFT chosen on
// the Acquire page (Apply), each measured through Tools > Spectrum information. The figures the
// dialog shows agree within the spread that one noisy record of that length gives them.
//
// What the two modes share: in both the dialog measures the channel's time-domain record (in the
// on-board FFT mode the raw part the module sends with its spectrum, "Raw + FFT"), over the whole
// record length, with its own Blackman-Harris window. Neither the on-board FFT's window and length
// nor the CPU FFT page's enter its figures; the records differ only in their noise. Each figure is
// then an estimate from one record, and the tolerances below are five standard deviations of the
// difference of two independent records, worked out from the record length, the window and the
// dialog's bin counts (plus the half unit of the last digit each shown figure is rounded to).
#include "tests/shell/assembled_window.h"

#include "display_manager/fft_metrics.h"
#include "display_manager/fft_metrics_dialog.h"
#include "tests/support/emulated_boards.h"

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

// Tools > Spectrum information, its table once computed (kept as a picture under the name), and
// the dialog closed again.
spectral_shown_table spectral_measure(window_t& w, const std::string& picture) {
    assembled_window::choose(*w, "Tools", "Spectrum information");
    SpectrumInformation* dialog = w->display_manager()->spectrum_information;
    EXPECT_TRUE(dialog && dialog->isVisible());
    if (!dialog)
        return {};
    dialog->wait_computed();
    spectral_shown_table table = spectral_read_table(*dialog);
    keep_picture(dialog, picture);
    dialog->close();
    return table;
}

// Configure > Acquire...: the mode's radio button, Apply, and the window applies it; then Ok.
void spectral_pick_mode(window_t& w, const char* button, Acquisition_mode mode) {
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    click(acquire->findChild<QRadioButton*>(button));
    click(find_shown<QAbstractButton>(acquire, "Apply"));
    ASSERT_TRUE(
        shell_dialogs::wait_until([&] { return w->applied_configuration().systems.at(1).acquire.mode == mode; }));
    click(find_shown<QAbstractButton>(acquire, "Ok"));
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

TEST(WindowSpectralModes, TheMetricsOfTheCpuAndTheOnBoardFftModesAgree) {
    const spectral_noise_t noise;
    EMULATE_BOARDS("56");
    window_t w("window-spectral-modes");

    // The time domain, with the CPU FFT of its records: the mode the window starts in.
    ASSERT_NO_FATAL_FAILURE(spectral_pick_mode(w, "timeDomainRadioButton", Acquisition_mode::time_domain));
    const spectral_frame_facts cpu_frame = spectral_facts(w.acquire_once());
    ASSERT_GT(cpu_frame.record_samples, 0);
    EXPECT_FALSE(cpu_frame.on_board_spectrum);
    const spectral_shown_table cpu = spectral_measure(w, "spectral-modes-cpu-fft.png");

    // The on-board FFT, as the Acquire page offers it; its page's "Raw + FFT" (ticked unless
    // untold) sends the time-domain record with the spectrum.
    ASSERT_NO_FATAL_FAILURE(spectral_pick_mode(w, "fpgaFftRadioButton", Acquisition_mode::fpga_fft));
    const spectral_frame_facts board_frame = spectral_facts(w.acquire_once());
    EXPECT_TRUE(board_frame.on_board_spectrum);
    const spectral_shown_table board = spectral_measure(w, "spectral-modes-on-board-fft.png");

    // The same record length, window and bins in both: the spread is that of the noise alone.
    ASSERT_EQ(board_frame.record_samples, cpu_frame.record_samples);
    SpectrumInformation* dialog = w->display_manager()->spectrum_information;
    const size_t n = size_t(cpu_frame.record_samples);
    const int dc = dialog->dc_box()->value(), tone = 2 * dialog->fundamental_box()->value() + 1,
              harmonic = 2 * dialog->harmonics_box()->value() + 1,
              harmonics = dialog->maximum_harmonics_box()->value() - 1;
    const double noise_bins = double(n / 2) - dc - tone - double(harmonics * harmonic);
    ASSERT_GT(noise_bins, 100);
    const spectral_spread spread(n);

    ASSERT_TRUE(cpu.contains("SNR") && cpu.contains("Average noise") && cpu.contains("Fundamental"))
        << "no table in the CPU FFT mode";
    ASSERT_TRUE(board.contains("SNR")) << "no table in the on-board FFT mode";
    const double noise_below = *cpu.at("Fundamental").value - *cpu.at("Average noise").value;
    struct rule_t {
        std::string label;
        double tolerance;
        const char* reason;
    };
    std::vector<rule_t> rules = {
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

    EXPECT_EQ(board.size(), cpu.size()) << "the same rows";
    for (const rule_t& rule : rules) {
        SCOPED_TRACE(rule.label);
        ASSERT_TRUE(cpu.contains(rule.label) && board.contains(rule.label));
        const spectral_shown_row &c = cpu.at(rule.label), &b = board.at(rule.label);
        ASSERT_TRUE(c.value && b.value) << c.text << " | " << b.text;
        EXPECT_NEAR(*b.value, *c.value, rule.tolerance)
            << "CPU FFT \"" << c.text << "\", on-board FFT \"" << b.text << "\" (spread of " << rule.reason << ")";
        // The tones lie in the same bins: one sample rate and one record length.
        if (rule.label != "Worst spur") {
            EXPECT_EQ(b.frequency, c.frequency);
        }
    }
    EXPECT_EQ(board.at("Bin width").text, cpu.at("Bin width").text);
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

} // namespace
