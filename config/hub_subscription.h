#pragma once
// Subscribes a page's member to a hub event. The hub keeps its callbacks until the owning window
// erases them, which may be after the page is gone, so the callback holds a guarded pointer.

#include "model/notifier.h"

#include <QPointer>
#include <QVariant>

template <class Page>
void subscribe_page(Page* page, notification_t id, void (Page::*member)(QVariant), uint32_t system_id,
                    uint64_t window_id) {
    QPointer<Page> self(page);
    notifier::instance().subscribe(
        id,
        [self, member](QVariant value) {
            if (self)
                (self.data()->*member)(std::move(value));
        },
        system_id, window_id);
}
