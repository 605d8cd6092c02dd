// The chips editor's board and device documents made present again in developer mode.
#include "chips_editor/views/chips_editor.h"

// Until the documents can be downloaded from the cloud container, the generic ones are installed
// in their place.
std::optional<std::string> ChipsEditor::download_documents() {
    return chips_editor::install_generic_documents(editor_folders);
}
