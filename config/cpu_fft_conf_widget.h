#pragma once
// The host FFT page "Configure CPU FFT": the length of the spectra computed on the host from
// time-domain records, the window (the record length, shown only), the zero padding, the window
// type and the one output kind. It follows the record length the acquire page announces.

#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <cstdint>

class QComboBox;
class QLineEdit;
class QSpinBox;

class CpuFftConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    // The page input is the system's board 1 (the acquire page's input is one, too).
    CpuFftConfWidget(const Board& board, QWidget* parent, uint64_t window_id);
    ~CpuFftConfWidget() override;

    void set_config(const Cpu_fft_configuration& config);
    // Exactly one output code, never 1024. A padding that would be negative (an FFT shorter than
    // the window, only possible before the first record-length notice) is stored as 0 rather
    // than wrapping to four billion in the unsigned field.
    Cpu_fft_configuration get_config() const;

    // Hub event 0: the record length as an unsigned number.
    void on_record_length_changed(uint32_t record_length);
    void update_padding();

  public slots:
    void on_lenSamplesSpinBox_editingFinished();

  private:
    Board m_board;
    QSpinBox* m_length = nullptr;
    QLineEdit* m_window_length = nullptr;
    QLineEdit* m_padding = nullptr;
    QComboBox* m_window = nullptr;
    QComboBox* m_output = nullptr;
};
