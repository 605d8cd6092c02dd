#pragma once
// The main window's form: its menu bar, actions, the settings tool bar and the central widget,
// built once by setupUi and given their texts by retranslateUi. A plain record of non-owning
// pointers: every widget and action belongs to its Qt parent.

#include "model/notifier.h"

#include <QString>

#include <map>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;
class Orvane;

struct Ui_Orvane {
    QAction* actionAcquireOn = nullptr;
    QAction* actionAcquireOff = nullptr;
    QAction* actionSystem = nullptr;
    QAction* actionClock = nullptr;
    QMenu* menuInput = nullptr;
    QAction* actionAuxIO = nullptr;
    std::vector<QAction*> channel_actions;
    QAction* actionAcquireOptions = nullptr;
    QAction* actionTrigger = nullptr;
    QAction* actionFFT = nullptr;
    QAction* actionQVX_GPU = nullptr;
    QAction* actionCPUFFT = nullptr;
    QAction* actionDisplay = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionLoad = nullptr;
    QAction* actionSave_Records = nullptr;
    QAction* actionLoad_Records = nullptr;
    QAction* actionAutoRestart = nullptr;
    QAction* actionExit = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionLoadDefault = nullptr;
    QAction* actionChangeLanguage = nullptr;
    QAction* actionConfigureDisplayEngine = nullptr;
    QAction* actionForce_Trigger = nullptr;
    QMenu* menuBenchmarks = nullptr;
    QAction* actionBusBenchmark = nullptr;
    QAction* actionManagedBuffersBenchmark = nullptr;
    QAction* actionDiskBenchmark = nullptr;
    QAction* actionHideSidebar = nullptr;
    QAction* actionPowerMonitor = nullptr;
    QAction* actionSpectrumInformation = nullptr;
    QAction* actionAcquireToFile = nullptr;
    QAction* actionStreamToMemory = nullptr;
    std::map<Graph_type, QMenu*> cursor_menus;
    std::map<Graph_type, QAction*> vertical_cursor_actions;
    std::map<Graph_type, QAction*> horizontal_cursor_actions;
    QString show_vertical_text;
    QString hide_vertical_text;
    QString show_horizontal_text;
    QString hide_horizontal_text;
    QWidget* centralWidget = nullptr;
    QToolBar* configToolBar = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuConfigure = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuCursors = nullptr;
    QMenu* menuHelp = nullptr;
    QMenu* menuDebugging = nullptr;
    QAction* actionEnableQVXApiLog = nullptr;
    QAction* actionViewQVXApiLog = nullptr;
    QAction* actionClearQVXApiLog = nullptr;
    QAction* actionFeedback = nullptr;

    // Names the window "Orvane" (unless it has a name) and makes it 906 x 583, builds every
    // action and menu, translates them and connects each action to the window's slot
    // on_<action name>_triggered.
    void setupUi(Orvane* window);
    void retranslateUi(QMainWindow* window);

  private:
    void connect_actions(Orvane* window);
};
