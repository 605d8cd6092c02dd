// The CUDA back end's autoscale: the samples uploaded (or borrowed) as a paint does, gathered
// by the strided kernels run on the host, the extremes found by the fake's host search and
// read back; then the base's ranges and warnings.
#include "cuda_host_device.h"
#include "cuda_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace cuda_test;

namespace {

// Runs the engine's autoscale against the fake runtime `rt`, with kernels executed on the host so
// that the gathered samples, and the ranges worked out from them, are real values. The first two
// tests call find_min_max() directly on memory they fill themselves. The others put a buffer into
// the engine's data, call autoscale_1d() or autoscale_2d(), and read the view and the warnings
// only after paintSynchronize(). The refused type is the exception: its call throws, so there is
// nothing to wait for.
class CudaAutoscale : public CudaTest {
  protected:
    void SetUp() override {
        CudaTest::SetUp();
        make_engine(0);
        rt.run_kernel = run_on_host;
    }
    void TearDown() override {
        // The hook is taken out before the base's teardown, the reverse of SetUp(), where it goes
        // in last.
        rt.run_kernel = nullptr;
        CudaTest::TearDown();
    }
    cuda_resources& r() { return engine->resources(); }
    // The whole expected warning, character for character. `end` exists because the image's
    // message closes with a blank and the trace's does not.
    std::string unable(double min, double max, const char* end = "") const {
        return fmt::format("ID{}. Unable to autoscale data with current min({}) and max({}) values{}",
                           engine->get_id(), min, max, end);
    }
    // The device's extremes of `count` samples of `type` placed on the device.
    template <typename T> std::pair<double, double> extremes(const std::vector<T>& values, bufferDataType type) {
        void* device = nullptr;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a pair.
        EXPECT_EQ(rt.malloc(&device, values.size() * sizeof(T)), cuda::success);
        std::memcpy(device, values.data(), values.size() * sizeof(T));
        // No list passed in has -7 as an extreme, so a result left unwritten shows up as -7.
        double low = -7, high = -7;
        r().find_min_max(device, int32_t(values.size()), int32_t(type), low, high);
        rt.free(device);
        return {low, high};
    }
};

} // namespace

TEST_F(CudaAutoscale, TheSearchReadsTheExtremesInTheirTypeAsDoubles) {
    // Read as unsigned bytes, -128 would be 128, and the result would be 0 and 128.
    EXPECT_EQ(extremes(std::vector<int8_t>{5, -128, 127, 0}, bufferDataType::S8), std::make_pair(-128.0, 127.0));
    const auto u64 = extremes(std::vector<uint64_t>{3, UINT64_MAX, 9}, bufferDataType::U64);
    // UINT64_MAX is 2^64 - 1, which a double cannot hold, so it rounds up to 2^64. Read as signed
    // it would be -1 and turn up as the minimum.
    EXPECT_EQ(u64.second, 18446744073709551616.0) << "2^64, never negative";
    EXPECT_EQ(u64.first, 3.0);
    EXPECT_EQ(extremes(std::vector<double>{0.5, -2.25, 8}, bufferDataType::DOUBLE), std::make_pair(-2.25, 8.0));
}

TEST_F(CudaAutoscale, TheSearchRefusesAnUnknownTypeAndFailedCopiesAndWritesNothing) {
    std::vector<int32_t> values{1, 2, 3};
    void* device = nullptr;
    ASSERT_EQ(rt.malloc(&device, 12), cuda::success);
    std::memcpy(device, values.data(), 12);
    double low = -7, high = -7;
    EXPECT_ANY_THROW(r().find_min_max(device, 3, 10, low, high));
    EXPECT_ANY_THROW(r().find_min_max(device, 3, -1, low, high));
    // The type is valid this time, so the exception can only come from the failing copy.
    rt.fail("cudaMemcpyAsync", cuda::error_invalid_value, 1, 1);
    EXPECT_ANY_THROW(r().find_min_max(device, 3, int32_t(bufferDataType::S32), low, high));
    // Checked once after all three refusals: the outputs may be written only when the search has
    // succeeded.
    EXPECT_EQ(low, -7);
    EXPECT_EQ(high, -7);
    rt.free(device);
}

TEST_F(CudaAutoscale, AStridedTraceIsGatheredAndFillsTheWindowBetweenItsExtremes) {
    // Every second sample is the trace's; the others would widen the range.
    std::vector<int16_t> samples{4, 1000, -6, -1000, 10, 1000, 2};
    // Four samples at stride 2 are the indices 0, 2, 4 and 6, that is 4, -6, 10 and 2; index 6 is
    // the last of the vector.
    paintBuffer_1d b = backend_test::trace(samples.data(), 4, bufferDataType::S16, 0);
    b.sampleStride = 2;
    data_of(*engine).buffers_1d = {b};
    // The calling thread starts on device 1, so that the last check can tell whether autoscale put
    // its device back.
    ASSERT_EQ(rt.set_device(1), cuda::success);
    rt.clear_calls();
    engine->autoscale_1d(0);
    engine->paintSynchronize();
    const auto& scale = engine->view().config_1d.verticalScale[0];
    // From -6 to 10 the range is 16 and the centre 2. With the skipped samples it would be 2000
    // around 0.
    EXPECT_DOUBLE_EQ(scale.verticalRange_displayUnits, 16);
    EXPECT_DOUBLE_EQ(scale.verticalCenter_displayUnits, 2);
    const auto searches = rt.calls_named("minmax_element");
    ASSERT_EQ(searches.size(), 1u);
    // The search must be on the processing stream and read the gather buffer: work on one stream
    // runs in order, and the uploaded samples still contain the skipped ones.
    EXPECT_EQ(searches.front().stream, stream_of(r().stream_processing));
    EXPECT_EQ(searches.front().pointer, r().gatherBuffer.data());
    EXPECT_TRUE(engine->is_data_consumed(samples.data()));
    EXPECT_EQ(rt.current_device_of_this_thread(), 1) << "the caller's device again";
}

TEST_F(CudaAutoscale, AnInfiniteSampleOrEqualExtremesKeepTheRangeAndWarn) {
    struct warning_case {
        std::vector<float> samples;
        double min, max;
        bool recentred;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const warning_case& c : {warning_case{{1, float(inf), 3}, 1, inf, false}, {{2, 2, 2}, 2, 2, true}}) {
        auto config = backend_test::config_1d(10, 10);
        // Range 7 and centre -1 can come from neither case's samples, so finding them afterwards
        // means they were kept.
        config.verticalScale[0] = {7, -1};
        view_of(*engine).config_1d = config;
        std::vector<float> samples = c.samples;
        data_of(*engine).buffers_1d = {backend_test::trace(samples.data(), 3, bufferDataType::FLOAT, 0)};
        sink->clear();
        engine->autoscale_1d(0);
        engine->paintSynchronize();
        const auto& scale = engine->view().config_1d.verticalScale[0];
        EXPECT_EQ(scale.verticalRange_displayUnits, 7);
        // Equal extremes still give a usable centre, 2, and only the range stays. With an infinite
        // maximum both stay.
        EXPECT_EQ(scale.verticalCenter_displayUnits, c.recentred ? 2 : -1);
        EXPECT_EQ(warnings(), std::vector<std::string>{unable(c.min, c.max)});
    }
}

TEST_F(CudaAutoscale, TheColourLimitsOfAnImage) {
    struct image_case {
        std::vector<float> samples;
        double low, high;
        bool warned;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Equal samples are widened by a tenth each way without a warning, unlike a trace: 4 gives 3.6
    // to 4.4. Zero needs its own limits because scaling it leaves it zero.
    const image_case cases[] = {
        {{4, 4, 4, 4}, 4 * 0.9, 4 * 1.1, false},
        {{-5, -5, -5, -5}, -5 * 1.1, -5 * 0.9, false}, // ordered: 1.1 × a negative value is the lower
        {{0, 0, 0, 0}, -1, 1, false},                   // never an empty range
        {{1, 2, 3, 4}, 1, 4, false},
        {{1, inf, 3, 4}, 10, 20, true},
        {{1, -inf, 3, 4}, 10, 20, true},
    };
    for (const image_case& c : cases) {
        paintBuffer_2d p{};
        // The buffer holds only a pointer, so this vector has to live until paintSynchronize() has
        // returned.
        std::vector<float> samples = c.samples;
        p.data = samples.data();
        p.dataType = bufferDataType::FLOAT;
        p.dataLocation = data_location::host;
        p.lineCount = 2;
        p.samplesPerLine = 2;
        p.lineStride = 2;
        p.sampleStride = 1;
        data_of(*engine).buffers_2d = {p};
        // The limits start at 10 and 20, outside what any finite case gives, so the infinite cases
        // show that they were left alone.
        view_of(*engine).config_2d = backend_test::config_2d(10, 20, colormapId::GRAY);
        sink->clear();
        engine->autoscale_2d();
        engine->paintSynchronize();
        EXPECT_DOUBLE_EQ(engine->view().config_2d.colormapMinLimit, c.low);
        EXPECT_DOUBLE_EQ(engine->view().config_2d.colormapMaxLimit, c.high);
        EXPECT_LT(engine->view().config_2d.colormapMinLimit, engine->view().config_2d.colormapMaxLimit);
        if (c.warned) {
            const float lo = *std::min_element(samples.begin(), samples.end());
            const float hi = *std::max_element(samples.begin(), samples.end());
            EXPECT_EQ(warnings(), std::vector<std::string>{unable(lo, hi, " ")}) << "with its trailing blank";
        } else {
            EXPECT_TRUE(warnings().empty());
        }
    }
}

TEST_F(CudaAutoscale, AnUnknownTypeIsRefusedBeforeAnythingIsQueued) {
    std::vector<float> samples{1, 2, 3};
    paintBuffer_1d b = backend_test::trace(samples.data(), 3, bufferDataType::FLOAT, 0);
    // Changed after trace() has built a valid buffer, so the type is the only thing wrong with it.
    b.dataType = bufferDataType(10);
    data_of(*engine).buffers_1d = {b};
    rt.clear_calls();
    // The exception has to come from this call itself, not later from paintSynchronize(), and must
    // leave no search and no queued paint behind.
    EXPECT_ANY_THROW(engine->autoscale_1d(0));
    EXPECT_TRUE(rt.calls_named("minmax_element").empty());
    EXPECT_TRUE(engine->queued_paints().empty());
}
