// The copies of the records the loop button's loop shows on an eight-channel board whose channels
// share each buffer sample by sample: each channel's record is copied once into the display, its
// own samples alone, and one sweep over the record serves all eight channels, so that the board's
// buffer is read about once per record shown, not once per channel; one record a pass, and every
// record of a frame of two buffers shown whole ("Display entire frame").
#include "acquisition/acquisition_manager.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "graphs/record_copy.h"
#include "platform/d3d11/faults.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QSpinBox>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace assembled_window;

struct record_copies_noise_t {
    record_copies_noise_t() { setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1); }
    ~record_copies_noise_t() { unsetenv("QVXAPI_EMULATED_NOISE_MV"); }
};

} // namespace

namespace {

// Runs the loop button's loop on the window over 15 pictures and checks the copies made meanwhile:
// eight for each of the `records` records a picture shows, each of one channel's record, the
// board's buffers read about once.
void record_copies_check_the_loop(window_t& w, uint64_t records) {
    DisplayManagerWidget* manager = w->display_manager();
    Buffer_1d_graph_widget* td = manager->graph_1d(0);
    ASSERT_NE(td, nullptr);
    std::atomic<uint64_t> acquired{0};
    std::atomic<uint64_t> record_bytes{0}; // of one channel's record, from the frames acquired
    QObject::connect(
        w->acquisition_manager(), &AcquisitionManager::frameAcquired, w->acquisition_manager(),
        [&](const std::vector<std::shared_ptr<Buffer>>& frame, bool) {
            if (!frame.empty()) {
                const data_layout_t& layout = frame.front()->data_layout();
                const layout_output_t& out = layout.outputs.front();
                record_bytes = uint64_t(out.samples_per_record) * uint64_t(layout_bits_per_sample(out.data_type)) / 8;
                EXPECT_EQ(layout.outputs.size(), 8u);
                EXPECT_EQ(layout.interleave, layout_interleave_t::sample);
            }
            ++acquired;
        },
        Qt::DirectConnection);
    const auto presents = [td] { return d3d11::testing::flushes_of(td).flushes; };

    click(w->main_menu()->loop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return presents() >= 3 && acquired >= 3; }));
    const record_copy::tally_t before = record_copy::tally();
    const uint64_t shown_before = presents();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return presents() >= shown_before + 15; }));
    const record_copy::tally_t after = record_copy::tally();
    click(w->main_menu()->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));

    const uint64_t copies = after.copies - before.copies, bytes = after.bytes - before.bytes;
    const uint64_t spanned = after.spanned - before.spanned;
    ASSERT_GT(record_bytes, 0u);
    ASSERT_GE(copies, 8u * 10 * records) << "the loop showed too few records";
    EXPECT_EQ(copies % (8 * records), 0u) << "eight channels, one copy each per record, " << records << " a picture";
    EXPECT_EQ(bytes, copies * record_bytes) << "a copy takes the channel's samples alone";
    // A sweep walks the eight channels' record once: its span is the bytes it copies. A channel
    // whose display buffer was still painted at the sweep gathers its samples on its own turn.
    EXPECT_LE(spanned, bytes + bytes / 2) << "the record was read " << double(spanned) / double(bytes)
                                          << " times per record shown";
    EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
}

} // namespace

TEST(WindowRecordCopies, EachChannelIsCopiedOnceAndTheRecordIsReadOnce) {
    const record_copies_noise_t noise;
    EMULATE_BOARDS("40");
    window_t w("record-copies");
    record_copies_check_the_loop(w, 1);
}

// Configure > Display...: two buffers a frame typed in, "Display entire frame" ticked, Ok; the
// loop shows every record of each frame, read once for all eight channels.
TEST(WindowRecordCopies, TheEntireFrameIsReadOnceForAllItsChannels) {
    const record_copies_noise_t noise;
    EMULATE_BOARDS("40");
    window_t w("record-copies-frame");
    auto* display = open_from_menu<QDialog>(*w, "Configure", "Display...", "Configure Display");
    ASSERT_NE(display, nullptr);
    auto* buffers = find_shown<QSpinBox>(display, "buffersPerFrameSpin");
    auto* entire = find_shown<QCheckBox>(display, "displayEntireFrameCheck");
    ASSERT_TRUE(buffers && entire);
    type_into(buffers, 2);
    click(entire);
    click(find_shown<QAbstractButton>(display, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        const auto& d = w->applied_configuration().display;
        return d.data.display_entire_frame && d.data.buffers_per_frame == 2;
    }));
    record_copies_check_the_loop(w, 2);
}
