#pragma once
// The sync wizard walked on the assembled window as a user walks it: on Configure > System...,
// the boards of two single-board systems dragged onto the sync device, "Create System", Next and
// Next, and the wizard's cable tests run to their end and make the system.

#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/wizards/systems/sync_test_support.h"
#include "wizards/systems/qvxsync_connect_running_page.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include <gtest/gtest.h>

namespace sync_wizard_walk {

struct walked_t {
    SystemConfWidget* page = nullptr;
    QVXsyncConnectWizard* wizard = nullptr;
    QVXsyncConnectRunningPage* tests = nullptr;
};

// Configure > System...: the page shown.
inline SystemConfWidget* systems_page(Orvane& window) {
    assembled_window::choose(window, "Configure", "System...");
    return assembled_window::shown_window<SystemConfWidget>("Configure System");
}

// The walk up to the end of the cable tests, which pass; `walked.tests` is null where a step failed.
inline void to_the_tests(Orvane& window, walked_t& walked, uint32_t first = 1, uint32_t second = 2) {
    walked.page = systems_page(window);
    ASSERT_NE(walked.page, nullptr);
    auto* systems = walked.page->findChild<CustomTreeWidget*>("systemsTree");
    auto* sync = walked.page->findChild<CustomTreeWidget*>("qvxSyncTree");
    sync_support::drop_board(systems, sync, second);
    sync_support::drop_board(systems, sync, first);
    walked.wizard = qobject_cast<QVXsyncConnectWizard*>(walked.page->sync_connect_wizard());
    ASSERT_NE(walked.wizard, nullptr);
    assembled_window::click(assembled_window::find_shown<QAbstractButton>(walked.page, "Create System"));
    assembled_window::click(walked.wizard->button(QWizard::NextButton));
    assembled_window::click(walked.wizard->button(QWizard::NextButton));
    auto* tests = static_cast<QVXsyncConnectRunningPage*>(walked.wizard->page(2));
    ASSERT_EQ(walked.wizard->currentPage(), tests);
    // The tests passed make the system: the device's item is named after it.
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return !tests->tests_running() && sync->topLevelItem(0)->text(0).startsWith("System "); }));
    walked.tests = tests;
}

} // namespace sync_wizard_walk
