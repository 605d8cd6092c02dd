// The loop button on the assembled window: the loop starts the acquisition again after every
// acquisition of the default set-up, and every restart with the configuration unchanged posts the
// buffers it already has instead of new ones; a record length typed on the Acquire page while it
// loops gets buffers of its own, and the old ones go. The records shown are right all along.
#include "acquisition/acquisition_manager.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace assembled_window;

// What the display was handed, seen on the window's thread.
struct loop_frames_t {
    std::vector<std::weak_ptr<Buffer>> buffers;
    std::vector<uint32_t> lengths; // the record length of each
    std::set<const Buffer*> distinct;
    std::vector<uint8_t> first_bytes; // the first frame's record
    uint32_t record_length = 0;       // of the frames seen last
    int wrong = 0;                    // frames whose bytes differ from the first one's

    void take(const std::vector<std::shared_ptr<Buffer>>& frame) {
        if (frame.size() != 1) {
            ++wrong;
            return;
        }
        const std::shared_ptr<Buffer>& buffer = frame.front();
        buffers.push_back(buffer);
        distinct.insert(buffer.get());
        record_length = buffer->acquisition_configuration().record_length;
        lengths.push_back(record_length);
        const uint64_t bytes = buffer_bytes_of(*buffer);
        if (first_bytes.empty()) {
            first_bytes.assign(buffer->data(), buffer->data() + bytes);
            return;
        }
        // Every record of the emulated inputs starts alike: a shorter one is the start of a longer.
        const uint64_t common = std::min<uint64_t>(bytes, first_bytes.size());
        if (common == 0 || std::memcmp(buffer->data(), first_bytes.data(), common) != 0)
            ++wrong;
    }
    void clear_seen() {
        buffers.clear();
        lengths.clear();
        distinct.clear();
    }
    size_t alive() const {
        return size_t(std::count_if(buffers.begin(), buffers.end(), [](const auto& b) { return !b.expired(); }));
    }
};

uint64_t loop_buffers_allocated(AcquisitionManager* manager) {
    uint64_t allocated = 0;
    QMetaObject::invokeMethod(
        manager, [&] { allocated = manager->buffers_allocated(); }, Qt::BlockingQueuedConnection);
    return allocated;
}

} // namespace

TEST(WindowLoop, RestartsPostTheBuffersTheyHaveAndShowTheRightRecords) {
    EMULATE_BOARDS("56");
    window_t w("loop-restart");
    AcquisitionManager* manager = w->acquisition_manager();
    ASSERT_NE(manager, nullptr);
    // However slow the machine, the buffers wait for the loop's next start.
    QMetaObject::invokeMethod(
        manager, [manager] { manager->setKeptBuffersLinger(hang_bound::ms); }, Qt::BlockingQueuedConnection);
    QSignalSpy starts(w.window.get(), &Orvane::acquisitionStart);
    loop_frames_t seen;
    QObject receiver; // goes before what it fills
    QObject::connect(
        manager, &AcquisitionManager::frameAcquired, &receiver,
        [&seen](std::vector<std::shared_ptr<Buffer>> frame, bool) { seen.take(frame); }, Qt::QueuedConnection);
    const uint32_t length = w->applied_configuration().systems.at(1).acquire.record_length;
    ASSERT_FALSE(w->applied_configuration().systems.at(1).acquire.infinite_acquisition)
        << "the default set-up acquires one buffer and the loop starts it again";

    click(w->main_menu()->loop_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts.count() >= 20 && seen.buffers.size() >= 10; }, hang_bound::ms));
    const uint64_t allocated = loop_buffers_allocated(manager);
    EXPECT_LE(allocated, 3u) << "a restart posts the buffers of the run before, " << starts.count() << " starts";
    EXPECT_LE(seen.distinct.size(), allocated);
    EXPECT_EQ(seen.alive(), seen.buffers.size()) << "every buffer shown is kept for the next runs";
    EXPECT_EQ(seen.record_length, length);
    EXPECT_EQ(seen.wrong, 0);

    // A shorter record length typed on the Acquire page while the loop runs.
    auto* page = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(page, nullptr);
    auto* field = page->findChild<QSpinBox*>("recordLengthSpinBox");
    ASSERT_NE(field, nullptr);
    const uint32_t typed = length / 2;
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(typed));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(uint32_t(field->value()), typed);
    click(find_shown<QPushButton>(page, "Ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.record_length == typed; }, hang_bound::ms));

    // The buffers of the old record length; the frames of the new one came after them.
    std::vector<std::weak_ptr<Buffer>> old;
    for (size_t i = 0; i < seen.buffers.size(); ++i)
        if (seen.lengths[i] == length)
            old.push_back(seen.buffers[i]);
    EXPECT_FALSE(old.empty());
    seen.clear_seen();
    const int restarts = int(starts.count());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return starts.count() >= restarts + 20 && seen.buffers.size() >= 10; }, hang_bound::ms));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(old.begin(), old.end(), [](const auto& b) { return b.expired(); }); }, hang_bound::ms))
        << "the buffers of the old record length go";
    EXPECT_LE(loop_buffers_allocated(manager) - allocated, 3u);
    EXPECT_EQ(seen.alive(), seen.buffers.size());
    EXPECT_EQ(seen.record_length, typed);
    EXPECT_EQ(seen.wrong, 0) << "the records of the shorter length are the start of the longer ones";

    click(w->main_menu()->stop_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->acquisition_running(); }, hang_bound::ms));
    EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
}

namespace {

// What a loop's restarts kept and allocated so far, on the manager's thread.
struct loop_kept_t {
    size_t kept = 0;
    uint64_t allocated = 0;
};

loop_kept_t loop_kept(AcquisitionManager* manager) {
    loop_kept_t now;
    QMetaObject::invokeMethod(
        manager,
        [&] {
            now.kept = manager->kept_buffer_count(1);
            now.allocated = manager->buffers_allocated();
        },
        Qt::BlockingQueuedConnection);
    return now;
}

struct loop_kind_t {
    const char* name;
    const char* systems;
};
[[maybe_unused]] void PrintTo(const loop_kind_t& c, std::ostream* os) {
    *os << c.name;
}

class WindowLoopKinds : public testing::TestWithParam<loop_kind_t> {};

} // namespace

// However many times the loop starts again, the manager keeps no more than two runs' buffers:
// those a run posts and those of the run before that the display still held, on a board whose
// channels each fill a buffer of their own (parallel DMA) as on one whose buffers hold them all.
TEST_P(WindowLoopKinds, TheKeptBuffersStayBoundedOverManyRestarts) {
    EMULATE_BOARDS(GetParam().systems);
    window_t w("loop-kept");
    AcquisitionManager* manager = w->acquisition_manager();
    ASSERT_NE(manager, nullptr);
    QMetaObject::invokeMethod(
        manager, [manager] { manager->setKeptBuffersLinger(hang_bound::ms); }, Qt::BlockingQueuedConnection);
    ASSERT_FALSE(w->applied_configuration().systems.at(1).acquire.infinite_acquisition);
    QSignalSpy starts(w.window.get(), &Orvane::acquisitionStart);
    size_t frame_buffers = 0; // the most buffers a frame carried
    int frames = 0;
    QObject receiver;
    QObject::connect(
        manager, &AcquisitionManager::frameAcquired, &receiver,
        [&](std::vector<std::shared_ptr<Buffer>> frame, bool) {
            ++frames;
            frame_buffers = std::max(frame_buffers, frame.size());
        },
        Qt::QueuedConnection);

    click(w->main_menu()->loop_button());
    constexpr int restarts = 60;
    size_t most_kept = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            most_kept = std::max(most_kept, loop_kept(manager).kept);
            return starts.count() >= restarts && frames >= restarts / 2;
        },
        hang_bound::ms))
        << starts.count() << " starts, " << frames << " frames";
    const loop_kept_t after = loop_kept(manager);
    most_kept = std::max(most_kept, after.kept);
    ASSERT_GT(frame_buffers, 0u);
    const size_t bound = 2 * frame_buffers;
    EXPECT_LE(most_kept, bound) << "buffers kept after " << starts.count() << " starts of " << frame_buffers
                                << " buffers a frame";
    EXPECT_LE(after.allocated, bound) << "buffers allocated over " << starts.count() << " starts of " << frame_buffers
                                      << " buffers a frame";

    click(w->main_menu()->stop_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->acquisition_running(); }, hang_bound::ms));
    EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowLoopKinds,
                         testing::Values(loop_kind_t{"kind_46_parallel_dma", "46"},
                                         loop_kind_t{"kind_49_parallel_dma", "49"}, loop_kind_t{"kind_56", "56"}),
                         [](const auto& info) { return std::string(info.param.name); });
