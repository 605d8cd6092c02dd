#pragma once
// The "Identify" dialog of the systems page: the system and board ids of the board being
// identified and an LED that blinks once a second while the dialog is shown. Showing the dialog
// asks for the board's own LED to blink (startBoardLED), closing or destroying it to stop
// (stopBoardLED); the page drives the board.

#include <QDialog>
#include <QWidget>

class QLineEdit;
class QTimer;

// A round LED, 32 x 32: green when lit, dark green when not, in a gray ring.
class LedWidget : public QWidget {
  public:
    explicit LedWidget(QWidget* parent = nullptr);
    bool lit = false;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class IdentifyBoardWidget : public QDialog {
    Q_OBJECT

  public:
    explicit IdentifyBoardWidget(QWidget* parent = nullptr);
    ~IdentifyBoardWidget() override;

    void show_ids(uint32_t system_id, uint32_t board_id);

    // The phase of the dialog's LED, kept between showings.
    bool blink_phase = false;
    QLineEdit* system_id_edit = nullptr;
    QLineEdit* board_id_edit = nullptr;
    QTimer* blink_timer = nullptr;
    LedWidget* led = nullptr;

  signals:
    void startBoardLED();
    void stopBoardLED();

  public slots:
    void blink();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape closes the dialog as its close button does.
    void reject() override;

  private:
    // Stops the dialog's blinking and asks for the board's to stop, once per showing.
    void stop_blinking();
};
