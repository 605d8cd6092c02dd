// The GPU processing bindings: what the wrappers answer without libraries, with a library that
// lacks an entry and with complete ones, what crosses them, the shared log and the exports.
#include "board/gpu_bindings.h"
#include "platform/qvxgpu/gpu_echo.h"
#include "tests/board/gpu_sync_test_support.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <atomic>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace gpu_binding_test {

namespace {

using namespace binding_test;

// The libraries' entries as their maker lists them, in binding order: each entry's parameter
// widths in bits (the record passed by value is `_KERNEL`, 72 bytes), and "null" for the entries
// whose wrapper answers 0 instead of 513 when the entry is missing.
struct expected_unit {
    // Name in the form the loader tests use: os::loaded_module looks it up as written, and
    // os::linux_library_name turns it into the file name beside the executable.
    const char* library;
    const char* prefix;
    // The tests expect 0 once the library and all of its entries are bound, and -1 when the
    // library or one entry is absent.
    int32_t (*loader)();
    const char* entries;
};

// The position in this table is the unit index used throughout. wrappers() builds its rows from
// QVX_GPU_UNITS and is read with the same index, and the log test casts it to gpu_unit, so a new
// unit has to take the same place in all three.
const expected_unit units[] = {
    {"QVX_GPU.dll", "[QVX-GPU-BASE] ", &RTQVX_GPU,
     R"(`QVX_GPU_GetVersion`(64, 64, 64); `QVX_GPU_QueryCUDADeviceName`(32, 64, 32); )"
     R"(`QVX_GPU_QueryCUDADeviceCount`(64); `QVX_GPU_SetCUDAComputeDevice`(64, 32); )"
     R"(`QVX_GPU_QueryCUDADeviceSerialNumber`(32, 64, 32); )"
     R"(`QVX_GPU_Setup`(64, 32, 32, 32, 32, 32, 32, 32); )"
     R"(`QVX_GPU_SetProcessingPipeline`(64, 64, 32, 64); )"
     R"(`QVX_GPU_AddProcessingKernel`(64, `_KERNEL`); `QVX_GPU_PostBuffer`(64, 64, 32); )"
     R"(`QVX_GPU_AllocBuffer`(64, 32, 64) null; `QVX_GPU_StartCapture`(64); )"
     R"(`QVX_GPU_AbortCapture`(64); `QVX_GPU_FreeBuffer`(64, 64); )"
     R"(`QVX_GPU_GetBuffer`(64, 64, 32, 64); `QVX_GPU_ManageGetBuffer`(64, 64, 32, 32); )"
     R"(`QVX_GPU_GenerateCPUBoxcarFunction`(64, 32, 32, 32))"},
    {"QVX_CUDA.dll", "[QVX-CUDA-BASE] ", &RTQVX_CUDA,
     R"(`QVX_CUDA_GetVersion`(64, 64, 64); `QVX_CUDA_QueryDeviceCount`(64); )"
     R"(`QVX_CUDA_QueryDeviceName`(32, 64, 32); `QVX_CUDA_QueryDeviceSerialNumber`(32, 64, 32); )"
     R"(`QVX_CUDA_SetComputeDevice`(32); `QVX_CUDA_GetComputeCapability`(32, 64, 64); )"
     R"(`QVX_CUDA_AllocCPUBuffer`(32) null; `QVX_CUDA_AllocGPUBuffer`(32) null; )"
     R"(`QVX_CUDA_CreateStream`() null; `QVX_CUDA_CopyHostToDevice`(64, 64, 32, 64); )"
     R"(`QVX_CUDA_CopyDeviceToHost`(64, 64, 32, 64); `QVX_CUDA_Copy`(64, 64, 32, 32, 64); )"
     R"(`QVX_CUDA_FreeCPUBuffer`(64); `QVX_CUDA_FreeGPUBuffer`(64); `QVX_CUDA_DestroyStream`(64); )"
     R"(`QVX_CUDA_StreamSynchronize`(64); `QVX_CUDA_BaseProcessBuffer`(64, 64, 64, 64); )"
     R"(`QVX_CUDA_StreamQuery`(64) null; )"
     R"(`QVX_CUDA_SeparateDataFromNPTFooters`(64, 64, 32, 32, 32, 64); )"
     R"(`QVX_CUDA_ExtractNPTFooters`(64, 64, 32, 32, 32, 64); )"
     R"(`QVX_CUDA_AverageRecords`(64, 64, 64, 32, 32, 32, 32, 32); )"
     R"(`QVX_CUDA_MultiplyRecords`(64, 64, 64, 32, 32, 32, 64); )"
     R"(`QVX_CUDA_ConvertToVolts`(64, 64, 32, 32, 32, 64, 32, 64); )"
     R"(`QVX_CUDA_AddBuffers`(64, 64, 64, 32, 32, 64); )"
     R"(`QVX_CUDA_StreamAddCallback`(64, 64, 64, 32); `QVX_CUDA_StreamWaitEvent`(64, 64, 32); )"
     R"(`QVX_CUDA_EventCreate`(64); `QVX_CUDA_EventDestroy`(64); `QVX_CUDA_EventRecord`(64, 64); )"
     R"(`QVX_CUDA_ConvertFromFloat`(64, 64, 32, 32, 64))"},
    {"QVX_CUDA_OCT.dll", "[QVX-CUDA-OCT] ", &RTQVX_CUDA_OCT,
     R"(`QVX_CUDA_OCT_GetVersion`(64, 64, 64); )"
     R"(`QVX_CUDA_OCT_GenerateGPUWindowFunction`(32, 64, 64) null; )"
     R"(`QVX_CUDA_OCT_PreFFT`(64, 64, 64, 64, 32, 32, 32, 32, 32); )"
     R"(`QVX_CUDA_OCT_CreateFFTPlan`(32, 32, 32, 64) null; `QVX_CUDA_OCT_DestroyFFTPlan`(64); )"
     R"(`QVX_CUDA_OCT_FFT`(64, 64, 64); `QVX_CUDA_OCT_IFFT`(64, 64, 64); )"
     R"(`QVX_CUDA_OCT_SetFFTPlanStream`(64, 64); )"
     R"(`QVX_CUDA_OCT_PostFFT`(64, 64, 64, 32, 32, 32, 32))"},
    {"QVX_GPU_NUFFT.dll", "[QVX-GPU-NUFFT] ", &RTQVX_GPU_NUFFT,
     R"(`QVX_GPU_NUFFT_GetVersion`(64, 64, 64); )"
     R"(`QVX_GPU_NUFFT_Setup`(64, 32, 32, 32, 32, 32, 32, 32, 32, 32, 64, 64); )"
     R"(`QVX_GPU_NUFFT_SetWindowFunction`(64, 32, 64, 64); )"
     R"(`QVX_GPU_NUFFT_SetLinearizationFunction`(64, 32, 64); )"
     R"(`QVX_GPU_NUFFT_PostBuffer`(64, 64, 32); `QVX_GPU_NUFFT_AllocBuffer`(64, 32, 64) null; )"
     R"(`QVX_GPU_NUFFT_StartCapture`(64); `QVX_GPU_NUFFT_AbortCapture`(64); )"
     R"(`QVX_GPU_NUFFT_FreeBuffer`(64, 64); `QVX_GPU_NUFFT_GetBuffer`(64, 64, 32); )"
     R"(`QVX_GPU_NUFFT_GetLinearizationFromKclock`(64, 64, 32, 32))"},
    {"QVX_CUDA_NUFFT.dll", "[QVX-CUDA-NUFFT] ", &RTQVX_CUDA_NUFFT,
     R"(`QVX_CUDA_NUFFT_GetVersion`(64, 64, 64); )"
     R"(`QVX_CUDA_NUFFT_CreateLinearizationPlan`(32, 32, 32, 64) null; )"
     R"(`QVX_CUDA_NUFFT_GetLinearizationFromKclock`(64, 64, 64); )"
     R"(`QVX_CUDA_NUFFT_DestroyLinearizationPlan`(64); )"
     R"(`QVX_CUDA_NUFFT_GetLinearizationFromPrecalibratedFunction`(64, 64, 32, 32, 32, 64); )"
     R"(`QVX_CUDA_NUFFT_CreateNuFFTPlan`(32, 32, 32, 64) null; )"
     R"(`QVX_CUDA_NUFFT_NuFFT`(64, 64, 64, 64, 32, 64); )"
     R"(`QVX_CUDA_NUFFT_NuFFT_Plus_Resampled`(64, 64, 64, 64, 64, 32, 64); )"
     R"(`QVX_CUDA_NUFFT_DestroyNuFFTPlan`(64); )"
     R"(`QVX_CUDA_NUFFT_SetLinearizationPlanStream`(64, 64); )"
     R"(`QVX_CUDA_NUFFT_SetNuFFTPlanStream`(64, 64))"},
};

// One entry of a unit after parsing; parse_entries fills it and the tests compare it by position
// with the wrapper_row of the same index.
struct expected_entry {
    std::string name;
    std::vector<uint32_t> widths;
    // Result expected when the entry cannot be called: 0 for the entries marked null, otherwise
    // 513. It is 64 bits wide so it compares directly with what bits_of returns.
    uint64_t missing;
};

// Turns one unit's text into entries, so "`QVX_GPU_AllocBuffer`(32-bit and 64-bit widths) null"
// gives the name, its widths in order and a missing result of 0. Text that does not fit the
// pattern is skipped without an error, which is why the list test also checks the number of
// entries per unit.
std::vector<expected_entry> parse_entries(const char* text) {
    std::vector<expected_entry> entries;
    // Group 1 is the name, group 2 the text between the parentheses, which may be empty, and group
    // 3 the optional null mark.
    const std::regex entry_pattern(R"(`(\w+)`\(([^)]*)\)( null)?)");
    // The regex iterators point into this string, so it has to be a named copy that outlives the
    // loop.
    const std::string all(text);
    for (auto it = std::sregex_iterator(all.begin(), all.end(), entry_pattern); it != std::sregex_iterator(); ++it) {
        expected_entry e{(*it)[1], {}, (*it)[3].matched ? 0u : 513u};
        std::istringstream widths((*it)[2]);
        // An empty list yields no element at all, so QVX_CUDA_CreateStream ends with no widths,
        // just as declared_widths gives for a function without parameters.
        for (std::string width; std::getline(widths, width, ',');) {
            // Every width after the first still carries the space that followed its comma; without
            // removing it the comparison with `_KERNEL` would fail.
            width.erase(0, width.find_first_not_of(' '));
            // The record counts as 72 * 8 = 576 bits, the same unit as sizeof(A) * 8 in
            // declared_widths.
            e.widths.push_back(width == "`_KERNEL`" ? 72 * 8 : uint32_t(std::stoul(width)));
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Parses all units on the first call and keeps them for the rest of the process, so the references
// handed out stay valid. The index is not checked and must be below unit_count.
const std::vector<expected_entry>& expected_entries(size_t unit) {
    static const auto all = [] {
        std::vector<std::vector<expected_entry>> v;
        for (const auto& u : units)
            v.push_back(parse_entries(u.entries));
        return v;
    }();
    return all[unit];
}

// Argument patterns: every pointer has its high bits set and every 32-bit value its top bit, so a
// truncated, widened or swapped argument shows.
uint64_t pointer_pattern(uint32_t seed, size_t position) {
    // The fields do not overlap: position from bit 8, seed from bit 24, the fixed marks at both
    // ends. Seed 1 at position 2 gives 0xA50000000100025A. The seed is widened before the shift,
    // as a 32-bit shift would drop its upper bits. The result is the address of no object, so it
    // suits only callees that do not dereference it.
    return 0xA500'0000'0000'0000ull | uint64_t(seed) << 24 | uint64_t(position) << 8 | 0x5A;
}
uint32_t word_pattern(uint32_t seed, size_t position) {
    // Seed 1 at position 2 gives 0x80001029. Positions have 8 bits before they run into the seed,
    // and the seed has 19 before it reaches the top bit; the longest list and the highest seed
    // used here stay far below both.
    return 0x8000'0000u | seed << 12 | uint32_t(position) << 4 | 0x9;
}
// Fills the record byte by byte instead of by field, so the later memcmp covers its whole size.
_KERNEL record_pattern(uint32_t seed) {
    _KERNEL record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    // Neighbouring bytes differ by 7, and since 7 is odd the values do not repeat within 256
    // bytes; a record that arrives shifted or cut therefore differs. Seed 1 starts with 32, 39,
    // 46.
    for (size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
    return record;
}

// Picks the argument by the parameter's declared type, so call_with_patterns needs no knowledge of
// the individual entries.
template <typename T> T pattern(uint32_t seed, size_t position) {
    if constexpr (std::is_same_v<T, _KERNEL>) {
        return record_pattern(seed);
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(pointer_pattern(seed, position));
    } else {
        // A parameter that is neither a pointer, nor the record, nor 4 bytes wide stops the build
        // here, because no pattern is defined for it.
        static_assert(sizeof(T) == 4);
        return static_cast<T>(word_pattern(seed, position));
    }
}

// Brings any wrapper result to one comparable type. Integers go through their unsigned type first,
// so a 32-bit -1 becomes 0xFFFFFFFF and is not sign-extended to 64 bits; a null pointer becomes 0.
template <typename R> uint64_t bits_of(R value) {
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<std::make_unsigned_t<R>>(value);
}

// Deduces the parameter types from the wrapper's address and pairs each with its position, so
// three parameters become pattern<A0>(seed, 0), pattern<A1>(seed, 1) and pattern<A2>(seed, 2). The
// patterns depend on nothing else, so their evaluation order does not matter.
template <typename R, typename... A> uint64_t call_with_patterns(R (*wrapper)(A...), uint32_t seed) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return bits_of(wrapper(pattern<A>(seed, I)...));
    }
    (std::index_sequence_for<A...>{});
}

// Uses the function pointer for type deduction only and does not call it. The braces list the
// elements, so a single 32-bit parameter gives one element of value 32, not 32 elements.
template <typename R, typename... A> std::vector<uint32_t> declared_widths(R (*)(A...)) {
    return {uint32_t(sizeof(A) * 8)...};
}

// The wrappers, called through the entry lists; the seed tells the calls apart.
struct wrapper_row {
    const char* name;
    // A plain function pointer is enough because the lambda behind it captures nothing; the
    // wrapper's differing signature is hidden inside the lambda.
    uint64_t (*call)(uint32_t seed);
    std::vector<uint32_t> widths;
};

// Name text, call and widths all come from the same macro argument, so a row cannot name one
// wrapper and call another. The remaining arguments of the entry list are ignored here.
#define PELORIN_TEST_WRAPPER_ROW(ctx, link, ret, name, missing, params, args)                                          \
    wrapper_row{#name, [](uint32_t seed) { return call_with_patterns(&name, seed); }, declared_widths(&name)},
// Expands one unit's entry list into a vector of rows; the underscore merely fills the context
// argument, which the row macro does not use.
#define PELORIN_TEST_UNIT_ROWS(ctx, unit, file, loader, prefix, entries)                                               \
    std::vector<wrapper_row>{entries(PELORIN_TEST_WRAPPER_ROW, _)},
// Rows follow the order of the entry lists in the binding header, which is what makes the
// position-by-position comparison with expected_entries a check of the binding order. The index is
// not checked.
const std::vector<wrapper_row>& wrappers(size_t unit) {
    static const std::vector<wrapper_row> all[] = {QVX_GPU_UNITS(PELORIN_TEST_UNIT_ROWS, _)};
    return all[unit];
}
#undef PELORIN_TEST_UNIT_ROWS
#undef PELORIN_TEST_WRAPPER_ROW

constexpr size_t unit_count = std::size(units);

// The log prefixes contain square brackets, which a regex would read as a character class;
// "[QVX-CUDA-OCT] " has to become "\[QVX-CUDA-OCT\] " to match itself. In the replacement, $&
// stands for the matched character.
std::string escaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// A line of the "QVX-GPU" log: local time with milliseconds, the level, the unit's prefix, the text.
bool is_log_line(const std::string& line, const std::string& prefix, const std::string& message) {
    // regex_match has to cover the whole line, so extra text before or after the message makes the
    // check fail.
    const std::regex form(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[error\] )" + escaped(prefix + message));
    return std::regex_match(line, form);
}

// Itanium C++ mangling: 27 is the length of the function name, Pv is a void pointer and 7_KERNEL
// the record type with its length. A change to the parameter types changes this name, a change to
// the return type does not.
const std::string decorated_add_processing_kernel = "_Z27QVX_GPU_AddProcessingKernelPv7_KERNEL";

TEST(GpuEntries, ListsHoldEveryEntryWithItsWidthsInBindingOrder) {
    size_t total = 0, null_results = 0;
    // Written by hand, apart from the parsed text, so an entry that the pattern skipped shows up
    // as a wrong count. They add up to the 77 checked at the end.
    const size_t counts[] = {16, 30, 9, 11, 11};
    for (size_t u = 0; u < unit_count; ++u) {
        const auto& expected = expected_entries(u);
        const auto& rows = wrappers(u);
        // Both size checks have to stop the test, since the loop below indexes the two lists with
        // the same i.
        ASSERT_EQ(expected.size(), counts[u]) << units[u].library;
        ASSERT_EQ(rows.size(), expected.size()) << units[u].library;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, expected[i].name) << units[u].library << " entry " << i;
            EXPECT_EQ(rows[i].widths, expected[i].widths) << expected[i].name;
            null_results += expected[i].missing == 0;
        }
        total += rows.size();
    }
    EXPECT_EQ(total, 77u);
    EXPECT_EQ(null_results, 10u);
}

TEST(GpuBindingWithoutLibraries, EveryWrapperAnswersItsMissingResultAndLogsOneLinePerCall) {
    // The steps below run only in the isolated child; in the ordinary process the test hands
    // itself over and returns.
    if (!in_isolated_child())
        return run_current_test_isolated();
    const auto log = use_fresh_temp_folder() / "QVX-GPU.log";
    // Running total over all units: 77 wrapper calls and then 5 loader calls, each expected to add
    // exactly one line. A failed load is thus tried and logged again on the next call, unlike a
    // missing entry in a library that did load.
    size_t lines = 0;
    uint32_t seed = 0;
    for (size_t u = 0; u < unit_count; ++u) {
        for (size_t i = 0; i < wrappers(u).size(); ++i) {
            const auto& entry = expected_entries(u)[i];
            EXPECT_EQ(wrappers(u)[i].call(++seed), entry.missing) << entry.name;
            const auto written = read_lines(log);
            // Stops at the first wrong count, because back() on an empty list would be undefined
            // and later counts would all be off. The macro evaluates its arguments once, so the
            // increment is applied once per call.
            ASSERT_EQ(written.size(), ++lines) << entry.name;
            EXPECT_TRUE(is_log_line(written.back(), units[u].prefix, "Failed to load library")) << written.back();
        }
    }
    for (const auto& unit : units) {
        // Calling the loader directly takes the same failure path as a wrapper, with -1 in place
        // of the entry's missing result.
        EXPECT_EQ(unit.loader(), -1) << unit.library;
        const auto written = read_lines(log);
        ASSERT_EQ(written.size(), ++lines);
        EXPECT_TRUE(is_log_line(written.back(), unit.prefix, "Failed to load library")) << written.back();
    }
}

TEST(GpuBindingMissingEntry, LoaderFailsOnEveryCallWhileTheOtherEntriesWork) {
    const auto log = use_fresh_temp_folder() / "QVX-GPU.log";
    use_library_folder("gpu-variants/no-post-buffer");
    const std::string missing_line = "Failed to load QVX_GPU_PostBuffer function from library";

    uint32_t count = 0;
    EXPECT_EQ(QVX_GPU_QueryCUDADeviceCount(&count), 512u); // binds, logging the missing entry
    EXPECT_EQ(count, 1u);
    // A second working entry adds no line, which shows that the first call's binding is kept even
    // though one entry was not found.
    EXPECT_EQ(QVX_GPU_StartCapture(nullptr), 512u);
    ASSERT_EQ(read_lines(log).size(), 1u);

    int buffer = 0;
    // 513 comes from the wrapper itself, while the 512 above is what the working entries answer.
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(QVX_GPU_PostBuffer(nullptr, &buffer, sizeof buffer), 513u);
    EXPECT_EQ(read_lines(log).size(), 1u) << "a missing entry must not bind the library again";

    // An explicit loader call does look for the entries again, so each of the two adds a line: 1
    // from the first use plus 2 makes the 3 expected below.
    EXPECT_EQ(RTQVX_GPU(), -1);
    EXPECT_EQ(RTQVX_GPU(), -1);
    const auto written = read_lines(log);
    ASSERT_EQ(written.size(), 3u);
    for (const auto& line : written)
        EXPECT_TRUE(is_log_line(line, "[QVX-GPU-BASE] ", missing_line)) << line;
    EXPECT_EQ(RTQVX_CUDA(), 0) << "the other libraries come from the executable's folder";
}

TEST(GpuBindingMissingEntry, FirstUseFromManyThreadsAtOnceBindsOnce) {
    const auto log = use_fresh_temp_folder() / "QVX-GPU.log";
    use_library_folder("gpu-variants/no-post-buffer");
    constexpr int thread_count = 8;
    // Start gate: each thread counts itself down and spins until the count is 0, so that the first
    // calls fall together. Without it an early thread could finish binding before the others had
    // started.
    std::atomic<int> waiting{thread_count};
    std::atomic<int> wrong_results{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            uint32_t count = 0;
            // The missing entry is called first, so a thread that did not wait for the binding to
            // finish could not pass by chance on the second call. Threads only count errors; the
            // assertions stay on the main thread.
            if (QVX_GPU_PostBuffer(nullptr, nullptr, 0) != 513 || QVX_GPU_QueryCUDADeviceCount(&count) != 512 ||
                count != 1)
                wrong_results.fetch_add(1);
        });
    // Joined before the results are read, and before the locals captured by reference go out of
    // scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong_results.load(), 0);
    // One binding of this library writes one line for its missing entry, so the number of lines
    // equals the number of bindings.
    EXPECT_EQ(read_lines(log).size(), 1u) << "the library was bound more than once";
}

TEST(GpuBindingEcho, ArgumentsAndResultsPassThroughUnchanged) {
    use_fresh_temp_folder();
    use_library_folder("gpu-variants/echo");
    uint32_t seed = 0;
    for (size_t u = 0; u < unit_count; ++u) {
        // The library has to be loaded before os::loaded_module can be asked for it, so a failure
        // here ends the test.
        ASSERT_EQ(units[u].loader(), 0) << units[u].library;
        // Looked up anew for each unit, so the call is read back from the same library that the
        // unit's wrappers reach.
        const auto last_call = reinterpret_cast<qvx_gpu_echo_last_call_t>(
            os::find_entry(os::loaded_module(units[u].library), qvx_gpu_echo_last_call_name));
        ASSERT_NE(last_call, nullptr) << units[u].library;
        for (size_t i = 0; i < wrappers(u).size(); ++i) {
            const auto& entry = expected_entries(u)[i];
            const uint64_t result = wrappers(u)[i].call(++seed);
            // Zeroed for each call, so nothing from the previous entry can satisfy the checks.
            qvx_gpu_echo_call call{};
            last_call(&call);
            // Catches a wrapper bound to a neighbouring entry, which its result alone would not
            // reveal.
            ASSERT_STREQ(call.entry, entry.name.c_str());
            // The cast to uint32_t mirrors bits_of, which zero-extends 32-bit results.
            EXPECT_TRUE(result == qvx_gpu_echo_return_code || result == uint32_t(qvx_gpu_echo_truth) ||
                        result == qvx_gpu_echo_pointer)
                << entry.name << " answered " << result;
            ASSERT_EQ(call.argument_count, entry.widths.size()) << entry.name;
            for (size_t a = 0; a < entry.widths.size(); ++a) {
                EXPECT_EQ(call.widths[a], entry.widths[a]) << entry.name << " argument " << a;
                // For the 576-bit record this value is computed but not used; the width check
                // below leaves the record to the memcmp further down.
                const uint64_t sent = entry.widths[a] == 64 ? pointer_pattern(seed, a) : word_pattern(seed, a);
                if (entry.widths[a] <= 64) {
                    EXPECT_EQ(call.values[a], sent) << entry.name << " argument " << a;
                }
            }
            if (entry.name == "QVX_GPU_AddProcessingKernel") {
                const _KERNEL sent = record_pattern(seed);
                EXPECT_EQ(std::memcmp(call.record, &sent, sizeof sent), 0) << "the record arrived changed";
            }
        }
    }
}

TEST(GpuBinding, AddProcessingKernelIsFoundUnderItsDecoratedNameOnly) {
    use_fresh_temp_folder();
    ASSERT_EQ(RTQVX_GPU(), 0);
    const auto module = os::loaded_module("QVX_GPU.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(os::find_entry(module, decorated_add_processing_kernel.c_str()), nullptr);
    EXPECT_EQ(os::find_entry(module, "QVX_GPU_AddProcessingKernel"), nullptr);
    // The program's own wrapper carries the same decorated name, and no plain one.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, decorated_add_processing_kernel.c_str()),
              reinterpret_cast<void*>(&QVX_GPU_AddProcessingKernel));
    // dlsym sees symbols of the executable only if they are in its dynamic symbol table, so these
    // two lookups depend on what the program exports, not merely on what it contains.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "QVX_GPU_AddProcessingKernel"), nullptr);
    _KERNEL kernel{};
    kernel.kind = 4;
    // The call has to succeed through the wrapper as well, which shows that the binding looks the
    // entry up under its decorated name.
    EXPECT_EQ(QVX_GPU_AddProcessingKernel(nullptr, kernel), 512u);
}

TEST(GpuBinding, CompleteLibrariesBindWithoutWritingTheLog) {
    const auto folder = use_fresh_temp_folder();
    for (const auto& unit : units)
        EXPECT_EQ(unit.loader(), 0) << unit.library;
    // The file must be absent, not just empty: the log may be opened only when there is a first
    // error to write.
    EXPECT_FALSE(fs::exists(folder / "QVX-GPU.log"));
}

TEST(GpuLog, EveryUnitNamesTheOneRotatingErrorLog) {
    const auto folder = use_fresh_temp_folder();
    for (size_t u = 0; u < unit_count; ++u) {
        const auto& c = gpu_log_context(static_cast<gpu_unit>(u));
        EXPECT_EQ(c.name, "QVX-GPU");
        // The path carries no extension, while the lines below are read from "QVX-GPU.log".
        EXPECT_EQ(c.path, (folder / "QVX-GPU").string());
        EXPECT_EQ(c.max_size, 1048576u);
        // 4 is spdlog's numeric value for err, the level that the logger itself shows in the next
        // test.
        EXPECT_EQ(c.level, 4);
        EXPECT_EQ(c.max_files, 1);
    }
    // Lines of all units go to one file, told apart by their prefixes.
    log_gpu_error(gpu_unit::cuda_oct, "Failed to load library");
    log_gpu_error(gpu_unit::gpu_nufft, "Failed to load {} function from library", "QVX_GPU_NUFFT_Setup");
    const auto written = read_lines(folder / "QVX-GPU.log");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(is_log_line(written[0], "[QVX-CUDA-OCT] ", "Failed to load library")) << written[0];
    EXPECT_TRUE(is_log_line(written[1], "[QVX-GPU-NUFFT] ", "Failed to load QVX_GPU_NUFFT_Setup function from library"))
        << written[1];
}

TEST(GpuLog, LoggersRegisteredEarlierKeepTheirLevelAndPattern) {
    use_fresh_temp_folder();
    std::ostringstream display_output;
    auto display = std::make_shared<spdlog::logger>("Korvel-Display",
                                                    std::make_shared<spdlog::sinks::ostream_sink_mt>(display_output));
    // Registered and configured before the first GPU error, because the question is what setting
    // up the GPU log does to loggers that already exist. A registry-wide set_level or set_pattern
    // would change this one too.
    spdlog::register_logger(display);
    display->set_level(spdlog::level::debug);
    // Message text only, so the output can be compared exactly; a changed pattern would add a time
    // or level to it.
    display->set_pattern("%v");

    log_gpu_error(gpu_unit::gpu_base, "Failed to load library");

    EXPECT_EQ(display->level(), spdlog::level::debug);
    // Gets through only while the level is still debug, so the next line checks level and pattern
    // together.
    display->debug("still written");
    EXPECT_EQ(display_output.str(), "still written\n");
    // Loggers created later take the registry's own level, not the GPU log's.
    const auto later = spdlog::create<spdlog::sinks::null_sink_mt>("later");
    // info is spdlog's initial registry level; create() gives it to new loggers, so err here would
    // mean the GPU log had changed the shared setting.
    EXPECT_EQ(later->level(), spdlog::level::info);
    // The GPU log is the default logger, at its own level.
    EXPECT_EQ(spdlog::default_logger()->name(), "QVX-GPU");
    EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::err);
}

// A log that cannot be written costs its lines, never the caller's call.
struct log_failure_case {
    const char* name;
    // Makes the log unwritable inside the fresh folder; it has to run before the first GPU call,
    // which is what writes the log.
    void (*prepare)(const fs::path& folder);
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const log_failure_case& c, std::ostream* out) {
    *out << c.name;
}

class GpuLogFailure : public testing::TestWithParam<log_failure_case> {};

TEST_P(GpuLogFailure, NeverReachesTheCaller) {
    const auto folder = use_fresh_temp_folder();
    GetParam().prepare(folder);
    use_library_folder("gpu-variants/no-post-buffer");
    // The loader has a line to log here because an entry is missing, so the broken log is really
    // exercised; its result must still be the usual -1.
    EXPECT_NO_THROW(EXPECT_EQ(RTQVX_GPU(), -1));
    EXPECT_NO_THROW(EXPECT_EQ(QVX_GPU_PostBuffer(nullptr, nullptr, 0), 513u));
    uint32_t count = 0;
    // The entries that exist stay usable although the line about the missing one could not be
    // written.
    EXPECT_EQ(QVX_GPU_QueryCUDADeviceCount(&count), 512u);
}

// One case spoils the folder above the log, the other puts a folder where the log file should be.
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpuLogFailure,
    testing::Values(log_failure_case{"TemporaryFolderIsAFile",
                                     [](const fs::path& folder) {
                                         const auto file = folder / "not-a-folder";
                                         // The unnamed stream is destroyed at the end of this
                                         // statement, so the file exists and is closed before
                                         // TMPDIR points to it. No path below a regular file can
                                         // be created.
                                         std::ofstream(file) << "x";
                                         setenv("TMPDIR", file.c_str(), 1);
                                     }},
                    log_failure_case{"LogFileIsAFolder",
                                     [](const fs::path& folder) { fs::create_directories(folder / "QVX-GPU.log"); }}),
    [](const testing::TestParamInfo<log_failure_case>& info) { return std::string(info.param.name); });

TEST(GpuExports, ExecutableAndLibrariesExportEveryEntryUnderItsName) {
    const fs::path bin = os::executable_folder();
    const auto program = exported_names(bin / "pelorin");
    // Ends the test with a hint if the program has not been built, instead of one failure per
    // entry.
    ASSERT_FALSE(program.empty()) << "build the pelorin target: " << (bin / "pelorin");
    const std::set<std::string> program_names(program.begin(), program.end());
    for (size_t u = 0; u < unit_count; ++u) {
        const auto library = exported_names(bin / os::linux_library_name(units[u].library));
        const std::set<std::string> library_names(library.begin(), library.end());
        for (const auto& entry : expected_entries(u)) {
            // This one entry has C++ linkage and is exported under its mangled name; the others
            // are looked up under the name as listed.
            const std::string symbol =
                entry.name == "QVX_GPU_AddProcessingKernel" ? decorated_add_processing_kernel : entry.name;
            EXPECT_TRUE(program_names.count(symbol)) << "pelorin does not export " << symbol;
            EXPECT_TRUE(library_names.count(symbol)) << units[u].library << " does not export " << symbol;
        }
    }
    for (const char* loader : {"RTQVX_GPU", "RTQVX_CUDA", "RTQVX_CUDA_OCT", "RTQVX_GPU_NUFFT", "RTQVX_CUDA_NUFFT"})
        EXPECT_TRUE(program_names.count(loader)) << loader;
    EXPECT_FALSE(program_names.count("QVX_GPU_AddProcessingKernel"));
}

// The NUFFT stand-in's k-clock linearization (platform/qvxgpu/kclock_linearization.h): a pure
// sine of whole cycles advances its phase evenly, so the function is the straight line 0 … N−1;
// a constant record has no phase and gives the same line; bad arguments are refused.
TEST(GpuNufftKclock, LinearizationFollowsThePhase) {
    use_fresh_temp_folder();
    constexpr uint32_t n = 1024;
    // -1 lies outside the expected range 0 to N−1, so an element that was not written is noticed.
    std::vector<float> kclock(n), out(n, -1.0f);
    for (uint32_t i = 0; i < n; ++i)
        kclock[i] = float(1000.0 * std::cos(2.0 * 3.14159265358979323846 * 8.0 * i / n));
    ASSERT_EQ(QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), out.data(), n, 1), 512u);
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], float(i), 1e-2) << i;
    // A chirp advances faster at its end: the function bends, still from 0 to N−1.
    for (uint32_t i = 0; i < n; ++i) {
        // The phase in cycles is 8x + 8x², so the rate rises from 8 to 24 cycles per record. Half
        // way it has made 4 + 2 = 6 of 16 cycles; scaled to 1023 that is about 384, well under the
        // limit of 512 − 50 = 462 checked below.
        const double x = double(i) / n;
        kclock[i] = float(1000.0 * std::cos(2.0 * 3.14159265358979323846 * (8.0 * x + 8.0 * x * x)));
    }
    ASSERT_EQ(QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), out.data(), n, 1), 512u);
    EXPECT_NEAR(out.front(), 0.0f, 1e-3);
    EXPECT_NEAR(out.back(), float(n - 1), 1e-2);
    EXPECT_LT(out[n / 2], float(n / 2) - 50) << "the phase advances slower in the first half";
    std::fill(kclock.begin(), kclock.end(), 5.0f);
    ASSERT_EQ(QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), out.data(), n, 1), 512u);
    EXPECT_EQ(out[7], 7.0f) << "no phase: the straight line";
    // Null input, zero length and a last argument of 2 are each refused; the test asks only for
    // something other than 512, not for a particular code.
    EXPECT_NE(QVX_GPU_NUFFT_GetLinearizationFromKclock(nullptr, out.data(), n, 1), 512u);
    EXPECT_NE(QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), out.data(), 0, 1), 512u);
    EXPECT_NE(QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), out.data(), n, 2), 512u);
}

TEST(GpuNufftKclock, ALibraryWithoutItAnswers513) {
    use_fresh_temp_folder();
    use_library_folder("gpu-variants/no-kclock");
    std::vector<float> kclock(16, 1.0f), out(16, -1.0f);
    // The wrapper answers by itself and passes nothing on, hence the output keeps its -1.
    EXPECT_EQ(QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), out.data(), 16, 1), 513u);
    EXPECT_EQ(out[0], -1.0f) << "nothing written";
}

} // namespace
} // namespace gpu_binding_test
