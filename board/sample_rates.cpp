// The fixed frequencies of the sample-rate ids, and the list of valid ids.
#include "board/sample_rates.h"

#include <stdexcept>

namespace qvx {
namespace {

struct sample_rate_row {
    uint32_t id;
    double hz;
};

// In ascending order of id. Ids 144, 148 and 150 are lower rates added after 140; the last three
// are thirds of a gigahertz (the division gives the nearest double).
constexpr sample_rate_row sample_rate_rows[] = {
    {1, 1e3},     {2, 2e3},     {4, 5e3},      {8, 10e3},        {10, 20e3},       {12, 50e3},       {14, 100e3},
    {16, 200e3},  {18, 500e3},  {20, 1e6},     {24, 2e6},        {26, 5e6},        {28, 10e6},       {30, 20e6},
    {33, 25e6},   {34, 50e6},   {36, 100e6},   {37, 125e6},      {38, 160e6},      {39, 180e6},      {40, 200e6},
    {43, 250e6},  {45, 400e6},  {48, 500e6},   {49, 750e6},      {50, 800e6},      {53, 1e9},        {55, 1.2e9},
    {56, 1.25e9}, {58, 1.5e9},  {59, 1.6e9},   {61, 1.8e9},      {63, 2e9},        {106, 2.4e9},     {108, 2.5e9},
    {117, 3e9},   {120, 3.2e9}, {123, 3.6e9},  {128, 4e9},       {140, 4.8e9},     {144, 300e6},     {148, 350e6},
    {150, 370e6}, {160, 5e9},   {162, 5.2e9},  {168, 6e9},       {169, 6.4e9},     {171, 7.2e9},     {173, 8e9},
    {175, 9.6e9}, {176, 10e9},  {178, 10.4e9}, {192, 4e9 / 3.0}, {193, 8e9 / 3.0}, {194, 16e9 / 3.0}};

// The valid ids in the board API's order; some ids stand twice, as two of its names share them.
constexpr uint32_t valid_sample_rates[] = {
    1,   2,   4,   8,   10,  12,  14,  16,  18,  20,  24,  26,  28,  30,  33,  34,  36,  37,  38,  39,  40,
    43,  45,  48,  49,  50,  53,  53,  55,  56,  58,  59,  61,  63,  63,  106, 108, 117, 117, 120, 123, 128,
    128, 140, 144, 148, 150, 160, 160, 162, 168, 169, 171, 173, 175, 176, 176, 178, 192, 193, 194};

} // namespace

template <> const std::vector<sample_rate_t>& values<sample_rate_t>() {
    static const std::vector<sample_rate_t> list = value_list<sample_rate_t>(valid_sample_rates);
    return list;
}

std::optional<double> sample_rate_hz(sample_rate_t id) {
    for (const auto& row : sample_rate_rows)
        if (row.id == static_cast<uint32_t>(id))
            return row.hz;
    return std::nullopt;
}

sample_rate_t sample_rate_from_hz(double hz) {
    for (const auto id : values<sample_rate_t>()) {
        const auto rate = sample_rate_hz(id);
        if (rate && hz - 1 <= *rate && *rate <= hz + 1)
            return id;
    }
    throw std::runtime_error("Invalid frequency");
}

} // namespace qvx
