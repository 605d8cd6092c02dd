#pragma once
// Two dialogs kept as forms without a role in the running program: a section list beside a
// stack of section pages, and a viewer meant to pick and show a dispersion-compensation file.

#include <QDialog>

class QCloseEvent;
class QGraphicsView;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class Configure : public QDialog {
    Q_OBJECT

  public:
    explicit Configure(QWidget* parent = nullptr);

  signals:
    void aboutToClose();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QListWidget* sectionList = nullptr;
    QStackedWidget* sectionStackedWidget = nullptr;
    QPushButton* okButton = nullptr;
};

class ConfigureFFTDispersionCompensation : public QDialog {
    Q_OBJECT

  public:
    explicit ConfigureFFTDispersionCompensation(QWidget* parent = nullptr);

  private:
    QGraphicsView* graphicsView = nullptr;
    QLineEdit* lineEdit = nullptr;
    QPushButton* pushButton = nullptr;
    QPushButton* showButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
