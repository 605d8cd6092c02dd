#pragma once
// The typed front of the notification hub: each event publishes and receives the payload type
// the event table (model/notifier.h) gives it, so that a payload of the wrong type does not
// compile. Underneath it is the same hub, with the same keys, order, fan-out and erasures: a
// value published here reaches the callbacks subscribed to the hub directly, and a value
// published to the hub directly reaches the callbacks subscribed here.
//
//     hub::publish<notification_t::record_length_changed>(length, system_id, 0);
//     hub::subscribe<notification_t::record_length_changed>(this, &Page::on_record_length_changed,
//                                                            system_id, window_id);

#include "model/notifier.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace hub {

template <notification_t Id> using payload_t = notification_payload_t<Id>;

namespace detail {

// Reports a value that cannot be read as the event's payload type (published to the hub
// directly, with another type); the callbacks of the typed front are not called with it.
void report_unreadable(notification_t id, const QVariant& value);

// Calls f with the value as the event's payload: the stored value itself when its type is the
// payload type, else the value converted (an int published for an unsigned event, say).
template <notification_t Id, class F> void with_payload(const QVariant& value, F&& f) {
    using payload = payload_t<Id>;
    constexpr QMetaType type = QMetaType::fromType<payload>();
    if (value.metaType() == type) {
        f(*static_cast<const payload*>(value.constData()));
        return;
    }
    QVariant converted = value;
    if (!converted.isValid() || !converted.convert(type)) {
        report_unreadable(Id, value);
        return;
    }
    f(*static_cast<const payload*>(converted.constData()));
}

} // namespace detail

// Publishes the value under (system id, window id); the type must be the event's payload type
// exactly (no conversion: a channel number is no record length by accident).
template <notification_t Id, class Value>
requires std::same_as<std::remove_cvref_t<Value>, payload_t<Id>>
void publish(Value&& value, uint32_t system_id, uint64_t window_id) {
    notifier::instance().notify(Id, QVariant::fromValue(std::forward<Value>(value)), system_id, window_id);
}

// A callable that takes the event's payload (by value or by const reference).
template <class Callback, notification_t Id>
concept payload_callback = requires(Callback& callback, const payload_t<Id>& payload) {
    std::invoke(callback, payload);
};

// Subscribes a callable taking the payload.
template <notification_t Id, payload_callback<Id> Callback>
void subscribe(Callback callback, uint32_t system_id, uint64_t window_id) {
    notifier::instance().subscribe(
        Id,
        [callback = std::move(callback)](QVariant value) mutable {
            detail::with_payload<Id>(value, [&](const payload_t<Id>& payload) { std::invoke(callback, payload); });
        },
        system_id, window_id);
}

// Subscribes a member function of a Qt object that takes the payload (by value or by const
// reference). The hub keeps its callbacks after their object is gone (it erases only by window
// or system), so the call goes through a guarded pointer and does nothing once the object is
// deleted.
template <notification_t Id, class Object, class Class, class Argument>
requires std::derived_from<Object, QObject> && std::derived_from<Object, Class> &&
    std::same_as<std::remove_cvref_t<Argument>, payload_t<Id>>
void subscribe(Object* object, void (Class::*member)(Argument), uint32_t system_id, uint64_t window_id) {
    subscribe<Id>(
        [guard = QPointer<Object>(object), member](const payload_t<Id>& payload) {
            if (guard)
                (guard.data()->*member)(payload);
        },
        system_id, window_id);
}

} // namespace hub
