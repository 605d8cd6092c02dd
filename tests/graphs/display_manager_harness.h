#pragma once
// Plays the display manager towards the two 1-D graphs of a system window: it creates them,
// copies the display settings into them, numbers and labels the plotted channels, runs display
// passes over a frame (ending each with the graphs' replot start), answers a graph's request to
// show the frame again and arms reference captures with the manager's two refusals.

#include "model/display_config.h"
#include "tests/graphs/graph_test_support.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace graph_test {

class display_manager_harness {
  public:
    display_manager_harness(channel_configs_t& configs, uint64_t window_id = 0, QWidget* parent = nullptr)
        : m_configs(configs), td(std::make_unique<recorded_graph>(Graph_type::time_domain, configs, window_id, parent)),
          dsp(std::make_unique<recorded_graph>(Graph_type::frequency_domain, configs, window_id, parent)) {
        apply_settings();
        for (recorded_graph* g : {td.get(), dsp.get()})
            QObject::connect(g, &Buffer_1d_graph_widget::display_frame, g, [this, g] { show_frame_again(*g); });
    }

    // The display settings, applied at construction and on every change.
    void apply_settings() {
        for (plot_request_t* r : {&m_td_request, &m_dsp_request})
            r->display_all_records = data.display_all_records;
        if (data.plot_channels.size() != m_listed_channels) {
            m_listed_channels = data.plot_channels.size();
            m_td_request.channel_count = m_dsp_request.channel_count = m_listed_channels;
        }
        m_td_request.output_style = int32_t(td_conf.config_1d.output_style);
        m_td_request.saturation = td_conf.config_1d.saturation;
        m_dsp_request.output_style = int32_t(dsp_conf.config_1d.output_style);
        m_dsp_request.saturation = dsp_conf.config_1d.saturation;
        td->set_request(m_td_request);
        dsp->set_request(m_dsp_request);
        const auto apply = [](recorded_graph& g, const config_1d_t& c) {
            g.set_marker_size(std::max(c.marker_size, 1));
            g.set_line_width(std::max(c.line_width, 1));
            g.set_persistence_per_unit_time(c.persistence);
        };
        apply(*td, td_conf.config_1d);
        apply(*dsp, dsp_conf.config_1d);
    }

    // Buffer id of output o (from 1) of system channel c; two outputs per channel on kind 49.
    static uint8_t buffer_id(uint32_t c, uint32_t o, bool two_outputs) {
        return uint8_t(two_outputs ? o + 2 * c - 2 : o + c - 1);
    }
    std::string label(uint8_t id, uint32_t c, uint32_t o, bool two_outputs) const {
        if (const auto l = m_configs.channels_label.find(id); l != m_configs.channels_label.end())
            return l->second;
        return two_outputs ? fmt::format("{}.{}", c, o) : std::to_string(c);
    }

    // One display pass over the frame: the time-domain graph, and the frequency-domain graph
    // when `dsp_kind` names its plot kind.
    void display_pass(const Frame& frame, int32_t record) {
        m_held = frame;
        m_held_record = record;
        if (plot_td)
            plot_channels(*td, plot_kind::time_domain, record);
        if (dsp_kind)
            plot_channels(*dsp, *dsp_kind, record);
        m_td_request.whole_record = m_dsp_request.whole_record = false;
        td->set_request(m_td_request);
        dsp->set_request(m_dsp_request);
        td->plot_high_res();
        dsp->plot_high_res();
    }

    // The answer to display_frame: the graph's channel traces cleared, the held frame shown again.
    void show_frame_again(recorded_graph& graph) {
        for (const auto& [c, plotted] : data.plot_channels)
            if (plotted)
                graph.clearBuffer(buffer_id(c, 1, false));
        if (!m_held.buffers.empty()) {
            const Frame held = m_held;
            display_pass(held, m_held_record);
        }
    }

    // Arms reference `slot` of the channel's time-domain trace and shows the held record again,
    // which captures it; the two refusals are the manager's.
    void set_reference_td(uint32_t channel, uint8_t slot) {
        const auto plotted = data.plot_channels.find(channel);
        if (plotted == data.plot_channels.end() || !plotted->second)
            throw std::runtime_error("Channel must be selected for display");
        if (!td->is_buffer_displayed(uint8_t(channel)))
            throw std::runtime_error("No data for requested channel");
        td->set_reference(uint8_t(channel), slot);
        if (!m_held.buffers.empty())
            display_pass(m_held, m_held_record);
        reload_references();
    }

    void reload_references() {
        for (recorded_graph* g : {td.get(), dsp.get()})
            for (uint8_t slot = 1; slot <= 4; ++slot)
                g->clearBuffer(reference_buffer_id(slot));
        for (const auto& [slot, shown] : td_conf.show_references)
            if (shown)
                td->display_reference(slot);
        for (const auto& [slot, shown] : dsp_conf.show_references)
            if (shown)
                dsp->display_reference(slot);
    }

    display_conf_t data;
    bool plot_td = true;
    std::optional<int32_t> dsp_kind;
    td_display_conf_t td_conf;
    dsp1d_display_conf_t dsp_conf;

  private:
    void plot_channels(recorded_graph& graph, int32_t kind, int32_t record) {
        graph.start_pass(&graph == td.get() ? m_td_request : m_dsp_request);
        bool updated = false;
        for (const auto& [c, plotted] : data.plot_channels) {
            if (!plotted)
                continue;
            const uint8_t id = buffer_id(c, 1, false);
            graph.display_buffer(m_held, c, 1, record, kind, id, label(id, c, 1, false), false);
            updated = updated || graph.data_updated();
        }
        if (updated)
            graph.paint();
    }

    channel_configs_t& m_configs;
    size_t m_listed_channels = 0;
    plot_request_t m_td_request, m_dsp_request;
    Frame m_held;
    int32_t m_held_record = 0;

  public:
    std::unique_ptr<recorded_graph> td, dsp;
};

} // namespace graph_test
