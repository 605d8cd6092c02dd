// The side files the FFT pages name (a background record, a linearization function), as files
// that are no files: a FIFO no one writes to, a link to a device, a file past the size the setting
// takes, a folder and garbage of the wrong size. None waits or holds more memory than such a file
// can be; each is refused with the setting's words (and why, for what is no regular file) before
// anything reaches a board.
#include "acquisition/acquisition_fpga.h"
#include "acquisition/acquisition_gpu.h"
#include "platform/os/small_file.h"
#include "tests/support/hostile_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

std::string side_file_refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

TEST(SideFileKinds, WhatIsNoSideFileIsRefusedBeforeABoardSeesIt) {
    QTemporaryDir scratch;
    const std::filesystem::path folder = scratch.path().toStdString();
    const std::filesystem::path file = folder / "side.bin";
    constexpr uint32_t record_length = 4096; // a background record of 8192 bytes
    hostile_files::each_kind(file, folder, 2 * record_length, [&](hostile_files::kind_t kind) {
        const std::string told =
            side_file_refusal([&] { (void)fpga_fft_detail::background_record(file.string(), record_length); });
        const std::string expected =
            kind == hostile_files::kind_t::sparse || kind == hostile_files::kind_t::garbage
                ? "Background subtraction file does not have the right size"
                : "Invalid Background subtraction file: " + file.string() + ": " + hostile_files::refusal_words(kind);
        EXPECT_EQ(told, expected);
    });
    hostile_files::each_kind(
        file, folder, os::file_kind_bound(os::file_kind_t::side_file), [&](hostile_files::kind_t kind) {
            const std::string told =
                side_file_refusal([&] { (void)gpu_backend_detail::linearization_values(file.string()); });
            if (kind == hostile_files::kind_t::garbage) {
                EXPECT_EQ(told, "accepted") << "a linearization function of any length is taken";
                return;
            }
            const std::string words = kind == hostile_files::kind_t::sparse ? "more than a file of its kind can be"
                                                                            : hostile_files::refusal_words(kind);
            EXPECT_EQ(told.rfind("Invalid Linearization function file: " + file.string() + ": ", 0), 0u) << told;
            EXPECT_NE(told.find(words), std::string::npos) << told;
        });
}
