/*
 * Builds a plain widget holding one translated label; layout and label belong to it through Qt's
 * parent links.
 */
#include "shell/standin_windows.h"

#include <QLabel>
#include <QVBoxLayout>

ChipsEditorStandin::ChipsEditorStandin(QWidget* parent) : QWidget(parent) {
    setObjectName("ChipsEditor");
    setWindowTitle(tr("Chips editor"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The register editor of the board's chips is not available in this version.")));
}
