#pragma once
// A back end that records what the engine core asks of it, for the engine tests.
//
// recording_engine fills the slots the way a real back end must (the paint duties, the
// paint-queue entries, the size checks of marker and line) and writes one line per slot
// call into `calls`; its renderer writes its frame operations there too. Paints are
// finished by the test (finish / finish_all), by paintSynchronize (unless hold_paints), or,
// with a worker, by a thread of its own after a short delay, as the CPU back end's worker
// would. The log fixture catches the display log's messages.

#include "display/backend.h"
#include "display/display_engine.h"
#include "display/display_log.h"
#include "display/engine_access.h"
#include "platform/os/system.h"
#include "tests/display/saved_environment.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {

// A thread-safe list of lines.
class call_list {
  public:
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    size_t count(const std::string& line) const {
        std::lock_guard lock(m_mutex);
        return size_t(std::count(m_lines.begin(), m_lines.end(), line));
    }
    size_t count_prefix(const std::string& prefix) const {
        std::lock_guard lock(m_mutex);
        return size_t(std::count_if(m_lines.begin(), m_lines.end(),
                                    [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class recording_renderer : public frame_renderer {
  public:
    explicit recording_renderer(std::shared_ptr<call_list> calls) : m_calls(std::move(calls)) {}
    void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height) override {
        m_calls->add(fmt::format("set_viewport {} {} {} {}", x, y, width, height));
    }
    void bind_render_target() override { m_calls->add("bind_render_target"); }
    void clear() override { m_calls->add("clear"); }
    void present() override { m_calls->add("present"); }
    const char* grab_screenshot(int32_t* width, int32_t* height) override {
        *width = 3;
        *height = 2;
        return "c2hvdA==";
    }

  private:
    std::shared_ptr<call_list> m_calls;
};

class recording_engine : public displayEngine {
  public:
    recording_engine(int32_t width, int32_t height, rendererBackend backend = rendererBackend::CPU,
                     bool with_worker = false)
        : recording_engine(std::make_shared<call_list>(), width, height, backend, with_worker) {}

    ~recording_engine() override {
        m_stop = true;
        if (m_worker.joinable())
            m_worker.join();
    }

    std::shared_ptr<call_list> calls;
    bool hold_paints = false; // paintSynchronize then waits for the test (or the worker)

    void set_marker_size(int32_t size) override {
        if (size <= 0)
            log_and_throw("ID{}. Error in {} : invalid marker size.", m_display_id, "set_marker_size");
        store_marker_size(size);
        calls->add(fmt::format("set_marker_size {}", size));
    }
    void set_line_width(int32_t width) override {
        if (width <= 0)
            log_and_throw("ID{}. Error in {} : invalid line width.", m_display_id, "set_line_width");
        calls->add(fmt::format("set_line_width {}", width));
    }
    void paintSynchronize() override {
        calls->add("paintSynchronize");
        if (!hold_paints && !m_worker.joinable())
            finish_all();
        while (!m_paint_queue.empty())
            std::this_thread::yield();
    }
    void set_white_background(bool on) override {
        store_white_background(on);
        calls->add(fmt::format("set_white_background {}", on));
    }
    void load_colormap(colormapId id) override { calls->add(fmt::format("load_colormap {}", int32_t(id))); }
    void paintData_1d(uint8_t index) override {
        prepare_paint_1d();
        if (data().buffers_1d.empty()) {
            calls->add("paint_empty");
            return;
        }
        const paintBuffer_1d& b = data().buffers_1d[index];
        calls->add(fmt::format("paintData_1d {} id {} persistence {}{}", index, unsigned(b.bufferID),
                               view().config_1d.persistence, index + 1u == data().buffers_1d.size() ? " last" : ""));
        hand_over(b.data);
    }
    void paintData_2d() override {
        prepare_paint_2d();
        calls->add("paintData_2d");
        hand_over(data().buffers_2d.front().data);
    }
    void update_1d() override {
        calls->add("update_1d");
        compose_frame_1d();
    }
    void update_2d() override {
        calls->add("update_2d");
        compose_frame_2d();
    }
    void allocate_texture_1d() override {
        calls->add(fmt::format("allocate_texture_1d {}x{}", view().view_1d.image_width, view().view_1d.image_height));
    }
    void allocate_texture_2d() override {
        calls->add(fmt::format("allocate_texture_2d {}x{}", view().view_2d.image_width, view().view_2d.image_height));
    }
    void autoscale_1d(uint8_t index) override {
        calls->add(fmt::format("autoscale_1d {}", index));
        displayEngine::autoscale_1d(index);
    }
    void autoscale_2d() override {
        calls->add("autoscale_2d");
        displayEngine::autoscale_2d();
    }

    // Finishes the paint of that address, as a back end does when it is done with it.
    bool finish(const void* address) {
        {
            std::lock_guard lock(m_handed_mutex);
            const auto it = std::find(m_handed.begin(), m_handed.end(), address);
            if (it != m_handed.end())
                m_handed.erase(it);
        }
        return m_paint_queue.pop(address);
    }
    void finish_all() {
        std::deque<const void*> handed;
        {
            std::lock_guard lock(m_handed_mutex);
            handed.swap(m_handed);
        }
        for (const void* a : handed)
            m_paint_queue.pop(a);
    }
    std::vector<std::string> slot_calls() const { return calls->lines(); }

  private:
    recording_engine(std::shared_ptr<call_list> list, int32_t width, int32_t height, rendererBackend backend,
                     bool with_worker)
        : displayEngine(std::make_unique<recording_renderer>(list)), calls(std::move(list)) {
        m_renderer_backend = backend;
        m_engine_info = "RECORDING;test";
        finish_construction(width, height);
        if (with_worker)
            m_worker = std::thread([this] { work(); });
    }

    void hand_over(const void* address) {
        // The entry must be in the paint queue before anyone can finish the paint.
        m_paint_queue.push(address);
        std::lock_guard lock(m_handed_mutex);
        m_handed.push_back(address);
    }

    // Finishes one paint about every 50 microseconds, oldest first, reading its first byte.
    void work() {
        while (!m_stop) {
            const void* next = nullptr;
            bool any = false;
            {
                std::lock_guard lock(m_handed_mutex);
                if (!m_handed.empty()) {
                    next = m_handed.front();
                    m_handed.pop_front();
                    any = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (any) {
                // Read the samples as a paint would, then report the address done.
                if (next)
                    m_bytes_read += *static_cast<const volatile uint8_t*>(next);
                m_paint_queue.pop(next);
            }
        }
    }

    std::mutex m_handed_mutex;
    std::deque<const void*> m_handed;
    std::atomic<bool> m_stop{false};
    unsigned m_bytes_read = 0;
    std::thread m_worker;
};

// One caught log message.
struct log_entry {
    spdlog::level::level_enum level;
    std::string text;
};

class capture_sink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<log_entry> entries() {
        std::lock_guard lock(mutex_);
        return m_entries;
    }
    // Also ends a round of repeated lines the log is counting, so that none reaches over the clear.
    void clear() {
        flush_display_log();
        std::lock_guard lock(mutex_);
        m_entries.clear();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_entries.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

  private:
    std::vector<log_entry> m_entries;
};

// Points the registry and the temporary folder into a folder of the test's own, sets the
// display log to information level and catches every message; gives both folders back after.
class logged_test : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(saved_environment::folder_gone("TMPDIR"), "");
        // Chosen once, before TMPDIR is pointed into it.
        static const std::filesystem::path own_root =
            std::filesystem::temp_directory_path() / ("pelorin-engine-" + std::to_string(getpid()));
        root = own_root;
        std::filesystem::create_directories(root / "tmp");
        std::filesystem::create_directories(root / "config");
        environment.emplace(std::vector<std::string>{"TMPDIR", "XDG_CONFIG_HOME"});
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        os::set_registry_dword(display_log_registry_key, display_log_registry_value, 2);
        sink = std::make_shared<capture_sink>();
        spdlog::drop(display_logger_name);
        auto logger = std::make_shared<spdlog::logger>(display_logger_name, sink);
        spdlog::register_logger(logger);
        ensure_display_logger();
        set_display_log_level(spdlog::level::info);
    }
    void TearDown() override {
        spdlog::drop(display_logger_name);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        environment.reset();
    }

    // The messages of the level, in order. Rounds of information lines the log counted instead of
    // writing ("Repeated N more times: the K lines above.") are given as the lines they stand for,
    // a count still held back included.
    std::vector<std::string> messages(spdlog::level::level_enum level) {
        flush_display_log();
        std::vector<std::string> texts;
        for (const auto& e : sink->entries()) {
            if (e.level != level)
                continue;
            unsigned long long times = 0;
            size_t lines = 0;
            char end = 0;
            if (level == spdlog::level::info &&
                std::sscanf(e.text.c_str(), "Repeated %llu more times: the %zu lines above%c", &times, &lines, &end) ==
                    3 &&
                end == '.' && lines <= texts.size()) {
                const std::vector<std::string> round(texts.end() - long(lines), texts.end());
                for (unsigned long long i = 0; i < times; ++i)
                    texts.insert(texts.end(), round.begin(), round.end());
                continue;
            }
            texts.push_back(e.text);
        }
        return texts;
    }
    std::vector<std::string> warnings() { return messages(spdlog::level::warn); }
    std::vector<std::string> errors() { return messages(spdlog::level::err); }
    std::vector<std::string> infos() { return messages(spdlog::level::info); }

    std::filesystem::path root;
    std::shared_ptr<capture_sink> sink;
    std::optional<saved_environment> environment;
};

// Expects the call to throw std::runtime_error with exactly that text.
template <typename F> void expect_error(F&& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no error; expected: " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), text);
    }
}

// A trace of n samples of type T with plain scales, drawn at one sample per display unit.
inline paintBuffer_1d trace(const void* data, int32_t count, bufferDataType type, uint8_t id = 0) {
    paintBuffer_1d b{};
    b.data = data;
    b.sampleCount = count;
    b.dataType = type;
    b.dataLocation = data_location::host;
    b.sampleStride = 1;
    b.verticalDisplayUnitsPerRawUnit = 1;
    b.verticalOffset_displayUnits = 0;
    b.samplesPerHorizontalDisplayUnit = 1;
    b.horizontalOffset_displayUnits = 0;
    b.saturation = 1;
    b.red = b.green = b.blue = 1;
    b.plotStyle = plot_style::lines;
    b.bufferID = id;
    b.label = "";
    return b;
}

inline paintBuffer_2d image(const void* data, int32_t lines, int32_t samples, bufferDataType type) {
    paintBuffer_2d b{};
    b.data = data;
    b.dataType = type;
    b.dataLocation = data_location::host;
    b.lineCount = lines;
    b.samplesPerLine = samples;
    b.lineStride = samples;
    b.sampleStride = 1;
    b.pixelHeight = 1;
    b.pixelWidth = 1;
    return b;
}

} // namespace engine_test
