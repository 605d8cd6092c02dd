// The acquire page's GPU mode and its tool tip as the run-time loaders answer them, with only some
// of the GPU processing libraries installed (each row runs in a folder holding just those).

#include "config/acquire_conf_widget.h"
#include "config/gpu_conf_widget.h"

#include "tests/config/page_test_support.h"
#include "tests/support/gpu_library_presence.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct gpu_presence_row {
    const char* name;
    std::vector<std::string> libraries;
    std::optional<int> devices;
    gpu_libraries_t expected; // base = GPU and CUDA, OCT = CUDA OCT, NUFFT = CUDA NUFFT
    const char* tip;
};

void PrintTo(const gpu_presence_row& row, std::ostream* os) {
    *os << row.name;
}

const char* const needs_both = "Requires QVX-GPU-BASE and QVX-GPU-OCT.";
const char* const base_and_oct = "Following QVX-GPU libraries are installed:\n - QVX-GPU-BASE\n - QVX-GPU-OCT";

const gpu_presence_row gpu_presence_rows[] = {
    {"none", {}, {}, {false, false, false}, needs_both},
    {"oct_only",
     {"QVX_CUDA_OCT"},
     {},
     {false, true, false},
     "Requires QVX-GPU-BASE and QVX-GPU-OCT.\nOnly QVX-GPU-OCT is installed."},
    {"base_only",
     {"QVX_GPU", "QVX_CUDA"},
     {},
     {true, false, false},
     "Requires QVX-GPU-BASE and QVX-GPU-OCT.\nOnly QVX-GPU-BASE is installed."},
    // The base needs both libraries: either alone is no base.
    {"gpu_without_cuda",
     {"QVX_GPU", "QVX_CUDA_OCT"},
     {},
     {false, true, false},
     "Requires QVX-GPU-BASE and QVX-GPU-OCT.\nOnly QVX-GPU-OCT is installed."},
    {"cuda_without_gpu",
     {"QVX_CUDA", "QVX_CUDA_OCT", "QVX_CUDA_NUFFT"},
     {},
     {false, true, true},
     "Requires QVX-GPU-BASE and QVX-GPU-OCT.\nOnly QVX-GPU-OCT is installed."},
    {"nufft_without_oct",
     {"QVX_GPU", "QVX_CUDA", "QVX_GPU_NUFFT", "QVX_CUDA_NUFFT"},
     {},
     {true, false, true},
     "Requires QVX-GPU-BASE and QVX-GPU-OCT.\nOnly QVX-GPU-BASE is installed."},
    {"base_and_oct", {"QVX_GPU", "QVX_CUDA", "QVX_CUDA_OCT"}, {}, {true, true, false}, base_and_oct},
    // NUFFT is the CUDA NUFFT library; the GPU NUFFT library alone does not count.
    {"gpu_nufft_only", {"QVX_GPU", "QVX_CUDA", "QVX_CUDA_OCT", "QVX_GPU_NUFFT"}, {}, {true, true, false}, base_and_oct},
    {"all",
     {"QVX_GPU", "QVX_CUDA", "QVX_CUDA_OCT", "QVX_GPU_NUFFT", "QVX_CUDA_NUFFT"},
     {},
     {true, true, true},
     "Following QVX-GPU libraries are installed:\n - QVX-GPU-BASE\n - QVX-GPU-OCT\n - QVX-GPU-NUFFT"},
    // The device count says nothing about which libraries are installed.
    {"all_without_devices",
     {"QVX_GPU", "QVX_CUDA", "QVX_CUDA_OCT", "QVX_GPU_NUFFT", "QVX_CUDA_NUFFT"},
     0,
     {true, true, true},
     "Following QVX-GPU libraries are installed:\n - QVX-GPU-BASE\n - QVX-GPU-OCT\n - QVX-GPU-NUFFT"},
};

class AcquireGpuLibraries : public ::testing::TestWithParam<gpu_presence_row> {};

} // namespace

TEST_P(AcquireGpuLibraries, ModeAndToolTipFollowTheLoaders) {
    const gpu_presence_row& row = GetParam();
    if (!gpu_library_presence::in_chosen_folder())
        return gpu_library_presence::run_current_test_with(row.libraries, row.devices);

    const gpu_libraries_t found = gpu_libraries_t::installed();
    EXPECT_EQ(found.base, row.expected.base);
    EXPECT_EQ(found.oct, row.expected.oct);
    EXPECT_EQ(found.nufft, row.expected.nufft);

    AcquireConfWidget page(AcquireDomain(board_of(56)));
    auto* gpu = control<QRadioButton>(page, "gpuRadioButton");
    const bool offered = row.expected.base && row.expected.oct;
    EXPECT_EQ(gpu->isEnabled(), offered);
    EXPECT_EQ(gpu->toolTip().toStdString(), row.tip);

    // A stored GPU mode is shown only where it is offered, else as time domain (and reported).
    Acquisition_configuration c = page.get_config();
    c.mode = Acquisition_mode::gpu;
    page.set_config(c);
    EXPECT_EQ(page.get_config().mode, offered ? Acquisition_mode::gpu : Acquisition_mode::time_domain);
}

// The GPU page's device list comes from the GPU base library's device count: empty without that
// library, one emulated device by default, none with QVX_GPU_EMULATED_DEVICES=0.
TEST_P(AcquireGpuLibraries, GpuPageDevicesFollowTheLoaders) {
    const gpu_presence_row& row = GetParam();
    if (!gpu_library_presence::in_chosen_folder())
        return gpu_library_presence::run_current_test_with(row.libraries, row.devices);

    const bool base_library = std::find(row.libraries.begin(), row.libraries.end(), "QVX_GPU") != row.libraries.end();
    const int expected = base_library ? row.devices.value_or(1) : 0;
    Board board = board_of(56);
    GpuConfWidget page(board, nullptr, 0);
    QComboBox* list = nullptr;
    for (QComboBox* box : page.findChildren<QComboBox*>())
        if (box->parent() == &page)
            list = box; // the only combo box outside the page's groups
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), expected);
    EXPECT_EQ(page.get_config().device_index, expected > 0 ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(Installed, AcquireGpuLibraries, ::testing::ValuesIn(gpu_presence_rows),
                         [](const auto& info) { return std::string(info.param.name); });
