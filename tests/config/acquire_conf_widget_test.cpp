// The acquire page: what each board kind and GPU installation offers, the alignment of the record
// geometry, the buffer-count step, the hub notices, and that it gives back what it showed.

#include "config/acquire_conf_widget.h"

#include "board/capabilities.h"
#include "model/notifier.h"
#include "model/typed_hub.h"

#include "tests/config/page_test_support.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/keep_files.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <string>

namespace {

using AcquirePage = clean_hub_test;

// Given to the pages as the constructor's third argument, so the tests get the same GPU options
// whatever libraries the machine has. The flags are base, OCT and NUFFT, in that order.
constexpr gpu_libraries_t all_gpu{true, true, true};

// Acts like a user who types a value and leaves the box. setValue clamps to the box's range but
// does not emit editingFinished, which Qt sends only on Enter or loss of focus, so it is emitted
// by hand. Tests that need the page's rounding go through here; a bare setValue only prepares a
// starting value.
void edit(QSpinBox* box, int value) {
    box->setValue(value);
    emit box->editingFinished();
}

} // namespace

// Hands each library combination to the page and checks the button, its tool tip and how a stored
// GPU mode comes back. GPU mode needs base and OCT together.
TEST_F(AcquirePage, ModesAndToolTipsFollowTheGpuLibraries) {
    struct row {
        gpu_libraries_t gpu;
        bool enabled;
        const char* tip;
    };
    // NUFFT never decides the mode: in the second row it is present, yet the tip names only the
    // base as installed. It is listed only once base and OCT are both there.
    const row rows[] = {
        {{false, false, false}, false, "Requires QVX-GPU-BASE and QVX-GPU-OCT."},
        {{true, false, true}, false, "Requires QVX-GPU-BASE and QVX-GPU-OCT.\nOnly QVX-GPU-BASE is installed."},
        {{false, true, false}, false, "Requires QVX-GPU-BASE and QVX-GPU-OCT.\nOnly QVX-GPU-OCT is installed."},
        {{true, true, false}, true, "Following QVX-GPU libraries are installed:\n - QVX-GPU-BASE\n - QVX-GPU-OCT"},
        {{true, true, true},
         true,
         "Following QVX-GPU libraries are installed:\n - QVX-GPU-BASE\n - QVX-GPU-OCT\n - QVX-GPU-NUFFT"},
    };
    for (const row& r : rows) {
        AcquireConfWidget page(AcquireDomain(board_of(56)), nullptr, r.gpu);
        auto* gpu = control<QRadioButton>(page, "gpuRadioButton");
        EXPECT_EQ(gpu->isEnabled(), r.enabled) << r.tip;
        EXPECT_EQ(gpu->toolTip().toStdString(), r.tip);
        // A stored GPU mode needs both libraries; without them the page shows time domain.
        Acquisition_configuration c = page.get_config();
        // Only the mode differs from what the page itself gave, so a visible problem label can
        // come only from the refused GPU mode.
        c.mode = Acquisition_mode::gpu;
        page.set_config(c);
        EXPECT_EQ(page.get_config().mode, r.enabled ? Acquisition_mode::gpu : Acquisition_mode::time_domain);
        EXPECT_EQ(control<QLabel>(page, "problemLabel")->isHidden(), r.enabled);
    }
}

// Compares a board without the FFT datapath with one that has it. The first refuses the mode and
// starts at a record length of 8192; the second starts at its FFT maximum and, in FFT mode, limits
// the length and fixes the ADMA mode.
TEST_F(AcquirePage, OnFpgaFftNeedsTheDatapath) {
    AcquireConfWidget without(AcquireDomain(board_of(56)), nullptr, all_gpu);
    auto* fft = control<QRadioButton>(without, "fpgaFftRadioButton");
    EXPECT_FALSE(fft->isEnabled());
    EXPECT_EQ(fft->toolTip(), "Requires a digitizer board that supports onFPGA-FFT.");
    EXPECT_EQ(control<QSpinBox>(without, "recordLengthSpinBox")->value(), 8192);
    Acquisition_configuration c = without.get_config();
    c.mode = Acquisition_mode::fpga_fft;
    without.set_config(c);
    EXPECT_EQ(without.get_config().mode, Acquisition_mode::time_domain);

    // Created after the first page and before the second, so the one expected notice is the record
    // length that the second page announces while it is being built.
    hub_recorder lengths(notification_t::record_length_changed, 0, 1);
    const Board with_fft = board_of(56, qvx::version_t{1, 0});
    // Fatal on failure, because the optional is dereferenced two lines down.
    ASSERT_TRUE(with_fft.max_fft_length);
    AcquireConfWidget with(AcquireDomain(with_fft), nullptr, all_gpu);
    const int fft_max = static_cast<int>(*with_fft.max_fft_length);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths.at<uint32_t>(0), static_cast<uint32_t>(fft_max));
    auto* length = control<QSpinBox>(with, "recordLengthSpinBox");
    auto* adma = control<QComboBox>(with, "autodmaModeComboBox");
    EXPECT_EQ(length->value(), fft_max);
    // Starts from index 0 so that the later index 2 shows that FFT mode itself moved the
    // selection.
    adma->setCurrentIndex(0);
    control<QRadioButton>(with, "fpgaFftRadioButton")->setChecked(true);
    EXPECT_EQ(length->maximum(), fft_max);
    EXPECT_EQ(adma->currentIndex(), 2);
    EXPECT_FALSE(adma->isEnabled());
    // A disabled combo box still accepts setCurrentIndex from code. Index 1 must survive the
    // return to time domain, which unlocks the box and lifts the length limit but does not reset
    // the choice.
    adma->setCurrentIndex(1);
    control<QRadioButton>(with, "timeDomainRadioButton")->setChecked(true);
    EXPECT_EQ(length->maximum(), 16777216);
    EXPECT_TRUE(adma->isEnabled());
    EXPECT_EQ(adma->currentIndex(), 1);
}

// Edits one of the two boxes per row and checks both, since the pre-trigger count depends on the
// record length as well as on the alignment.
TEST_F(AcquirePage, RecordGeometryFollowsTheKindsAlignment) {
    struct row {
        uint32_t kind;
        int record;         // shown before the edit
        const char* edited; // "record" or "pre"
        int value;
        int expected_record;
        int expected_pre;
    };
    // Kind 49 aligns both to 128 samples, kind 8 both to 32.
    const row rows[] = {
        {49, 8192, "record", 1000, 1024, 0}, {49, 8192, "record", 1024, 1024, 0}, {8, 8192, "pre", 100, 8192, 128},
        {49, 1024, "pre", 2000, 1024, 1024}, {49, 1024, "pre", 128, 1024, 128},
    };
    // Worked values: a record of 1000 on kind 49 becomes 8 x 128 = 1024, and 1024 stays. A
    // pre-trigger count of 100 on kind 8 becomes 4 x 32 = 128. A count of 2000 with a record of
    // 1024 is cut to 1024, because it may not exceed the record.
    for (const row& r : rows) {
        // The notifier is one shared instance, so it is cleared before each page is built to keep
        // the rows independent of each other.
        notifier::instance().clear();
        AcquireConfWidget page(AcquireDomain(board_of(r.kind)), nullptr, all_gpu);
        auto* length = control<QSpinBox>(page, "recordLengthSpinBox");
        auto* pre = control<QSpinBox>(page, "preTriggerSamplesSpinBox");
        // Sets the starting length before the recorder exists, so only notices caused by the edit
        // below are counted.
        length->setValue(r.record);
        hub_recorder lengths(notification_t::record_length_changed, 0, 1);
        edit(std::string(r.edited) == "record" ? length : pre, r.value);
        EXPECT_EQ(length->value(), r.expected_record) << r.kind << " " << r.edited << " " << r.value;
        EXPECT_EQ(pre->value(), r.expected_pre) << r.kind << " " << r.edited << " " << r.value;
        // A record edit must announce the length once, already aligned: 1024 and not the typed
        // 1000. A pre-trigger edit leaves the record length alone and so announces nothing.
        if (std::string(r.edited) == "record") {
            ASSERT_EQ(lengths.size(), 1u);
            EXPECT_EQ(lengths.at<uint32_t>(0), static_cast<uint32_t>(r.expected_record));
        } else {
            EXPECT_EQ(lengths.size(), 0u);
        }
    }
}

// Sends the frame size and two channels through the hub, then types a count and expects a multiple
// of 16 in both the box and the configuration.
TEST_F(AcquirePage, BufferCountIsAMultipleOfTheFrame) {
    // Kind 49 requires parallel DMA and moves two buffers per displayed one: 2 x 4 x 2 = 16.
    struct row {
        int value;
        int expected;
    };
    // The nearest multiple wins: 20 gives 16 and 30 gives 32, while 24 lies halfway and goes down.
    // 1 is raised to the minimum. For the largest int the nearest multiple, 2147483648, no longer
    // fits an int, so the result is the one below, 134217727 x 16 = 2147483632.
    const row rows[] = {{20, 16}, {30, 32}, {24, 16}, {16, 16}, {1, 16}, {2147483647, 2147483632}};
    for (const row& r : rows) {
        notifier::instance().clear();
        AcquireConfWidget page(AcquireDomain(board_of(49)), nullptr, all_gpu);
        auto& hub = notifier::instance();
        hub.notify(notification_t::buffers_per_frame_changed, QVariant(4), 1, 0);
        // Notification 5 carries one channel per notice, so two channels need two notices with
        // different payloads.
        hub.notify(static_cast<notification_t>(5), QVariant(1u), 1, 0);
        hub.notify(static_cast<notification_t>(5), QVariant(2u), 1, 0);
        auto* count = control<QSpinBox>(page, "numBuffsSpinBox");
        // Minimum and step are the same number, so stepping up from the minimum stays on multiples
        // of the frame.
        EXPECT_EQ(count->minimum(), 16);
        EXPECT_EQ(count->singleStep(), 16);
        edit(count, r.value);
        EXPECT_EQ(count->value(), r.expected) << r.value;
        EXPECT_EQ(page.get_config().buffers_per_acquisition, static_cast<uint32_t>(r.expected)) << r.value;
    }
}

// Follows the buffer-count limits through a series of notices, first on a board where channels do
// not matter, then on one where they do, and ends with the request for a finite acquisition. The
// steps within each block build on the state left by the earlier ones.
TEST_F(AcquirePage, HubNotices) {
    auto& hub = notifier::instance();
    {
        // Kind 56 has no parallel DMA: the channels never count.
        AcquireConfWidget page(AcquireDomain(board_of(56)), nullptr, all_gpu);
        auto* count = control<QSpinBox>(page, "numBuffsSpinBox");
        hub.notify(notification_t::buffers_per_frame_changed, QVariant(3), 1, 0);
        EXPECT_EQ(count->minimum(), 3);
        EXPECT_EQ(count->value(), 3);
        hub.notify(static_cast<notification_t>(5), QVariant(1u), 1, 0);
        hub.notify(static_cast<notification_t>(5), QVariant(2u), 1, 0);
        // Two channels are on, yet the minimum stays 3 and does not become 6.
        EXPECT_EQ(count->minimum(), 3);
        // A payload of 0 (or below) counts as one buffer per frame, never a step of 0.
        hub.notify(notification_t::buffers_per_frame_changed, QVariant(0), 1, 0);
        EXPECT_EQ(count->minimum(), 1);
        EXPECT_EQ(count->singleStep(), 1);
        // The wizard's unsigned count and the display page's int both reach the page; a negative
        // int (past the largest int once read as the event's unsigned count) counts as one.
        hub::publish<notification_t::buffers_per_frame_changed>(uint32_t(5), 1, 0);
        EXPECT_EQ(count->minimum(), 5);
        hub.notify(notification_t::buffers_per_frame_changed, QVariant(-4), 1, 0);
        EXPECT_EQ(count->minimum(), 1);
        EXPECT_EQ(count->singleStep(), 1);
        // With a step of 1 any count in range is kept, so 7 must not be rounded.
        edit(count, 7);
        EXPECT_EQ(count->value(), 7);
        // Another system's notices do not reach this page.
        hub.notify(notification_t::buffers_per_frame_changed, QVariant(5), 2, 0);
        EXPECT_EQ(count->minimum(), 1);
    }
    // The first page is destroyed at the end of its block, and the clear then stops its notices
    // from affecting the next page.
    notifier::instance().clear();
    {
        // Kind 49: enabled and disabled channels count under parallel DMA; none counts as one.
        AcquireConfWidget page(AcquireDomain(board_of(49)), nullptr, all_gpu);
        auto* count = control<QSpinBox>(page, "numBuffsSpinBox");
        hub.notify(notification_t::buffers_per_frame_changed, QVariant(1), 1, 0);
        // No channel has been reported yet, so the product is 2 x 1 x 1 = 2.
        EXPECT_EQ(count->minimum(), 2);
        for (uint32_t ch : {1u, 2u, 3u})
            hub.notify(static_cast<notification_t>(5), QVariant(ch), 1, 0);
        // Three channels give 2 x 1 x 3 = 6. Notification 6 then takes channel 2 away again, which
        // leaves 2 x 1 x 2 = 4.
        EXPECT_EQ(count->minimum(), 6);
        hub.notify(static_cast<notification_t>(6), QVariant(2u), 1, 0);
        EXPECT_EQ(count->minimum(), 4);

        // The spies start here so that the notices above are not counted. They do cover the switch
        // to infinite as well as the request after it, which together may produce just one apply
        // and one change.
        QSignalSpy apply(&page, &ConfigurationSectionWidget::configApply);
        QSignalSpy changed(&page, &ConfigurationSectionWidget::configChanged);
        control<QRadioButton>(page, "infiniteNumBufsRadioButton")->setChecked(true);
        hub.notify(notification_t::finite_acquisition_requested, QVariant(true), 1, 0);
        EXPECT_TRUE(control<QRadioButton>(page, "numBufsRadioButton")->isChecked());
        EXPECT_TRUE(count->isEnabled());
        EXPECT_EQ(apply.count(), 1);
        EXPECT_EQ(changed.count(), 1);
        // A false payload ends the finite request: the page is infinite again, as it was before,
        // the count box is locked and a second apply is sent.
        hub.notify(notification_t::finite_acquisition_requested, QVariant(false), 1, 0);
        EXPECT_TRUE(page.get_config().infinite_acquisition);
        EXPECT_FALSE(count->isEnabled());
        EXPECT_EQ(apply.count(), 2);
    }
}

// Covers three rules: required parallel DMA stays on, the two packing boxes exclude each other,
// and the advanced group shows its contents only when opened.
TEST_F(AcquirePage, OptionsFollowTheKind) {
    AcquireConfWidget page(AcquireDomain(board_of(49)), nullptr, all_gpu);
    auto* parallel = control<QCheckBox>(page, "parallelDMACheckBox");
    EXPECT_TRUE(parallel->isChecked());
    EXPECT_FALSE(parallel->isEnabled());
    // A kind that requires parallel DMA keeps it, and says so.
    Acquisition_configuration c = page.get_config();
    c.parallel_dma = false;
    page.set_config(c);
    EXPECT_TRUE(page.get_config().parallel_dma);
    EXPECT_FALSE(control<QLabel>(page, "problemLabel")->isHidden());

    AcquireConfWidget packing(AcquireDomain(board_of(51)), nullptr, all_gpu);
    auto* pack8 = control<QCheckBox>(packing, "pack8BitsCheckBox");
    auto* pack12 = control<QCheckBox>(packing, "pack12BitsCheckBox");
    // The configuration holds a single pack mode, so checking one box has to clear the other. The
    // order 8, 12, 8 tests the switch in both directions.
    pack8->setChecked(true);
    pack12->setChecked(true);
    EXPECT_FALSE(pack8->isChecked());
    EXPECT_EQ(packing.get_config().pack_mode, qvx::pack_mode_t::pack_12_bits);
    pack8->setChecked(true);
    EXPECT_EQ(packing.get_config().pack_mode, qvx::pack_mode_t::pack_8_bits);

    auto* advanced = control<QGroupBox>(packing, "advancedOptionsGroupBox");
    auto* inner = control<QWidget>(packing, "advancedOptionsWidget");
    EXPECT_TRUE(inner->isHidden());
    advanced->setChecked(true);
    // setChecked does not emit clicked, so the signal is sent by hand. isHidden is used because it
    // reports an explicit hide even though this page is never shown, whereas isVisible would be
    // false either way.
    emit advanced->clicked(true);
    EXPECT_FALSE(inner->isHidden());
}

// Round trip: a configuration the board can hold must come back equal in every compared field and
// without a reported problem. One page serves all modes and both settings of a kind, so leftovers
// from the previous configuration would show up as a difference.
TEST_F(AcquirePage, GivesBackWhatItShowed) {
    // One kind each of 1, 2 and 4 channels, kind 49, a dual-edge kind, kind 26 and one with an FFT.
    struct kind_case {
        uint32_t kind;
        std::optional<qvx::version_t> datapath;
    };
    const kind_case kinds[] = {{8, {}}, {26, {}}, {29, {}}, {49, {}}, {51, {}}, {56, {}}, {56, qvx::version_t{1, 0}}};
    for (const kind_case& k : kinds) {
        notifier::instance().clear();
        const Board board = board_of(k.kind, k.datapath);
        AcquireConfWidget page(AcquireDomain(board), nullptr, all_gpu);
        for (Acquisition_mode mode :
             {Acquisition_mode::time_domain, Acquisition_mode::gpu, Acquisition_mode::fpga_fft}) {
            // Without the datapath the page turns this mode into time domain, so the round trip
            // could not be equal.
            if (mode == Acquisition_mode::fpga_fft && !board.fft_datapath)
                continue;
            for (bool on : {false, true}) {
                Acquisition_configuration c;
                c.mode = mode;
                // FFT mode locks the ADMA choice, so only the mode that the page imposes can come
                // back unchanged.
                c.adma_mode = mode == Acquisition_mode::fpga_fft
                                  ? qvx::adma_mode_t::npt
                                  : (on ? qvx::adma_mode_t::continuous : qvx::adma_mode_t::triggered_streaming);
                // 512, 4096 and the 256 pre-trigger samples are all multiples of 128, the
                // alignment of kind 49, and of 32, so no rounding disturbs the comparison.
                c.record_length = mode == Acquisition_mode::fpga_fft ? 512 : 4096;
                c.pre_trigger_samples = on ? 256 : 0;
                c.records_per_buffer = on ? 100 : 1;
                c.infinite_acquisition = on;
                // 1000 and 16 are both even, which suits kind 49 with its two buffers for each
                // displayed one.
                c.buffers_per_acquisition = on ? 1000 : 16;
                c.npt_footers = on && board.supports_npt_footers;
                // Kinds that require parallel DMA need it set in the "off" round too; otherwise
                // the page would switch it on and report a problem.
                c.parallel_dma =
                    (on && board.supports_parallel_dma) || qvu::requires_parallel_dma(board.kind, board.fpga_version);
                c.sample_interleave = on && board.supports_sample_interleave;
                c.fifo_only_streaming = on && board.supports_fifo_only_streaming;
                c.alloc_buffers = on && mode == Acquisition_mode::time_domain;
                // The boxes exclude each other, so a board that supports both packings is tested
                // with 12 bits here.
                c.pack_mode = on && board.supports_12bit_packing  ? qvx::pack_mode_t::pack_12_bits
                              : on && board.supports_8bit_packing ? qvx::pack_mode_t::pack_8_bits
                                                                  : qvx::pack_mode_t::pack_default;
                page.set_config(c);
                EXPECT_EQ(page.get_config(), c) << "kind " << k.kind << " mode " << static_cast<int>(mode) << " " << on;
                EXPECT_TRUE(control<QLabel>(page, "problemLabel")->isHidden()) << k.kind;
            }
        }
    }
}

// Values out of range are replaced by something the page can show, and the label tells the user
// which stored value was refused.
TEST_F(AcquirePage, ValuesThePageCannotHoldAreReported) {
    AcquireConfWidget page(AcquireDomain(board_of(56)), nullptr, all_gpu);
    Acquisition_configuration c = page.get_config();
    // 20000 lies above what the pre-trigger box accepts here, so it comes back as 9999 while the
    // message still names 20000.
    c.pre_trigger_samples = 20000;
    page.set_config(c);
    EXPECT_EQ(page.get_config().pre_trigger_samples, 9999u);
    auto* problem = control<QLabel>(page, "problemLabel");
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().contains("20000")) << problem->text().toStdString();
    // An unsupported option keeps its unchecked state.
    c = page.get_config();
    c.sample_interleave = true;
    page.set_config(c);
    // The expectation is read from a simulated board of the same kind, so it follows the
    // capability table and is not fixed in the test.
    EXPECT_EQ(page.get_config().sample_interleave,
              Board::simulated(qvx::board_type_t{56}, {}).supports_sample_interleave);
}

// Renders the page with its advanced options open. The image is saved, and the save checked, only
// when a folder for kept files is set.
TEST_F(AcquirePage, Picture) {
    AcquireConfWidget page(AcquireDomain(board_of(49)), nullptr, all_gpu);
    page.show();
    auto* advanced = control<QGroupBox>(page, "advancedOptionsGroupBox");
    advanced->setChecked(true);
    emit advanced->clicked(true);
    // Resized after the group is opened, so that the picture has room for the advanced options.
    page.adjustSize();
    if (const auto dir = keep_files::folder()) {
        EXPECT_TRUE(page.grab().save(QString::fromStdString((*dir / "acquire_page.png").string())));
    }
}
