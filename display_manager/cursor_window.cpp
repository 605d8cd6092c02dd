/*
 * Turns the cursor positions of two graphs into rich-text labels and keeps the window around them
 * sized and placed. The labels are held in two hashes, one per cursor direction, while the section
 * layouts only give them their order. An update empties its graph's section, then adds back,
 * rewrites or deletes labels; for vertical cursors collect_cursor_traces supplies the traces to go
 * through. update_headers then hides titles that have no labels, and the whole window once both
 * hashes are empty. Showing the window is left to the caller, and its placement is put off to the
 * event loop.
 */
#include "display_manager/cursor_window.h"

#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "graphs/channel_colors.h"
#include "model/number_format.h"
#include "platform/os/string_concat_warning.h"

namespace {

QString graph_name(int graph) {
    return graph == 0 ? QCoreApplication::translate("QObject", "Time Domain")
                      : QCoreApplication::translate("QObject", "FFT");
}

// Takes every item out of the section; the labels stay with the window and their hashes.
void empty_section(QVBoxLayout* section) {
    // takeAt returns null once the section is empty, which ends the loop. Deleting a layout item
    // does not delete the widget it holds.
    while (QLayoutItem* item = section->takeAt(0))
        delete item;
}

QString escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

// The vertical view of a trace; a view without the trace (the start-up views are empty) reads
// it unscaled.
double trace_scaling(const Display_configuration& display, int graph, uint8_t id) {
    const auto& vertical =
        graph == 0 ? display.td.config_1d.graph_view.vertical : display.dsp1d.config_1d.graph_view.vertical;
    const auto it = vertical.find(id);
    return it == vertical.end() ? 1.0 : it->second.scaling;
}

} // namespace

std::string format_with_si_prefix(double x, const std::string& unit) {
    const double a = std::fabs(x);
    // Stays at 12 when no band matches, that is for magnitudes from 1e12 upwards.
    int e = 12;
    constexpr struct {
        double below;
        int exponent;
    } bands[] = {{1e-9, -12}, {1e-6, -9}, {1e-3, -6}, {1, -3}, {1e3, 0}, {1e6, 3}, {1e9, 6}, {1e12, 9}};
    // The bands ascend, so the first bound above the magnitude wins: 1500 is below 1e6 and gets
    // exponent 3, printed as 1.5; -0.02 is below 1 and gets -3, printed as -20.
    for (const auto& band : bands)
        if (a < band.below) {
            e = band.exponent;
            break;
        }
    std::ostringstream out;
    out.precision(3);
    out << x * std::pow(10.0, -e) << ' ' << si_prefix(e) << unit;
    return out.str();
}

rgb_color_t trace_color(const channel_maps_t& configs, uint8_t id) {
    return get_channel_color(configs, id, std::nullopt);
}

std::vector<cursor_trace_t> collect_cursor_traces(int graph, const Display_configuration& display,
                                                  const channel_maps_t& channel_configs,
                                                  const std::map<uint8_t, bool>& enabled,
                                                  uint32_t outputs_per_channel) {
    std::vector<cursor_trace_t> traces;
    if (graph != 0 && graph != 1)
        return traces;
    // Anything other than 2 counts as one output.
    const uint32_t outputs = outputs_per_channel == 2 ? 2 : 1;
    // Counts all entries, plotted or not, so the ids derived from it do not shift when a channel
    // is switched off.
    const uint32_t entries = uint32_t(display.data.plot_channels.size());
    for (const auto& [channel, plotted] : display.data.plot_channels) {
        const uint32_t c = channel; // a local, not a binding: the lambda below captures it
        const auto e = enabled.find(uint8_t(c));
        // A channel missing from the enabled map counts as enabled. Traces that are not shown are
        // still listed, with the flag false, so that update_y_cursors finds their keys and removes
        // their labels.
        const bool shown = plotted && (e == enabled.end() || e->second);
        // With two outputs a channel's ids are consecutive: channel 3 gets 2 * 3 - 2 + 1 = 5 and
        // then 6. With one output the id is the channel number.
        for (uint32_t d = 1; d <= outputs; ++d) {
            // The ids and labels the display manager draws the channel's traces under.
            const uint8_t id = uint8_t(outputs == 2 ? 2 * c - 2 + d : c);
            std::string number = std::to_string(c), label;
            if (const auto l = channel_configs.channels_label.find(id); l != channel_configs.channels_label.end())
                label = l->second;
            else
                label = number;
            if (outputs == 2) {
                PELORIN_STRING_CONCAT_BEGIN
                number += "." + std::to_string(d);
                label += "." + std::to_string(d);
                PELORIN_STRING_CONCAT_END
            }
            // The key is built from the channel number and not from the label, so renaming a
            // channel rewrites its read-out instead of creating a second one.
            const auto add = [&](const char* suffix, const QString& name_suffix, uint8_t buffer_id) {
                cursor_trace_t t;
                t.key = number + suffix;
                t.name = "Ch " + QString::fromStdString(label) + name_suffix;
                t.color = trace_color(channel_configs, buffer_id);
                t.channel = c;
                t.shown = shown;
                t.buffer_id = buffer_id;
                traces.push_back(std::move(t));
            };
            if (graph == 0) {
                add("TD", {}, id);
                continue;
            }
            if (display.dsp1d.show_dsp_output)
                add("DSP", " - FFT", id);
            // These ids come after those of the channels' own traces: with channels 1 to 4 and two
            // outputs, id 5 becomes 2 * 4 + 5 = 13. The remainder keeps the sum within eight bits.
            if (display.dsp1d.show_cpu_dsp_output)
                add("CPU_DSP", " - CPU FFT", uint8_t((outputs * entries + id) % 256));
        }
    }
    return traces;
}

CursorWindow::CursorWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(tr("Cursors"));
    auto* layout = new QVBoxLayout(this);
    horizontal_header = new QLabel(tr("Horizontal Cursors"), this);
    horizontal_header->hide();
    vertical_header = new QLabel(tr("Vertical Cursors"), this);
    vertical_header->hide();
    // Adds an indented section for graph 0 and then graph 1 below the header just added, so the
    // calls must follow the order on screen. The graph number is the key by which the updates find
    // their section.
    const auto sections = [&](QMap<int, QVBoxLayout*>& map) {
        for (const int graph : {0, 1}) {
            auto* section = new QVBoxLayout;
            section->setContentsMargins(12, 0, 0, 0);
            layout->addLayout(section);
            map.insert(graph, section);
        }
    };
    layout->addWidget(horizontal_header);
    sections(horizontal_layouts);
    layout->addSpacing(10);
    layout->addWidget(vertical_header);
    sections(vertical_layouts);
    layout->addStretch();
}

CursorWindow::~CursorWindow() {
    // Labels out of every section are still children of the window; those in the hashes go here.
    qDeleteAll(horizontal_labels);
    qDeleteAll(vertical_labels);
}

void CursorWindow::update_x_cursors(int graph, bool on, const user_cursors_pos_t& cursors, bool in_samples) {
    QVBoxLayout* section = horizontal_layouts.value(graph, nullptr);
    // Only graphs 0 and 1 have a section; any other number changes nothing.
    if (!section)
        return;
    const QString name = graph_name(graph);
    // From here on an existing label is in no layout; it has to be deleted or added again by
    // set_cursor_label.
    empty_section(section);
    // The size check also guards the reads of positions 0 and 1 below.
    if (!on || cursors.positions.size() < 2) {
        remove_cursor_label(horizontal_labels, name);
        update_headers();
        return;
    }
    // The cursors may come in either order; the larger position is read out first and the
    // difference is never negative.
    const double hi = std::max(cursors.positions[0], cursors.positions[1]);
    const double lo = std::min(cursors.positions[0], cursors.positions[1]);
    const double d = hi - lo;
    const QString samples = tr("samples");
    const QString unit = in_samples ? (graph != 0 ? tr("bins") : samples) : QString(graph != 0 ? "Hz" : "s");
    // Positions in samples are printed without their unit, which then appears only after the
    // difference. Bins, hertz and seconds are printed with all three numbers.
    const std::string u = unit == samples ? std::string() : unit.toStdString();
    const std::string positions = format_with_si_prefix(hi, u) + " - " + format_with_si_prefix(lo, u);
    const std::string delta =
        std::string("\u0394") + (graph == 0 ? "T" : "f") + " " + format_with_si_prefix(d, unit.toStdString());
    const QString html = name.toHtmlEscaped() + " : " + escaped(positions) + " = <b>" + escaped(delta) + "</b>";
    set_cursor_label(horizontal_labels, section, name, html);
    horizontal_header->show();
    update_headers();
    // A hidden window needs no placement now, since showEvent schedules one.
    if (isVisible())
        schedule_placement();
}

void CursorWindow::update_y_cursors(int graph, bool on, const user_cursors_pos_t& cursors,
                                    const Display_configuration& display, channel_configs_t& channel_configs,
                                    const std::map<uint8_t, bool>& enabled, uint32_t outputs_per_channel) {
    QVBoxLayout* section = vertical_layouts.value(graph, nullptr);
    if (!section)
        return;
    const std::string unit = (graph == 0 ? tr("V") : tr("dB")).toStdString();
    const std::string delta_name = graph == 0 ? "\u0394V" : "\u0394";
    empty_section(section);
    // Both graphs share vertical_labels, so the prefix tells their keys apart, as in "FFT /
    // 2.1DSP". The clean-up at the end relies on it to leave the other graph's labels alone.
    const QString prefix = graph_name(graph) + " / ";
    // Collects the keys of all present traces, hidden ones included; afterwards labels of this
    // graph whose key is not in it are removed.
    std::set<QString> listed;
    const bool have_positions = cursors.positions.size() >= 2;
    for (const cursor_trace_t& trace :
         collect_cursor_traces(graph, display, channel_configs, enabled, outputs_per_channel)) {
        const QString key = prefix + QString::fromStdString(trace.key);
        listed.insert(key);
        if (!(on && trace.shown && have_positions)) {
            remove_cursor_label(vertical_labels, key);
            continue;
        }
        // Cursor positions are unscaled and shared by all traces, so each trace applies its own
        // factor: positions 0.5 and 0.2 with a scaling of 10 read 5 and 2, with a difference of 3.
        const double s = trace_scaling(display, graph, trace.buffer_id);
        const double hi = std::max(cursors.positions[0], cursors.positions[1]) * s;
        const double lo = std::min(cursors.positions[0], cursors.positions[1]) * s;
        const double d = (std::max(cursors.positions[0], cursors.positions[1]) -
                          std::min(cursors.positions[0], cursors.positions[1])) *
                         s;
        const std::string positions = format_with_si_prefix(hi, unit) + " - " + format_with_si_prefix(lo, unit);
        const std::string delta = delta_name + " " + format_with_si_prefix(d, unit);
        // Colour parts from 0 to 1 become 0 to 255, cut to whole numbers: 0.5 gives 127. A part
        // outside that range makes the QColor invalid, and the difference is then written without
        // a colour.
        const QColor color(int(trace.color.r * 255), int(trace.color.g * 255), int(trace.color.b * 255), 255);
        const QString value = color.isValid()
                                  ? "<b><span style=\"color:" + color.name() + ";\">" + escaped(delta) + "</span></b>"
                                  : "<b>" + escaped(delta) + "</b>";
        set_cursor_label(vertical_labels, section, key,
                         trace.name.toHtmlEscaped() + " : " + escaped(positions) + " = " + value);
    }
    // Read-outs of traces the graph no longer lists go with them.
    for (const QString& key : vertical_labels.keys())
        if (key.startsWith(prefix) && !listed.contains(key))
            remove_cursor_label(vertical_labels, key);
    if (!vertical_labels.isEmpty())
        vertical_header->show();
    update_headers();
    if (isVisible())
        schedule_placement();
}

void CursorWindow::set_cursor_label(QHash<QString, QLabel*>& labels, QVBoxLayout* section, const QString& key,
                                    const QString& html) {
    // An existing label is reused and only gets new text; its place comes from the order in which
    // the caller adds labels to the emptied section.
    QLabel* label = labels.value(key, nullptr);
    if (!label) {
        label = new QLabel;
        label->setTextFormat(Qt::RichText);
        labels.insert(key, label);
    }
    label->setText(html);
    // The label is created without a parent and gets the window as its parent here. It must come
    // before show(), which would open a parentless label as a window of its own.
    section->addWidget(label);
    label->show();
}

void CursorWindow::remove_cursor_label(QHash<QString, QLabel*>& labels, const QString& key) {
    // take removes the entry and returns null for an unknown key, so no pointer to a deleted label
    // stays in the hash and removing twice does nothing.
    if (QLabel* label = labels.take(key))
        delete label;
}

void CursorWindow::update_headers() {
    horizontal_header->setVisible(!horizontal_labels.isEmpty());
    vertical_header->setVisible(!vertical_labels.isEmpty());
    // hide() sends no close event, so closed() is not emitted when the read-outs merely run out.
    if (horizontal_labels.isEmpty() && vertical_labels.isEmpty())
        hide();
}

void CursorWindow::closeEvent(QCloseEvent* event) {
    // The hashes are cleared right after the deletion, because set_cursor_label would otherwise
    // find and reuse dangling pointers.
    qDeleteAll(horizontal_labels);
    horizontal_labels.clear();
    qDeleteAll(vertical_labels);
    vertical_labels.clear();
    horizontal_header->hide();
    vertical_header->hide();
    // Emitted once the labels are gone, so directly connected slots find both hashes empty.
    emit closed();
    QWidget::closeEvent(event);
}

void CursorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    schedule_placement();
}

// Once per turn of the event loop, however many read-outs changed in it.
void CursorWindow::schedule_placement() {
    if (m_placement_pending)
        return;
    m_placement_pending = true;
    // A zero timer fires when control is back in the event loop, after the current batch of
    // updates. With the window as its context, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Reset before placing, so that a change during place() can schedule another round.
        m_placement_pending = false;
        place();
    });
}

// The window takes the size its read-outs need, with its bottom-right corner 24 pixels inside the
// main window's, and stays on the screen: a read-out that grew while the window was shown would
// otherwise widen it to the right, past the screen's edge, and cut off the differences.
void CursorWindow::place() {
    // The window may have been hidden between the scheduling and this call.
    if (!isVisible())
        return;
    // Comes first because width() and height() below must already be the new size.
    adjustSize();
    QWidget* p = parentWidget();
    if (!p)
        return;
    const QRect frame = p->window()->frameGeometry();
    // With the main window's right edge at 1919 and a width of 300, x is 1919 - 300 - 24 = 1595.
    int x = frame.right() - width() - 24;
    int y = frame.bottom() - height() - 24;
    if (const QScreen* screen = p->window()->screen()) {
        const QRect room = screen->availableGeometry();
        // move() positions the outer frame, so the limits use the size with title bar and borders.
        const QSize outer = frameGeometry().size();
        // The inner minimum holds the right edge on the screen: 1920 pixels of room from 0 and an
        // outer width of 316 allow x up to 1604. The outer maximum is applied last, so a window
        // wider than the screen keeps its left edge visible.
        x = std::max(room.left(), std::min(x, room.left() + room.width() - outer.width()));
        y = std::max(room.top(), std::min(y, room.top() + room.height() - outer.height()));
    }
    move(x, y);
}

#include "moc_cursor_window.cpp"
