#pragma once
// Scenes painted three ways for the OpenCL back end's picture tests: by the OpenCL engine on
// the device, by the CPU back end's painter (with its literal reference, whose layers give
// the CPU's trace intensities), and by the painter of the kernels' rules.

#include "cl_kernel_rules.h"

#include "display/backends/cpu_painter.h"
#include "display/engine_access.h"
#include "tests/display_backends/backend_test_support.h"
#include "tests/display_backends/reference_painter.h"
#include "tests/display_backends/trace_scenes.h"
#include "tests/display_opencl/opencl_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace cl_scene {

using trace_scene::H;
using trace_scene::sine;
using trace_scene::trace_spec;
using trace_scene::view;
using trace_scene::W;

// The three paintings of one run of frames.
class triple {
  public:
    triple(int marker_size = 1, int line_width = 1)
        : m_engine(opencl_test::shared_engine()), m_cpu_reference(W, H), m_rules(W, H) {
        // The shared engine starts from nothing: no channels, this image size.
        data_of(m_engine).buffers_1d.clear();
        data_of(m_engine).buffer_colormaps.clear();
        view_of(m_engine).view_1d.image_width = W;
        view_of(m_engine).view_1d.image_height = H;
        view_of(m_engine).texture_1d_stale = true;
        view_of(m_engine).config_1d = backend_test::config_1d(10, 10);
        m_engine.paintData_1d(0);
        m_engine.set_marker_size(marker_size);
        m_engine.set_line_width(line_width);
        m_cpu.set_marker_size(marker_size);
        m_cpu.set_line_width(line_width);
        m_cpu.set_output_kept(true);
        m_cpu_reference.marker_size = marker_size;
        m_cpu_reference.line_width = line_width;
        m_rules.marker_size = marker_size;
        m_rules.line_width = line_width;
    }

    // Paints one frame of the traces all three ways.
    void frame(std::vector<trace_spec> traces, const DisplayConfig_1d& config) {
        auto& data = data_of(m_engine);
        data.buffers_1d.clear();
        data.buffer_colormaps.clear();
        for (trace_spec& t : traces) {
            t.buffer.data = t.values.data();
            data.buffers_1d.push_back(t.buffer);
            if (t.colormap >= 0)
                data.buffer_colormaps[t.buffer.bufferID] = t.colormap;
        }
        view_of(m_engine).config_1d = config;
        for (size_t i = 0; i < traces.size(); ++i)
            m_engine.paintData_1d(uint8_t(i));
        m_engine.paintSynchronize();
        for (const trace_spec& t : traces)
            EXPECT_TRUE(m_engine.is_data_consumed(t.values.data()));
        opencl_config& cl = m_engine.config();
        device = opencl_test::download<uint8_t>(cl, cl.image1d, size_t(W) * H * 4);

        std::vector<uint8_t>& canvas = m_canvases[m_turn++ % 3];
        canvas.resize(size_t(W) * H * 4);
        for (size_t i = 0; i < traces.size(); ++i) {
            const trace_spec& t = traces[i];
            const double* map = t.colormap >= 0 ? m_maps.get_colormap(colormapId(t.colormap)) : nullptr;
            const bool first = i == 0, last = i + 1 == traces.size();
            if (with_cpu) {
                m_cpu.paint_trace<float>(canvas, t.values, W, H, config, t.buffer, first, last, map);
                m_cpu_reference.paint(std::vector<double>(t.values.begin(), t.values.end()), config, t.buffer, first,
                                      last, map);
            }
            m_rules.paint(t.values, config, t.buffer, first, last, map);
        }
        cpu = canvas;
        if (with_cpu) {
            EXPECT_EQ(cpu, m_cpu_reference.bytes()) << "the CPU back end and its reference disagree";
        }
    }

    // The pixels where some trace's intensity differs between the CPU's rules and the
    // kernels': the places where the listed rule differences show.
    std::set<size_t> places() const {
        std::set<size_t> found;
        std::set<uint8_t> ids;
        for (const auto& l : m_cpu_reference.layers)
            ids.insert(l.id);
        for (const auto& c : m_rules.channels)
            ids.insert(c.id);
        for (const uint8_t id : ids) {
            const std::vector<float>* a = nullptr;
            const std::vector<float>* b = nullptr;
            for (const auto& l : m_cpu_reference.layers)
                if (l.id == id)
                    a = &l.intensity;
            for (const auto& c : m_rules.channels)
                if (c.id == id)
                    b = &c.intensity;
            for (size_t i = 0; i < size_t(W) * H; ++i) {
                const float x = a ? (*a)[i] : 0.0f, y = b ? (*b)[i] : 0.0f;
                if (std::fabs(x - y) > 1e-6f)
                    found.insert(i);
            }
        }
        return found;
    }

    // Checks the device's picture: the kernels' rules exactly; the CPU's picture exactly when
    // `agree` (and then the golden picture `golden`, unless empty), else within one step of
    // 255 away from the places the rules differ. Returns those places.
    std::set<size_t> check(const std::string& name, bool agree, const std::string& golden = {}) const {
        expect_same(name + ": device against the kernels' rules", device, m_rules.bytes, 0, {});
        const std::set<size_t> differing = places();
        if (agree) {
            EXPECT_TRUE(differing.empty()) << name << ": " << differing.size() << " pixels where the rules differ";
            expect_same(name + ": device against the CPU", device, cpu, 0, {});
            if (!golden.empty()) {
                backend_test::expect_picture(golden, cpu, W, H);
                backend_test::expect_picture(golden, device, W, H);
            }
        } else {
            expect_same(name + ": device against the CPU away from the rule differences", device, cpu, 1, differing);
        }
        return differing;
    }

    std::vector<uint8_t> device, cpu;
    // Whether frames are painted by the CPU back end too (for check()); off, only the device
    // and the kernels' rules paint.
    bool with_cpu = true;
    displayEngine_cl& engine() { return m_engine; }
    const cl_rules::painter& rules() const { return m_rules; }

  private:
    static void expect_same(const std::string& what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                            int tolerance, const std::set<size_t>& skipped) {
        ASSERT_EQ(a.size(), b.size()) << what;
        int differing = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (skipped.count(i / 4) || std::abs(int(a[i]) - int(b[i])) <= tolerance)
                continue;
            if (++differing <= 5)
                ADD_FAILURE() << what << ": pixel (" << i / 4 % W << ", " << i / 4 / W << ") component " << i % 4
                              << " is " << int(a[i]) << ", expected " << int(b[i]);
        }
        EXPECT_EQ(differing, 0) << what;
    }

    displayEngine_cl& m_engine;
    cpu_painter m_cpu;
    reference::painter m_cpu_reference;
    cl_rules::painter m_rules;
    colormap_data m_maps;
    std::vector<uint8_t> m_canvases[3];
    int m_turn = 0;
};

} // namespace cl_scene
