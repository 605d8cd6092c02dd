#include "shell/standin_windows.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

ChipsEditorStandin::ChipsEditorStandin(QWidget* parent) : QWidget(parent) {
    setObjectName("ChipsEditor");
    setWindowTitle(tr("Chips editor"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The register editor of the board's chips is not available in this version.")));
}

BenchmarkWizardStandin::BenchmarkWizardStandin(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("This benchmark is not available in this version.")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
