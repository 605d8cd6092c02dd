// The typed front of the notification hub: the event table against the events and payloads the
// program relies on, written out here once more; typed and untyped publishers and subscribers
// reaching one another; delivery order and the system-0 fan-out through the front; a member
// subscriber whose object is gone; payloads of the wrong type refused at compile time.

#include "model/typed_hub.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using hub_ev = notification_t;

// What a publication of the event needs: compiles only with the event's own payload type.
template <notification_t Id, class Value>
concept typed_publishable = requires(Value value) {
    // When this call is ill-formed the concept is false instead of stopping the build, which lets
    // the assertions below state refusals as well as acceptances.
    hub::publish<Id>(value, 0u, uint64_t(0));
};

// Deriving from QObject lets the hub notice when the receiver is destroyed. The handlers are
// passed as plain member pointers, so they need not be declared as slots.
struct typed_hub_receiver : QObject {
    std::vector<uint32_t> lengths;
    std::vector<int32_t> commands;
    void on_length(uint32_t length) { lengths.push_back(length); }
    void on_command(const main_menu_signal_t& signal) { commands.push_back(signal.command); }
    void on_text(QString) {}
};

// Asks whether a member function's parameter can take the event's payload. The call is never
// evaluated, so no receiver object is needed.
template <notification_t Id, class Member>
concept typed_member_subscribable = requires(typed_hub_receiver* receiver, Member member) {
    hub::subscribe<Id>(receiver, member, 0u, uint64_t(0));
};

// The accepted cases give the refusals below their meaning: a concept that was false for every
// type would satisfy those on its own.
static_assert(typed_publishable<hub_ev::record_length_changed, uint32_t>);
static_assert(typed_publishable<hub_ev::display_scaling_changed, update_display_scaling_t>);
static_assert(typed_publishable<hub_ev::trigger_mode_changed, trig_mode_t>);
// int and bool would both convert implicitly to uint32_t in an ordinary call, so the front has to
// compare the exact type for these to be refused.
static_assert(!typed_publishable<hub_ev::record_length_changed, int>, "no silent conversion to a record length");
static_assert(!typed_publishable<hub_ev::record_length_changed, bool>);
static_assert(!typed_publishable<hub_ev::horizontal_units_changed, uint32_t>);
// The graph and image view events have separate payload structs, and the one must not be accepted
// for the other.
static_assert(!typed_publishable<hub_ev::graph_view_updated, update_image_view_t>);
static_assert(!typed_publishable<hub_ev::menu_channel_disabled, QVariant>, "the typed front takes no variant");
// The table ends at id 19, so 20 is the first id with no payload type to match against.
static_assert(!typed_publishable<notification_t{20}, uint32_t>, "an id outside the table has no payload");
// A handler may take the payload by value, as on_length does, or by const reference, as on_command
// does.
static_assert(typed_member_subscribable<hub_ev::record_length_changed, decltype(&typed_hub_receiver::on_length)>);
static_assert(typed_member_subscribable<hub_ev::main_menu_signal, decltype(&typed_hub_receiver::on_command)>);
static_assert(!typed_member_subscribable<hub_ev::main_menu_signal, decltype(&typed_hub_receiver::on_length)>);
static_assert(!typed_member_subscribable<hub_ev::system_selection_changed, decltype(&typed_hub_receiver::on_text)>);

class TypedHub : public ::testing::Test {
  protected:
    // The notifier is a single shared instance, and the tests subscribe lambdas that capture
    // locals by reference. Clearing on both sides keeps a later publication from calling into a
    // finished test.
    void SetUp() override { notifier::instance().clear(); }
    void TearDown() override { notifier::instance().clear(); }
};

} // namespace

TEST(TypedHubTable, EveryEventHasItsIdNameAndPayload) {
    // Ids are plain numbers here instead of enumerators, so renumbering an event in the program
    // makes this test fail instead of moving along with it.
    struct expected_event_t {
        int32_t id;
        const char* name;
        QMetaType payload;
    };
    const expected_event_t expected[] = {
        {0, "record_length_changed", QMetaType::fromType<uint32_t>()},
        {1, "buffers_per_frame_changed", QMetaType::fromType<uint32_t>()},
        {2, "display_scaling_changed", QMetaType::fromType<update_display_scaling_t>()},
        {3, "graph_view_updated", QMetaType::fromType<update_graph_view_t>()},
        {4, "image_view_updated", QMetaType::fromType<update_image_view_t>()},
        {5, "channel_disabled", QMetaType::fromType<uint32_t>()},
        {6, "channel_enabled", QMetaType::fromType<uint32_t>()},
        {7, "autoscale_requested", QMetaType::fromType<autoscale_channel_t>()},
        {8, "horizontal_units_changed", QMetaType::fromType<bool>()},
        {9, "vertical_cursors_changed", QMetaType::fromType<user_cursors_pos_t>()},
        {10, "horizontal_cursors_changed", QMetaType::fromType<user_cursors_pos_t>()},
        {11, "clock_channel_restriction", QMetaType::fromType<bool>()},
        {12, "finite_acquisition_requested", QMetaType::fromType<bool>()},
        {13, "trigger_configuration_changed", QMetaType::fromType<trig_conf_t>()},
        {14, "trigger_mode_changed", QMetaType::fromType<trig_mode_t>()},
        {15, "menu_channel_disabled", QMetaType::fromType<disable_channel_t>()},
        {16, "config_channel_disabled", QMetaType::fromType<disable_channel_t>()},
        {17, "main_menu_signal", QMetaType::fromType<main_menu_signal_t>()},
        {18, "system_selection_changed", QMetaType::fromType<uint32_t>()},
        {19, "reference_received", QMetaType::fromType<notify_reference_t>()},
    };
    // Equal sizes together with the lookups below pin the table down: 20 different ids found among
    // 20 rows leave no room for an extra or repeated row.
    ASSERT_EQ(std::size(notification_table), std::size(expected)) << "an event the list here does not know";
    for (const auto& e : expected) {
        // Each event is looked up by id and then by name, so both searches must lead to the same
        // pairing. The null checks assert because the pointers are dereferenced next.
        const notification_info_t* by_id = find_notification(notification_t{e.id});
        ASSERT_NE(by_id, nullptr) << e.name;
        EXPECT_EQ(by_id->name, e.name) << e.id;
        EXPECT_EQ(by_id->payload, e.payload) << e.name << ": " << by_id->payload.name();
        const notification_info_t* by_name = find_notification(std::string_view(e.name));
        ASSERT_NE(by_name, nullptr) << e.name;
        EXPECT_EQ(int32_t(by_name->id), e.id) << e.name;
    }
    // Both ids lie just outside the range 0 to 19. The names below show that a lookup needs the
    // whole name: "record_length" is only the start of "record_length_changed".
    EXPECT_EQ(find_notification(notification_t{20}), nullptr);
    EXPECT_EQ(find_notification(notification_t{-1}), nullptr);
    EXPECT_EQ(find_notification(std::string_view("record_length")), nullptr);
    EXPECT_EQ(find_notification(std::string_view("")), nullptr);
}

TEST_F(TypedHub, TypedAndUntypedSidesReachEachOther) {
    // Untyped publications of the kinds the older callers make, read by typed subscribers:
    // the payload's own type, or one the hub's variant converts.
    std::vector<uint32_t> lengths;
    std::vector<trig_mode_t> modes;
    std::vector<std::vector<double>> cursors;
    std::vector<bool> units;
    // The two numbers after the callback are the system and the window. Together with the event
    // they form the key, so the notifications below must repeat them to be delivered.
    hub::subscribe<hub_ev::record_length_changed>([&](uint32_t length) { lengths.push_back(length); }, 2, 0);
    hub::subscribe<hub_ev::trigger_mode_changed>([&](trig_mode_t mode) { modes.push_back(mode); }, 1, 4);
    hub::subscribe<hub_ev::vertical_cursors_changed>(
        [&](const user_cursors_pos_t& c) { cursors.push_back(c.positions); }, 0, 3);
    hub::subscribe<hub_ev::horizontal_units_changed>([&](bool samples) { units.push_back(samples); }, 0, 0);

    notifier& untyped = notifier::instance();
    untyped.notify(hub_ev::record_length_changed, QVariant(1024u), 2, 0);
    // A signed int and, on the next line, a numeric string are converted by QVariant, so the typed
    // subscriber receives 2048 and 4096 as uint32_t.
    untyped.notify(hub_ev::record_length_changed, QVariant(int(2048)), 2, 0);
    untyped.notify(hub_ev::record_length_changed, QVariant(QStringLiteral("4096")), 2, 0);
    untyped.notify(hub_ev::trigger_mode_changed, QVariant::fromValue(trig_mode_t::normal), 1, 4);
    // A plain integer is accepted for an enumeration payload too: 0 arrives as
    // trig_mode_t::automatic.
    untyped.notify(hub_ev::trigger_mode_changed, QVariant(int(0)), 1, 4);
    untyped.notify(hub_ev::vertical_cursors_changed, QVariant::fromValue(user_cursors_pos_t{1, {0.5, 2.5}}), 0, 3);
    untyped.notify(hub_ev::horizontal_units_changed, QVariant(true), 0, 0);
    EXPECT_EQ(lengths, (std::vector<uint32_t>{1024, 2048, 4096}));
    EXPECT_EQ(modes, (std::vector<trig_mode_t>{trig_mode_t::normal, trig_mode_t::automatic}));
    EXPECT_EQ(cursors, (std::vector<std::vector<double>>{{0.5, 2.5}}));
    EXPECT_EQ(units, (std::vector<bool>{true}));

    // Values that are no payload of the event reach an untyped subscriber of the same key, but
    // never a typed one (which would otherwise act on a default value).
    std::vector<QVariant> raw;
    // Subscribed only now, so the valid cursor notification sent earlier is not in raw, and just
    // the two unsuitable ones that follow are counted.
    untyped.subscribe(
        hub_ev::vertical_cursors_changed, [&](QVariant v) { raw.push_back(v); }, 0, 3);
    untyped.notify(hub_ev::vertical_cursors_changed, QVariant(), 0, 3);
    untyped.notify(hub_ev::vertical_cursors_changed, QVariant::fromValue(autoscale_channel_t{1, 2}), 0, 3);
    // "long" cannot be read as a number, so the typed callback is skipped and lengths stays at
    // three entries, with no 0 added. It is another event, so raw doesn't grow either.
    untyped.notify(hub_ev::record_length_changed, QVariant(QStringLiteral("long")), 2, 0);
    EXPECT_EQ(raw.size(), 2u);
    EXPECT_EQ(cursors.size(), 1u);
    EXPECT_EQ(lengths.size(), 3u);

    // Typed publications read by untyped subscribers carry the payload type itself.
    std::vector<QVariant> seen;
    for (hub_ev id : {hub_ev::channel_enabled, hub_ev::menu_channel_disabled, hub_ev::finite_acquisition_requested})
        untyped.subscribe(
            id, [&](QVariant v) { seen.push_back(v); }, 1, 0);
    // The cast is needed because the literal 7 is an int, which the typed front refuses for a
    // uint32_t payload.
    hub::publish<hub_ev::channel_enabled>(uint32_t(7), 1, 0);
    hub::publish<hub_ev::menu_channel_disabled>(disable_channel_t{qvx::channel_t{2}, true, 1, 3}, 1, 0);
    hub::publish<hub_ev::finite_acquisition_requested>(true, 1, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].metaType(), QMetaType::fromType<uint32_t>());
    EXPECT_EQ(seen[0].toUInt(), 7u);
    // Asserted before the value is taken out, since QVariant::value() returns a
    // default-constructed object when the stored type doesn't fit.
    ASSERT_EQ(seen[1].metaType(), QMetaType::fromType<disable_channel_t>());
    const auto notice = seen[1].value<disable_channel_t>();
    EXPECT_EQ(notice.channel, qvx::channel_t{2});
    EXPECT_TRUE(notice.disabled);
    EXPECT_EQ(notice.system_id, 1u);
    EXPECT_EQ(notice.board_id, 3u);
    EXPECT_EQ(seen[2].metaType(), QMetaType::fromType<bool>());
    EXPECT_TRUE(seen[2].toBool());
}

// The untyped subscriber sits between two typed ones on the same key. The expected order holds
// only if both kinds share one sequence and the front doesn't deliver its own subscribers as a
// separate group.
TEST_F(TypedHub, DeliversInSubscriptionOrderAcrossBothSides) {
    std::vector<std::string> calls;
    notifier& untyped = notifier::instance();
    hub::subscribe<hub_ev::main_menu_signal>(
        [&](const main_menu_signal_t& s) { calls.push_back("typed 1:" + std::to_string(s.command)); }, 0, 2);
    untyped.subscribe(
        hub_ev::main_menu_signal,
        [&](QVariant v) { calls.push_back("untyped:" + std::to_string(v.value<main_menu_signal_t>().command)); }, 0, 2);
    hub::subscribe<hub_ev::main_menu_signal>(
        [&](main_menu_signal_t s) { calls.push_back("typed 2:" + std::to_string(s.command)); }, 0, 2);
    // Another window's and another event's subscribers are not reached.
    hub::subscribe<hub_ev::main_menu_signal>([&](main_menu_signal_t) { calls.push_back("window 3"); }, 0, 3);
    // This subscriber shares system 0 and window 2 with the ones above and differs only in the
    // event, as the one before it differs only in the window.
    hub::subscribe<hub_ev::autoscale_requested>([&](autoscale_channel_t) { calls.push_back("event 7"); }, 0, 2);

    // Command 2 comes through the front and command 1 through the notifier, so the expected list
    // shows the same three-step order for either way of publishing.
    hub::publish<hub_ev::main_menu_signal>(main_menu_signal_t{2, 0, false}, 0, 2);
    untyped.notify(hub_ev::main_menu_signal, QVariant::fromValue(main_menu_signal_t{1, 0, false}), 0, 2);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"typed 1:2", "untyped:2", "typed 2:2", "typed 1:1", "untyped:1", "typed 2:1"}));
}

TEST_F(TypedHub, SystemZeroFansOutThroughTheFront) {
    struct fan_out_case_t {
        const char* name;
        std::vector<uint32_t> subscribed_systems;
        uint32_t published_system;
        std::vector<uint32_t> expected;
    };
    // Publishing to system 0 reaches its own subscribers if it has any. Otherwise systems are
    // visited from 1 upwards until one has no subscriber: {1, 3} reaches only 1, and {2, 3}
    // reaches none. Subscription order doesn't matter across systems, so {3, 1, 2} is reached as
    // 1, 2, 3.
    const fan_out_case_t cases[] = {
        {"run 1, 2, 3", {3, 1, 2}, 0, {1, 2, 3}},
        {"gap after 1", {1, 3}, 0, {1}},
        {"no system 1", {2, 3}, 0, {}},
        {"system 0 shadows the others", {1, 0, 2}, 0, {0}},
        {"a named system reaches only itself", {1, 2, 3}, 2, {2}},
        {"a named system does not fan out", {1, 2}, 3, {}},
    };
    for (const auto& c : cases) {
        // Subscriptions from the previous case would otherwise remain and hold a reference to its
        // reached vector, which no longer exists.
        notifier::instance().clear();
        std::vector<uint32_t> reached;
        // The callback copies the system number because the loop variable is gone by the time of
        // publishing, while reached is captured by reference to collect the results.
        for (uint32_t system : c.subscribed_systems)
            hub::subscribe<hub_ev::system_selection_changed>(
                [&reached, system](uint32_t selected) {
                    EXPECT_EQ(selected, 5u);
                    reached.push_back(system);
                },
                system, 6);
        hub::publish<hub_ev::system_selection_changed>(uint32_t(5), c.published_system, 6);
        EXPECT_EQ(reached, c.expected) << c.name;
    }
}

TEST_F(TypedHub, AMemberSubscriberIsGuardedAndErasedWithItsWindow) {
    // Held by pointer so that it can be destroyed halfway through the test while its subscription
    // is still registered.
    auto first = std::make_unique<typed_hub_receiver>();
    typed_hub_receiver second;
    hub::subscribe<hub_ev::record_length_changed>(first.get(), &typed_hub_receiver::on_length, 1, 0);
    hub::subscribe<hub_ev::record_length_changed>(&second, &typed_hub_receiver::on_length, 1, 0);
    hub::subscribe<hub_ev::main_menu_signal>(&second, &typed_hub_receiver::on_command, 0, 9);

    hub::publish<hub_ev::record_length_changed>(uint32_t(64), 1, 0);
    first.reset(); // the hub keeps its callback, which must find the object gone
    hub::publish<hub_ev::record_length_changed>(uint32_t(128), 1, 0);
    // The second receiver was subscribed after the first on the same key, so getting 128 shows
    // that delivery carries on past the callback whose object is gone.
    EXPECT_EQ(second.lengths, (std::vector<uint32_t>{64, 128}));

    hub::publish<hub_ev::main_menu_signal>(main_menu_signal_t{3, 0, false}, 0, 9);
    // The receiver is still alive here, so the missing command 4 is due to the erased window and
    // not to the guard against destroyed objects.
    notifier::instance().erase_window(9);
    hub::publish<hub_ev::main_menu_signal>(main_menu_signal_t{4, 0, false}, 0, 9);
    EXPECT_EQ(second.commands, (std::vector<int32_t>{3}));
}
