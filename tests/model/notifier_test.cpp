// The notification hub: delivery by (event, system, window), the system-0 fan-out, a copy of
// the payload per callback, the erasures, and callbacks that change the hub while it delivers.

#include "model/notifier.h"
#include "platform/os/string_concat_warning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ev = notification_t;

// Records which subscriber saw which payload.
struct log_t {
    std::vector<std::string> calls;

    notifier::callback_t callback(std::string name) {
        return [this, name](QVariant value) { calls.push_back(name + "=" + value.toString().toStdString()); };
    }
};

} // namespace

TEST(Notifier, InstanceIsOneHub) {
    EXPECT_EQ(&notifier::instance(), &notifier::instance());
}

TEST(Notifier, DeliversToTheExactKeyInSubscriptionOrder) {
    notifier hub;
    log_t log;
    hub.subscribe(ev::record_length_changed, log.callback("a"), 2, 0);
    hub.subscribe(ev::record_length_changed, log.callback("b"), 2, 0);
    hub.subscribe(ev::record_length_changed, log.callback("other system"), 3, 0);
    hub.subscribe(ev::record_length_changed, log.callback("other window"), 2, 7);
    hub.subscribe(ev::buffers_per_frame_changed, log.callback("other event"), 2, 0);

    hub.notify(ev::record_length_changed, QVariant(1024u), 2, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a=1024", "b=1024"}));
}

TEST(Notifier, SystemZeroFansOutOverAnUnbrokenRunFromOne) {
    struct case_t {
        const char* name;
        std::vector<uint32_t> subscribed_systems; // one subscriber each, named after its system
        uint32_t published_system;
        std::vector<std::string> expected;
    };
    const case_t cases[] = {
        {"run 1, 2, 3", {3, 1, 2}, 0, {"s1=x", "s2=x", "s3=x"}},
        {"gap after 1", {1, 3}, 0, {"s1=x"}},
        {"no system 1", {2, 3}, 0, {}},
        {"system 0 shadows the others", {1, 0, 2}, 0, {"s0=x"}},
        {"a named system does not fan out", {1, 2}, 3, {}},
        {"a named system reaches only itself", {1, 2, 3}, 2, {"s2=x"}},
        {"nobody subscribed", {}, 0, {}},
    };
    for (const auto& c : cases) {
        notifier hub;
        log_t log;
        PELORIN_STRING_CONCAT_BEGIN
        for (auto system : c.subscribed_systems)
            hub.subscribe(ev::horizontal_units_changed, log.callback("s" + std::to_string(system)), system, 4);
        PELORIN_STRING_CONCAT_END
        // A subscriber of another window and one of another event are never reached.
        hub.subscribe(ev::horizontal_units_changed, log.callback("window 5"), 1, 5);
        hub.subscribe(ev::autoscale_requested, log.callback("event 7"), 1, 4);

        hub.notify(ev::horizontal_units_changed, QVariant(QStringLiteral("x")), c.published_system, 4);
        EXPECT_EQ(log.calls, c.expected) << c.name;
    }
}

TEST(Notifier, EachCallbackGetsItsOwnCopyOfThePayload) {
    notifier hub;
    std::vector<std::vector<double>> seen;
    auto alter = [&](QVariant value) {
        seen.push_back(value.value<user_cursors_pos_t>().positions);
        // Change the payload in place, through the variant's own storage.
        static_cast<user_cursors_pos_t*>(value.data())->positions.assign({-1.0});
        value.setValue(user_cursors_pos_t{1, {9.0, 9.0, 9.0}});
    };
    hub.subscribe(ev::vertical_cursors_changed, alter, 0, 0);
    hub.subscribe(ev::vertical_cursors_changed, alter, 0, 0);
    // Also across the fan-out to systems 1 and 2.
    hub.subscribe(ev::horizontal_cursors_changed, alter, 1, 0);
    hub.subscribe(ev::horizontal_cursors_changed, alter, 2, 0);

    const QVariant payload = QVariant::fromValue(user_cursors_pos_t{0, {0.25, 0.75}});
    hub.notify(ev::vertical_cursors_changed, payload, 0, 0);
    hub.notify(ev::horizontal_cursors_changed, payload, 0, 0);

    ASSERT_EQ(seen.size(), 4u);
    for (const auto& positions : seen)
        EXPECT_EQ(positions, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(payload.value<user_cursors_pos_t>().positions, (std::vector<double>{0.25, 0.75}));
}

TEST(Notifier, ErasesByWindowBySystemAndAll) {
    notifier hub;
    log_t log;
    auto subscribe_all = [&] {
        for (uint64_t window : {0u, 1u, 2u})
            for (uint32_t system : {1u, 2u})
                for (ev id : {ev::channel_disabled, ev::channel_enabled})
                    hub.subscribe(id, log.callback(std::to_string(window) + "/" + std::to_string(system)), system,
                                  window);
    };
    auto publish_all = [&] {
        log.calls.clear();
        for (uint64_t window : {0u, 1u, 2u})
            for (uint32_t system : {1u, 2u})
                for (ev id : {ev::channel_disabled, ev::channel_enabled})
                    hub.notify(id, QVariant(int(id)), system, window);
        return log.calls;
    };

    subscribe_all();
    hub.erase_window(1);
    EXPECT_EQ(publish_all(),
              (std::vector<std::string>{"0/1=5", "0/1=6", "0/2=5", "0/2=6", "2/1=5", "2/1=6", "2/2=5", "2/2=6"}));
    hub.erase_system(1);
    EXPECT_EQ(publish_all(), (std::vector<std::string>{"0/2=5", "0/2=6", "2/2=5", "2/2=6"}));
    hub.clear();
    EXPECT_TRUE(publish_all().empty());

    // A key erased and subscribed again starts afresh.
    subscribe_all();
    hub.erase_window(0);
    hub.subscribe(ev::channel_disabled, log.callback("new"), 1, 0);
    log.calls.clear();
    hub.notify(ev::channel_disabled, QVariant(5), 1, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"new=5"}));
}

// A callback that subscribes or erases while the hub delivers must not disturb the delivery:
// the hub works from a snapshot of the list it is walking.
TEST(Notifier, CallbacksMayChangeTheHubWhileItDelivers) {
    notifier hub;
    std::vector<std::string> calls;
    auto record = [&](std::string name) { return [&calls, name](QVariant) { calls.push_back(name); }; };

    // Subscribing to the key being delivered, many times (so the stored list reallocates).
    hub.subscribe(
        ev::record_length_changed,
        [&](QVariant) {
            calls.push_back("grow");
            for (int i = 0; i < 100; ++i)
                hub.subscribe(ev::record_length_changed, record("late"), 1, 0);
        },
        1, 0);
    hub.subscribe(ev::record_length_changed, record("second"), 1, 0);
    hub.notify(ev::record_length_changed, QVariant(1), 1, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"grow", "second"})) << "late subscribers wait for the next publication";
    calls.clear();
    hub.clear();

    // Erasing its own window: the callback itself stays alive while it runs, the callbacks after
    // it (which belong to the erased window) are not called.
    int counter = 0;
    hub.subscribe(
        ev::main_menu_signal,
        [&, state = std::string("captured state")](QVariant) {
            hub.erase_window(3);
            calls.push_back(state); // reads the callback's own captures after the erasure
            ++counter;
        },
        0, 3);
    hub.subscribe(ev::main_menu_signal, record("after the erasure"), 0, 3);
    hub.notify(ev::main_menu_signal, QVariant(0), 0, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"captured state"}));
    hub.notify(ev::main_menu_signal, QVariant(0), 0, 3);
    EXPECT_EQ(counter, 1);
    calls.clear();

    // Erasing by system and clearing during the fan-out stop it at once.
    hub.subscribe(
        ev::system_selection_changed, [&](QVariant) { calls.push_back("s1"), hub.erase_system(2); }, 1, 0);
    hub.subscribe(ev::system_selection_changed, record("s2"), 2, 0);
    hub.subscribe(ev::system_selection_changed, record("s3"), 3, 0);
    hub.notify(ev::system_selection_changed, QVariant(1u), 0, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"s1"}));
    calls.clear();
    hub.subscribe(
        ev::image_view_updated, [&](QVariant) { calls.push_back("clears"), hub.clear(); }, 0, 0);
    hub.subscribe(ev::image_view_updated, record("cleared"), 0, 0);
    hub.notify(ev::image_view_updated, QVariant(), 0, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"clears"}));
}

TEST(Notifier, CallbacksMayPublishAndKeepTheirState) {
    notifier hub;
    std::vector<int> seen;
    // A mutable callback keeps its own count from one publication to the next.
    hub.subscribe(
        ev::trigger_mode_changed,
        [&seen, count = 0](QVariant value) mutable {
            seen.push_back(++count * 100 + static_cast<int>(value.value<trig_mode_t>()));
        },
        1, 0);
    // A callback that publishes another event while it runs.
    hub.subscribe(
        ev::trigger_configuration_changed,
        [&](QVariant value) {
            const auto conf = value.value<trig_conf_t>();
            hub.notify(ev::trigger_mode_changed, QVariant::fromValue(conf.trig_mode), conf.system_id, 0);
        },
        0, 0);
    hub.notify(ev::trigger_configuration_changed, QVariant::fromValue(trig_conf_t{1, trig_mode_t::normal}), 0, 0);
    hub.notify(ev::trigger_mode_changed, QVariant::fromValue(trig_mode_t::automatic), 1, 0);
    EXPECT_EQ(seen, (std::vector<int>{101, 200}));
}
