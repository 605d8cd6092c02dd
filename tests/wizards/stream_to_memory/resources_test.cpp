// What the stream-to-memory wizard weighs an acquisition against, and the figure helpers: the
// free space of the chosen folder's own volume, checked products, and the enabled channels.
#include "wizards/stream_to_memory/stream_figures.h"
#include "wizards/stream_to_memory/stream_resources.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

// Free space moves while a test runs; two readings of the same volume agree within this.
constexpr int64_t free_space_drift = 64 * 1024 * 1024;

} // namespace

// The measured figure has to agree with Qt's own reading of the volume that holds the folder.
TEST(StreamResources, AFolderIsMeasuredOnItsOwnVolume) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto measured = folder_free_space(folder.path());
    ASSERT_TRUE(measured);
    // The two readings are taken one after the other, so they are compared within the drift and
    // not for equality.
    EXPECT_NEAR(double(*measured), double(QStorageInfo(folder.path()).bytesAvailable()), double(free_space_drift));
}

TEST(StreamResources, AnotherVolumeThanTheWorkingFolderIsMeasuredAsItself) {
    // /dev/shm is a memory file system of its own on Linux; measured through the working
    // folder's volume it would give that volume's figure.
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    const QStorageInfo working(QDir::currentPath());
    // Without a separate volume both paths would give the same figure and the test could not tell
    // them apart, so it is skipped.
    if (!shm.isValid() || shm.rootPath() == working.rootPath() || shm.device() == working.device())
        GTEST_SKIP() << "/dev/shm is not a volume of its own here";
    const auto measured = folder_free_space(QStringLiteral("/dev/shm"));
    ASSERT_TRUE(measured);
    EXPECT_NEAR(double(*measured), double(shm.bytesAvailable()), double(free_space_drift));
    // The volumes must differ by more than 4 x 64 = 256 MiB. With a smaller gap, drift alone could
    // bring a correct figure close to that of the working folder.
    if (std::llabs(shm.bytesAvailable() - working.bytesAvailable()) > 4 * free_space_drift) {
        EXPECT_GT(std::llabs(int64_t(*measured) - working.bytesAvailable()), free_space_drift);
    }
}

// The user may name a folder that does not exist yet, several levels deep. Its space is that of
// the existing folder above it.
TEST(StreamResources, AFolderNotYetMadeIsMeasuredWhereItWouldBeMade) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missing = folder.path() + "/not/made/yet";
    const auto measured = folder_free_space(missing);
    ASSERT_TRUE(measured);
    EXPECT_NEAR(double(*measured), double(QStorageInfo(folder.path()).bytesAvailable()), double(free_space_drift));
    EXPECT_FALSE(QDir(missing).exists()) << "measuring makes nothing";
}

// A name of blanks counts as no folder, just like an empty one.
TEST(StreamResources, NoFolderHasNoFigure) {
    EXPECT_FALSE(folder_free_space(QString()));
    EXPECT_FALSE(folder_free_space(QStringLiteral("   ")));
}

TEST(StreamResources, TheDefaultsAreTheComputersOwn) {
    const auto r = stream_to_memory_resources_t{}.with_defaults();
    ASSERT_TRUE(r.free_memory);
    ASSERT_TRUE(r.free_disk_space);
    // The variable redirects where the free memory is read from, so it is cleared to get the
    // computer's own figure.
    unsetenv("PELORIN_MEMINFO_FILE");
    EXPECT_GT(r.free_memory(), 0u);
    EXPECT_TRUE(r.free_disk_space(QDir::tempPath()));
    stream_to_memory_resources_t chosen;
    chosen.free_memory = [] { return uint64_t(5); };
    EXPECT_EQ(chosen.with_defaults().free_memory(), 5u) << "a chosen provider stays";
}

// The product is kept in 64 bits, and an overflow gives nullopt instead of a wrapped value.
TEST(StreamFigures, CheckedProducts) {
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    // The empty product is 1, the neutral start value of a multiplication.
    EXPECT_EQ(checked_product64({}), 1u);
    EXPECT_EQ(checked_product64({4294967295u, 4294967295u}), 18446744065119617025ull);
    // 2^32 x 2^32 is 2^64, one more than the largest value that fits.
    EXPECT_EQ(checked_product64({4294967296u, 4294967296u}), std::nullopt);
    // The largest value itself is still a result and not an overflow.
    EXPECT_EQ(checked_product64({max, 1}), max);
    EXPECT_EQ(checked_product64({max, 0}), 0u);
    EXPECT_EQ(checked_product64({0, max, 2}), 0u) << "0 times anything, whatever the order";
    EXPECT_EQ(checked_product64({2, max, 0}), std::nullopt) << "formed left to right: the overflow comes first";
}

// Channels are counted across boards, and a channel that is present but disabled is left out.
// Board 1 gives one, board 2 gives two, although its channel numbers jump from 1 to 4.
TEST(StreamFigures, SystemsAndChannels) {
    HostNode<Config_types> tree;
    tree.systems[1].boards[1].channels[1].enable = true;
    tree.systems[1].boards[1].channels[2].enable = false;
    tree.systems[1].boards[2].channels[1].enable = true;
    tree.systems[1].boards[2].channels[4].enable = true;
    // The number of transfers per acquisition is taken from this display setting.
    tree.display.data.buffers_per_frame = 12;
    const auto figures = read_stream_figures(tree, 1);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->enabled_channels, 3u);
    EXPECT_EQ(figures->transfers_per_acquisition, 12u);
    // A system that the tree does not hold gives no figures at all, not figures of zero.
    EXPECT_FALSE(read_stream_figures(tree, 2));
}

TEST(StreamFigures, ModeTextsOfValuesWithoutANameShowTheirNumber) {
    EXPECT_EQ(stream_mode_text(qvx::adma_mode_t::npt).toStdString(), "NPT");
    // 0x300 is 768; the number is shown in decimal.
    EXPECT_EQ(stream_mode_text(static_cast<qvx::adma_mode_t>(0x300)).toStdString(), "768");
    EXPECT_EQ(stream_mode_text(static_cast<qvx::pack_mode_t>(9)).toStdString(), "9");
}
