#pragma once
// What the board benchmarks' option pages need of the first board of the system: its kind, its
// FPGA version and its bytes per sample. Reading them may fail (the board layer's error); the
// page then keeps the text and refuses Next with it.

#include "board/enums.h"
#include "board/versions.h"
#include "wizards/benchmarks/benchmark_state.h"

#include <QString>

#include <cstdint>
#include <string>

struct first_board_facts_t {
    qvx::board_type_t kind{};
    qvx::version_t fpga_version{};
    int32_t bytes_per_sample = 0;
    std::string error; // why the facts could not be read; empty when they were
};

first_board_facts_t read_first_board_facts(const benchmark_state_t& state);

// Shows a critical message box "Error" with the text (refusing a page's Next).
void show_benchmark_error(QWidget* parent, const QString& text);

// True when the value fits the benchmark state's 32-bit signed settings.
bool fits_benchmark_setting(int64_t value);
