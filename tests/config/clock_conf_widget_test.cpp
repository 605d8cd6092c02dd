// The clock page: its lists for ordinary and sync-device systems, the reference clamp, the
// frequency entry's checked reading, dual-edge sampling and the channel restriction, and that it
// gives back what it showed.

#include "config/clock_conf_widget.h"

#include "board/sample_rates.h"
#include "model/notifier.h"
#include "model/number_format.h"

#include "tests/config/page_test_support.h"
#include "tests/support/hub_recorder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

using ClockPage = clean_hub_test;

// The type is looked up by its stored number, since its position in the list depends on the kind
// of system. A fatal assertion in a helper returns from the helper alone, so a missing type
// records a failure and the calling test goes on with the old selection.
void choose_type(ClockConfWidget& page, uint32_t source) {
    auto* type = control<QComboBox>(page, "clockTypeComboBox");
    const int index = type->findData(QVariant(source));
    ASSERT_GE(index, 0) << "no clock type " << source;
    type->setCurrentIndex(index);
}

// QLineEdit::setText does not emit editingFinished, so the signal is sent by hand. Without it the
// page's handling of a finished entry would not run, which some tests below use on purpose by
// calling setText alone.
void type_frequency(ClockConfWidget& page, const QString& text) {
    auto* entry = control<QLineEdit>(page, "externalFreqLineEdit");
    entry->setText(text);
    emit entry->editingFinished();
}

} // namespace

TEST_F(ClockPage, ListsOfAnOrdinarySystem) {
    // Kind 25: external AC (shown as "Fast external") and the external 10 MHz reference.
    ClockConfWidget page(domain_of(25));
    auto* type = control<QComboBox>(page, "clockTypeComboBox");
    // The empty string is the separator, which takes up an index of its own: "Fast external" is at
    // index 3, not 2. Code that walks this list has to skip it.
    EXPECT_EQ(items(type),
              (QStringList{"Internal", "Internal 10MHz reference", "", "Fast external", "External 10MHz reference"}));
    EXPECT_EQ(type->currentIndex(), 0);
    const Board board = Board::simulated(qvx::board_type_t{25}, std::nullopt);
    // The expected top rate is worked out from a simulated board of the same kind, not written
    // down as a number, so the test follows the board table. The optional is dereferenced
    // unchecked, so the kind's limit must have a rate in Hz.
    const double top = *qvx::sample_rate_hz(board.sample_rate_limit());
    EXPECT_EQ(control<QComboBox>(page, "internalClockFreqComboBox")->currentText().toStdString(),
              engineering_text(top, 3, false, false) + "S/s");
    auto* entry = control<QLineEdit>(page, "externalFreqLineEdit");
    // A fresh page starts on the internal clock, which has no use for a typed frequency, so the
    // entry is disabled and carries no tooltip.
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_TRUE(entry->toolTip().isEmpty());
    EXPECT_EQ(items(control<QComboBox>(page, "externalEdgeComboBox")), QStringList{"Rising"});
}

TEST_F(ClockPage, ListsOfASyncDeviceSystem) {
    ClockConfWidget page(domain_of(25, true));
    auto* type = control<QComboBox>(page, "clockTypeComboBox");
    EXPECT_EQ(type->itemText(0), "Internal 10MHz reference");
    EXPECT_EQ(type->currentIndex(), 0);
    // Number 1 is the internal clock, and -1 is findData's answer for an absent item. With a sync
    // device this type is not offered, and the internal reference takes its place at the head of
    // the list.
    EXPECT_EQ(type->findData(QVariant(1u)), -1);
    // No rates are listed because the rate comes from the frequency entry, which is therefore
    // enabled from the start.
    EXPECT_EQ(control<QComboBox>(page, "internalClockFreqComboBox")->count(), 0);
    auto* entry = control<QLineEdit>(page, "externalFreqLineEdit");
    // The kind's reference range ends at 1.8 GHz; the sync device stops at 1.1 GHz.
    EXPECT_EQ(entry->text(), "1100000000");
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->toolTip(), "Sampling clock frequency to generate from the reference.");
}

TEST_F(ClockPage, ReferenceTypesClampTheEntry) {
    // Types 7 and 8 are the external and internal 10 MHz references, and both clamp to the same
    // range: 2000000000 becomes 1800000000 and 100 becomes 300000000. Text that is no number, such
    // as "abc", ends at the lower bound. Type 5 leaves the typed text as it is, even outside that
    // range.
    struct row {
        uint32_t type;
        const char* typed;
        const char* shown;
    };
    // Kind 25's external 10 MHz reference spans 300 MHz to 1.8 GHz.
    const row rows[] = {
        {7, "2000000000", "1800000000"},
        {7, "100", "300000000"},
        {7, "1000000000", "1000000000"},
        {8, "2000000000", "1800000000"},
        {8, "abc", "300000000"},
        {5, "2000000000", "2000000000"},
        {5, "100", "100"},
    };
    // Each row gets a new page, so a value clamped by one row cannot pass for the result of the
    // next.
    for (const row& r : rows) {
        ClockConfWidget page(domain_of(25));
        choose_type(page, r.type);
        type_frequency(page, r.typed);
        EXPECT_EQ(control<QLineEdit>(page, "externalFreqLineEdit")->text().toStdString(), r.shown)
            << r.type << " " << r.typed;
    }
    // The choice of the type clamps what the entry already holds.
    ClockConfWidget page(domain_of(25));
    // No editingFinished is sent here, so the 2 GHz text is still unclamped when the type changes.
    // The 1800000000 read afterwards must then come from the type selection itself.
    control<QLineEdit>(page, "externalFreqLineEdit")->setText("2000000000");
    choose_type(page, 7);
    EXPECT_EQ(control<QLineEdit>(page, "externalFreqLineEdit")->text(), "1800000000");
}

TEST_F(ClockPage, FrequencyTextIsChecked) {
    ClockConfWidget page(domain_of(25));
    choose_type(page, 8);
    // The text is set without editingFinished, so get_config has to read and check it on its own.
    // The fraction is cut off, not rounded: 1250000000.7 gives 1250000000.
    control<QLineEdit>(page, "externalFreqLineEdit")->setText("1250000000.7");
    Clock_configuration c = page.get_config();
    // With the internal reference the one entry feeds both frequency fields, so they must agree.
    EXPECT_EQ(c.internal_clock_freq_hz, 1250000000u);
    EXPECT_EQ(c.external_clock_freq_hz, 1250000000u);

    struct row {
        const char* text;
        std::optional<uint64_t> hz;
    };
    // An empty optional means the text is refused, which is different from "0", a valid zero. The
    // long numbers sit on either side of the 64-bit limit: 18446744073709549568 is 2^64 - 2048,
    // the largest double below 2^64, and 18446744073709551616 is 2^64 itself, the first value that
    // no longer fits.
    const row rows[] = {{"0", 0},     {"12.9", 12}, {"18446744073709549568", 18446744073709549568u},
                        {"-5", {}},   {"nan", {}},  {"inf", {}},
                        {"1e30", {}}, {"abc", {}},  {"18446744073709551616", {}}};
    for (const row& r : rows)
        EXPECT_EQ(ClockConfWidget::frequency_from_text(r.text), r.hz) << r.text;

    // On the page a refused text gives 0 and says so (type 5 does not clamp).
    choose_type(page, 5);
    control<QLineEdit>(page, "externalFreqLineEdit")->setText("-5");
    EXPECT_EQ(page.get_config().external_clock_freq_hz, 0u);
    // The page is not shown in this test, so isVisible would be false for any of its children.
    // isHidden tells whether the label itself was hidden, and works without a window on screen.
    EXPECT_FALSE(control<QLabel>(page, "problemLabel")->isHidden());
}

TEST_F(ClockPage, DualEdgeSamplingRestrictsTheChannels) {
    // Kind 29 samples on both edges.
    ClockConfWidget page(domain_of(29));
    hub_recorder restriction(notification_t::clock_channel_restriction, 0, 1);
    choose_type(page, 5);
    auto* edge = control<QComboBox>(page, "externalEdgeComboBox");
    ASSERT_EQ(items(edge), (QStringList{"Rising", "Dual-edge sampling"}));
    edge->setCurrentIndex(1);
    Clock_configuration c = page.get_config();
    // Dual-edge sampling is stored as a flag of its own. The edge field stays 0 and does not take
    // the list index 1, so the flag has to be looked at first to know what the list showed.
    EXPECT_TRUE(c.dual_edge_sampling);
    EXPECT_EQ(c.edge, 0);
    page.onApplyConfig();
    // A count of one shows that choosing the type and the edge announced nothing to this recorder;
    // the notice came with onApplyConfig.
    ASSERT_EQ(restriction.size(), 1u);
    EXPECT_TRUE(restriction.at<bool>(0));

    // The list is moved back to "Rising" first. Otherwise it would still stand at index 1 and the
    // check after set_config would pass even if the flag were ignored.
    edge->setCurrentIndex(0);
    page.set_config(c);
    EXPECT_EQ(edge->currentIndex(), 1);
    EXPECT_EQ(page.get_config(), c);

    // The internal clock at the kind's highest rate allows every channel.
    choose_type(page, 1);
    page.onApplyConfig();
    // Applying again sends a second notice, now false. Listeners need it to lift the earlier
    // restriction.
    ASSERT_EQ(restriction.size(), 2u);
    EXPECT_FALSE(restriction.at<bool>(1));
}

TEST_F(ClockPage, StoredValues) {
    ClockConfWidget page(domain_of(25));
    Clock_configuration c = page.get_config();
    // These values test the mapping and the limits: edge code 2 shows as "Falling" and reads back
    // as 2, while a decimation of 250000 is cut to 100000.
    c.ibc_trigger_edge = 2;
    c.decimation = 250000;
    c.ext_clk_level_enalbed = true;
    c.ext_clk_level = 70;
    c.ignore_bad_clock = true;
    page.set_config(c);
    EXPECT_EQ(control<QComboBox>(page, "triggerEdgeComboBox")->currentText(), "Falling");
    const Clock_configuration back = page.get_config();
    EXPECT_EQ(back.ibc_trigger_edge, 2);
    EXPECT_EQ(back.decimation, 100000u);
    EXPECT_TRUE(back.ext_clk_level_enalbed);
    EXPECT_EQ(back.ext_clk_level, 70);
    // The stored flag survives only on a board that supports it, so the expected value is asked of
    // the board instead of being fixed at true.
    EXPECT_EQ(back.ignore_bad_clock, Board::simulated(qvx::board_type_t{25}, {}).supports_ignore_bad_clock());
    // This box is not part of the configuration record: ticking it leaves get_config equal to what
    // it was before.
    control<QCheckBox>(page, "enableAuxIoOutputCheckBox")->setChecked(true);
    EXPECT_EQ(page.get_config(), back);
}

TEST_F(ClockPage, AKindWithoutAReferenceEntryDoesNotThrow) {
    // Kind 1 lists no external 10 MHz reference, yet every board offers the internal one.
    ClockConfWidget page(domain_of(1));
    // With no reference range for this kind there is nothing to clamp to. Both the choice of the
    // type and a finished entry must cope with that, and the problem label reports it instead of
    // an exception.
    EXPECT_NO_THROW(choose_type(page, 8));
    EXPECT_NO_THROW(type_frequency(page, "1000"));
    EXPECT_FALSE(control<QLabel>(page, "problemLabel")->isHidden());
    // A sync-device system begins on the internal reference, so the same lookup already happens in
    // the constructor and the label must be up without any user action.
    ClockConfWidget sync(domain_of(1, true));
    EXPECT_FALSE(control<QLabel>(sync, "problemLabel")->isHidden());
}

TEST_F(ClockPage, GivesBackWhatItShowed) {
    for (uint32_t kind : {8u, 25u, 26u, 29u, 49u, 51u, 56u}) {
        // One page serves all types and rates of a kind, so a value left over from an earlier
        // round shows up as a mismatch.
        ClockConfWidget page(domain_of(kind));
        auto* type = control<QComboBox>(page, "clockTypeComboBox");
        auto* rates = control<QComboBox>(page, "internalClockFreqComboBox");
        for (int t = 0; t < type->count(); ++t) {
            if (!type->itemData(t).isValid())
                continue; // the separator
            // The rates are sampled, not all tried: a list of 20 gives a step of 6 and visits 0,
            // 6, 12 and 18. The std::max keeps the step at 1 for lists shorter than three, where
            // the division gives 0 and the loop would not end.
            for (int r = 0; r < rates->count(); r += std::max(1, rates->count() / 3)) {
                Clock_configuration c;
                c.clock_type = static_cast<qvx::clock_source_t>(type->itemData(t).toUInt());
                c.internal_clock_freq_hz = rates->itemData(r).value<uint64_t>();
                c.external_clock_freq_hz = 0;
                c.decimation = static_cast<uint32_t>(r);
                c.ext_clk_level = 58;
                c.ibc_trigger_edge = 1 + r % 2;
                c.good_clock_duration = 0.25f;
                c.bad_clock_duration = 1e-6f;
                page.set_config(c);
                // A reference type clamps its entry, and type 8 reads its rate from the entry.
                const Clock_configuration back = page.get_config();
                // For the reference types the expected record takes the frequency the page
                // returned, since 0 gets clamped. This loop therefore does not check the clamped
                // number itself; ReferenceTypesClampTheEntry does that for kind 25.
                if (c.clock_type == qvx::clock_source_t::external_10mhz_ref || c.clock_type == qvx::clock_source_t::internal_10mhz_ref) {
                    c.external_clock_freq_hz = back.external_clock_freq_hz;
                    if (c.clock_type == qvx::clock_source_t::internal_10mhz_ref)
                        c.internal_clock_freq_hz = back.external_clock_freq_hz;
                }
                EXPECT_EQ(back, c) << "kind " << kind << " type " << c.clock_type << " rate " << r;
            }
        }
    }
}
