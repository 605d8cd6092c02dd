/*
 * Builds the main window's fixed interface: actions, menus, an empty toolbar and the central
 * widget. setupUi() creates the objects first, then arranges them in the menus, and finally calls
 * retranslateUi() for the visible texts and connect_actions() for the slots. The cursor actions
 * and submenus are kept in maps by graph, and the window's display code rearranges them and
 * connects their clicks. Their show and hide texts also serve as the record of whether the cursors
 * are on screen, so texts and state must be changed together.
 */
#include "shell/main_window_form.h"

#include "shell/main_window.h"
#include "shell/window_texts.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

#include <utility>

namespace {

// The window becomes the parent and so deletes the action with itself. No text is set here; it
// comes from retranslateUi(), which keeps the strings in one place for a language change. A null
// icon name leaves the action without an icon.
QAction* form_action(QMainWindow* window, const char* name, const char* icon = nullptr, bool checkable = false) {
    auto* action = new QAction(window);
    action->setObjectName(name);
    if (icon)
        action->setIcon(QIcon(icon));
    action->setCheckable(checkable);
    return action;
}

// The menu is only created here. It becomes reachable once its menuAction() is added to the menu
// bar or to another menu.
QMenu* form_menu(QWidget* parent, const char* name) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    return menu;
}

} // namespace

// Meant to run once per window, since each run creates a full new set of objects. The order
// matters: the menus are filled from pointers assigned in the first part, and the two calls at the
// end dereference those pointers without a check.
void Ui_Orvane::setupUi(Orvane* window) {
    // A name given to the window before this call is kept.
    if (window->objectName().isEmpty())
        window->setObjectName("Orvane");
    window->resize(906, 583);

    // Only creation happens in this block. An action appears in a menu only through the
    // addAction() calls further down, so the order here does not affect what the user sees.
    actionAcquireOn = form_action(window, "actionAcquireOn", ":/res/start.png");
    actionAcquireOff = form_action(window, "actionAcquireOff", ":/res/stop.png");
    actionSystem = form_action(window, "actionSystem");
    actionClock = form_action(window, "actionClock");
    menuInput = form_menu(window, "menuInput");
    actionAuxIO = form_action(window, "actionAuxIO");
    actionAcquireOptions = form_action(window, "actionAcquireOptions");
    actionTrigger = form_action(window, "actionTrigger");
    actionFFT = form_action(window, "actionFFT");
    actionQVX_GPU = form_action(window, "actionQVX_GPU");
    actionCPUFFT = form_action(window, "actionCPUFFT");
    actionDisplay = form_action(window, "actionDisplay");
    actionSave = form_action(window, "actionSave", ":/res/save.png");
    actionLoad = form_action(window, "actionLoad", ":/res/open.png");
    actionSave_Records = form_action(window, "actionSave_Records");
    actionLoad_Records = form_action(window, "actionLoad_Records");
    // The one checkable action. The others send false with each triggered signal, which the page
    // openers in connect_actions() rely on.
    actionAutoRestart = form_action(window, "actionAutoRestart", ":/res/continuous.png", true);
    actionExit = form_action(window, "actionExit");
    actionAbout = form_action(window, "actionAbout");
    actionLoadDefault = form_action(window, "actionLoadDefault");
    actionChangeLanguage = form_action(window, "actionChangeLanguage");
    actionConfigureDisplayEngine = form_action(window, "actionConfigureDisplayEngine");
    actionForce_Trigger = form_action(window, "actionForce_Trigger", ":/res/trigger.png");
    menuBenchmarks = form_menu(window, "menuBenchmarks");
    actionBusBenchmark = form_action(window, "actionBusBenchmark");
    actionManagedBuffersBenchmark = form_action(window, "actionManagedBuffersBenchmark");
    actionDiskBenchmark = form_action(window, "actionDiskBenchmark");
    actionHideSidebar = form_action(window, "actionHideSidebar");
    actionPowerMonitor = form_action(window, "actionPowerMonitor");
    actionSpectrumInformation = form_action(window, "actionSpectrumInformation");
    actionAcquireToFile = form_action(window, "actionAcquireToFile");
    actionStreamToMemory = form_action(window, "actionStreamToMemory");
    menuDebugging = form_menu(window, "menuDebugging");
    actionEnableQVXApiLog = form_action(window, "actionEnableQVXApiLog");
    actionViewQVXApiLog = form_action(window, "actionViewQVXApiLog");
    actionClearQVXApiLog = form_action(window, "actionClearQVXApiLog");
    // Fills the three maps for both graphs. Code that looks an action up by graph and uses it
    // directly, such as arrange_cursor_menu(), depends on both entries being present.
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
        cursor_menus[kind] = form_menu(window, kind == Graph_type::time_domain ? "menuCursorsActionsTd"
                                                                                : "menuCursorsActionsDsp");
        // The window is the parent, not the submenu, because the Cursors menu is cleared and
        // refilled when the display layout changes. QMenu::clear() would delete actions that the
        // menu owned.
        vertical_cursor_actions[kind] = new QAction(window);
        horizontal_cursor_actions[kind] = new QAction(window);
    }

    centralWidget = new QWidget(window);
    centralWidget->setObjectName("centralWidget");
    centralWidget->setContentsMargins(0, 0, 0, 0);
    // QMainWindow takes ownership of the central widget here.
    window->setCentralWidget(centralWidget);
    configToolBar = new QToolBar(window);
    // QMainWindow's saveState() and restoreState() recognise a toolbar by its object name, so a
    // new name would no longer match a stored layout.
    configToolBar->setObjectName("configToolBar");
    configToolBar->setMovable(false);
    window->addToolBar(Qt::RightToolBarArea, configToolBar);

    // Created before the top-level menus because it is their parent.
    menuBar = new QMenuBar(window);
    menuBar->setObjectName("menuBar");
    menuBar->setGeometry(QRect(0, 0, 600, 21));
    menuFile = form_menu(menuBar, "menuFile");
    menuView = form_menu(menuBar, "menuView");
    menuConfigure = form_menu(menuBar, "menuConfigure");
    menuTools = form_menu(menuBar, "menuTools");
    menuCursors = form_menu(menuBar, "menuCursors");
    menuHelp = form_menu(menuBar, "menuHelp");
    // Feedback is a plain action placed directly on the menu bar, so a click triggers it at once
    // instead of opening a menu.
    actionFeedback = new QAction(menuBar);
    actionFeedback->setObjectName("actionFeedback");
    window->setMenuBar(menuBar);

    // The order of these calls is the order of the entries from left to right.
    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuView->menuAction());
    menuBar->addAction(menuConfigure->menuAction());
    menuBar->addAction(menuTools->menuAction());
    menuBar->addAction(menuCursors->menuAction());
    menuBar->addAction(menuHelp->menuAction());
    menuBar->addAction(actionFeedback);

    menuFile->addAction(actionSave_Records);
    menuFile->addAction(actionLoad_Records);
    menuFile->addAction(actionExit);
    menuView->addAction(actionHideSidebar);
    menuConfigure->addAction(actionSystem);
    menuConfigure->addAction(actionAcquireOptions);
    menuConfigure->addAction(actionTrigger);
    menuConfigure->addAction(actionClock);
    // Input is a submenu, so its menuAction() is what gets added; it then takes its place among
    // the plain entries.
    menuConfigure->addAction(menuInput->menuAction());
    menuConfigure->addAction(actionFFT);
    menuConfigure->addAction(actionQVX_GPU);
    menuConfigure->addAction(actionCPUFFT);
    menuConfigure->addAction(actionDisplay);
    menuConfigure->addSeparator();
    menuConfigure->addAction(actionSave);
    menuConfigure->addAction(actionLoad);
    menuConfigure->addAction(actionLoadDefault);
    menuConfigure->addAction(actionChangeLanguage);
    menuConfigure->addAction(actionConfigureDisplayEngine);
    menuInput->addAction(actionAuxIO);
    // Starts with one submenu per graph, the same arrangement as the "td_and_dsp" layout.
    // arrange_cursor_menu() later clears this menu and adds the same objects again to suit the
    // graphs in view.
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
        menuCursors->addAction(cursor_menus[kind]->menuAction());
        cursor_menus[kind]->addAction(vertical_cursor_actions[kind]);
        cursor_menus[kind]->addAction(horizontal_cursor_actions[kind]);
    }
    // Benchmarks and Debugging were created as children of the window, and this placement is what
    // puts them under Tools.
    menuTools->addAction(menuBenchmarks->menuAction());
    menuTools->addAction(actionPowerMonitor);
    menuTools->addAction(actionSpectrumInformation);
    menuTools->addAction(actionAcquireToFile);
    menuTools->addAction(actionStreamToMemory);
    menuTools->addAction(menuDebugging->menuAction());
    menuBenchmarks->addAction(actionBusBenchmark);
    menuBenchmarks->addAction(actionManagedBuffersBenchmark);
    menuBenchmarks->addAction(actionDiskBenchmark);
    menuDebugging->addAction(actionEnableQVXApiLog);
    menuDebugging->addAction(actionViewQVXApiLog);
    menuDebugging->addAction(actionClearQVXApiLog);
    menuHelp->addAction(actionAbout);

    // Must follow the creation of all the objects, since it writes to nearly every one of them. It
    // also gives the cursor actions their first "Show" text, without which user_cursors_shown()
    // would have no text to compare.
    retranslateUi(window);
    connect_actions(window);
}

// Each action to the window's slot of its name, once: the slot's name stays on_<action>_triggered.
// The configuration pages' four openers take the action's checked state (false: the actions are
// not checkable) as their modal flag.
void Ui_Orvane::connect_actions(Orvane* window) {
    using form_slot_t = void (Orvane::*)();
    // The declared pointer type picks the overload without parameters where a slot has several. Qt
    // lets a slot take fewer arguments than its signal, so the checked state of triggered(bool) is
    // simply dropped. Each action listed must already have been created.
    const std::pair<QAction*, form_slot_t> plain[] = {
        {actionAcquireOn, &Orvane::on_actionAcquireOn_triggered},
        {actionAcquireOff, &Orvane::on_actionAcquireOff_triggered},
        {actionForce_Trigger, &Orvane::on_actionForce_Trigger_triggered},
        {actionSave, &Orvane::on_actionSave_triggered},
        {actionLoad, &Orvane::on_actionLoad_triggered},
        {actionLoadDefault, &Orvane::on_actionLoadDefault_triggered},
        {actionExit, &Orvane::on_actionExit_triggered},
        {actionAbout, &Orvane::on_actionAbout_triggered},
        {actionFeedback, &Orvane::on_actionFeedback_triggered},
        {actionBusBenchmark, &Orvane::on_actionBusBenchmark_triggered},
        {actionManagedBuffersBenchmark, &Orvane::on_actionManagedBuffersBenchmark_triggered},
        {actionDiskBenchmark, &Orvane::on_actionDiskBenchmark_triggered},
        {actionSpectrumInformation, &Orvane::on_actionSpectrumInformation_triggered},
        {actionSystem, &Orvane::on_actionSystem_triggered},
        {actionAuxIO, &Orvane::on_actionAuxIO_triggered},
        {actionFFT, &Orvane::on_actionFFT_triggered},
        {actionQVX_GPU, &Orvane::on_actionQVX_GPU_triggered},
        {actionCPUFFT, &Orvane::on_actionCPUFFT_triggered},
        {actionChangeLanguage, &Orvane::on_actionChangeLanguage_triggered},
        {actionConfigureDisplayEngine, &Orvane::on_actionConfigureDisplayEngine_triggered},
        {actionLoad_Records, &Orvane::on_actionLoad_Records_triggered},
        {actionSave_Records, &Orvane::on_actionSave_Records_triggered},
        {actionAcquireToFile, &Orvane::on_actionAcquireToFile_triggered},
        {actionPowerMonitor, &Orvane::on_actionPowerMonitor_triggered},
        {actionEnableQVXApiLog, &Orvane::on_actionEnableQVXApiLog_triggered},
        {actionViewQVXApiLog, &Orvane::on_actionViewQVXApiLog_triggered},
        {actionClearQVXApiLog, &Orvane::on_actionClearQVXApiLog_triggered},
        {actionStreamToMemory, &Orvane::on_actionStreamToMemory_triggered},
    };
    // connect() copies both pointers, so the local table may go away afterwards. The slot names
    // follow the pattern that QMetaObject::connectSlotsByName() looks for; calling that on the
    // window as well could connect the same slot twice and run it twice per click.
    for (const auto& [action, slot] : plain)
        QObject::connect(action, &QAction::triggered, window, slot);
    using form_modal_slot_t = void (Orvane::*)(bool);
    // A table of its own, because these slots have a bool parameter and therefore another pointer
    // type. Making one of these actions checkable would pass alternating true and false as the
    // modal flag.
    const std::pair<QAction*, form_modal_slot_t> sections[] = {
        {actionAcquireOptions, &Orvane::on_actionAcquireOptions_triggered},
        {actionDisplay, &Orvane::on_actionDisplay_triggered},
        {actionClock, &Orvane::on_actionClock_triggered},
        {actionTrigger, &Orvane::on_actionTrigger_triggered},
    };
    for (const auto& [action, slot] : sections)
        QObject::connect(action, &QAction::triggered, window, slot);
}

// Sets texts, tooltips and shortcuts only, and creates nothing, so it can be run again for another
// language. Run it with the user cursors hidden: it puts the cursor actions back to their "Show"
// texts, which user_cursors_shown() reads as hidden.
void Ui_Orvane::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(orvane_tr("Pelorin"));
    // Shortcuts go through the translation too, so a translation can assign other keys. It must
    // then still be a key sequence that QKeySequence can parse.
    actionAcquireOn->setShortcut(QKeySequence(orvane_tr("Ctrl+A")));
    actionSystem->setText(orvane_tr("System..."));
    actionClock->setText(orvane_tr("Clock..."));
    menuInput->setTitle(orvane_tr("Input"));
    actionAuxIO->setText(orvane_tr("Aux I/O..."));
    actionAcquireOptions->setText(orvane_tr("Acquire..."));
    actionTrigger->setText(orvane_tr("Trigger..."));
    actionFFT->setText(orvane_tr("On-FPGA FFT..."));
    actionQVX_GPU->setText(orvane_tr("GPU FFT..."));
    actionCPUFFT->setText(orvane_tr("CPU FFT..."));
    actionDisplay->setText(orvane_tr("Display..."));
    actionSave->setText(orvane_tr("SaveConfig"));
    actionSave->setToolTip(orvane_tr("Save Configuration"));
    actionSave->setShortcut(QKeySequence(orvane_tr("Ctrl+S")));
    actionLoad->setText(orvane_tr("LoadConfig"));
    actionLoad->setToolTip(orvane_tr("Load Configuration"));
    actionLoad->setShortcut(QKeySequence(orvane_tr("Ctrl+O")));
    actionSave_Records->setText(orvane_tr("Save Data"));
    actionLoad_Records->setText(orvane_tr("Load Data"));
    actionAutoRestart->setText(orvane_tr("AutoRestart"));
    actionAutoRestart->setToolTip(orvane_tr("Restart acquisition automatically"));
    actionExit->setText(orvane_tr("Exit"));
    actionExit->setShortcut(QKeySequence(orvane_tr("Ctrl+Q")));
    actionAbout->setText(orvane_tr("About"));
    actionLoadDefault->setText(orvane_tr("LoadDefault"));
    actionLoadDefault->setToolTip(orvane_tr("Load Default Configuration"));
    actionChangeLanguage->setText(orvane_tr("Language"));
    actionChangeLanguage->setShortcut(QKeySequence(orvane_tr("Ctrl+F10")));
    actionConfigureDisplayEngine->setText(orvane_tr("Display Engine"));
    actionForce_Trigger->setText(orvane_tr("Force Trigger"));
    actionForce_Trigger->setToolTip(orvane_tr("Force a single trigger event"));
    menuBenchmarks->setTitle(orvane_tr("Benchmarks..."));
    actionBusBenchmark->setText(orvane_tr("Bus benchmark"));
    actionManagedBuffersBenchmark->setText(orvane_tr("Managed Buffers benchmark"));
    actionDiskBenchmark->setText(orvane_tr("Disk benchmark"));
    actionHideSidebar->setText(orvane_tr("Hide settings sidebar"));
    actionPowerMonitor->setText(orvane_tr("Power monitor"));
    actionSpectrumInformation->setText(orvane_tr("Spectrum information"));
    actionAcquireToFile->setText(orvane_tr("Acquire to file"));
    actionStreamToMemory->setText(orvane_tr("Stream to memory"));
    menuDebugging->setTitle(orvane_tr("Debugging"));
    actionViewQVXApiLog->setText(orvane_tr("View API log file"));
    actionClearQVXApiLog->setText(orvane_tr("Clear API log file"));
    menuFile->setTitle(orvane_tr("File"));
    menuView->setTitle(orvane_tr("View"));
    menuConfigure->setTitle(orvane_tr("Configure"));
    menuTools->setTitle(orvane_tr("Tools"));
    menuCursors->setTitle(orvane_tr("Cursors"));
    menuHelp->setTitle(orvane_tr("Help"));
    actionFeedback->setText(orvane_tr("Feedback"));
    // Indexing relies on the entries made in setupUi(); for a graph without one, operator[] would
    // insert a null pointer and the call on it would fail.
    cursor_menus[Graph_type::time_domain]->setTitle(orvane_tr("Time Domain"));
    cursor_menus[Graph_type::frequency_domain]->setTitle(orvane_tr("FFT"));
    // Kept as members because user_cursors_shown() compares the action's current text with the
    // hide text. In each translation the show and hide texts of a direction must therefore differ,
    // or hidden cursors would count as shown.
    show_vertical_text = orvane_tr("Show Vertical");
    hide_vertical_text = orvane_tr("Hide Vertical");
    show_horizontal_text = orvane_tr("Show Horizontal");
    hide_horizontal_text = orvane_tr("Hide Horizontal");
    // Both graphs share the same wording; the submenu's title, or the single graph on display,
    // tells the user which one is meant.
    for (auto& [kind, action] : vertical_cursor_actions)
        action->setText(show_vertical_text);
    for (auto& [kind, action] : horizontal_cursor_actions)
        action->setText(show_horizontal_text);
}
