// Every control a user can press reaches the program: the assembled window on the emulated boards
// (two single-board systems and a sync device, so that the System page shows its sync section),
// every menu action triggered as a user picks it, each modal dialog visited while it shows, and
// then the widget trees of the window and of every window it built walked for actions, push and
// tool buttons and shortcuts whose signals reach no receiver beyond Qt's own.
//
// The few controls left unconnected on purpose stand in one list below, each with its reason.
#include "tests/shell/shell_dialog_support.h"
#include "tests/shell/window_walk_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include "shell/main_menu_widget.h"

#include <QDialogButtonBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWizard>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace window_walk;

struct receivers_allowed_t {
    const char* window_class;
    const char* object_name; // empty: an unnamed control
    bool (*matches)(const QObject*);
    const char* reason;
    bool reachable = true; // false: no window of the program opens it
};

bool receivers_any(const QObject*) {
    return true;
}
bool receivers_return_key(const QObject* o) {
    const auto* s = qobject_cast<const QShortcut*>(o);
    return s && s->key() == QKeySequence(Qt::Key_Return);
}
bool receivers_icon_only_button(const QObject* o) {
    const auto* b = qobject_cast<const QPushButton*>(o);
    return b && b->text().isEmpty() && !b->icon().isNull();
}

bool receivers_acquire_state_button(const QObject* o) {
    for (const QObject* p = o->parent(); p; p = p->parent())
        if (const auto* window = qobject_cast<const Orvane*>(p))
            return window->acquire_state_button() == o;
    return false;
}

const receivers_allowed_t receivers_allowed[] = {
    {"Orvane", "", receivers_acquire_state_button,
     "the heads-up display's acquisition state: its icon and tool tip show the state, pressing it asks for nothing"},
    {"Orvane", "actionAutoRestart", receivers_any,
     "the loop button: its checked state is read when an acquisition ends, no slot runs when it is toggled"},
    {"Orvane", "", receivers_return_key,
     "swallows the Return key in the main window, so that Return in a field does not press a default button"},
    {"SystemConfWidget", "", receivers_icon_only_button,
     "the two arrows between the trees only show the directions boards are dragged in"},
    {"FftConfWidget", "pushButton", receivers_any, "the info icon beside the output format, a picture, not a command"},
    {"FftConfWidget", "defaultSlicePushButton", receivers_any, "the form's \"Default\" of the slice, never connected"},
    {"FftConfWidget", "defaultScalePushButton", receivers_any, "the form's \"Default\" of the scale, never connected"},
    {"GpuConfWidget", "pushButton", receivers_any,
     "the info icon beside the GPU output format, a picture, not a command"},
    {"ConfigureFFTDispersionCompensation", "pushButton", receivers_any,
     "\"Browse...\" of a dialog that exists as a form only", false},
};

const receivers_allowed_t* receivers_allowance(const QObject* control) {
    const QWidget* window = window_of(control);
    if (!window)
        return nullptr;
    for (const auto& entry : receivers_allowed)
        if (window->inherits(entry.window_class) && control->objectName() == entry.object_name &&
            entry.matches(control))
            return &entry;
    return nullptr;
}

// The self-check of the walk on a window of its own: dead controls are found, connected ones and
// Qt's own machinery are not.
TEST(WindowReceivers, TheWalkTellsDeadControlsFromConnectedOnes) {
    QMainWindow window;
    window.setObjectName("probe");
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    const auto button = [&](const char* name) {
        auto* b = new QPushButton(name, central);
        b->setObjectName(name);
        layout->addWidget(b);
        return b;
    };
    button("dead");
    QObject::connect(button("lambda"), &QPushButton::clicked, &window, [] {});
    QObject::connect(button("qt-slot"), &QPushButton::clicked, &window, &QWidget::close);
    QObject::connect(button("by-name-slot"), SIGNAL(clicked()), &window, SLOT(close()));
    auto* checkable = button("toggled");
    checkable->setCheckable(true);
    QObject::connect(checkable, &QPushButton::toggled, &window, [](bool) {});

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, central);
    layout->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &window, [] {});
    QObject::connect(box, &QDialogButtonBox::rejected, &window, [] {});
    box->button(QDialogButtonBox::Ok)->setObjectName("box-ok");
    box->button(QDialogButtonBox::Cancel)->setObjectName("box-cancel");
    box->button(QDialogButtonBox::Help)->setObjectName("box-help");

    QMenu* menu = window.menuBar()->addMenu("File");
    menu->setObjectName("file");
    menu->addAction("menu-dead")->setObjectName("menu-dead");
    QObject::connect(menu->addAction("menu-live"), &QAction::triggered, &window, [] {});
    menu->addSeparator();
    QToolBar* bar = window.addToolBar("tools");
    bar->addAction("tool-dead")->setObjectName("tool-dead");
    QObject::connect(bar->addAction("tool-live"), &QAction::triggered, &window, [] {});
    (new QShortcut(QKeySequence(Qt::Key_F7), &window))->setObjectName("key-dead");
    auto* live_key = new QShortcut(QKeySequence(Qt::Key_F8), &window);
    QObject::connect(live_key, &QShortcut::activated, &window, [] {});
    // A wizard's own buttons work by Qt's machinery.
    auto* wizard = new QWizard(&window);
    wizard->addPage(new QWizardPage);
    wizard->addPage(new QWizardPage);

    std::vector<std::string> dead;
    for (QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(wizard)})
        for (const auto& d : dead_controls(w, [](const QObject*) { return false; }))
            dead.push_back(d);
    std::sort(dead.begin(), dead.end());
    EXPECT_EQ(dead, (std::vector<std::string>{"file > menu-dead \"menu-dead\"", "probe > box-help \"Help\"",
                                              "probe > dead \"dead\"", "probe > key-dead \"F7\"",
                                              "probe > tool-dead \"tool-dead\""}));
}

// The assembled window and everything it opens: no control but the allowed ones reaches only Qt.
TEST(WindowReceivers, EveryControlOfTheWindowAndOfTheDialogsItOpensReachesTheProgram) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_BOARDS("56;56");
    start_assembled_window_test();
    const auto files = shell_dialogs::scratch("receivers");
    quiet_answers_t answers;
    Orvane window(nullptr, files.settings);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));

    std::map<std::string, std::vector<std::string>> dead_by_window;
    std::set<const receivers_allowed_t*> allowances_met;
    const auto allowed = [&](const QObject* control) {
        const auto* entry = receivers_allowance(control);
        if (entry)
            allowances_met.insert(entry);
        return entry != nullptr;
    };
    const auto walk = [&](QWidget& w) {
        const std::string title =
            w.metaObject()->className() + std::string(" \"") + w.windowTitle().toStdString() + "\"";
        for (const auto& d : dead_controls(&w, allowed))
            dead_by_window[title].push_back(d);
    };
    std::vector<std::string> modal_titles;
    const auto triggered = open_everything(window, [&](QDialog& dialog) {
        modal_titles.push_back(dialog.windowTitle().toStdString());
        walk(dialog);
    });
    EXPECT_GT(triggered.size(), 30u);
    // The modal dialogs the menus open: the language and display-engine dialogs, the three
    // benchmark wizards, the stream-to-memory wizard, About and Feedback.
    EXPECT_GE(modal_titles.size(), 7u);
    for (const auto& t : modal_titles)
        std::printf("modal: \"%s\"\n", t.c_str());

    // Every window the program built, shown or not (pages, tool windows, the wizards and dialogs
    // the pages keep).
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!qobject_cast<QMenu*>(w) && !w->inherits("QTipLabel") && !w->inherits("QComboBoxPrivateContainer")) {
            ++windows;
            std::printf("window: %s \"%s\"%s\n", w->metaObject()->className(), w->windowTitle().toStdString().c_str(),
                        w->isVisible() ? " (shown)" : "");
            walk(*w);
        }
    EXPECT_GT(windows, 15);

    std::string report;
    for (const auto& [title, dead] : dead_by_window) {
        std::set<std::string> once(dead.begin(), dead.end());
        for (const auto& d : once)
            report += "\n  " + title + ": " + d;
    }
    EXPECT_TRUE(report.empty()) << "controls that reach no receiver of the program:" << report;
    // A stale entry of the list fails too.
    for (const auto& entry : receivers_allowed)
        if (entry.reachable) {
            EXPECT_TRUE(allowances_met.count(&entry))
                << entry.window_class << " " << entry.object_name << ": no such control any more";
        }
    // A button's slot may only emit a signal of its page that nothing receives: the signals of the
    // program's own windows without any receiver, told for the reader (tests and other windows
    // listen to some of them).
    std::set<std::string> unreceived;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QMetaObject* mo = w->metaObject();
        if (window_walk::in_qt_library(mo))
            continue;
        for (; mo && !window_walk::in_qt_library(mo); mo = mo->superClass())
            for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
                const QMetaMethod m = mo->method(i);
                if (m.methodType() == QMetaMethod::Signal && connections_of(w, m.name().constData()).empty())
                    unreceived.insert(std::string(mo->className()) + "::" + m.methodSignature().toStdString());
            }
    }
    for (const auto& u : unreceived)
        std::printf("signal without receiver: %s\n", u.c_str());
    for (const auto& m : answers.shown)
        std::printf("box: %s: %s\n", m.title.toStdString().c_str(), m.text.toStdString().c_str());
    window.close();
}

// A record viewer of the last frame one acquisition of the live window acquired, built as Load Data
// builds one from the loaded buffers: its menus triggered, its modal dialogs visited and
// its controls walked like the live window's.
TEST(WindowReceivers, EveryControlOfARecordViewerReachesTheProgram) {
    EMULATE_BOARDS("56");
    start_assembled_window_test();
    const auto files = shell_dialogs::scratch("receivers-viewer");
    quiet_answers_t answers;
    std::vector<std::shared_ptr<Buffer>> buffers;
    {
        Orvane live(nullptr, files.settings);
        live.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&live, hang_bound::ms));
        MainMenuWidget* sidebar = live.main_menu();
        // The frames the acquisition hands the display, as they cross (the spy keeps their buffers).
        QSignalSpy frames(live.acquisition_manager(), &AcquisitionManager::frameAcquired);
        QTest::mouseClick(sidebar->loop_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames.count() > 0; }, hang_bound::ms));
        QTest::mouseClick(sidebar->stop_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !live.acquisition_running(); }, hang_bound::ms));
        buffers = frames.last().at(0).value<std::vector<std::shared_ptr<Buffer>>>();
        live.close();
    }
    ASSERT_FALSE(buffers.empty());
    notifier::instance().clear();
    auto* viewer = new Orvane(buffers, (files.root / "run.json").string(), nullptr, files.settings);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<Orvane> alive = viewer;
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer, hang_bound::ms));
    ASSERT_TRUE(viewer->is_record_viewer());

    std::map<std::string, std::vector<std::string>> dead_by_window;
    const auto walk = [&](QWidget& w) {
        for (const auto& d : dead_controls(&w, [](const QObject* c) { return receivers_allowance(c) != nullptr; }))
            dead_by_window[w.metaObject()->className()].push_back(d);
    };
    open_everything(*viewer, [&](QDialog& dialog) { walk(dialog); });
    ASSERT_TRUE(alive);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!qobject_cast<QMenu*>(w) && !w->inherits("QTipLabel") && !w->inherits("QComboBoxPrivateContainer"))
            walk(*w);
    std::string report;
    for (const auto& [title, dead] : dead_by_window)
        for (const auto& d : std::set<std::string>(dead.begin(), dead.end()))
            report += "\n  " + title + ": " + d;
    EXPECT_TRUE(report.empty()) << "controls of the viewer that reach no receiver of the program:" << report;
    if (alive)
        viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
