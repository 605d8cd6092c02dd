// The section-list dialog and the dispersion-compensation viewer.

#include "config/configure_dialogs.h"
#include "tests/support/widget_controls.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

TEST(ConfigureDialog, AboutToCloseOnceForOkAndForTheWindowSystem) {
    // Both ways of closing are held to the same result. Ok is clicked in the dialog, while the
    // other round sends the close event a window system would send.
    for (bool by_ok : {true, false}) {
        Configure dialog;
        EXPECT_EQ(dialog.windowTitle(), "Configuration");
        dialog.show();
        QSignalSpy spy(&dialog, &Configure::aboutToClose);
        if (by_ok) {
            control<QPushButton>(dialog, "okButton")->click();
        } else {
            ASSERT_NE(dialog.windowHandle(), nullptr);
            // The event is delivered synchronously, so the signal count is final when the call
            // returns.
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                dialog.windowHandle());
        }
        // Exactly one is required: emitting both for the button and for the close it causes would
        // give two.
        EXPECT_EQ(spy.count(), 1) << by_ok;
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(ConfigureDialog, SectionListChoosesTheStackPage) {
    Configure dialog;
    auto* list = control<QListWidget>(dialog, "sectionList");
    auto* stack = control<QStackedWidget>(dialog, "sectionStackedWidget");
    for (int i = 0; i < 3; ++i) {
        list->addItem(QString::number(i));
        stack->addWidget(new QWidget);
    }
    // Row and stack page are matched by index. Adding pages does not select the last one, so index
    // 2 has to come from the list selection.
    list->setCurrentRow(2);
    EXPECT_EQ(stack->currentIndex(), 2);
    EXPECT_EQ(list->iconSize(), QSize(32, 32));
}

TEST(DispersionViewer, TheThreeButtonsCloseItAndBrowseDoesNothing) {
    for (const char* name : {"okButton", "showButton", "cancelButton", "pushButton"}) {
        ConfigureFFTDispersionCompensation dialog;
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        // The change is made before show() because Qt applies a new modality when a window is next
        // shown, not while it is visible.
        dialog.setWindowModality(Qt::NonModal); // shown without blocking the test
        dialog.show();
        control<QPushButton>(dialog, name)->click();
        EXPECT_EQ(dialog.isVisible(), std::string_view(name) == "pushButton") << name;
    }
}
