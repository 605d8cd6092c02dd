#pragma once
// The record-index section of the heads-up display: a spin box showing which record of the held
// frame is on screen out of how many ("3/10"), through which the user picks another one, and a
// button that asks for the footer timestamps. The display manager creates it, adds it to the
// heads-up display strip (its right grid, column 0) and drives it.
//
// The spin box counts records from 1; every signal and slot carrying a record_idx counts from 0.
// GUI thread only.

#include <QWidget>

#include <cstdint>

class QGridLayout;
class QPushButton;
class QSpinBox;

class Display_manager_hud_section : public QWidget {
    Q_OBJECT

  public:
    explicit Display_manager_hud_section(QWidget* parent = nullptr);
    ~Display_manager_hud_section() override;

    QSpinBox* recordIndexSpinBox() const { return m_spin_box; }
    QPushButton* timestampButton() const { return m_timestamp_button; }

  signals:
    // Once for every change of the record shown, by the user or by onSetRecordIdx.
    void recordIdxChanged(uint32_t record_idx);
    void timestampButtonClicked();

  public slots:
    void onSetRecordIdx(uint32_t record_idx);
    // The number of records becomes record_max_idx + 1: the spin box's maximum and its suffix
    // "/N". A maximum below the record shown lowers it, which announces the new last index.
    void onSetRecordMaxIdx(uint32_t record_max_idx);
    // A record number from 1, from the spin box itself or from the footer viewer and the
    // spectral dialog: shows it and announces its index.
    void on_recordIndexSpinBox_valueChanged(int record_number);

  private:
    QGridLayout* m_grid = nullptr;
    QSpinBox* m_spin_box = nullptr;
    QPushButton* m_timestamp_button = nullptr;
    // The count the box was last given: every frame announces it, and a stream's frames keep it.
    uint64_t m_records = 0;
};
