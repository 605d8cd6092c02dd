// The fixed frequencies of the sample-rate ids, and the list of valid ids.
#include "board/sample_rates.h"

#include <stdexcept>

namespace qvx {
namespace {

// Every sample-rate id as X(id, hertz, names), in the board API's order: ascending, except that
// ids 144, 148 and 150 are lower rates added after 140; the last three are thirds of a gigahertz
// (the division gives the nearest double). `names` is how many of the board API's names share the
// id: an id with two stands twice in the list of valid ids.
// clang-format off
#define QVX_SAMPLE_RATES(X) \
    X(1, 1e3, 1) \
    X(2, 2e3, 1) \
    X(4, 5e3, 1) \
    X(8, 10e3, 1) \
    X(10, 20e3, 1) \
    X(12, 50e3, 1) \
    X(14, 100e3, 1) \
    X(16, 200e3, 1) \
    X(18, 500e3, 1) \
    X(20, 1e6, 1) \
    X(24, 2e6, 1) \
    X(26, 5e6, 1) \
    X(28, 10e6, 1) \
    X(30, 20e6, 1) \
    X(33, 25e6, 1) \
    X(34, 50e6, 1) \
    X(36, 100e6, 1) \
    X(37, 125e6, 1) \
    X(38, 160e6, 1) \
    X(39, 180e6, 1) \
    X(40, 200e6, 1) \
    X(43, 250e6, 1) \
    X(45, 400e6, 1) \
    X(48, 500e6, 1) \
    X(49, 750e6, 1) \
    X(50, 800e6, 1) \
    X(53, 1e9, 2) \
    X(55, 1.2e9, 1) \
    X(56, 1.25e9, 1) \
    X(58, 1.5e9, 1) \
    X(59, 1.6e9, 1) \
    X(61, 1.8e9, 1) \
    X(63, 2e9, 2) \
    X(106, 2.4e9, 1) \
    X(108, 2.5e9, 1) \
    X(117, 3e9, 2) \
    X(120, 3.2e9, 1) \
    X(123, 3.6e9, 1) \
    X(128, 4e9, 2) \
    X(140, 4.8e9, 1) \
    X(144, 300e6, 1) \
    X(148, 350e6, 1) \
    X(150, 370e6, 1) \
    X(160, 5e9, 2) \
    X(162, 5.2e9, 1) \
    X(168, 6e9, 1) \
    X(169, 6.4e9, 1) \
    X(171, 7.2e9, 1) \
    X(173, 8e9, 1) \
    X(175, 9.6e9, 1) \
    X(176, 10e9, 2) \
    X(178, 10.4e9, 1) \
    X(192, 4e9 / 3.0, 1) \
    X(193, 8e9 / 3.0, 1) \
    X(194, 16e9 / 3.0, 1)
// clang-format on

struct sample_rate_row {
    uint32_t id;
    double hz;
};

constexpr sample_rate_row sample_rate_rows[] = {
#define QVX_SAMPLE_RATE_ROW(id, hz, names) {id, hz},
    QVX_SAMPLE_RATES(QVX_SAMPLE_RATE_ROW)
#undef QVX_SAMPLE_RATE_ROW
};

} // namespace

template <> const std::vector<sample_rate_t>& values<sample_rate_t>() {
    // Each id as many times as the board API has names for it.
    static const std::vector<sample_rate_t> list = [] {
        std::vector<sample_rate_t> ids;
#define QVX_SAMPLE_RATE_IDS(id, hz, names) ids.insert(ids.end(), names, sample_rate_t{id});
        QVX_SAMPLE_RATES(QVX_SAMPLE_RATE_IDS)
#undef QVX_SAMPLE_RATE_IDS
        return ids;
    }();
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
