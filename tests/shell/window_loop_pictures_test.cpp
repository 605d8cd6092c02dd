// The loop button on the assembled window, the inputs noisy as the program's run script sets
// them: the loop starts its next acquisition only once the time-domain graph shows the record
// before, so that every record it acquires reaches the screen and none is replaced unseen by the
// next. A record whose bytes differ from the one before it changes the graph's picture: the
// presents that put new pixels into the graph's window keep up with those records.
#include "acquisition/acquire_to_file.h"
#include "acquisition/acquisition_manager.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "platform/d3d11/faults.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace assembled_window;

// The inputs' noise of the run script, for the window's life.
struct loop_pictures_noise_t {
    loop_pictures_noise_t() { setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1); }
    ~loop_pictures_noise_t() { unsetenv("QVXAPI_EMULATED_NOISE_MV"); }
};

// Counted on the acquisition's thread as each frame is acquired: the records, and those whose
// bytes differ from the record acquired before them (a record takes one of a few noise periods,
// so that some follow one of the same bytes).
struct loop_pictures_records_t {
    std::atomic<uint64_t> acquired{0};
    std::atomic<uint64_t> changed{0};
    std::vector<uint8_t> last; // the acquisition's thread's alone

    void take(const std::vector<std::shared_ptr<Buffer>>& frame) {
        if (frame.size() != 1)
            return;
        const Buffer& buffer = *frame.front();
        const uint64_t bytes = buffer_bytes_of(buffer);
        if (last.size() != bytes || std::memcmp(last.data(), buffer.data(), bytes) != 0)
            ++changed;
        last.assign(buffer.data(), buffer.data() + bytes);
        ++acquired;
    }
};

} // namespace

TEST(WindowLoop, EveryRecordTheLoopAcquiresReachesTheScreen) {
    const loop_pictures_noise_t noise;
    EMULATE_BOARDS("56");
    loop_pictures_records_t records; // outlives the window that fills it
    window_t w("loop-pictures");
    AcquisitionManager* manager = w->acquisition_manager();
    ASSERT_NE(manager, nullptr);
    Buffer_1d_graph_widget* graph = w->display_manager()->graph_1d(0);
    ASSERT_NE(graph, nullptr);
    const auto presents = [graph] { return d3d11::testing::flushes_of(graph).flushes; };
    QObject::connect(
        manager, &AcquisitionManager::frameAcquired, manager,
        [&records](const std::vector<std::shared_ptr<Buffer>>& frame, bool) { records.take(frame); },
        Qt::DirectConnection);

    click(w->main_menu()->loop_button());
    // A few pictures first, so that the loop runs on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presents() >= 3 && records.acquired >= 3; }, hang_bound::ms));
    const uint64_t presents_before = presents(), changed_before = records.changed, acquired_before = records.acquired;
    constexpr uint64_t counted = 20;
    ASSERT_TRUE(QTest::qWaitFor([&] { return presents() >= presents_before + counted; }, hang_bound::ms));
    const uint64_t shown = presents() - presents_before;
    const uint64_t changed = records.changed - changed_before;
    const uint64_t acquired = records.acquired - acquired_before;
    // The one record the loop may have acquired since the last present is not on the screen yet.
    EXPECT_LE(changed, shown + 1) << acquired << " records acquired, " << changed << " of them new pictures, for "
                                  << shown << " pictures shown";
    EXPECT_GE(changed, shown / 2) << "the records' noise changes most pictures";

    click(w->main_menu()->stop_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->acquisition_running(); }, hang_bound::ms));
    EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
}
