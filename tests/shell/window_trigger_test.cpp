// The trigger page on the assembled window and the emulated board's sine on channel A: engine J's
// slope, level and the delay typed on the page, Apply clicked, one acquisition from the sidebar,
// and the frame the display holds read at the trigger marker (the record's pre-trigger sample):
// a rising or a falling edge there, at the level typed, moved by the delay, and a picture that
// rolls when the level lies above the sine's peak and only the time-out triggers. Every sample is
// also the signal model's for the trigger the board was programmed with.
#include "tests/shell/assembled_window.h"

#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_trigger.h"

#include <QComboBox>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace assembled_window;
namespace sm = qvxemu::signal_model;

constexpr uint32_t trigger_window_records = 3; // a buffer
constexpr uint32_t trigger_window_pre_trigger = 200;

// Configure > Acquire...: NPT records of 200 pre-trigger samples, three a buffer; Ok.
void trigger_window_acquire_page(window_t& w) {
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    pick(acquire->findChild<QComboBox*>("autodmaModeComboBox"), "NPT");
    type_into(acquire->findChild<QSpinBox*>("preTriggerSamplesSpinBox"), int(trigger_window_pre_trigger));
    type_into(acquire->findChild<QSpinBox*>("recordPerBufferSpinBox"), int(trigger_window_records));
    click(find_shown<QAbstractButton>(acquire, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        const auto& a = w->applied_configuration().systems.at(1).acquire;
        return a.records_per_buffer == trigger_window_records && a.pre_trigger_samples == trigger_window_pre_trigger;
    }));
}

struct trigger_window_step {
    const char* what;
    const char* slope;    // as the page lists it
    double level_of_peak; // the level as a part of the sine's amplitude
    int delay;
    enum { rising, falling, rolls } expect;
};

// Configure > Trigger...: engine J on channel A with the slope, the level code and the delay
// typed; Apply, then Ok.
void trigger_window_apply(window_t& w, const trigger_window_step& step, int level) {
    auto* page = open_from_menu<QDialog>(*w, "Configure", "Trigger...", "Configure Trigger");
    ASSERT_NE(page, nullptr);
    pick(page->findChild<QComboBox*>("triggerOperationComboBox"), "J");
    pick(page->findChild<QComboBox*>("engineJSourceComboBox"), "Channel A");
    pick(page->findChild<QComboBox*>("engineJSlopeComboBox"), step.slope);
    type_into(page->findChild<QSpinBox*>("engineJLevelSpinBox"), level);
    type_into(page->findChild<QSpinBox*>("triggerDelaySpinBox"), step.delay);
    click(find_shown<QAbstractButton>(page, "Apply"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        const auto& t = w->applied_configuration().systems.at(1).trigger;
        return t.engines.at(0).level == level && t.delay_samples == uint32_t(step.delay);
    })) << step.what;
    click(find_shown<QAbstractButton>(page, "Ok"));
}

// Channel A's records of the frame, in the order of the acquisition: record R is record
// R mod 3 of buffer R / 3.
std::vector<std::vector<uint16_t>> trigger_window_records_of(const std::vector<std::shared_ptr<Buffer>>& frame) {
    std::vector<std::vector<uint16_t>> records;
    const raw_output_t a{int32_t(qvx::channel_t::A)};
    for (const auto& buffer : frame) {
        const auto& layout = buffer->data_layout();
        const auto& output = layout.find_output(a);
        for (int32_t r = 0; r < output.records; ++r) {
            auto& samples = records.emplace_back();
            for (int32_t s = 0; s < output.raw_samples; ++s)
                samples.push_back(layout.sample<uint16_t>(buffer->data(), s, r, a));
        }
    }
    return records;
}

TEST(WindowTrigger, TheTriggerPagesSlopeLevelAndDelayActOnTheEmulatedBoard) {
    EMULATE_BOARDS("56");
    window_t w("window-trigger");
    ASSERT_NO_FATAL_FAILURE(trigger_window_acquire_page(w));
    const SystemNode system = w->applied_configuration().systems.at(1); // a copy: each Apply replaces it
    const auto range = *sm::range_of(uint32_t(system.boards.at(1).channels.at(int32_t(qvx::channel_t::A)).range));
    const auto sine = sm::signal_of(1, 1, 0);
    ASSERT_EQ(sine.shape, sm::waveform::sine);
    constexpr uint32_t bits = 12; // kind 56, stored in the top bits of 16
    // The level code of a part of the sine's amplitude, and that code on the ADC's scale.
    const auto level_code = [&](double part) {
        return int(sm::trigger_code::level_centre) + int(std::lround(part * sine.amplitude_mv / range.span_mv * 256));
    };

    const trigger_window_step steps[] = {
        {"rising through the centre", "Positive", 0.0, 0, trigger_window_step::rising},
        {"rising through +50 % of the sine", "Positive", 0.5, 0, trigger_window_step::rising},
        {"rising through +50 %, 64 samples later", "Positive", 0.5, 64, trigger_window_step::rising},
        {"falling through +50 % of the sine", "Negative", 0.5, 0, trigger_window_step::falling},
        {"above the peak: the time-out rolls", "Positive", 1.2, 0, trigger_window_step::rolls},
    };
    std::vector<std::vector<uint16_t>> previous_records;
    for (const trigger_window_step& step : steps) {
        SCOPED_TRACE(step.what);
        const int level = level_code(step.level_of_peak);
        ASSERT_NO_FATAL_FAILURE(trigger_window_apply(w, step, level));
        const auto records = trigger_window_records_of(w.acquire_once());
        ASSERT_GE(records.size(), 2u);
        keep_picture(w.window.get(), std::string("window-trigger-") + std::to_string(&step - steps) + ".png");

        // The board was programmed with what the page showed.
        const auto trigger = emulated_trigger::programmed(1);
        ASSERT_TRUE(trigger);
        EXPECT_EQ(trigger->engines[0].source, 0u);
        EXPECT_EQ(trigger->engines[0].slope, step.expect == trigger_window_step::falling ? 2u : 1u);
        EXPECT_EQ(trigger->engines[0].level, uint32_t(level));
        EXPECT_EQ(trigger->delay_samples, uint32_t(step.delay));
        const emulated_trigger::record_starts starts(1, 2, double(system.clock.internal_clock_freq_hz),
                                                     system.acquire.record_length);

        const uint32_t level_adc = sm::adc_code(sm::trigger_level_mv(uint32_t(level), range), range, bits);
        const uint32_t at = trigger_window_pre_trigger; // the trigger marker
        std::set<uint32_t> phases;
        for (size_t r = 0; r < records.size(); ++r) {
            SCOPED_TRACE(r);
            const auto& s = records[r];
            const auto code = [&](uint32_t n) { return uint32_t(s[n]) >> (16 - bits); };
            ASSERT_GT(s.size(), size_t(at));
            // The picture is the model's, sample by sample.
            uint32_t mismatches = 0;
            for (uint32_t n = 0; n < s.size() && mismatches < 3; ++n) {
                const uint32_t want = sm::adc_code(sm::millivolts(sine, starts.index(r, n, at)), range, bits);
                if (code(n) != want)
                    ADD_FAILURE() << "sample " << n << ": " << code(n) << ", expected " << want << " #" << ++mismatches;
            }
            phases.insert(starts.index(r, 0, at));
            const uint32_t delayed = at - uint32_t(step.delay); // where the crossing lies in the record
            switch (step.expect) {
            case trigger_window_step::rising:
                EXPECT_LT(code(delayed - 1), level_adc) << "below the level before the trigger";
                EXPECT_GE(code(delayed), level_adc) << "at or above it from the trigger on";
                // Within the sine's largest step of a sample.
                EXPECT_LE(code(delayed) - level_adc,
                          uint32_t(std::ceil(sine.amplitude_mv * 6.2832 * sine.cycles / sm::period_samples /
                                             range.span_mv * (1 << bits))));
                break;
            case trigger_window_step::falling:
                EXPECT_GE(code(delayed - 1), level_adc) << "above the level before the trigger";
                EXPECT_LE(code(delayed), level_adc) << "at or below it from the trigger on";
                break;
            case trigger_window_step::rolls: break;
            }
        }
        if (step.expect == trigger_window_step::rolls) {
            EXPECT_EQ(phases.size(), records.size()) << "every record at another place: the picture rolls";
        } else {
            EXPECT_EQ(phases.size(), 1u) << "every record at the same place";
        }
        if (step.delay != 0) {
            // The same slope and level without the delay came just before: the trace is that
            // one moved by the delay.
            ASSERT_FALSE(previous_records.empty());
            const auto& before = previous_records.front();
            for (size_t n = 0; n + size_t(step.delay) < before.size(); ++n)
                ASSERT_EQ(records.front()[n], before[n + size_t(step.delay)]) << "sample " << n;
        }
        previous_records = records;
    }
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}

} // namespace
