// The trigger page: its lists for ordinary and sync-device systems, the engine and external
// groups, the trigger mode on the hub, and that it gives back what it showed.

#include "config/trigger_conf_widget.h"

#include "model/notifier.h"

#include "tests/config/page_test_support.h"
#include "tests/support/hub_recorder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>

#include <stdexcept>

namespace {

using TriggerPage = clean_hub_test;

// Works on its own copy, so the caller's record stays as it was. Only engines 0 and 1 are
// replaced; the delay, the operation and other entries carry over.
Trigger_configuration with_engines(Trigger_configuration c) {
    c.engines[0] = {qvx::trigger_source_t::chan_a, qvx::trigger_slope_t{1}, 140};
    c.engines[1] = {qvx::trigger_source_t::chan_a, qvx::trigger_slope_t{1}, 140};
    return c;
}

} // namespace

TEST_F(TriggerPage, Construction) {
    // One system to build a page for, followed by what the page must show before anyone touches
    // it. The same source list is expected for both engines.
    struct row {
        uint32_t kind;
        bool sync;
        QStringList sources;
        bool external_enabled;
        const char* coupling;
    };
    const row rows[] = {
        // Kind 16: four channels with AC and DC coupling.
        {16, false, {"Channel A", "Channel B", "Channel C", "Channel D", "External", "Disabled"}, false, "DC"},
        {56, false, {"Channel A", "Channel B", "External", "Disabled"}, false, "DC"},
        // Kind 51 has AC coupling only, so the first coupling stays selected.
        {51, false, {"Channel A", "External", "Disabled"}, false, "AC"},
        {26, false, {"Channel A", "Channel B", "External", "Source 256", "Disabled"}, false, "DC"},
        {16, true, {"External"}, true, "DC"},
    };
    for (const row& r : rows) {
        TriggerConfWidget page(domain_of(r.kind, r.sync));
        for (const char* name : {"engineJSourceComboBox", "engineKSourceComboBox"}) {
            auto* source = control<QComboBox>(page, name);
            EXPECT_EQ(items(source), r.sources) << r.kind << " " << name;
            // The first source is the selected one. In the sync row that is External, so this is
            // the one row where the external group starts enabled.
            EXPECT_EQ(source->currentIndex(), 0);
        }
        EXPECT_EQ(control<QComboBox>(page, "triggerOperationComboBox")->currentText(), "J");
        EXPECT_FALSE(control<QGroupBox>(page, "engineKGroupBox")->isEnabled());
        EXPECT_TRUE(control<QGroupBox>(page, "engineJGroupBox")->isEnabled());
        EXPECT_EQ(control<QComboBox>(page, "engineJSlopeComboBox")->currentText(), "Positive");
        EXPECT_EQ(control<QSpinBox>(page, "engineJLevelSpinBox")->value(), 140);
        // Engine K has its level filled in although its group is disabled under operation J.
        EXPECT_EQ(control<QSpinBox>(page, "engineKLevelSpinBox")->value(), 140);
        EXPECT_EQ(control<QGroupBox>(page, "externalGroupBox")->isEnabled(), r.external_enabled) << r.kind;
        EXPECT_EQ(control<QComboBox>(page, "externalCouplingComboBox")->currentText(), r.coupling) << r.kind;
    }
}

TEST_F(TriggerPage, OperationAndSourceEnableTheGroups) {
    TriggerConfWidget page(domain_of(16));
    auto* op = control<QComboBox>(page, "triggerOperationComboBox");
    auto* j = control<QGroupBox>(page, "engineJGroupBox");
    auto* k = control<QGroupBox>(page, "engineKGroupBox");
    struct row {
        const char* op;
        bool j, k;
    };
    // The page starts at J, so going to K first flips both groups, and each later step flips at
    // least one. A group that ignored the operation would fail in some row.
    for (const row& r :
         {row{"K", false, true}, row{"J OR K", true, true}, row{"J", true, false}, row{"NOT J AND K", true, true}}) {
        // On a list that is not editable, setCurrentText changes nothing when no entry has that
        // text, so these strings must match the list exactly.
        op->setCurrentText(r.op);
        EXPECT_EQ(j->isEnabled(), r.j) << r.op;
        EXPECT_EQ(k->isEnabled(), r.k) << r.op;
    }
    // The loop ends on NOT J AND K, so both engines are in use when their sources are changed
    // below.
    auto* external = control<QGroupBox>(page, "externalGroupBox");
    control<QComboBox>(page, "engineKSourceComboBox")->setCurrentText("External");
    EXPECT_TRUE(external->isEnabled());
    // Engine J is still on Channel A, so after this no engine uses External and the group goes off
    // again.
    control<QComboBox>(page, "engineKSourceComboBox")->setCurrentText("Channel C");
    EXPECT_FALSE(external->isEnabled());
    control<QComboBox>(page, "engineJSourceComboBox")->setCurrentText("External");
    EXPECT_TRUE(external->isEnabled());
}

TEST_F(TriggerPage, TriggerModeTravelsOnTheHub) {
    TriggerConfWidget page(domain_of(56));
    // The spies are attached after construction, so they count only what the notification below
    // sets off.
    QSignalSpy apply(&page, &ConfigurationSectionWidget::configApply);
    QSignalSpy changed(&page, &ConfigurationSectionWidget::configChanged);
    hub_recorder reported(notification_t::trigger_configuration_changed, 0, 0);
    notifier::instance().notify(notification_t::trigger_mode_changed, QVariant::fromValue(trig_mode_t::normal), 1, 0);
    EXPECT_EQ(apply.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // Nothing is reported until get_config is called on the next line, which sends one record.
    // Reading the configuration earlier in this test would break this check.
    EXPECT_EQ(reported.size(), 0u);
    EXPECT_EQ(page.get_config().trig_mode, trig_mode_t::normal);
    // An assertion, because the checks below read record 0 and must not run without it.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.at<trig_conf_t>(0).system_id, 1u);
    EXPECT_EQ(reported.at<trig_conf_t>(0).trig_mode, trig_mode_t::normal);
    // Another system's mode does not reach this page.
    notifier::instance().notify(notification_t::trigger_mode_changed, QVariant::fromValue(trig_mode_t::automatic), 2,
                                0);
    EXPECT_EQ(apply.count(), 1);
}

TEST_F(TriggerPage, DelayAndEngines) {
    TriggerConfWidget page(domain_of(56));
    Trigger_configuration c = page.get_config();
    // The delay is not cut to two digits.
    c.delay_samples = 500;
    c.engines[0] = {qvx::trigger_source_t::external, qvx::trigger_slope_t{2}, 7};
    c.engines[1] = {qvx::trigger_source_t::chan_b, qvx::trigger_slope_t{1}, 255};
    // Engine 5 is an extra entry. The page accepts the record but gives back engines 0 and 1
    // alone, so the entry is erased from c before the comparison.
    c.engines[5] = {qvx::trigger_source_t::chan_b, qvx::trigger_slope_t{1}, 1};
    c.operation = qvx::trigger_operation_t::j_or_k;
    page.set_config(c);
    const Trigger_configuration back = page.get_config();
    c.engines.erase(5);
    EXPECT_EQ(back, c);
    // isHidden looks at the label's own state. The page is never shown here, so isVisible would be
    // false whether or not a problem was reported.
    EXPECT_TRUE(control<QLabel>(page, "problemLabel")->isHidden());

    // A record without engine K is refused before anything changes.
    Trigger_configuration missing = back;
    missing.engines.erase(1);
    // The delay differs from the 500 on the page, so a set_config that stored it before finding
    // engine K missing would be caught by the last check.
    missing.delay_samples = 3;
    EXPECT_THROW(page.set_config(missing), std::out_of_range);
    EXPECT_EQ(page.get_config(), back);
}

TEST_F(TriggerPage, GivesBackWhatItShowed) {
    for (uint32_t kind : {8u, 16u, 26u, 29u, 30u, 49u, 51u, 56u}) {
        for (bool sync : {false, true}) {
            TriggerConfWidget page(domain_of(kind, sync));
            auto* sources = control<QComboBox>(page, "engineJSourceComboBox");
            // Taken before any selection, so every round starts from the same record and not from
            // the result of the previous one.
            const Trigger_configuration first = page.get_config();
            for (int s = 0; s < sources->count(); ++s) {
                Trigger_configuration c = with_engines(first);
                c.delay_samples = 1000u * static_cast<uint32_t>(s);
                // The remainder keeps the operation within 0 to 6 however long the source list is.
                c.operation = static_cast<qvx::trigger_operation_t>(s % 7);
                sources->setCurrentIndex(s);
                // Selecting an entry and reading it back lets the page turn the list position into
                // a source value, so the test needs no table of its own for each kind.
                c.engines[0] = page.get_config().engines.at(0);
                // Gives each source its own level: source 5 gets 150. The product fits in uint8_t
                // up to source 8, which gives 240.
                c.engines[0].level = static_cast<uint8_t>(s * 30);
                c.engines[1].source = c.engines[0].source;
                // Differs from the slope 1 set by with_engines, so the page has to take over
                // engine K's slope as well.
                c.engines[1].slope = qvx::trigger_slope_t{2};
                page.set_config(c);
                EXPECT_EQ(page.get_config(), c) << "kind " << kind << " sync " << sync << " source " << s;
                EXPECT_TRUE(control<QLabel>(page, "problemLabel")->isHidden()) << kind;
            }
        }
    }
}
