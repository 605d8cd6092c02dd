// The display manager's graph services: the docks around the graphs, the per-channel 2-D graphs
// (made at construction and whenever a larger system is selected, never removed), the display
// settings written into the graphs, reference curves, cursor lines, autoscale requests from the
// hub and screenshots.
#include "display_manager/display_manager_widget.h"

#include "display_manager/display_defaults.h"
#include "display_manager/system_channels.h"
#include "model/notifier.h"

#include <QDockWidget>
#include <QMetaType>
#include <QTimer>
#include <QWidget>

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace {
namespace display_graph_detail {

const char* const dock_style =
    "QDockWidget{ color: white; } QDockWidget::title{ background: black; text-align: center; }";

// The name finds the dock again in a saved layout of the window.
QDockWidget* make_dock(QWidget* parent, QWindow* graph, const QString& title, const QString& name) {
    auto* dock = new QDockWidget(parent);
    dock->setObjectName(name);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(Qt::BottomDockWidgetArea);
    QWidget* container = QWidget::createWindowContainer(graph, dock);
    container->setMinimumSize(250, 200);
    container->setContentsMargins(0, 0, 0, 0);
    dock->setWidget(container);
    dock->setWindowTitle(title);
    dock->setStyleSheet(QString::fromLatin1(dock_style));
    return dock;
}

// A dock tabbed behind another is moved out of sight without being hidden: its graph rests until
// its tab is picked again (a hidden dock's graph rests on its own).
void follow_dock_sight(QDockWidget* dock, QKDWindow* graph) {
    QObject::connect(dock, &QDockWidget::visibilityChanged, graph, [dock, graph](bool visible) {
        graph->set_covered(!visible && dock->isVisible());
        if (visible)
            graph->refresh_kdwindow();
    });
}

bool usable_range(double value) {
    return std::isfinite(value) && value > 0;
}
bool usable_centre(double value) {
    return std::isfinite(value);
}

} // namespace display_graph_detail
} // namespace

void DisplayManagerWidget::make_1d_dock(QDockWidget*& dock, Buffer_1d_graph_widget* graph, const QString& title) {
    dock = display_graph_detail::make_dock(widget_parent(), graph, title,
                                           graph == graphs_1d.at(0) ? "timeDomainDock" : "frequencyDomainDock");
    connect(dock, &QDockWidget::dockLocationChanged, graph,
            [graph] { QTimer::singleShot(33, graph, [graph] { graph->resize_KD(); }); });
    display_graph_detail::follow_dock_sight(dock, graph);
}

void DisplayManagerWidget::create_2d_graphs() {
    for (const uint32_t channel : new_channels_2d) {
        if (graphs_2d.contains(channel))
            continue;
        graphs_2d[channel] =
            m_factory.make_2d(window_id, int(channel), renderer_backend, device_index, widget_parent());
        watch_picture(graphs_2d[channel]);
    }
}

void DisplayManagerWidget::create_2d_docks() {
    for (const uint32_t channel : new_channels_2d) {
        Buffer_2d_graph_widget* graph = graph_2d(channel);
        if (!graph || docks_2d.contains(channel))
            continue;
        QDockWidget* dock = display_graph_detail::make_dock(
            widget_parent(), graph, QObject::tr("Frequency Domain - 2D - Ch") + QString::number(channel),
            "frequencyDomain2dDockCh" + QString::number(channel));
        docks_2d[channel] = dock;
        display_graph_detail::follow_dock_sight(dock, graph);
        connect(graph, &Buffer_2d_graph_widget::take_screenshot_, this, &DisplayManagerWidget::take_screenshot);
    }
}

void DisplayManagerWidget::on_system_selection_changed(uint32_t system_id) {
    system_channels_t layout;
    try {
        layout = system_channels_t::from_system_id(system_id);
    } catch (const std::exception& e) {
        spdlog::warn("Display: the layout of system {} could not be read: {}", system_id, e.what());
        return;
    }
    if (uint64_t(layout.channels_per_board) * uint64_t(layout.boards_in_system) <= channels_2d.size())
        return;
    // Channels that already have a graph keep it (and their dock): a channel of the first
    // configuration beyond this layout stays, and nothing is made twice.
    new_channels_2d.clear();
    for (const uint32_t channel : layout.channels)
        if (!graphs_2d.contains(channel))
            new_channels_2d.insert(channel);
    channels_2d.insert(layout.channels.begin(), layout.channels.end());
    create_2d_graphs();
    apply_2d_settings();
    create_2d_docks();
}

void DisplayManagerWidget::apply_graph_styles() {
    Buffer_1d_graph_widget* td = graphs_1d.at(0);
    Buffer_1d_graph_widget* fd = graphs_1d.at(1);
    const config_1d_t& t = config.td.config_1d;
    const config_1d_t& f = config.dsp1d.config_1d;
    // The display refuses sizes below 1, which a settings file may still hold (0 when absent).
    td->set_marker_size(std::max(t.marker_size, 1));
    fd->set_marker_size(std::max(f.marker_size, 1));
    td->set_line_width(std::max(t.line_width, 1));
    fd->set_line_width(std::max(f.line_width, 1));
    apply_graph_view(td, t.graph_view);
    apply_graph_view(fd, f.graph_view);
    // Every trace of a graph, references included, is drawn in the style of its graph's settings.
    plot_requests[0].output_style = int32_t(t.output_style);
    plot_requests[0].saturation = t.saturation;
    plot_requests[1].output_style = int32_t(f.output_style);
    plot_requests[1].saturation = f.saturation;
    hand_plot_requests();
    td->set_persistence_per_unit_time(t.persistence);
    fd->set_persistence_per_unit_time(f.persistence);
}

void DisplayManagerWidget::apply_graph_view(Buffer_1d_graph_widget* graph, const graph_view_t& view) {
    // The display refuses a range that is not above 0 and any value that is not finite; a
    // settings file may hold either (0 where a view was never stored), and the graph then keeps
    // what it shows.
    using display_graph_detail::usable_centre;
    using display_graph_detail::usable_range;
    DisplayConfig_1d display = graph->getDisplayConfig_1d();
    for (const auto& [key, scaling] : view.vertical) {
        if (usable_range(scaling.scaling))
            display.verticalScale[key].verticalRange_displayUnits = scaling.scaling;
        if (usable_centre(scaling.offset))
            display.verticalScale[key].verticalCenter_displayUnits = scaling.offset;
    }
    if (usable_range(view.horizontal_scaling))
        display.horizontalRange_displayUnits = view.horizontal_scaling;
    if (usable_centre(view.horizontal_offset))
        display.horizontalCenter_displayUnits = view.horizontal_offset;
    graph->setDisplayConfig(display);
}

void DisplayManagerWidget::apply_2d_settings() {
    for (const auto& [channel, plotted] : config.data.plot_channels) {
        Buffer_2d_graph_widget* graph = graph_2d(channel);
        if (!graph)
            continue; // no graph is made for a channel beyond the systems selected so far
        const config_2d_t settings = settings_2d(channel);
        // One channel's settings that the display refuses (limits out of order, say) leave that
        // image as it was and the others are still set.
        try {
            DisplayConfig_2d display = graph->getDisplayConfig_2d();
            display.lowerLimit = settings.image_view.lowerLimit;
            display.upperLimit = settings.image_view.upperLimit;
            display.leftLimit = settings.image_view.leftLimit;
            display.rightLimit = settings.image_view.rightLimit;
            display.colormapMinLimit = settings.image_view.clim_min;
            display.colormapMaxLimit = settings.image_view.clim_max;
            graph->setDisplayConfig(display);

            display = graph->getDisplayConfig_2d();
            display.colormap = colormapId(settings.cmap);
            graph->setDisplayConfig(display);

            display = graph->getDisplayConfig_2d();
            display.aspectRatio = settings.aspect_ratio;
            graph->setDisplayConfig(display);

            display = graph->getDisplayConfig_2d();
            display.orientation = settings.orientation;
            // Records run along the horizontal axis when the image is turned by 90 or 270 degrees.
            const bool turned = settings.orientation == 1 || settings.orientation == 3;
            display.horizontalAxisLabel = (turned ? graph->records_title() : graph->samples_title()).c_str();
            display.verticalAxisLabel = (turned ? graph->samples_title() : graph->records_title()).c_str();
            graph->setDisplayConfig(display);
        } catch (const std::exception& e) {
            spdlog::warn("Display: the 2-D settings of channel {} were refused: {}", channel, e.what());
        }

        graph->set_pixel_size(settings.pixel_height, settings.pixel_width);
    }
}

config_2d_t DisplayManagerWidget::settings_2d(uint32_t channel) const {
    // A channel the settings do not list has the settings a reset gives it: all zero would be
    // an empty view the display refuses.
    const auto s = config.dsp2d.configs_2d.find(channel);
    return s == config.dsp2d.configs_2d.end() ? display_defaults::reset_config_2d(channel) : s->second;
}

void DisplayManagerWidget::reload_references() {
    for (uint8_t slot = 1; slot <= 4; ++slot) {
        graphs_1d.at(0)->clearBuffer(reference_buffer_id(slot));
        graphs_1d.at(1)->clearBuffer(reference_buffer_id(slot));
    }
    // Slots outside 1 to 4 (a damaged file) are no reference: drawn, they would take trace ids.
    for (const auto& [slot, shown] : config.td.show_references)
        if (shown && slot >= 1 && slot <= 4)
            graphs_1d.at(0)->display_reference(slot);
    for (const auto& [slot, shown] : config.dsp1d.show_references)
        if (shown && slot >= 1 && slot <= 4)
            graphs_1d.at(1)->display_reference(slot);
}

void DisplayManagerWidget::set_reference_td(uint8_t source, uint8_t slot) {
    arm_reference(*graphs_1d.at(0), source, source, slot);
}

void DisplayManagerWidget::set_reference_dsp(uint8_t source, uint8_t slot) {
    // The CPU FFT traces' ids lie above the channel numbers.
    const uint32_t entries = uint32_t(config.data.plot_channels.size());
    arm_reference(*graphs_1d.at(1), source, source > entries ? source - entries : source, slot);
}

void DisplayManagerWidget::arm_reference(Buffer_1d_graph_widget& graph, uint8_t source, uint32_t channel,
                                         uint8_t slot) {
    const auto plotted = config.data.plot_channels.find(channel);
    if (plotted == config.data.plot_channels.end() || !plotted->second)
        throw std::runtime_error(QObject::tr("Channel must be selected for display").toStdString());
    if (!graph.is_buffer_displayed(source))
        throw std::runtime_error(QObject::tr("No data for requested channel").toStdString());
    graph.set_reference(source, slot);
    // Drawing the held frame again captures the trace.
    redraw_held_frame();
    reload_references();
}

void DisplayManagerWidget::receive_reference(uint64_t value) {
    const int32_t graph = int32_t(uint32_t(value & 0xFFFFFFFFu));
    const uint8_t slot = uint8_t((value >> 32) & 0xFF);
    if (Buffer_1d_graph_widget* g = graph_1d(graph))
        g->load_reference(slot);
}

void DisplayManagerWidget::onAddCursorLine(Graph_type graph_type, paintCursor cursor) {
    if (Buffer_1d_graph_widget* g = graph_1d(int(graph_type)))
        g->add_cursor_line(cursor);
}

void DisplayManagerWidget::onClearCursorLine(Graph_type graph_type, const char* cursor_name) {
    if (Buffer_1d_graph_widget* g = graph_1d(int(graph_type))) {
        g->clear_cursor_line(cursor_name);
        g->resize_KD();
    }
}

void DisplayManagerWidget::on_do_autoscaling(const autoscale_channel_t& request) {
    if (request.graph == 0) {
        autoscale_td_pending = true;
        autoscale_td_target = request.channel;
    } else if (request.graph == 1) {
        autoscale_dsp_pending = true;
        autoscale_dsp_target = request.channel;
    }
    redraw_held_frame();
}

const char* DisplayManagerWidget::grab_screenshot_1d(int graph, int* width, int* height) {
    Buffer_1d_graph_widget* g = graph_1d(graph);
    return g ? g->grab_screenshot(width, height) : nullptr;
}

const char* DisplayManagerWidget::grab_screenshot_2d(uint32_t channel, int* width, int* height) {
    Buffer_2d_graph_widget* g = graph_2d(channel);
    return g ? g->grab_screenshot(width, height) : nullptr;
}

void DisplayManagerWidget::apply_graph_views() {
    if (!has_frame() || !held_frame.buffers.front()->mapped_file || !config.data.display_entire_frame)
        return;
    graphs_1d.at(0)->set_persistence_per_unit_time(config.td.config_1d.persistence);
    graphs_1d.at(1)->set_persistence_per_unit_time(config.dsp1d.config_1d.persistence);
    redraw_held_frame();
}
