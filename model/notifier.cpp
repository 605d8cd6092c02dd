// The notification hub: one ordered map from (window, system, event) to the callbacks stored
// under it, in subscription order.

#include "model/notifier.h"

#include <limits>

notifier& notifier::instance() {
    static notifier hub;
    return hub;
}

void notifier::subscribe(notification_t id, callback_t callback, uint32_t system_id, uint64_t window_id) {
    auto subscription = std::make_shared<subscription_t>();
    subscription->callback = std::move(callback);
    m_subscriptions[key_t{window_id, system_id, id}].push_back(std::move(subscription));
}

bool notifier::deliver(const key_t& key, const QVariant& value) {
    const auto found = m_subscriptions.find(key);
    if (found == m_subscriptions.end())
        return false;
    // A copy of the list: a callback may subscribe or erase, which changes or removes the stored
    // one. The shared subscriptions stay alive, and keep their own state, until the loop is done.
    const list_t snapshot = found->second;
    for (const auto& subscription : snapshot) {
        if (subscription->erased)
            continue;
        subscription->callback(value); // a copy: writing through it detaches from the others
    }
    return true;
}

void notifier::notify(notification_t id, QVariant value, uint32_t system_id, uint64_t window_id) {
    if (deliver(key_t{window_id, system_id, id}, value) || system_id != 0)
        return;
    // System 0 means no particular system: without subscribers of its own it reaches the
    // systems that follow one another from 1.
    for (uint32_t system = 1; system != 0; ++system)
        if (!deliver(key_t{window_id, system, id}, value))
            break;
}

void notifier::mark_erased(const list_t& list) {
    for (const auto& subscription : list)
        subscription->erased = true;
}

void notifier::erase_window(uint64_t window_id) {
    const auto first =
        m_subscriptions.lower_bound(key_t{window_id, 0, notification_t{std::numeric_limits<int32_t>::min()}});
    auto last = first;
    while (last != m_subscriptions.end() && last->first.window_id == window_id)
        mark_erased((last++)->second);
    m_subscriptions.erase(first, last);
}

void notifier::erase_system(uint32_t system_id) {
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
        if (it->first.system_id == system_id) {
            mark_erased(it->second);
            it = m_subscriptions.erase(it);
        } else {
            ++it;
        }
    }
}

void notifier::clear() {
    for (const auto& [key, list] : m_subscriptions)
        mark_erased(list);
    m_subscriptions.clear();
}

const notification_info_t* find_notification(notification_t id) {
    for (const auto& info : notification_table)
        if (info.id == id)
            return &info;
    return nullptr;
}

const notification_info_t* find_notification(std::string_view name) {
    for (const auto& info : notification_table)
        if (info.name == name)
            return &info;
    return nullptr;
}
