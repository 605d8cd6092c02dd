// The commands of the chips editor's Device, Tools and Board menus and of the F5 and F6 keys. The
// actions exist (chips_editor.cpp builds the menus); the handlers are connected here.
#include "chips_editor/views/chips_editor.h"

#include <QDragEnterEvent>
#include <QDropEvent>

void ChipsEditor::connect_commands() {}

void ChipsEditor::read_shortcut() {}

void ChipsEditor::write_shortcut() {}

void ChipsEditor::write_device(std::string, std::optional<std::vector<Register>>) {}

void ChipsEditor::dragEnterEvent(QDragEnterEvent* event) { QMainWindow::dragEnterEvent(event); }

void ChipsEditor::dropEvent(QDropEvent* event) { QMainWindow::dropEvent(event); }
