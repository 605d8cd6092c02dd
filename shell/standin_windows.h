#pragma once
// Small windows that stand where tools of their own will go: the chips editor (Ctrl+F5). It says
// what it stands for.

#include <QWidget>

class ChipsEditorStandin : public QWidget {
    Q_OBJECT
  public:
    explicit ChipsEditorStandin(QWidget* parent = nullptr);
};
