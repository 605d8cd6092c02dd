// The host FFT page: its start, the record-length notices, the rounding of a typed length and
// the one output code it reads back.

#include "config/cpu_fft_conf_widget.h"
#include "model/notifier.h"
#include "tests/support/hub_recorder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <random>

namespace {

// The page's five controls, in the order it builds them (it gives them no object names).
struct cpu_fft_controls {
    // The controls are told apart by type and by the order in which findChildren returns them, so
    // reordering them in the page breaks this mapping. A QSpinBox has a QLineEdit inside it, which
    // is left out by looking at its parent.
    explicit cpu_fft_controls(CpuFftConfWidget& page) {
        length = page.findChild<QSpinBox*>();
        QList<QLineEdit*> edits;
        for (QLineEdit* edit : page.findChildren<QLineEdit*>())
            if (!qobject_cast<QAbstractSpinBox*>(edit->parent())) // not a spin box's own editor
                edits << edit;
        const auto combos = page.findChildren<QComboBox*>();
        EXPECT_EQ(edits.size(), 2);
        EXPECT_EQ(combos.size(), 2);
        // QList::value gives a null pointer for a missing index instead of asserting, so a wrong
        // count is first reported by the checks above.
        window_length = edits.value(0);
        padding = edits.value(1);
        window = combos.value(0);
        output = combos.value(1);
    }
    QSpinBox* length;
    QLineEdit* window_length;
    QLineEdit* padding;
    QComboBox* window;
    QComboBox* output;
};

// The ids matter: the page follows notices for its board's system, and announce_record_length
// sends them for system 1.
Board board_with_fft(std::optional<uint32_t> max_length) {
    Board board;
    board.system_id = 1;
    board.board_id = 1;
    board.max_fft_length = max_length;
    return board;
}

// The last two arguments are the system and the window the notice is meant for. They match pages
// built here on board_with_fft and window 0.
void announce_record_length(uint32_t n) {
    notifier::instance().notify(notification_t::record_length_changed, QVariant::fromValue(n), 1, 0);
}

// setValue holds the number within the box's range but does not emit editingFinished, and the
// rounding waits for that signal.
void type_length(QSpinBox* box, int value) {
    box->setValue(value);
    emit box->editingFinished();
}

class CpuFftPage : public clean_hub_test {};

} // namespace

TEST_F(CpuFftPage, StartsFromTheBoardsFftModule) {
    // A board with an FFT module starts the page at the module's longest length, here 4096; one
    // without starts at 8192. The window begins as long as the FFT, which is why the padding
    // starts at 0.
    for (auto [module, expected] : {std::pair{std::optional<uint32_t>{4096}, 4096}, {std::nullopt, 8192}}) {
        CpuFftConfWidget page(board_with_fft(module), nullptr, 0);
        cpu_fft_controls c(page);
        EXPECT_EQ(page.windowTitle(), "Configure CPU FFT");
        EXPECT_EQ(c.length->value(), expected);
        EXPECT_EQ(c.window_length->text(), QString::number(expected));
        EXPECT_EQ(c.padding->text(), "0");
        EXPECT_FALSE(c.window_length->isEnabled());
        EXPECT_FALSE(c.padding->isEnabled());
        EXPECT_EQ(c.output->currentText(), "log");
        EXPECT_EQ(c.window->currentText(), "Blackman-Harris");
        QStringList outputs;
        for (int i = 0; i < c.output->count(); ++i)
            outputs << c.output->itemText(i);
        EXPECT_EQ(outputs, (QStringList{"log", "amplitude", "phase", "real", "imag", "sqrt"}));
        EXPECT_EQ(c.window->count(), 6);
    }
}

TEST_F(CpuFftPage, FollowsTheRecordLength) {
    struct row {
        uint32_t record;
        int length;
        QString window, padding;
    };
    // The length is the smallest power of two that holds the record, but at least 2, and the
    // padding is the difference: 1000 gives 1024 and 24, and 0 gives 2 and 2. The last row has a
    // negative padding of -2983222784, which needs the 64-bit literal to be computed without
    // overflow.
    for (const row& r : {row{1000, 1024, "1000", "24"}, row{2, 2, "2", "0"}, row{1, 2, "1", "1"}, row{0, 2, "0", "2"},
                         row{4096, 4096, "4096", "0"},
                         // Above 2^31 the doubling ends instead of wrapping; the box ends at 2^24.
                         row{3000000000u, 1 << 24, "3000000000", QString::number((1 << 24) - 3000000000ll)}}) {
        CpuFftConfWidget page(board_with_fft(4096), nullptr, 0);
        cpu_fft_controls c(page);
        announce_record_length(r.record);
        // The minimum moves along with the value, so a length shorter than the record cannot be
        // typed afterwards.
        EXPECT_EQ(c.length->minimum(), r.length) << r.record;
        EXPECT_EQ(c.length->value(), r.length) << r.record;
        EXPECT_EQ(c.window_length->text(), r.window) << r.record;
        EXPECT_EQ(c.padding->text(), r.padding) << r.record;
    }
}

TEST_F(CpuFftPage, NoticesOfOtherSystemsAndWindowsAreNotFollowed) {
    CpuFftConfWidget page(board_with_fft(4096), nullptr, 3);
    cpu_fft_controls c(page);
    // The first notice has the right system but the wrong window, the second the wrong system as
    // well as the right window. The length moves only when both match.
    notifier::instance().notify(notification_t::record_length_changed, QVariant::fromValue(1000u), 1, 0);
    notifier::instance().notify(notification_t::record_length_changed, QVariant::fromValue(1000u), 2, 3);
    EXPECT_EQ(c.length->value(), 4096);
    notifier::instance().notify(notification_t::record_length_changed, QVariant::fromValue(1000u), 1, 3);
    EXPECT_EQ(c.length->value(), 1024);
}

TEST_F(CpuFftPage, TypedLengthRoundsToTheNearestPowerOfTwo) {
    // Nearest is meant on a logarithmic scale, so the border between two powers is their geometric
    // mean. Between 2048 and 4096 it lies near 2896: 2800 goes down and 3000 goes up, although
    // 3000 is closer to 2048 by plain distance. Likewise 5793 is just above the border near 5792.6
    // and becomes 8192. Zero has no logarithm and stays 0.
    for (auto [typed, expected] :
         {std::pair{3000, 4096}, {2800, 2048}, {5000, 4096}, {5793, 8192}, {3, 4}, {0, 0}, {16777215, 16777216}}) {
        CpuFftConfWidget page(board_with_fft(4096), nullptr, 0);
        cpu_fft_controls c(page);
        type_length(c.length, typed);
        EXPECT_EQ(c.length->value(), expected) << typed;
        // The window keeps its 4096 samples while the length changes, so lengths below that give
        // negative padding, such as -2048 for 2048.
        EXPECT_EQ(c.padding->text(), QString::number(expected - 4096)) << typed;
    }
    CpuFftConfWidget page(board_with_fft(4096), nullptr, 0);
    cpu_fft_controls c(page);
    announce_record_length(1000);
    type_length(c.length, 100); // below the minimum: the box holds it at 1024
    EXPECT_EQ(c.length->value(), 1024);
}

TEST_F(CpuFftPage, OutputCodesShowTheLargestKeyedCodeAndReadBackAsOne) {
    struct row {
        std::set<int> codes;
        QString shown;
        int read;
    };
    // Codes that the list does not know are passed over, even when they are larger: {8, 1024}
    // shows "real" for 8. If none is known, or the set is empty, the page falls back to "log" and
    // reads back 1. A set of several codes thus comes back as a single one.
    for (const row& r : {row{{2, 16}, "imag", 16}, row{{1024}, "log", 1}, row{{8, 1024}, "real", 8},
                         row{{3, 99}, "log", 1}, row{{}, "log", 1}, row{{512}, "sqrt", 512}}) {
        CpuFftConfWidget page(board_with_fft(4096), nullptr, 0);
        cpu_fft_controls c(page);
        // Starting from the page's own record keeps the other fields at values it can show, so
        // only the codes differ.
        Cpu_fft_configuration config = page.get_config();
        config.oct_outputs = r.codes;
        page.set_config(config);
        EXPECT_EQ(c.output->currentText(), r.shown);
        EXPECT_EQ(page.get_config().oct_outputs, std::set<int>{r.read});
    }
}

TEST_F(CpuFftPage, ShownRecordsReadBackAsThemselves) {
    CpuFftConfWidget page(board_with_fft(4096), nullptr, 0);
    std::mt19937 random(29);
    const std::vector<int> codes{1, 2, 4, 8, 16, 512};
    for (int i = 0; i < 200; ++i) {
        // The random values stay within what the page can hold: lengths are powers of two from 1
        // to 2^24, and there is one known output code. Window and padding are drawn independently
        // of the length, so set_config has to show the stored padding and must not recompute it.
        Cpu_fft_configuration config;
        config.length_samples = uint32_t{1} << (random() % 25);
        config.window_length_samples = random() % 100000;
        config.padding_length_samples = random() % 100000;
        config.oct_outputs = {codes[random() % codes.size()]};
        config.window = static_cast<int32_t>(random() % 6);
        page.set_config(config);
        EXPECT_EQ(page.get_config(), config) << i;
    }
}

TEST_F(CpuFftPage, NegativePaddingIsNotStoredAsAHugeNumber) {
    CpuFftConfWidget page(board_with_fft(4096), nullptr, 0);
    cpu_fft_controls c(page);
    type_length(c.length, 1024); // shorter than the 4096 window
    // The label shows the true difference, 1024 - 4096. Stored unsigned in 32 bits this would wrap
    // to 4294964224, so get_config has to return 0 instead.
    EXPECT_EQ(c.padding->text(), "-3072");
    EXPECT_EQ(page.get_config().padding_length_samples, 0u);
}
