#pragma once
// The cursor window: a small tool window that reads out the user cursors of the graphs. Per graph
// (time domain, frequency domain) it shows the two horizontal-axis cursor positions and their
// difference, and per trace of the graph the two vertical-axis positions in the trace's vertical
// scaling with their difference in the trace's colour. The main window owns one and drives it
// from the hub's cursor events; it hides itself when nothing is read out. GUI thread only.

#include <QHash>
#include <QMap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "display_manager/display_configuration.h"
#include "model/channel_configs.h"
#include "model/notifier.h"

class QLabel;
class QVBoxLayout;

// x scaled to an SI-prefix band, at most three significant digits, a blank, the prefix and the
// unit: 0 with "s" is "0 ps", 2.5e12 with "Hz" is "2.5 THz".
std::string format_with_si_prefix(double x, const std::string& unit);

// The colour a channel trace of that display buffer id is drawn in: the stored one, else the
// default palette.
rgb_color_t trace_color(const channel_maps_t& configs, uint8_t id);

// One trace of a graph for the vertical read-out.
struct cursor_trace_t {
    std::string key; // the channel number (and ".output" with two outputs) and "TD", "DSP" or "CPU_DSP"
    QString name;
    rgb_color_t color;
    uint32_t channel = 0;
    bool shown = false;
    uint8_t buffer_id = 0; // the trace's display buffer id: its vertical view and colour
};

// The traces of graph 0 or 1 in the order the graph lists them; `outputs_per_channel` is 2 for a
// system whose channels deliver two outputs.
std::vector<cursor_trace_t> collect_cursor_traces(int graph, const Display_configuration& display,
                                                  const channel_maps_t& channel_configs,
                                                  const std::map<uint8_t, bool>& enabled,
                                                  uint32_t outputs_per_channel = 1);

class CursorWindow : public QWidget {
    Q_OBJECT

  public:
    explicit CursorWindow(QWidget* parent = nullptr);
    ~CursorWindow() override;

    void update_x_cursors(int graph, bool on, const user_cursors_pos_t& cursors, bool in_samples);
    void update_y_cursors(int graph, bool on, const user_cursors_pos_t& cursors, const Display_configuration& display,
                          channel_configs_t& channel_configs, const std::map<uint8_t, bool>& enabled,
                          uint32_t outputs_per_channel = 1);

    QLabel* horizontal_header = nullptr;
    QLabel* vertical_header = nullptr;
    QMap<int, QVBoxLayout*> horizontal_layouts;
    QMap<int, QVBoxLayout*> vertical_layouts;
    QHash<QString, QLabel*> horizontal_labels;
    QHash<QString, QLabel*> vertical_labels;

  signals:
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void set_cursor_label(QHash<QString, QLabel*>& labels, QVBoxLayout* section, const QString& key,
                          const QString& html);
    void remove_cursor_label(QHash<QString, QLabel*>& labels, const QString& key);
    void update_headers();
    void schedule_placement();
    void place();
    bool m_placement_pending = false;
};
