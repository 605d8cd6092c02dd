#pragma once
// Helpers of the tests that walk the assembled window as a user meets it: every menu action
// triggered through its own QAction, each modal dialog it opens visited and closed with Escape,
// and the controls of every window found in the widget trees.
//
// Whether a control does anything is read from its connections: a connection whose slot code lies
// in Qt's own libraries (a menu's, a tool button's or a button box's plumbing) is Qt's own, every
// other one (a slot or lambda of the program, even one that calls a Qt slot such as
// QDialog::accept) reaches the program.

#include "tests/shell/shell_dialog_support.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/save_file_dialog.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "shell/record_loading.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <QWidgetAction>
#include <QWizard>

#include <QtCore/private/qmetaobject_p.h>
#include <QtCore/private/qobject_p_p.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace window_walk {

// The start of a test of the assembled window: the program's identity, an empty hub, and a loop
// that a closed window does not end.
inline void start_assembled_window_test() {
    shell_dialogs::identity();
    notifier::instance().clear();
    QApplication::setQuitOnLastWindowClosed(false);
}

// The sans-serif fonts CI installs (scripts/setup.sh) that this machine has.
inline std::vector<std::string> installed_sans_families() {
    std::vector<std::string> families;
    for (const char* family : {"DejaVu Sans", "Liberation Sans"})
        if (QFontDatabase::hasFamily(family))
            families.push_back(family);
    return families;
}

// True when the code at `address` belongs to one of Qt's own libraries.
inline bool in_qt_library(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return false;
    const std::string file = info.dli_fname;
    return file.find("/libQt6") != std::string::npos;
}

// The code a functor or member-function connection runs: the slot object's one function.
inline const void* slot_object_code(const QtPrivate::QSlotObjectBase* slot) {
    struct slot_object_layout_t {
        QAtomicInt ref;
        void (*impl)(int, QtPrivate::QSlotObjectBase*, QObject*, void**, bool*);
    };
    static_assert(sizeof(slot_object_layout_t) == sizeof(QtPrivate::QSlotObjectBase));
    slot_object_layout_t layout;
    std::memcpy(static_cast<void*>(&layout), static_cast<const void*>(slot), sizeof layout);
    return reinterpret_cast<const void*>(layout.impl);
}

struct connection_t {
    QObject* receiver = nullptr;
    bool qt_own = false;
    std::string slot; // the slot's signature, or "<functor>"
};

// Every connection of the sender's signals of that name (all their overloads and default-argument
// copies).
inline std::vector<connection_t> connections_of(const QObject* sender, const char* signal_name) {
    std::vector<connection_t> found;
    auto* d = QObjectPrivate::get(const_cast<QObject*>(sender));
    auto* data = d->connections.loadAcquire();
    if (!data)
        return found;
    auto* vector = data->signalVector.loadAcquire();
    if (!vector)
        return found;
    std::set<int> indices;
    const QMetaObject* mo = sender->metaObject();
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == signal_name)
            indices.insert(QMetaObjectPrivate::signalIndex(m));
    }
    for (const int index : indices) {
        if (index < 0 || index >= vector->count())
            continue;
        for (auto* c = vector->at(index).first.loadAcquire(); c; c = c->nextConnectionList.loadAcquire()) {
            QObject* receiver = c->receiver.loadAcquire();
            if (!receiver)
                continue;
            connection_t connection{receiver, false, "<functor>"};
            if (c->isSlotObject) {
                connection.qt_own = in_qt_library(slot_object_code(c->slotObj));
            } else {
                // A slot connected by its index (by name or by its signature): Qt's own when it
                // is one of the private "_q_" slots a Qt class declares for its plumbing; a
                // public Qt slot (close(), accept()) was connected by the program.
                const QMetaObject* declaring = receiver->metaObject();
                while (declaring->superClass() && c->method() < declaring->methodOffset())
                    declaring = declaring->superClass();
                connection.slot = receiver->metaObject()->method(c->method()).methodSignature().toStdString();
                connection.qt_own = in_qt_library(declaring) && connection.slot.rfind("_q_", 0) == 0;
            }
            found.push_back(connection);
        }
    }
    return found;
}

inline bool reaches_program(const QObject* sender, std::initializer_list<const char*> signal_names) {
    for (const char* name : signal_names)
        for (const auto& c : connections_of(sender, name))
            if (!c.qt_own)
                return true;
    return false;
}

// "Window › parent › … › control", by object names (class names where there is none) and texts.
inline std::string name_of(const QObject* o) {
    std::string name = o->objectName().toStdString();
    if (name.empty())
        name = std::string("(") + o->metaObject()->className() + ")";
    QString text;
    if (const auto* action = qobject_cast<const QAction*>(o))
        text = action->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(o))
        text = button->text();
    else if (const auto* shortcut = qobject_cast<const QShortcut*>(o))
        text = shortcut->key().toString();
    text.replace('\n', ' ');
    if (!text.isEmpty())
        name += " \"" + text.toStdString() + "\"";
    return name;
}

inline std::string path_of(const QObject* o) {
    std::string path = name_of(o);
    for (const QObject* p = o->parent(); p; p = p->parent()) {
        const auto* w = qobject_cast<const QWidget*>(p);
        if (!p->objectName().isEmpty() || (w && w->isWindow()))
            path = name_of(p) + " > " + path;
        if (w && w->isWindow())
            break;
    }
    return path;
}

// Qt's own dialogs, whose every control Qt connects: message boxes, file, colour, font and input
// dialogs.
inline bool qt_dialog(const QWidget* w) {
    return qobject_cast<const QMessageBox*>(w) || w->inherits("QFileDialog") || w->inherits("QColorDialog") ||
           w->inherits("QFontDialog") || w->inherits("QInputDialog");
}

// A control whose own working is Qt's: the buttons a wizard moves its pages with and ends with,
// the title-bar buttons of a dock and a tab bar's scroll buttons, a tool bar's extension button,
// the controls of Qt's own dialogs, and the show/hide actions of a dock or a tool bar.
inline bool qt_machinery(const QObject* control) {
    if (control->objectName().startsWith("qt_"))
        return true;
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        for (const QWidget* p = button->parentWidget(); p; p = p->parentWidget()) {
            if (const auto* wizard = qobject_cast<const QWizard*>(p))
                for (const auto which : {QWizard::BackButton, QWizard::NextButton, QWizard::CommitButton,
                                         QWizard::FinishButton, QWizard::CancelButton, QWizard::HelpButton})
                    if (wizard->button(which) == button)
                        return true;
            if (qt_dialog(p))
                return true;
            if (p->isWindow())
                break;
        }
        const QWidget* parent = button->parentWidget();
        if (parent && (parent->inherits("QTabBar") || parent->inherits("QAbstractSpinBox")))
            return true;
    }
    if (const auto* action = qobject_cast<const QAction*>(control)) {
        for (const QObject* p = action->parent(); p; p = p->parent())
            if (const auto* w = qobject_cast<const QWidget*>(p); w && qt_dialog(w))
                return true;
        if (const auto* dock = qobject_cast<const QDockWidget*>(action->parent());
            dock && dock->toggleViewAction() == action)
            return true;
        if (const auto* bar = qobject_cast<const QToolBar*>(action->parent()); bar && bar->toggleViewAction() == action)
            return true;
    }
    return false;
}

// Whether the control reaches the program: its own signals, or the button box it belongs to with
// the signal of the button's role, or its button group.
inline bool control_reaches_program(const QObject* control) {
    if (const auto* action = qobject_cast<const QAction*>(control))
        return reaches_program(action, {"triggered", "toggled"});
    if (const auto* shortcut = qobject_cast<const QShortcut*>(control))
        return reaches_program(shortcut, {"activated", "activatedAmbiguously"});
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    if (!button)
        return true;
    if (reaches_program(button, {"clicked", "pressed", "released", "toggled"}))
        return true;
    if (button->group() &&
        reaches_program(button->group(), {"buttonClicked", "buttonPressed", "buttonReleased", "buttonToggled",
                                          "idClicked", "idPressed", "idReleased", "idToggled"}))
        return true;
    for (const auto& c : connections_of(button, "clicked"))
        if (const auto* box = qobject_cast<const QDialogButtonBox*>(c.receiver)) {
            if (reaches_program(box, {"clicked"}))
                return true;
            switch (box->buttonRole(const_cast<QAbstractButton*>(button))) {
            case QDialogButtonBox::AcceptRole:
            case QDialogButtonBox::YesRole: return reaches_program(box, {"accepted"});
            case QDialogButtonBox::RejectRole:
            case QDialogButtonBox::NoRole: return reaches_program(box, {"rejected"});
            case QDialogButtonBox::HelpRole: return reaches_program(box, {"helpRequested"});
            default: return false;
            }
        }
    return false;
}

// The controls of a window's tree a user can press: its actions (but separators, the actions that
// open a sub-menu and those that only hold a widget), push and tool buttons (a tool button that stands for an action
// counts as that action; check boxes and radio buttons are settings, read when applied) and shortcuts.
inline std::vector<QObject*> controls_of(QWidget* window) {
    std::vector<QObject*> controls;
    for (QAction* action : window->findChildren<QAction*>())
        if (!action->isSeparator() && !action->menu() && !qobject_cast<QWidgetAction*>(action))
            controls.push_back(action);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const auto* tool = qobject_cast<QToolButton*>(button);
        if (tool && tool->defaultAction())
            continue;
        if (qobject_cast<QPushButton*>(button) || tool)
            controls.push_back(button);
    }
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        const auto* owner = qobject_cast<QWidget*>(shortcut->parent());
        if (!(owner && qt_dialog(owner->window())))
            controls.push_back(shortcut);
    }
    return controls;
}

// The window a control belongs to: that of its nearest widget; a menu's actions belong to the
// window of the menu's owner.
inline const QWidget* window_of(const QObject* control) {
    for (const QObject* o = control; o; o = o->parent())
        if (const auto* w = qobject_cast<const QWidget*>(o)) {
            const QWidget* window = w->window();
            while (qobject_cast<const QMenu*>(window) && window->parentWidget())
                window = window->parentWidget()->window();
            return window;
        }
    return nullptr;
}

// The controls of the window's own tree (not those of the windows inside it, which are walked as
// windows of their own) that reach no receiver beyond Qt's own, by their paths.
inline std::vector<std::string> dead_controls(QWidget* window, const std::function<bool(const QObject*)>& allowed) {
    std::vector<std::string> dead;
    for (QObject* control : controls_of(window))
        if (window_of(control) == window && !qt_machinery(control) && !allowed(control) &&
            !control_reaches_program(control))
            dead.push_back(path_of(control));
    return dead;
}

// Visits every modal dialog that shows (once each), then closes it with Escape (and, for a dialog
// that ignores Escape, by rejecting it).
struct modal_visitor_t {
    std::function<void(QDialog&)> visit;
    std::vector<QPointer<QDialog>> seen;
    std::vector<std::string> titles;
    QTimer timer;
    explicit modal_visitor_t(std::function<void(QDialog&)> v) : visit(std::move(v)) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            for (const auto& s : seen)
                if (s == dialog)
                    return;
            seen.push_back(dialog);
            titles.push_back(dialog->windowTitle().toStdString());
            timer.stop();
            if (visit)
                visit(*dialog);
            QPointer<QDialog> open = dialog;
            if (open && open->isVisible())
                QTest::keyClick(open, Qt::Key_Escape);
            if (open && open->isVisible())
                open->reject();
            timer.start();
        });
        timer.start();
    }
};

// Every action of the window's menus (sub-menus included), in menu order.
inline std::vector<QAction*> menu_actions(QMenuBar* bar) {
    std::vector<QAction*> actions;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& list) {
        for (QAction* a : list) {
            if (a->isSeparator())
                continue;
            if (a->menu())
                walk(a->menu()->actions());
            else
                actions.push_back(a);
        }
    };
    walk(bar->actions());
    return actions;
}

// Answers every message box with its escape answer (Cancel, No or Ok) and every file chooser and
// text request with a cancel, recording the messages.
struct quiet_answers_t {
    std::vector<ui::message_t> shown;
    quiet_answers_t() {
        ui::set_answerer([this](const ui::message_t& m) {
            shown.push_back(m);
            for (const auto b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
                if (m.buttons & b)
                    return b;
            return QMessageBox::NoButton;
        });
        ui::set_open_file_chooser([](const ui::save_file_request_t&) { return QString(); });
        ui::set_save_file_chooser([](const ui::save_file_request_t&) { return QString(); });
        ui::set_text_answerer([](const ui::text_request_t&) { return std::optional<QString>(); });
        set_record_file_chooser([](QWidget*, const QString&, const QString&) { return QString(); });
    }
    ~quiet_answers_t() {
        ui::set_answerer({});
        ui::set_open_file_chooser({});
        ui::set_save_file_chooser({});
        ui::set_text_answerer({});
        set_record_file_chooser({});
    }
};

// Triggers every menu action of the window but Exit, as a user picks it, and the window's two
// dialog shortcuts (F4, the board's properties; Ctrl+F5, the chips editor); each modal dialog is
// visited and closed. The texts of the actions triggered.
inline std::vector<std::string> open_everything(Orvane& window, const std::function<void(QDialog&)>& visit_modal) {
    modal_visitor_t visitor(visit_modal);
    std::vector<std::string> triggered;
    for (QAction* action : menu_actions(window.form()->menuBar)) {
        if (action == window.form()->actionExit || !action->isEnabled() || !action->isVisible())
            continue;
        triggered.push_back(action->text().toStdString());
        action->trigger();
        QCoreApplication::processEvents();
    }
    for (const auto& key : {QKeySequence(Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_F5)}) {
        QApplication::setActiveWindow(&window);
        QTest::keySequence(&window, key);
        QCoreApplication::processEvents();
    }
    return triggered;
}

// The windows shown now, the main window first.
inline std::vector<QWidget*> shown_windows(QWidget* main) {
    std::vector<QWidget*> windows{main};
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !qobject_cast<QMenu*>(w) && !w->inherits("QTipLabel"))
            windows.push_back(w);
    return windows;
}

} // namespace window_walk
