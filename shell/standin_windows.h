#pragma once
// Small windows that stand where tools of their own will go: the chips editor (Ctrl+F5) and the
// benchmark wizards. Each says what it stands for and closes.

#include <QDialog>
#include <QWidget>

class ChipsEditorStandin : public QWidget {
    Q_OBJECT
  public:
    explicit ChipsEditorStandin(QWidget* parent = nullptr);
};

class BenchmarkWizardStandin : public QDialog {
    Q_OBJECT
  public:
    BenchmarkWizardStandin(const QString& title, QWidget* parent);
};
