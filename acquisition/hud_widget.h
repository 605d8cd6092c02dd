#pragma once
// The heads-up display: the thin strip at the top of a main window that shows the state of the
// acquisition at a glance. Hud_widget is the container, three grids (left, central, right)
// that know nothing of their contents; their owners add widgets by grid and column. The
// acquisition manager's own section, Acquisition_manager_hud_section, holds the seven read-only
// fields it reports into (record length, modes, temperature, data or FFT rate, clock type and
// sample rate) and puts them into the container's grids.
//
// Everything here lives on the GUI thread; the acquisition manager reaches the section's slots
// through queued connections only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include "board/enums.h"
#include "board/typed_calls.h"
#include "model/config_tree.h"

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

class Hud_widget : public QWidget {
    Q_OBJECT

  public:
    explicit Hud_widget(QWidget* parent = nullptr);
    ~Hud_widget() override;

    // Add the widget to row 0 of the grid at the column, centred vertically; the container
    // takes it over.
    void add_left_widget(QWidget* widget, int column);
    void add_central_widget(QWidget* widget, int column);
    void add_right_widget(QWidget* widget, int column);

    QGridLayout* left_layout() const { return m_left; }
    QGridLayout* central_layout() const { return m_central; }
    QGridLayout* right_layout() const { return m_right; }

  private:
    QVBoxLayout* m_outer = nullptr;
    QHBoxLayout* m_row = nullptr;
    QGridLayout* m_central = nullptr;
    QGridLayout* m_left = nullptr;
    QGridLayout* m_right = nullptr;
};

// A line edit of the heads-up display that names the configuration it shows: double-clicking it
// emits its key, and it never shows selected text.
class CustomLineEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit CustomLineEdit(QWidget* parent = nullptr);

    // Sets the key that belongs to the object name (empty for a name without one), then the
    // object name itself.
    void setObjectName(const QString& name);
    const std::string& key() const { return m_key; }

  signals:
    void hudLineEditClicked(std::string str);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    std::string m_key;
};

class Acquisition_manager_hud_section : public QWidget {
    Q_OBJECT

  public:
    explicit Acquisition_manager_hud_section(QWidget* parent = nullptr);
    ~Acquisition_manager_hud_section() override;

    QLineEdit* fftPerSecondLineEdit() const { return m_fft_per_second; }
    CustomLineEdit* sampleRateLineEdit() const { return m_sample_rate; }
    CustomLineEdit* recordLengthLineEdit() const { return m_record_length; }
    CustomLineEdit* modeLineEdit() const { return m_mode; }
    CustomLineEdit* admaModeLineEdit() const { return m_adma_mode; }
    CustomLineEdit* clockTypeLineEdit() const { return m_clock_type; }
    CustomLineEdit* temperatureLineEdit() const { return m_temperature; }

    uint32_t selected_system() const { return m_selected_system; }
    // Empties the six fields an acquisition reports (the temperature stays), as selecting
    // another system does; their tool tips stay.
    void clear_acquisition_fields();

  signals:
    void hudLineEditClicked(std::string str);

  public slots:
    void onSetFftPerSecond(float fft_per_sec);
    void onSetThroughput(float throughput);
    void onSetAcquisitionParameters(uint64_t sample_rate, uint32_t samples_per_record, Acquisition_mode acq_mode,
                                    qvx::adma_mode_t adma_mode, qvx::clock_source_t clock_type);
    // Reads the temperature of board 1 of the selected system itself, on the GUI thread,
    // falling back to the board's first FPGA temperature channel; a board that cannot be asked
    // leaves the last text.
    void onSetMaxTemperature();
    // The acquisition has waited for its next buffer for a while: the rate field empties.
    void onWaitBuffer();

  private slots:
    void on_system_selection_changed(uint32_t system_id);

  private:
    CustomLineEdit* make_field(const char* name);
    void fit_fields();
    void show_rate(float rate, const QString (&suffixes)[4], const QString& tool_tip);
    // Writes the text, the field as wide as its usual texts or, while this one needs more room,
    // as wide as this text.
    void show_text(QLineEdit* field, const QString& text);

    QLineEdit* m_fft_per_second = nullptr;
    CustomLineEdit* m_sample_rate = nullptr;
    CustomLineEdit* m_record_length = nullptr;
    CustomLineEdit* m_mode = nullptr;
    CustomLineEdit* m_adma_mode = nullptr;
    CustomLineEdit* m_clock_type = nullptr;
    CustomLineEdit* m_temperature = nullptr;
    QString m_mode_tool_tip;
    QString m_adma_tool_tip;
    QString m_clock_tool_tip;

    std::map<const QLineEdit*, int> m_usual_widths;
    std::vector<qvx::power_monitor_channel_t> m_power_monitor_channels;
    uint32_t m_selected_system = 1;
};

// The number texts of the heads-up display.
namespace hud_text {

// The value in general notation with `digits` significant digits, as a default-formatted
// standard stream prints it (trailing zeros dropped; exponent form below 1e-4 or from
// 10^digits): 45.67 with 2 digits gives "46", 104 gives "1e+02".
std::string general(double value, int digits);

// A rate with 3 significant digits scaled by 1e9, 1e6 or 1e3 and the suffix of its scale
// (`suffixes` from the largest scale to none): compared in single precision, divided in
// double precision and rounded back to single precision before printing.
QString rate(float value, const QString (&suffixes)[4]);

// A board temperature in degrees Celsius, without the unit: two significant digits ("46",
// "9.5"), but whole degrees from the point where two digits would need an exponent ("104"
// rather than "1e+02": an overheating board must stay readable) up to 9999, beyond that two
// digits again ("1.2e+04"); -0 reads "0". Empty for NaN and infinities.
std::string temperature(double celsius);

} // namespace hud_text
