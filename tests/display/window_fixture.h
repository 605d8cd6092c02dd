#pragma once
// Display windows over the recording back end, for the window tests.
//
// Every display a window creates gets a recording engine; the fixture keeps a pointer to the
// newest one, so that a test can look at what reached the display and script what its probe
// answers. The exported calls are counted through their call lines in the display log, which
// the fixture catches at information level. The hub is emptied after each test.

#include "display/qkd_window_dx11.h"
#include "model/notifier.h"
#include "tests/display/engine_recording_backend.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace window_test {

// A graph widget as the program's graph widgets are: a QKDWindow_DX11 with the pure operation
// filled in, its kind and channel set, and the window's inner state open to the test.
class test_window : public QKDWindow_DX11 {
  public:
    explicit test_window(uint64_t window_id = 7, int32_t graph_type = 0, int32_t channel = 0, QWidget* parent = nullptr)
        : QKDWindow_DX11(window_id, rendererBackend::CPU, 0, parent) {
        m_graph_type = Graph_type(graph_type);
        m_channel = channel;
    }

    void take_screenshot_() override { ++screenshots; }
    void show_full_res() override { ++full_resolution_requests; }

    int screenshots = 0;
    int full_resolution_requests = 0;

    using QKDWindow::m_display;
    using QKDWindow::m_grabbed_element;
    using QKDWindow::m_high_res_available;
    using QKDWindow::m_high_res_running;
    using QKDWindow::m_horizontal_cursors;
    using QKDWindow::m_last_paint_ticks;
    using QKDWindow::m_needs_repaint;
    using QKDWindow::m_paint_timer;
    using QKDWindow::m_pointer_inside;
    using QKDWindow::m_tool_tip_label;
    using QKDWindow::m_tool_tip_timer;
    using QKDWindow::m_vertical_cursors;
    using QKDWindow::showToolTip;
    using QKDWindow::zoom;
};

// Stops the window's paint timer, so that nothing is painted or drawn behind the test's back,
// and gives its display a type.
inline void hold_still(test_window& window, displayType type = displayType::NONE) {
    window.m_paint_timer.stop();
    if (type != displayType::NONE)
        window.setDisplayType(type);
}

// A window on the base class alone: no display until the test creates one.
class bare_window : public QKDWindow {
  public:
    explicit bare_window(uint64_t window_id = 7) : QKDWindow(window_id, rendererBackend::CPU, 0, nullptr) {}
    void set_current() override {}
    const char* grab_screenshot(int*, int*) override { return nullptr; }
    void take_screenshot_() override {}

    // Creates the display and hands it what the window kept, as the concrete window does.
    void create_display() {
        m_display = std::make_unique<KorvelDisplay>(width(), height(), m_renderer_backend, m_device_index);
        hand_over_stored_state();
    }
};

// Collects the payloads published under one event for one window.
class hub_spy {
  public:
    hub_spy(notification_t event, uint64_t window_id) {
        notifier::instance().subscribe(
            event, [list = m_payloads](QVariant payload) { list->push_back(std::move(payload)); }, 0, window_id);
    }
    size_t count() const { return m_payloads->size(); }
    template <typename T> T last() const { return m_payloads->back().value<T>(); }
    void clear() { m_payloads->clear(); }

  private:
    std::shared_ptr<std::vector<QVariant>> m_payloads = std::make_shared<std::vector<QVariant>>();
};

inline int64_t wall_clock_ticks() {
    using ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class window_fixture : public engine_test::logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
        set_engine_constructor([this](rendererBackend effective, int32_t width, int32_t height, uint32_t) {
            auto made = std::make_unique<engine_test::recording_engine>(width, height, effective);
            engine = made.get();
            return std::unique_ptr<displayEngine>(std::move(made));
        });
    }
    void TearDown() override {
        notifier::instance().clear();
        set_engine_constructor({});
        set_device_probes({});
        logged_test::TearDown();
    }

    // How often the display's operation was called (its call line "ID<n>. KorvelDisplay::<name>."
    // or another form of the line, given whole after the id).
    size_t calls(const std::string& line) {
        const std::string wanted = fmt::format("ID{}. KorvelDisplay::{}", engine->get_id(), line);
        size_t n = 0;
        for (const auto& text : infos())
            n += text == wanted || text == wanted + ".";
        return n;
    }
    // The display's call lines, in order, without the "ID<n>. KorvelDisplay::" prefix.
    std::vector<std::string> call_lines() {
        const std::string prefix = fmt::format("ID{}. KorvelDisplay::", engine->get_id());
        std::vector<std::string> lines;
        for (const auto& text : infos())
            if (text.rfind(prefix, 0) == 0)
                lines.push_back(text.substr(prefix.size()));
        return lines;
    }
    void forget_calls() { sink->clear(); }

    engine_test::recording_engine* engine = nullptr; // the newest display's
};

} // namespace window_test
