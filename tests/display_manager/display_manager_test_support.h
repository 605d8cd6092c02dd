#pragma once
// What the display manager tests share: graphs that log what the display manager asks of them
// (and, when asked, also draw for real), a display manager built on them inside a main window,
// and frames of emulated layouts.

#include "acquisition/hud_widget.h"
#include "display_manager/display_manager_widget.h"
#include "tests/graphs/graph_test_support.h"
#include "tests/graphs/two_d_test_support.h"

#include <QMainWindow>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dm_test {

using graph_test::recorded_graph;

// One line per call the display manager made, shared by every graph of a manager (and by the
// test, which may write its own lines between them).
using call_log_t = std::vector<std::string>;

class logged_1d_graph : public recorded_graph {
  public:
    logged_1d_graph(Graph_type type, channel_configs_t& configs, uint64_t window_id, QWidget* parent, call_log_t& log,
                    bool draw)
        : recorded_graph(type, configs, window_id, parent), m_log(log), m_draw(draw) {}

    void display_buffer(Frame frame, uint32_t channel, uint32_t output, int32_t record, int32_t kind, uint8_t id,
                        std::string label, bool autoscale) override {
        m_log.push_back(fmt::format("{} display_buffer c{} o{} r{} k{} id{} \"{}\"{}", name(), channel, output, record,
                                    kind, id, label, autoscale ? " autoscale" : ""));
        first_buffers.push_back(frame.buffers.empty() ? nullptr : frame.buffers.front().get());
        requests_seen.push_back(request());
        draw_stamps.push_back(stamp ? stamp() : 0);
        if (m_draw)
            Buffer_1d_graph_widget::display_buffer(std::move(frame), channel, output, record, kind, id, label,
                                                   autoscale);
        else
            m_data_updated = true;
    }
    void clearBuffer(uint8_t id) override {
        ++cleared[id];
        Buffer_1d_graph_widget::clearBuffer(id);
    }
    void plot_high_res() override {
        m_log.push_back(fmt::format("{} plot_high_res", name()));
        Buffer_1d_graph_widget::plot_high_res();
    }
    std::string name() const { return graph_type() == Graph_type::time_domain ? "td" : "fd"; }

    std::map<uint8_t, int> cleared;
    // The first buffer of each frame handed to display_buffer, and what `stamp` (when the test sets
    // it) said at that moment.
    std::vector<const Buffer*> first_buffers;
    std::function<uint64_t()> stamp;
    std::vector<uint64_t> draw_stamps;
    // The request in force at each display_buffer call.
    std::vector<plot_request_t> requests_seen;

  private:
    call_log_t& m_log;
    bool m_draw;
};

class logged_2d_graph : public two_d_test::recorded_image {
  public:
    logged_2d_graph(uint64_t window_id, int channel, QWidget* parent, call_log_t& log)
        : recorded_image(channel, window_id, parent), m_log(log) {}
    void display_buffer(std::vector<std::shared_ptr<Buffer>> frame, uint32_t channel_id) override {
        m_log.push_back(fmt::format("2d{} display_buffer channel_id{}", channel(), channel_id));
        (void)frame;
        m_data_copied = true;
    }

  private:
    call_log_t& m_log;
};

// A display manager on logged graphs in a main window of its own, with a heads-up display.
struct managed_display {
    explicit managed_display(channel_configs_t& configs, Display_configuration conf = {}, bool draw = false,
                             uint64_t window_id = 0)
        : log(), hud(std::make_shared<Hud_widget>()) {
        DisplayManagerWidget::graph_factory_t factory;
        factory.make_1d = [this, draw](uint64_t id, Graph_type type, rendererBackend, unsigned, channel_configs_t& c,
                                       QWidget* parent) {
            auto* g = new logged_1d_graph(type, c, id, parent, log, draw);
            (type == Graph_type::time_domain ? td : fd) = g;
            return g;
        };
        factory.make_2d = [this](uint64_t id, int channel, rendererBackend, unsigned, QWidget* parent) {
            auto* g = new logged_2d_graph(id, channel, parent, log);
            made_2d.push_back(uint32_t(channel));
            return g;
        };
        manager = new DisplayManagerWidget(window_id, std::move(conf), rendererBackend::CPU, 0, hud, configs, &window,
                                           factory);
        QObject::connect(manager, &DisplayManagerWidget::setRecordIdx, manager,
                         [this](uint32_t k) { log.push_back(fmt::format("setRecordIdx {}", k)); });
        QObject::connect(manager, &DisplayManagerWidget::frameConsumed, manager,
                         [this](std::vector<std::shared_ptr<Buffer>> b) { consumed.push_back(std::move(b)); });
        QObject::connect(manager, &DisplayManagerWidget::displayStepFailed, manager,
                         [this](QString text) { failures.push_back(text.toStdString()); });
    }

    // The lines of one graph (prefix "td", "fd", "2d...") or every line when empty.
    std::vector<std::string> lines(const std::string& prefix = {}) const {
        std::vector<std::string> out;
        for (const auto& l : log)
            if (prefix.empty() || l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }

    // Declared first: the window (and with it the graphs and the manager) goes before the log.
    call_log_t log;
    std::shared_ptr<Hud_widget> hud;
    QMainWindow window;
    logged_1d_graph* td = nullptr;
    logged_1d_graph* fd = nullptr;
    std::vector<uint32_t> made_2d;
    DisplayManagerWidget* manager = nullptr;
    std::vector<std::vector<std::shared_ptr<Buffer>>> consumed;
    std::vector<std::string> failures;
};

// `buffers` zero-filled buffers of the system (not checked as a frame).
inline std::vector<std::shared_ptr<Buffer>> buffers_of(const graph_test::td_system_t& s, size_t buffers) {
    const auto layout = graph_test::layout_of(s);
    const std::vector<uint8_t> zeros(layout.buffer_bytes());
    std::vector<std::shared_ptr<Buffer>> list;
    for (size_t i = 0; i < buffers; ++i)
        list.push_back(Buffer::from_bytes(zeros.data(), zeros.size(), graph_test::config_of(s), layout,
                                          graph_test::board_of(s), 1));
    return list;
}

} // namespace dm_test
