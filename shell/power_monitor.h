#pragma once
// The power monitor of one board: a small dialog with the readings of the board's monitor
// devices as a colour-coded table (one column per device, one row per input), the board's
// identification as heading, the FPGA and ADC temperatures and the power consumption above the
// table, and a button that reads and clears the latched interrupts. While visible it refreshes
// every 10 s. PowerMonitorMultiBoard shows the monitors of a system of several boards as tabs.
//
// The board is read on the GUI thread, synchronously. A board the board API has no handle for
// gives an inactive dialog: its empty form, never a board call. While the dialog is being built
// a failing board call raises qvx::qvx_error to the creator; later failures (a refresh, Clear
// Int.) are reported in a message box and the dialog keeps what it showed.

#include "board/typed_calls.h"

#include <QBrush>
#include <QDialog>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;

// A table that shows an item's tool tip only while the cursor is over the item's badge.
class QTableWidgetCustom : public QTableWidget {
    Q_OBJECT
  public:
    using QTableWidget::QTableWidget;

  protected:
    bool viewportEvent(QEvent* event) override;
};

// Draws every reading as a rounded badge in the cell's background colour, outlined darker.
class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PowerMonitor : public QDialog {
    Q_OBJECT
  public:
    PowerMonitor(int system_id, int board_id, QWidget* parent);
    ~PowerMonitor() override;

    static constexpr int rows = 10;
    static constexpr int refresh_ms = 10000;

    // A cell's text, background and tool tip for its input (text and brush as the table shows
    // them, the tool tip as set when the table is built).
    static QString cellText(const qvx::power_monitor_channel_t& channel);
    static QBrush cellBrush(const qvx::power_monitor_channel_t& channel);
    static QString cellToolTip(const qvx::power_monitor_channel_t& channel);
    // The input of a cell: element column × 10 + row.
    static int channel_index(int row, int column) { return column * rows + row; }

    bool inactive() const { return m_inactive; }
    qvx::board_type_t board_kind() const { return m_kind; }
    QTableWidgetCustom* table() const { return m_table; }
    QTimer* refresh_timer() const { return m_timer; }
    QGroupBox* identification() const { return m_identification; }
    QLabel* fpga_temperature_label() const { return m_fpga_value; }
    QLabel* adc_temperature_label() const { return m_adc_value; }
    QLabel* power_label() const { return m_power_value; }
    QPushButton* clear_interrupts_button() const { return m_clear_button; }
    const std::vector<qvx::power_monitor_channel_t>& channels() const { return m_channels; }

  protected:
    void showEvent(QShowEvent* event) override;

  private slots:
    void updateSlot();
    void on_clearIntButton_clicked(bool checked);

  private:
    void build_form();
    void readBoard();
    void buildTable();
    void updateTable();
    // Reads and updates; a failure is reported and leaves what was shown.
    void refresh();

    QGroupBox* m_identification = nullptr;
    QLabel* m_fpga_value = nullptr;
    QLabel* m_adc_value = nullptr;
    QLabel* m_power_value = nullptr;
    QVBoxLayout* m_power_layout = nullptr;
    QPushButton* m_clear_button = nullptr;
    QTableWidgetCustom* m_table = nullptr; // only when the board was found
    qvx::board_handle_t m_board = nullptr;
    std::vector<qvx::power_monitor_channel_t> m_channels;
    std::optional<uint32_t> m_fpga_temperature; // the bits of a float in °C
    bool m_inactive = false;
    int m_columns = 0;
    QTimer* m_timer = nullptr; // only when the board was found
    qvx::board_type_t m_kind{};
    CellDelegate* m_delegate = nullptr; // owned: created without a parent
};

// The power monitors of one system's boards as tabs "1 - QX56", "2 - QX56", …; the tab widget
// owns the monitors.
class PowerMonitorMultiBoard : public QDialog {
    Q_OBJECT
  public:
    explicit PowerMonitorMultiBoard(std::vector<PowerMonitor*> monitors);
    ~PowerMonitorMultiBoard() override;

    QTabWidget* tabs() const { return m_tabs; }

  private:
    QTabWidget* m_tabs = nullptr;
    QVBoxLayout* m_layout = nullptr;
};
