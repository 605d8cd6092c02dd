// The emulated trigger as a user meets it on the assembled window: the trigger page's slope and
// level typed, Apply, the sidebar's loop button, and the frames the display takes read at the
// trigger marker (the record's pre-trigger sample) as the display takes them. With 6 mV of noise on the inputs, as
// `scripts/run` starts the program, a falling slope keeps every frame on a falling edge at the
// level; a level above the sine's peak in the Automatic mode gives a picture that moves from
// capture to capture; in the Normal mode no record comes until the sidebar's Force button is
// clicked.
#include "tests/shell/assembled_window.h"

#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/screenshots.h"

#include <QComboBox>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

using namespace assembled_window;
namespace sm = qvxemu::signal_model;

constexpr uint32_t noisy_pre_trigger = 200;
constexpr uint32_t noisy_bits = 12; // kind 56, stored in the top bits of 16

// Configure > Acquire...: NPT records of 200 pre-trigger samples; Ok.
void noisy_acquire_page(window_t& w) {
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    pick(acquire->findChild<QComboBox*>("autodmaModeComboBox"), "NPT");
    type_into(acquire->findChild<QSpinBox*>("preTriggerSamplesSpinBox"), int(noisy_pre_trigger));
    click(find_shown<QAbstractButton>(acquire, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return w->applied_configuration().systems.at(1).acquire.pre_trigger_samples == noisy_pre_trigger; }));
}

// Configure > Trigger...: engine J on channel A with the slope and the level code typed; Apply,
// then Ok. The loop clicked next starts with all of it.
void noisy_trigger_page(window_t& w, const char* slope, int level) {
    auto* page = open_from_menu<QDialog>(*w, "Configure", "Trigger...", "Configure Trigger");
    ASSERT_NE(page, nullptr);
    pick(page->findChild<QComboBox*>("triggerOperationComboBox"), "J");
    pick(page->findChild<QComboBox*>("engineJSourceComboBox"), "Channel A");
    pick(page->findChild<QComboBox*>("engineJSlopeComboBox"), slope);
    type_into(page->findChild<QSpinBox*>("engineJLevelSpinBox"), level);
    click(find_shown<QAbstractButton>(page, "Apply"));
    click(find_shown<QAbstractButton>(page, "Ok"));
}

// Channel A's first record of a frame, as 12-bit codes.
std::vector<uint32_t> noisy_first_record(const std::vector<std::shared_ptr<Buffer>>& frame) {
    std::vector<uint32_t> codes;
    if (frame.empty())
        return codes;
    const raw_output_t a{int32_t(qvx::channel_t::A)};
    const auto& layout = frame.front()->data_layout();
    const auto& output = layout.find_output(a);
    for (int32_t s = 0; s < output.raw_samples; ++s)
        codes.push_back(uint32_t(layout.sample<uint16_t>(frame.front()->data(), s, 0, a)) >> (16 - noisy_bits));
    return codes;
}

// Loops with the sidebar's loop button until `frames` frames reached the display, handing each
// frame's first record of channel A to `take`; then stops. A frame is seen as the display takes
// it (the display lets go of it when the loop re-arms, which can come before a look at it).
void noisy_loop(window_t& w, int frames, const std::function<void(const std::vector<uint32_t>&)>& take) {
    int seen = 0;
    DisplayManagerWidget* display = w->display_manager();
    // Queued after the display's own connection, so the display has taken the frame when it runs.
    const auto connection = QObject::connect(
        w->acquisition_manager(), &AcquisitionManager::frameAcquired, display,
        [&, display](std::vector<std::shared_ptr<Buffer>> frame, bool) {
            const auto& held = display->held_frame.buffers;
            if (seen < frames && !frame.empty() && !held.empty() && held.front() == frame.front()) {
                take(noisy_first_record(held));
                ++seen;
            }
        },
        Qt::QueuedConnection);
    click(w->main_menu()->loop_button());
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return seen >= frames; })) << seen << " frames";
    QObject::disconnect(connection);
    click(w->main_menu()->stop_button());
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
}

// The time-domain graph's picture, kept under the name (tests/support/keep_files.h).
void noisy_keep_graph(const window_t& w, const std::string& name) {
    const auto folder = keep_files::folder();
    int width = 0, height = 0;
    const char* text = w->display_manager()->grab_screenshot_1d(0, &width, &height);
    if (folder && text) {
        EXPECT_TRUE(screenshots::decoded(text, width, height).save(QString::fromStdString((*folder / name).string())));
    }
}

struct noisy_env_t {
    explicit noisy_env_t(const char* mv) { setenv("QVXAPI_EMULATED_NOISE_MV", mv, 1); }
    ~noisy_env_t() { unsetenv("QVXAPI_EMULATED_NOISE_MV"); }
};

// The level code of a part of the sine's amplitude on channel A's range.
int noisy_level_code(const window_t& w, double part) {
    const auto range = *sm::range_of(
        uint32_t(w->applied_configuration().systems.at(1).boards.at(1).channels.at(int32_t(qvx::channel_t::A)).range));
    const auto sine = sm::signal_of(1, 1, 0);
    return int(sm::trigger_code::level_centre) + int(std::lround(part * sine.amplitude_mv / range.span_mv * 256));
}

TEST(WindowNoisyTrigger, TheNegativeSlopeStaysOnAFallingEdgeWithNoise) {
    const noisy_env_t noise("6");
    EMULATE_BOARDS("56");
    window_t w("window-noisy-falling");
    ASSERT_NO_FATAL_FAILURE(noisy_acquire_page(w));
    constexpr int level = 140; // +37.5 mV on +-400 mV
    ASSERT_NO_FATAL_FAILURE(noisy_trigger_page(w, "Negative", level));
    const uint32_t level_adc = uint32_t(level) << (noisy_bits - 8);
    constexpr uint32_t at = noisy_pre_trigger; // the trigger marker
    int frames = 0, falling = 0;
    std::set<std::vector<uint32_t>> unlike;
    ASSERT_NO_FATAL_FAILURE(noisy_loop(w, 24, [&](const std::vector<uint32_t>& s) {
        ASSERT_GT(s.size(), size_t(at + 20));
        ++frames;
        unlike.insert(s);
        // At the marker the noisy trace crosses the level downwards, and over 30 samples around
        // it the trace falls (the sine falls by about 55 mV there, the noise is 6 mV).
        double early = 0, late = 0;
        for (uint32_t n = 0; n < 10; ++n) {
            early += s[at - 20 + n];
            late += s[at + 10 + n];
        }
        const bool crosses_down = s[at - 1] >= level_adc && s[at] <= level_adc;
        falling += crosses_down && early > late;
        EXPECT_TRUE(crosses_down && early > late)
            << "frame " << frames << ": " << s[at - 1] << " then " << s[at] << " at the marker (level " << level_adc
            << "), " << early / 10 << " before and " << late / 10 << " after";
    }));
    keep_picture(w.window.get(), "window-noisy-falling.png");
    noisy_keep_graph(w, "window-noisy-falling-graph.png");
    EXPECT_EQ(falling, frames) << "every frame on a falling edge at the level";
    EXPECT_GT(unlike.size(), 1u) << "the noise moves the trace";
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

TEST(WindowNoisyTrigger, ALevelAboveThePeakInAutomaticGivesAMovingPicture) {
    EMULATE_BOARDS("56");
    window_t w("window-level-above-peak");
    ASSERT_NO_FATAL_FAILURE(noisy_acquire_page(w));
    ASSERT_EQ(w->main_menu()->trigger_mode()->currentText(), "Automatic");
    ASSERT_NO_FATAL_FAILURE(noisy_trigger_page(w, "Positive", noisy_level_code(w, 1.2)));
    std::set<std::vector<uint32_t>> pictures;
    constexpr int frames = 8;
    ASSERT_NO_FATAL_FAILURE(noisy_loop(w, frames, [&](const std::vector<uint32_t>& s) { pictures.insert(s); }));
    keep_picture(w.window.get(), "window-level-above-peak.png");
    noisy_keep_graph(w, "window-level-above-peak-graph.png");
    // Noise-free input: a still trace would repeat one record.
    EXPECT_GE(pictures.size(), size_t(frames / 2)) << "the picture moves from capture to capture";
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

TEST(WindowNoisyTrigger, InTheNormalModeTheForceButtonShowsARecord) {
    EMULATE_BOARDS("56");
    window_t w("window-normal-force");
    ASSERT_NO_FATAL_FAILURE(noisy_acquire_page(w));
    ASSERT_NO_FATAL_FAILURE(noisy_trigger_page(w, "Positive", noisy_level_code(w, 1.2)));
    pick(w->main_menu()->trigger_mode(), "Normal");
    click(w->main_menu()->loop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->acquisition_running(); }));
    QPushButton* force = w->main_menu()->force_button();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return force->isEnabled(); })) << "Force in the Normal mode";
    // The board waits for its records: no level crossing and no time-out, nothing comes by itself.
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return emulated_boards::board_call_count("KorvelWaitAsyncBufferComplete", 1, 1) > 0; }));
    EXPECT_FALSE(w->display_manager()->has_frame());
    // Channel A's trace in the time-domain graph: none before the click.
    const auto trace_pixels = [&] {
        int width = 0, height = 0;
        const char* text = w->display_manager()->grab_screenshot_1d(0, &width, &height);
        return text ? screenshots::channel_a_pixels(screenshots::decoded(text, width, height)) : 0;
    };
    EXPECT_EQ(trace_pixels(), 0);
    const uint64_t forces = emulated_boards::board_call_count("KorvelForceTrigger", 1, 1);
    click(force);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return trace_pixels() > 0; })) << "the forced records reach the graph";
    EXPECT_GT(emulated_boards::board_call_count("KorvelForceTrigger", 1, 1), forces);
    keep_picture(w.window.get(), "window-normal-force.png");
    noisy_keep_graph(w, "window-normal-force-graph.png");
    click(w->main_menu()->stop_button());
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

} // namespace
