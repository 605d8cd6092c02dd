#pragma once
// Acts on the preferences dialog once it runs modally: `start` opens it (and returns when it has
// ended); `act` is done on the dialog from the dialog's own event loop.

#include <functional>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "chips_editor/views/preferences_dialog.h"

namespace modal_preferences {

inline void run(const std::function<void()>& start, std::function<void(PreferencesDialog&)> act) {
    QTimer::singleShot(0, [act] {
        PreferencesDialog* d = nullptr;
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PreferencesDialog*>(w); found && found->isModal() && found->isVisible())
                d = found;
        ASSERT_NE(d, nullptr) << "the dialog runs modally";
        act(*d);
    });
    start();
}

} // namespace modal_preferences
