// The GPU processing page: the device list (emulated libraries and injected failures), the
// length rules, the OCT outputs, the linearization groups and the missing NUFFT libraries.

#include "config/gpu_conf_widget.h"
#include "model/notifier.h"
#include "tests/support/widget_controls.h"
#include "tests/support/hub_recorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// An empty max_length describes a board that reports no FFT length; the page then starts at 8192
// instead of the board's value.
Board gpu_board(std::optional<uint32_t> max_length = 65536) {
    Board board;
    board.system_id = 1;
    board.board_id = 1;
    board.max_fft_length = max_length;
    return board;
}

// The compute-device list has no object name: it is the only combo box outside the FFT group.
QComboBox* devices(QWidget& page) {
    for (QComboBox* box : page.findChildren<QComboBox*>())
        if (box->parent() == &page)
            return box;
    ADD_FAILURE() << "no device list";
    return nullptr;
}

bool available() {
    return true;
}
bool missing() {
    return false;
}

class GpuPage : public clean_hub_test {
  protected:
    // The variable is removed so that a value from the calling shell cannot change the device
    // count. The two NUFFT probes are replaced after reset_libraries, because the reset would undo
    // them; with that the tests do not depend on which libraries are installed.
    void SetUp() override {
        clean_hub_test::SetUp();
        unsetenv("QVX_GPU_EMULATED_DEVICES");
        GpuConfWidget::reset_libraries();
        GpuConfWidget::libraries().cuda_nufft_available = available;
        GpuConfWidget::libraries().gpu_nufft_available = available;
    }
    void TearDown() override {
        GpuConfWidget::reset_libraries();
        clean_hub_test::TearDown();
    }
};

} // namespace

TEST_F(GpuPage, ListsTheEmulatedDevices) {
    GpuConfWidget page(gpu_board(), nullptr, 0);
    EXPECT_EQ(page.windowTitle(), "Configure QVX-GPU");
    ASSERT_EQ(devices(page)->count(), 1);
    EXPECT_EQ(devices(page)->itemText(0), "0 - Emulated GPU 0 (host CPU)");
    EXPECT_EQ(page.get_config().device_index, 0);
    EXPECT_EQ(control<QSpinBox>(page, "lenSamplesSpinBox")->value(), 65536);
    EXPECT_EQ(control<QComboBox>(page, "formatComboBox")->currentText(), "log");
    EXPECT_EQ(control<QComboBox>(page, "windowsComboBox")->currentText(), "Blackman-Harris");
    EXPECT_TRUE(control<QCheckBox>(page, "rawPlusFftCheckBox")->isChecked());
    EXPECT_EQ(control<QComboBox>(page, "kclockChannelComboBox")->itemText(0), "Channel A");
}

TEST_F(GpuPage, NoDeviceMeansIndexMinusOne) {
    setenv("QVX_GPU_EMULATED_DEVICES", "0", 1);
    GpuConfWidget page(gpu_board(std::nullopt), nullptr, 0);
    EXPECT_EQ(devices(page)->count(), 0);
    EXPECT_EQ(page.get_config().device_index, -1);
    EXPECT_EQ(control<QSpinBox>(page, "lenSamplesSpinBox")->value(), 8192);
    Gpu_configuration config = page.get_config();
    // With an empty list there is nothing to select, so a stored 0 or 3 reads back as -1 just like
    // -1 itself.
    for (int index : {-1, 0, 3}) {
        config.device_index = index;
        page.set_config(config);
        EXPECT_EQ(page.get_config().device_index, -1);
    }
}

TEST_F(GpuPage, DeviceIndexIsHeldWithinTheList) {
    setenv("QVX_GPU_EMULATED_DEVICES", "3", 1);
    GpuConfWidget page(gpu_board(), nullptr, 0);
    ASSERT_EQ(devices(page)->count(), 3);
    EXPECT_EQ(devices(page)->itemText(2), "2 - Emulated GPU 2 (host CPU)");
    Gpu_configuration config = page.get_config();
    // Three devices give the indices 0 to 2. After 2 has been shown, 3 leads to 0, so an index
    // outside the list selects the first device and neither keeps the selection nor takes the
    // nearest.
    for (auto [stored, shown] : {std::pair{2, 2}, {3, 0}, {-1, 0}, {1, 1}}) {
        config.device_index = stored;
        page.set_config(config);
        EXPECT_EQ(page.get_config().device_index, shown) << stored;
    }
}

TEST_F(GpuPage, AFailingDeviceNameAfterAGoodCountGivesAPlaceholder) {
    // In these probes 512 is the code the page takes as success, while 513 makes the name of
    // device 1 fail.
    GpuConfWidget::libraries().device_count = [](uint32_t* count) {
        *count = 2;
        return int32_t{512};
    };
    GpuConfWidget::libraries().device_name = [](int32_t index, char* name, int32_t size) {
        if (index == 1)
            return int32_t{513};
        std::memset(name, 'x', static_cast<size_t>(size)); // all 256 bytes, no terminating NUL
        return int32_t{512};
    };
    GpuConfWidget page(gpu_board(), nullptr, 0);
    ASSERT_EQ(devices(page)->count(), 2);
    // The name buffer has 256 bytes and the last one is kept for the terminating NUL, so 255
    // characters remain of a name that fills it.
    EXPECT_EQ(devices(page)->itemText(0), "0 - " + QString(255, 'x'));
    EXPECT_EQ(devices(page)->itemText(1), "1 - unnamed device");
}

TEST_F(GpuPage, FollowsTheRecordLength) {
    struct row {
        uint32_t record;
        int length;
        QString window, padding;
    };
    // The length is the next power of two that holds the record, at least 2: 3000 gives 4096 with
    // 4096 - 3000 = 1096 padded, and 1 gives 2 with 1 padded. 4096 is a power already and is kept.
    for (const row& r : {row{3000, 4096, "3000", "1096"}, row{1, 2, "1", "1"}, row{4096, 4096, "4096", "0"}}) {
        GpuConfWidget page(gpu_board(), nullptr, 0);
        notifier::instance().notify(notification_t::record_length_changed, QVariant::fromValue(r.record), 1, 0);
        // The minimum moves with the record too, so the spin box does not accept a shorter length.
        // The value comes down from 65536 to this minimum.
        EXPECT_EQ(control<QSpinBox>(page, "lenSamplesSpinBox")->minimum(), r.length);
        EXPECT_EQ(control<QSpinBox>(page, "lenSamplesSpinBox")->value(), r.length);
        EXPECT_EQ(control<QLineEdit>(page, "windowLenLineEdit")->text(), r.window);
        EXPECT_EQ(control<QLineEdit>(page, "paddingLenLineEdit")->text(), r.padding);
    }
}

TEST_F(GpuPage, TypedLengthRoundsOnALogarithmicScale) {
    // The halfway point between two powers is the lower one times the square root of 2. Between
    // 4096 and 8192 that is about 5792.6, so 5792 goes down and 5793 goes up; between 4 and 8 it
    // is about 5.66, so 5 gives 4 and 6 gives 8. 0 has no logarithm and is left as it is.
    for (auto [typed, expected] :
         {std::pair{3000, 4096}, {2896, 2048}, {5792, 4096}, {5793, 8192}, {3, 4}, {5, 4}, {6, 8}, {0, 0}}) {
        GpuConfWidget page(gpu_board(), nullptr, 0);
        auto* box = control<QSpinBox>(page, "lenSamplesSpinBox");
        box->setValue(typed);
        emit box->editingFinished();
        EXPECT_EQ(box->value(), expected) << typed;
        // The window stays at 65536 whatever length is typed, so the padding text turns negative:
        // 4096 gives -61440.
        EXPECT_EQ(control<QLineEdit>(page, "paddingLenLineEdit")->text(), QString::number(expected - 65536)) << typed;
    }
}

TEST_F(GpuPage, OctOutputs) {
    struct row {
        std::set<int> stored;
        bool raw;
        QString shown;
        std::set<int> read;
    };
    // 1024 in the set belongs to the raw check box and the other codes to the format list. From
    // {2, 8} the page keeps just 8, 1024 alone is completed with the log code 1, and the unknown
    // codes 3 and 7 leave log on show.
    for (const row& r :
         {row{{1, 1024}, true, "log", {1, 1024}}, row{{2, 8}, false, "real", {8}}, row{{16}, false, "imag", {16}},
          row{{1024}, true, "log", {1, 1024}}, row{{3, 7}, false, "log", {1}}}) {
        GpuConfWidget page(gpu_board(), nullptr, 0);
        Gpu_configuration config = page.get_config();
        config.oct_outputs = r.stored;
        config.psoct_outputs = {4, 8};
        page.set_config(config);
        EXPECT_EQ(control<QComboBox>(page, "formatComboBox")->currentText(), r.shown);
        EXPECT_EQ(control<QCheckBox>(page, "rawPlusFftCheckBox")->isChecked(), r.raw);
        EXPECT_EQ(page.get_config().oct_outputs, r.read);
        EXPECT_TRUE(page.get_config().psoct_outputs.empty());
    }
}

TEST_F(GpuPage, LinearizationGroupsExcludeEachOther) {
    GpuConfWidget page(gpu_board(), nullptr, 0);
    auto* kclock = control<QGroupBox>(page, "kclockGroupBox");
    auto* function = control<QGroupBox>(page, "linFuncGroupBox");
    EXPECT_EQ(page.get_config().linearization, 1); // neither checked
    // Unchecking one group checks the other, so once either has been used one of the two is on.
    // Linearization 2 goes with kclockGroupBox and 1 with linFuncGroupBox; with neither checked it
    // also reads 1.
    kclock->setChecked(true);
    EXPECT_FALSE(function->isChecked());
    kclock->setChecked(false);
    EXPECT_TRUE(function->isChecked());
    function->setChecked(false);
    EXPECT_TRUE(kclock->isChecked());
    Gpu_configuration config = page.get_config();
    config.linearization = 2;
    page.set_config(config);
    EXPECT_TRUE(kclock->isChecked());
    EXPECT_EQ(page.get_config().linearization, 2);
    config.linearization = 1;
    page.set_config(config);
    EXPECT_TRUE(function->isChecked());
    EXPECT_FALSE(kclock->isChecked());
}

TEST_F(GpuPage, MissingNufftLibraries) {
    GpuConfWidget::libraries().cuda_nufft_available = missing;
    GpuConfWidget::libraries().gpu_nufft_available = missing;
    GpuConfWidget page(gpu_board(), nullptr, 0);
    auto* nufft = control<QGroupBox>(page, "nufftGroupBox");
    auto* generate = control<QPushButton>(page, "getLinpushButton");
    EXPECT_TRUE(nufft->isEnabled()); // tested only from the first set_config on
    Gpu_configuration config = page.get_config();
    // The record asks for NUFFT, but the page unchecks and disables the group, so the request does
    // not come back from get_config.
    config.nufft_enabled = true;
    page.set_config(config);
    EXPECT_FALSE(nufft->isChecked());
    EXPECT_FALSE(nufft->isEnabled());
    EXPECT_EQ(nufft->toolTip(), "Requires QVX-GPU-NUFFT");
    EXPECT_FALSE(page.get_config().nufft_enabled);
    EXPECT_FALSE(generate->isEnabled());
    // The button's tooltip follows the linearization group: it names the missing library while the
    // function group is on and is cleared when kclockGroupBox takes over.
    control<QGroupBox>(page, "linFuncGroupBox")->setChecked(true);
    EXPECT_EQ(generate->toolTip(), "Requires QVX-GPU-NUFFT");
    control<QGroupBox>(page, "kclockGroupBox")->setChecked(true);
    EXPECT_EQ(generate->toolTip(), "");
}

TEST_F(GpuPage, PresentNufftLibrariesLeaveTheControls) {
    GpuConfWidget page(gpu_board(), nullptr, 0);
    Gpu_configuration config = page.get_config();
    config.nufft_enabled = true;
    config.linearization = 1;
    page.set_config(config);
    EXPECT_TRUE(control<QGroupBox>(page, "nufftGroupBox")->isEnabled());
    EXPECT_TRUE(page.get_config().nufft_enabled);
    EXPECT_TRUE(control<QPushButton>(page, "getLinpushButton")->isEnabled());
    EXPECT_EQ(control<QPushButton>(page, "getLinpushButton")->toolTip(), "");
}

TEST_F(GpuPage, GenerateButtonAndDefaultLinearizationFile) {
    GpuConfWidget page(gpu_board(), nullptr, 0);
    QSignalSpy generate(&page, &GpuConfWidget::generate_linearization_function);
    emit control<QPushButton>(page, "getLinpushButton")->pressed();
    EXPECT_EQ(generate.count(), 1);
    page.set_linearization_file_default();
    EXPECT_EQ(page.get_config().linearization_file, (std::filesystem::current_path() / "Linearization.bin").string());
}

TEST_F(GpuPage, ShownRecordsReadBackAsThemselves) {
    // Four devices make the indices 0 to 3 drawn below valid; with fewer, some would fall back to
    // 0 and not read back.
    setenv("QVX_GPU_EMULATED_DEVICES", "4", 1);
    GpuConfWidget page(gpu_board(), nullptr, 0);
    std::mt19937 random(2911);
    // 1024 is not among the codes, as it is the raw flag and is added separately. One code is
    // drawn per record because the page returns a single format.
    const std::vector<int> codes{1, 2, 4, 8, 16, 512};
    for (int i = 0; i < 200; ++i) {
        Gpu_configuration config;
        config.length_samples = uint32_t{1} << (random() % 25);
        // Unlike on the FFT page, window and padding are drawn independently of the length:
        // set_config shows them as stored and does not work them out again.
        config.window_length_samples = random() % 100000;
        config.padding_length_samples = random() % 100000;
        config.window = static_cast<int32_t>(random() % 6);
        config.oct_outputs = {codes[random() % codes.size()]};
        if (random() % 2)
            config.oct_outputs.insert(1024);
        config.disp_comp_enabled = random() % 2;
        config.disp_comp_file = "dc" + std::to_string(random() % 100) + ".bin";
        config.nufft_enabled = random() % 2;
        config.linearization = 1 + static_cast<int32_t>(random() % 2);
        config.linearization_file = "lin" + std::to_string(random() % 100) + ".bin";
        config.device_index = static_cast<int32_t>(random() % 4);
        page.set_config(config);
        EXPECT_EQ(page.get_config(), config) << i;
    }
}

// The emulated libraries themselves, through the page's default probes. Each test runs in a
// process of its own, so the folder chosen here is the one the libraries are first loaded from.
namespace {

void use_gpu_variant(const char* variant) {
    const std::filesystem::path folder =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "gpu-variants" / variant;
    ASSERT_TRUE(std::filesystem::exists(folder)) << folder;
    // The variable has to be set before the libraries are first loaded, so the tests call this
    // function ahead of building the page.
    setenv("PELORIN_LIBRARY_DIR", folder.c_str(), 1);
}

class GpuPageEmulated : public clean_hub_test {
  protected:
    // Unlike GpuPage, this fixture leaves the default NUFFT probes in place, so the answers come
    // from the libraries that are loaded.
    void SetUp() override {
        clean_hub_test::SetUp();
        unsetenv("QVX_GPU_EMULATED_DEVICES");
        GpuConfWidget::reset_libraries();
    }
    void TearDown() override {
        unsetenv("PELORIN_LIBRARY_DIR");
        clean_hub_test::TearDown();
    }
};

} // namespace

TEST_F(GpuPageEmulated, CountSucceedsNameFails) {
    use_gpu_variant("no-device-name");
    GpuConfWidget page(gpu_board(), nullptr, 0);
    ASSERT_EQ(devices(page)->count(), 1);
    // A device that is counted but cannot be named stays in the list and can still be selected.
    EXPECT_EQ(devices(page)->itemText(0), "0 - unnamed device");
    EXPECT_EQ(page.get_config().device_index, 0);
}

TEST_F(GpuPageEmulated, NufftLibrariesMissing) {
    use_gpu_variant("no-nufft");
    GpuConfWidget page(gpu_board(), nullptr, 0);
    Gpu_configuration config = page.get_config();
    // The same request as in MissingNufftLibraries, refused here because the default probes do not
    // find the libraries in the chosen folder.
    config.nufft_enabled = true;
    page.set_config(config);
    EXPECT_FALSE(control<QGroupBox>(page, "nufftGroupBox")->isEnabled());
    EXPECT_EQ(control<QGroupBox>(page, "nufftGroupBox")->toolTip(), "Requires QVX-GPU-NUFFT");
    EXPECT_FALSE(page.get_config().nufft_enabled);
    EXPECT_FALSE(control<QPushButton>(page, "getLinpushButton")->isEnabled());
}

TEST_F(GpuPageEmulated, NufftLibrariesPresent) {
    // No variant folder is chosen here, so the libraries are loaded from where they are found by
    // default.
    GpuConfWidget page(gpu_board(), nullptr, 0);
    Gpu_configuration config = page.get_config();
    config.nufft_enabled = true;
    page.set_config(config);
    EXPECT_TRUE(control<QGroupBox>(page, "nufftGroupBox")->isEnabled());
    EXPECT_TRUE(page.get_config().nufft_enabled);
    EXPECT_TRUE(control<QPushButton>(page, "getLinpushButton")->isEnabled());
}
