// The chips editor window: construction, menus, the Device menu's enabling rule, the settings
// document and closing.
#include "chips_editor/views/chips_editor.h"

#include <cctype>
#include <cstdlib>
#include <limits>

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/ui/dialogs.h"

// The window's icon and the script manual live in this static library; nothing else references
// its resource initializer, so the linker would drop it without this call.
static void chips_editor_window_resources() {
    // The static initializer runs once, however often this is called. Q_INIT_RESOURCE must not be
    // used inside a namespace, which is why this function stands outside chips_editor.
    static const bool done = [] {
        Q_INIT_RESOURCE(chips_editor_window);
        return true;
    }();
    (void)done;
}

namespace chips_editor {

void init_window_resources() {
    chips_editor_window_resources();
}

// Only the lowest bit of the number counts: " +3x" gives 3 and turns the mode on, "2" turns it
// off.
bool developer_mode_from(const char* text) {
    if (!text)
        return false;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false; // no digit (a minus sign included: no negative number is a setting)
    uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + uint64_t(*p - '0');
        // Tested after every digit, so the 64-bit value cannot overflow however long the text is:
        // 4294967295 is accepted and odd, while 4294967296 returns false.
        if (value > std::numeric_limits<uint32_t>::max())
            return false; // beyond the unsigned range
    }
    return (value & 1u) != 0;
}

} // namespace chips_editor

// The order of the steps matters: the console dock must exist before build_menus takes its toggle
// action, and the Script menu before load_settings fills it. The boards come after the settings,
// the menus and their connections. The record handler captures this window, but records pushed to
// the queue reach it only from the event loop or an explicit drain.
ChipsEditor::ChipsEditor(std::optional<bool> developer, QWidget* parent)
    : QMainWindow(parent), log_queue([this](const log_t& record) { show_log(record); }) {
    chips_editor::init_window_resources();
    developer_mode =
        developer ? *developer : chips_editor::developer_mode_from(std::getenv("DEDEZUZUVO_DEVELOPER_MODE"));

    central = new QWidget(this);
    setCentralWidget(central);
    setAcceptDrops(true);
    setWindowIcon(QIcon(":/chipseditor/chips-editor.png"));
    setWindowTitle("DedezuZuvo Chips Editor  v2.0.2");

    auto* layout = new QVBoxLayout(central);
    device_tabs = new QTabWidget(central);
    layout->addWidget(device_tabs);
    // Selecting a tab reads that device from the chip at once. The index is -1 when no tab is
    // left, and nothing is read then.
    connect(device_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0)
            read_device(device_tabs->tabText(index).toStdString());
    });

    auto* f5 = new QShortcut(QKeySequence(tr("F5")), this);
    f5->setContext(Qt::WindowShortcut);
    connect(f5, &QShortcut::activated, this, [this] { read_shortcut(); });
    auto* f6 = new QShortcut(QKeySequence(tr("F6")), this);
    f6->setContext(Qt::WindowShortcut);
    connect(f6, &QShortcut::activated, this, [this] { write_shortcut(); });

    console_dock = new QDockWidget(tr("Console"), this);
    console_dock->setObjectName("console_dock");
    console_dock->setAllowedAreas(Qt::BottomDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, console_dock);
    console = new QTextEdit(console_dock);
    console->setReadOnly(true);
    console->setFont(QFont("consolas", 10));
    console->setTextColor(QColor(0, 0, 100));
    console_dock->setWidget(console);

    auto* bar = new QMenuBar(this);
    tools_menu = bar->addMenu(tr("Tools"));
    board_menu = bar->addMenu(tr("Board"));
    device_menu = bar->addMenu(tr("Device"));
    if (developer_mode)
        script_menu = bar->addMenu(tr("Script"));
    setMenuBar(bar);

    editor_folders = chips_editor::editor_folders();
    settings_file = editor_folders.settings;
    boards_folder = editor_folders.boards;
    devices_folder = editor_folders.devices;

    // A failed installation is only reported; construction goes on with whatever documents the
    // folders hold.
    if (const auto failure = chips_editor::install_generic_documents(editor_folders))
        ui::message(this, ui::message_kind::warning, tr("Failed to install generic chips-editor files"),
                    QString::fromStdString(*failure));

    load_settings(settings_file);

    build_menus();
    connect(device_menu, &QMenu::aboutToShow, this, [this] { update_device_menu(); });
    connect_commands();
    connect_sync();

    current_board_action = nullptr;
    // Problems with single boards and an exception from the whole search end up in one list. If
    // the search throws, found stays empty and the window still opens, without boards.
    std::vector<std::string> errors;
    std::vector<chips_editor::board_device_t> found;
    try {
        found = chips_editor::board_entries(boards_folder, &errors);
    } catch (const std::exception& e) {
        errors.push_back(e.what());
    }
    for (const std::string& error : errors)
        console_log(chips_editor::log_kind::console, QString::fromStdString(error));
    for (auto& entry : found)
        add_board(std::move(entry));

    resize(settings.width, settings.height);
    // Outside developer mode the console starts hidden whatever the settings say; the Tools menu
    // can still show it.
    console_dock->setVisible(developer_mode && settings.console);
}

ChipsEditor::~ChipsEditor() {
    // The run's records and read-back go to this window: it must end before the window does. A
    // long delay or wait is cut short, so that ending the program never hangs on a script.
    script_runs.stop();
    // Done in the destructor's body, while every member and child widget still exists. The
    // destructor of script_runs stops and waits again, but by then no run is left.
    script_runs.wait();
}

void ChipsEditor::build_menus() {
    // The dock supplies this checkable action itself and keeps it in step with its visibility, so
    // no handler is needed here.
    menu_actions.console = console_dock->toggleViewAction();
    menu_actions.console->setText("Console");
    tools_menu->addAction(menu_actions.console);
    // Outside this branch the five pointers stay null, as does import_registers below, so code
    // using them must check the pointer or the mode first.
    if (developer_mode) {
        menu_actions.preferences = tools_menu->addAction("Preferences");
        tools_menu->addSeparator();
        menu_actions.open_config = tools_menu->addAction("Open Config ...");
        menu_actions.save_config = tools_menu->addAction("Save Config ...");
        menu_actions.sync = board_menu->addAction("Sync...");
        menu_actions.add = board_menu->addAction("Add...");
        board_menu->addSeparator();
    }
    menu_actions.read_device = device_menu->addAction("Read Device");
    menu_actions.write_device = device_menu->addAction("Write Device");
    device_menu->addSeparator();
    menu_actions.read_selected = device_menu->addAction("Read Selected Registers");
    menu_actions.write_selected = device_menu->addAction("Write Selected Registers");
    device_menu->addSeparator();
    menu_actions.read_all = device_menu->addAction("Read All Devices");
    menu_actions.write_all = device_menu->addAction("Write All Devices");
    device_menu->addSeparator();
    menu_actions.export_registers = device_menu->addAction("Export...");
    if (developer_mode)
        menu_actions.import_registers = device_menu->addAction("Import...");
}

// Runs each time the Device menu is about to open. With no current view or device the actions keep
// their last state. For a write-only chip the two read actions for the current tab are disabled;
// the write actions and Read All Devices are not touched.
void ChipsEditor::update_device_menu() {
    const RegisterMapWidget* view = device_view(current_device_name());
    if (!view || !view->device())
        return;
    const bool readable = !view->device()->config().access.write_only;
    menu_actions.read_device->setEnabled(readable);
    menu_actions.read_selected->setEnabled(readable);
}

RegisterMapWidget* ChipsEditor::device_view(const std::string& name) const {
    const auto found = device_views.find(name);
    return found == device_views.end() ? nullptr : found->second;
}

std::string ChipsEditor::current_device_name() const {
    const int index = device_tabs->currentIndex();
    // The tab's text doubles as the key into device_views, so a tab must be labelled with exactly
    // its device's name. Without a tab the result is an empty string.
    return index < 0 ? std::string() : device_tabs->tabText(index).toStdString();
}

void ChipsEditor::load_settings(const std::filesystem::path& path) {
    // The namespace is spelled out because the member of the same name hides the free function.
    if (const auto message = chips_editor::load_settings(path, settings, developer_mode))
        ui::message(this, ui::message_kind::warning, QString::fromStdString(message->title),
                    QString::fromStdString(message->text));
    // Rebuilt after a failed load too, from the settings as they then stand, so that the menu
    // matches them.
    if (developer_mode)
        rebuild_script_menu();
}

void ChipsEditor::save_settings(const std::filesystem::path& path) {
    // isVisibleTo tells whether the dock would show if the window did. Plain isVisible would be
    // false whenever the window itself is hidden, and a console left open would be saved as
    // closed.
    const chips_editor::window_state_t state{width(), height(), console_dock->isVisibleTo(this)};
    if (const auto message = chips_editor::save_settings(path, settings, state))
        ui::message(this, ui::message_kind::warning, QString::fromStdString(message->title),
                    QString::fromStdString(message->text));
}

void ChipsEditor::closeEvent(QCloseEvent* event) {
    // A script still going ends with the window: its console is no longer shown.
    script_runs.stop();
    save_settings(settings_file);
    event->accept(); // the window hides; it stays alive for the next request
}

#include "moc_chips_editor.cpp"
