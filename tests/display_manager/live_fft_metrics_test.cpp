// The spectral-metrics dialog on live frames: the emulated board's channel A is acquired by the
// acquisition manager, and a display stand-in plays the display manager's part (it holds one
// frame, hands the dialog a copy of each frame it shows while the dialog is visible, and gives the
// previous frame back). Every frame shown is analysed, and the sine of channel A reads the
// frequency and level the signal model defines for it.
#include "display_manager/fft_metrics_dialog.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/acquisition/acquisition_test_support.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextDocument>

#include <cmath>

namespace {

using namespace acquisition_test;
namespace model = qvxemu::signal_model;

// What the display manager does with frames, as far as the dialog sees it.
struct display_stand_in {
    Acquisition_run& run;
    SpectrumInformation& dialog;
    AcquisitionManager::frame_t held;
    int shown = 0;

    void show(AcquisitionManager::frame_t frame) {
        if (!held.empty())
            run.give_back(std::move(held));
        held = std::move(frame);
        if (dialog.isVisible())
            dialog.set_frame(held);
        ++shown;
    }
};

TEST(LiveSpectrum, EveryFrameShownIsAnalysedAndTheSineReadsItsModel) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56}, 1); // channel A
    SystemNode& system = tree.systems[1];
    system.acquire.record_length = model::period_samples; // exactly the model's period
    system.acquire.records_per_buffer = 1;
    system.acquire.pre_trigger_samples = 0;
    const double rate = double(system.clock.internal_clock_freq_hz);
    const uint32_t range_id = uint32_t(system.boards[1].channels[int32_t(qvx::channel_t::A)].range);
    const auto range = model::range_of(range_id);
    ASSERT_TRUE(range);
    const model::channel_signal sine = model::signal_of(1, 1, 0);
    ASSERT_EQ(sine.shape, model::waveform::sine);

    SpectrumInformation dialog;
    dialog.show();
    QSignalSpy computed(&dialog, &SpectrumInformation::computation_shown);
    computed.clear(); // the "No signal" of the empty dialog
    Acquisition_run run;
    display_stand_in display{run, dialog, {}};
    run.start(tree);
    constexpr int frames = 12;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(wait_until([&] { return !run.held.empty(); })) << "frame " << i;
        AcquisitionManager::frame_t frame = run.held.front();
        run.held.erase(run.held.begin());
        display.show(std::move(frame));
        dialog.wait_computed();
        ASSERT_EQ(computed.count(), i + 1) << "frame " << i << " was analysed";
        ASSERT_EQ(dialog.metrics.count("FUNDAMENTAL"), 1u);
        const spectral_metric_t& f = dialog.metrics.at("FUNDAMENTAL");
        ASSERT_TRUE(f.frequency && f.value) << dialog.text_document()->toPlainText().toStdString();
        // The sine makes `cycles` periods in the record: bin `cycles` of rate / N.
        EXPECT_DOUBLE_EQ(*f.frequency, sine.cycles * rate / model::period_samples);
        EXPECT_NEAR(*f.value, 20 * std::log10(sine.amplitude_mv / (range->span_mv / 2)), 0.02);
        EXPECT_DOUBLE_EQ(*dialog.metrics.at("BIN_WIDTH").frequency, rate / model::period_samples);
    }
    EXPECT_EQ(display.shown, frames);
    EXPECT_EQ(dialog.channel_box()->currentText(), "Channel 1 (1:A)");
    EXPECT_FALSE(dialog.record_box()->isEnabled());

    // Hidden, the dialog takes no frames and keeps none.
    dialog.hide();
    EXPECT_TRUE(dialog.frame.buffers.empty());
    run.return_all();
    if (!display.held.empty())
        run.give_back(std::move(display.held));
    run.stop();
    EXPECT_TRUE(run.wait_stopped());
}

} // namespace
