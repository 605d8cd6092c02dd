// The board capability facts as data: one row per board kind in each table below, row 0 standing
// for every value outside 1 to 61 (a kind read from a file or a corrupt configuration), so that
// no lookup can read past a table. Every function is a plain read of its kind's row.
#include "board/capabilities.h"

#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>

namespace qvu {
namespace {

using bus = qvx::bus_type_t;
using qvx::version_t;

// The units are 64-bit so that products in the memory table stay exact: 4 * GiB is 4294967296, one
// more than 32 bits can hold.
constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr uint64_t GiB = 1024 * MiB;

// Kinds 1 to 61 plus row 0. The static_asserts below tie the length of each table to this number,
// so a new kind needs a row in all of them.
constexpr size_t row_count = 62;

// The row of a kind: the kind itself for 1 to 61, row 0 for any other value.
constexpr size_t row_of(qvx::board_type_t kind) {
    // The unsigned value lets one comparison cover both ends of the range: 61 gives row 61, while
    // 62 or 4294967295 gives row 0.
    const auto k = static_cast<uint32_t>(kind);
    return k < row_count ? k : 0;
}

// A generation that may change at an FPGA version; a negative generation means the kind has none.
struct generation_rule {
    // The generation for versions below `from`, or for every version when `from` is unset. It is
    // signed so that -1 can mark a kind without a generation, since 0 is a real value used by
    // kinds 1 to 6.
    int8_t before;
    std::optional<version_t> from;
    int8_t from_value;
};
constexpr generation_rule no_gen{-1, std::nullopt, -1};
// With `from` unset, the third value is not consulted; repeating g keeps both ends of the rule
// equal.
constexpr generation_rule gen(int8_t g) {
    return {g, std::nullopt, g};
}
// Kind 31, for example, is gen_from(2, {7, 0}, 4): generation 2 below FPGA version 7.0, and
// generation 4 from 7.0 on.
constexpr generation_rule gen_from(int8_t before, version_t from, int8_t after) {
    return {before, from, after};
}

// PCIe generation and lanes; negative where the link is unknown.
struct link_row {
    // Zero is a known value here, not a missing one: kinds 1 to 3 and 7 to 9 on the PCI bus hold
    // {0, 0}, and the link functions return that 0 instead of throwing.
    int8_t generation;
    int8_t lanes;
};
constexpr link_row no_link{-1, -1};

// Pre-trigger and record alignment in samples; 0 where unknown.
struct alignment_row {
    // The two alignments are kept apart because they can differ: kinds 1 to 3 need 4 samples
    // before the trigger but 16 for the record.
    int16_t pre_trigger;
    int16_t record;
};
constexpr alignment_row no_align{0, 0};

// The rows below fill these fields by position, so reordering or inserting a field means changing
// every row with it.
struct facts_row {
    // 0 where the kind has no known sample width, as for kind 60; such a kind also has 0 bytes per
    // sample.
    uint8_t bits;
    bus bus_type;
    generation_rule generation;
    link_row link;
    alignment_row alignment;
    int16_t min_fft;
    int32_t serial;
};

// clang-format off
constexpr facts_row facts[] = {
// kind       bits bus        generation  PCIe link  alignment  min FFT  serial
    /*  0 */ {0, bus::pcie, no_gen, no_link, no_align, 256, 0},
    /*  1 */ {8, bus::pci, gen(0), {0, 0}, {4, 16}, 256, 100000},
    /*  2 */ {12, bus::pci, gen(0), {0, 0}, {4, 16}, 256, 200000},
    /*  3 */ {12, bus::pci, gen(0), {0, 0}, {4, 16}, 256, 300000},
    /*  4 */ {0, bus::pci, gen(0), no_link, no_align, 256, 0},
    /*  5 */ {0, bus::pci, gen(0), no_link, no_align, 256, 0},
    /*  6 */ {0, bus::pci, gen(0), no_link, no_align, 256, 0},
    /*  7 */ {14, bus::pci, gen(1), {0, 0}, {16, 16}, 128, 600000},
    /*  8 */ {8, bus::pci, gen(1), {0, 0}, {32, 32}, 256, 700000},
    /*  9 */ {16, bus::pci, gen(1), {0, 0}, {16, 16}, 128, 800000},
    /* 10 */ {0, bus::pci, gen(1), no_link, no_align, 256, 0},
    /* 11 */ {16, bus::pcie, gen(1), {1, 4}, {32, 32}, 256, 900000},
    /* 12 */ {14, bus::pcie, gen(1), no_link, no_align, 256, 990000},
    /* 13 */ {8, bus::pcie, gen(1), {1, 8}, {64, 64}, 256, 910000},
    /* 14 */ {12, bus::pcie, gen(1), {1, 8}, {32, 32}, 256, 920000},
    /* 15 */ {12, bus::pcie, gen(1), {1, 8}, no_align, 256, 920000},
    /* 16 */ {14, bus::pcie, gen(1), {1, 8}, {32, 32}, 256, 940000},
    /* 17 */ {10, bus::pcie, gen(1), no_link, no_align, 256, 940000},
    /* 18 */ {12, bus::pcie, gen(1), {1, 8}, {32, 32}, 256, 930000},
    /* 19 */ {12, bus::pcie, gen(1), no_link, no_align, 256, 920000},
    /* 20 */ {10, bus::pcie, gen(1), no_link, no_align, 256, 900000},
    /* 21 */ {8, bus::pcie, gen(1), no_link, no_align, 256, 910000},
    /* 22 */ {16, bus::pcie, gen(1), {1, 8}, {32, 32}, 256, 950000},
    /* 23 */ {0, bus::pcie, gen(1), no_link, no_align, 256, 0},
    /* 24 */ {16, bus::pcie, gen(1), {1, 8}, {32, 32}, 256, 960000},
    /* 25 */ {12, bus::pcie, gen(2), {2, 8}, {128, 128}, 256, 970000},
    /* 26 */ {8, bus::pcie, gen(1), no_link, no_align, 256, 810000},
    /* 27 */ {12, bus::pcie, gen(2), {2, 8}, no_align, 256, 980000},
    /* 28 */ {8, bus::usb, gen(1), no_link, no_align, 256, 780000},
    /* 29 */ {12, bus::pcie, gen(2), {3, 8}, {128, 128}, 256, 980000},
    /* 30 */ {14, bus::pcie, gen(2), {2, 8}, {128, 128}, 256, 820000},
    /* 31 */ {16, bus::pcie, gen_from(2, {7, 0}, 4), no_link, no_align, 256, 830000},
    /* 32 */ {12, bus::pcie, gen(3), {1, 1}, {32, 32}, 256, 850000},
    /* 33 */ {12, bus::pcie, gen(2), {3, 8}, {128, 128}, 256, 860000},
    /* 34 */ {12, bus::pcie, gen(3), {1, 1}, {32, 32}, 256, 870000},
    /* 35 */ {12, bus::pcie, gen(4), {2, 4}, {32, 32}, 256, 880000},
    /* 36 */ {14, bus::pcie, gen(2), no_link, no_align, 256, 890000},
    /* 37 */ {14, bus::pcie, gen(4), {1, 1}, {32, 32}, 256, 840000},
    /* 38 */ {12, bus::pcie, gen(2), no_link, no_align, 256, 880000},
    /* 39 */ {0, bus::thunderbolt, gen(2), no_link, no_align, 256, 860000},
    /* 40 */ {14, bus::pcie, gen_from(2, {7, 0}, 4), {3, 8}, no_align, 256, 790000},
    /* 41 */ {16, bus::pcie, gen_from(2, {7, 0}, 4), no_link, no_align, 256, 830000},
    /* 42 */ {12, bus::pcie, gen(2), no_link, no_align, 256, 970000},
    /* 43 */ {12, bus::oculink, gen(2), no_link, no_align, 256, 110000},
    /* 44 */ {12, bus::pcie, gen(4), {2, 4}, {32, 32}, 256, 690000},
    /* 45 */ {8, bus::pcie, gen(4), {2, 4}, {64, 64}, 512, 610000},
    /* 46 */ {14, bus::pcie, gen(2), {4, 8}, {128, 128}, 256, 500000},
    /* 47 */ {16, bus::pcie, gen(4), {2, 4}, {32, 32}, 256, 630000},
    /* 48 */ {8, bus::pcie, gen(4), {2, 4}, {64, 64}, 512, 620000},
    /* 49 */ {14, bus::pcie, gen(2), {4, 8}, {128, 128}, 256, 530000},
    /* 50 */ {10, bus::pcie, gen_from(2, {5, 0}, 4), no_link, no_align, 256, 0},
    /* 51 */ {12, bus::pcie, gen(4), {3, 4}, {128, 128}, 256, 120000},
    /* 52 */ {8, bus::pcie, gen(4), {1, 1}, {32, 32}, 256, 710000},
    /* 53 */ {12, bus::pcie, gen(4), {3, 4}, {128, 128}, 256, 760000},
    /* 54 */ {14, bus::pcie, gen(4), {2, 4}, {32, 32}, 256, 640000},
    /* 55 */ {12, bus::pcie, gen(2), {4, 16}, {128, 128}, 256, 340000},
    /* 56 */ {12, bus::pcie, gen(2), {4, 16}, {128, 128}, 256, 380000},
    /* 57 */ {14, bus::pcie, gen(4), {2, 4}, {32, 32}, 256, 680000},
    /* 58 */ {12, bus::pcie, gen(4), {3, 4}, {128, 128}, 256, 750000},
    /* 59 */ {12, bus::pcie, gen_from(2, {20, 0}, 4), {4, 16}, {128, 128}, 256, 400000},
    /* 60 */ {0, bus::pcie, no_gen, no_link, no_align, 256, 0},
    /* 61 */ {12, bus::pcie, gen(2), {4, 16}, {128, 128}, 256, 390000},
};
// This checks the number of rows, not their order. A row's position is its kind, so two swapped
// rows would still compile and give each kind the other's facts.
static_assert(std::size(facts) == row_count, "one row per board kind, row 0 for the others");
// clang-format on

constexpr memory_size_options_t sizes(std::initializer_list<uint64_t> list) {
    // The count serves as both the next free index and the length. Readers have to go by it and
    // not stop at a zero size, because 0 can be a listed entry: kind 13 has a count of 4 and its
    // first size is 0.
    memory_size_options_t m;
    for (uint64_t size : list)
        m.sizes[static_cast<size_t>(m.count++)] = size;
    return m;
}

// clang-format off
constexpr memory_size_options_t memory[] = {
    /*  0 */ sizes({}),
    /*  1 */ sizes({512 * KiB}),
    /*  2 */ sizes({512 * KiB, 32 * MiB}),
    /*  3 */ sizes({512 * KiB, 32 * MiB}),
    /*  4 */ sizes({}),
    /*  5 */ sizes({}),
    /*  6 */ sizes({}),
    /*  7 */ sizes({32 * MiB, 512 * MiB}),
    /*  8 */ sizes({32 * MiB, 512 * MiB}),
    /*  9 */ sizes({32 * MiB, 512 * MiB}),
    /* 10 */ sizes({}),
    /* 11 */ sizes({0, 256 * MiB, 2 * GiB}),
    /* 12 */ sizes({}),
    /* 13 */ sizes({0, 256 * MiB, 2 * GiB, 4 * GiB}),
    /* 14 */ sizes({256 * MiB, 2 * GiB, 4 * GiB}),
    /* 15 */ sizes({}),
    /* 16 */ sizes({256 * MiB, 2 * GiB, 4 * GiB}),
    /* 17 */ sizes({}),
    /* 18 */ sizes({256 * MiB, 2 * GiB, 4 * GiB}),
    /* 19 */ sizes({}),
    /* 20 */ sizes({}),
    /* 21 */ sizes({}),
    /* 22 */ sizes({4 * GiB}),
    /* 23 */ sizes({}),
    /* 24 */ sizes({4 * GiB}),
    /* 25 */ sizes({8 * GiB}),
    /* 26 */ sizes({}),
    /* 27 */ sizes({8 * GiB}),
    /* 28 */ sizes({}),
    /* 29 */ sizes({8 * GiB}),
    /* 30 */ sizes({8 * GiB}),
    /* 31 */ sizes({16 * GiB}),
    /* 32 */ sizes({32 * MiB}),
    /* 33 */ sizes({8 * GiB}),
    /* 34 */ sizes({32 * MiB}),
    /* 35 */ sizes({1 * GiB}),
    /* 36 */ sizes({16 * GiB}),
    /* 37 */ sizes({512 * MiB}),
    /* 38 */ sizes({}),
    /* 39 */ sizes({8 * GiB}),
    /* 40 */ sizes({16 * GiB}),
    /* 41 */ sizes({16 * GiB}),
    /* 42 */ sizes({8 * GiB}),
    /* 43 */ sizes({8 * GiB}),
    /* 44 */ sizes({1 * GiB}),
    /* 45 */ sizes({1 * GiB}),
    /* 46 */ sizes({16 * GiB}),
    /* 47 */ sizes({1 * GiB}),
    /* 48 */ sizes({1 * GiB}),
    /* 49 */ sizes({16 * GiB}),
    /* 50 */ sizes({16 * GiB}),
    /* 51 */ sizes({8 * GiB}),
    /* 52 */ sizes({512 * MiB}),
    /* 53 */ sizes({8 * GiB}),
    /* 54 */ sizes({16 * GiB}),
    /* 55 */ sizes({16 * GiB}),
    /* 56 */ sizes({16 * GiB}),
    /* 57 */ sizes({1 * GiB}),
    /* 58 */ sizes({8 * GiB}),
    /* 59 */ sizes({16 * GiB}),
    /* 60 */ sizes({}),
    /* 61 */ sizes({16 * GiB}),
};
static_assert(std::size(memory) == row_count, "one row per board kind, row 0 for the others");
// clang-format on

// A yes/no capability by FPGA version: open for the versions in [from, until).
struct gate {
    // False closes the gate for every version, whatever the two bounds hold.
    bool ever = false;
    version_t from{};
    // The first version at which the capability is gone again; unset means that it stays once it
    // has come.
    std::optional<version_t> until{};

    // The lower bound is included and the upper one is not: between(26, 0, 65, 0) is open at 26.0
    // and closed at 65.0. Testing `until` for a value first keeps the dereference from touching an
    // empty optional.
    constexpr bool open(version_t v) const { return ever && v >= from && (!until || v < *until); }
};
constexpr gate no{};
// The lower bound stays at the default version, so the gate is open from there on with no end.
constexpr gate yes{true};
constexpr gate from(uint32_t major, uint32_t minor) {
    return {true, {major, minor}};
}
// The second pair of numbers is the first version outside the range, not the last one inside it.
constexpr gate between(uint32_t major, uint32_t minor, uint32_t until_major, uint32_t until_minor) {
    return {true, {major, minor}, version_t{until_major, until_minor}};
}

// The NPT pre-trigger limit: a first value, raised at up to two FPGA versions.
struct npt_rule {
    // One raise: from this version on, the limit is `value`, which replaces the earlier limit and
    // is not added to it.
    struct step {
        version_t from;
        uint32_t value;
    };
    // The limit below the first step; 0 in the rows whose limit arrives with a later FPGA version.
    uint32_t base = 0;
    // How many entries of step_at are in use. The rest are default entries that the lookup must
    // not reach, since their zero value would override the real limit.
    int steps = 0;
    step step_at[2]{};

    // The last step that the version has reached wins, because the loop does not stop at the first
    // match. The steps therefore have to be in ascending version order. For the rule used by kind
    // 29, version 26.1 gives 0, 30.0 gives 8176 and 35.5 gives 16352.
    constexpr uint32_t at(version_t v) const {
        uint32_t value = base;
        for (int i = 0; i < steps; ++i)
            if (v >= step_at[i].from)
                value = step_at[i].value;
        return value;
    }
};
// No steps, so the limit is the same for every FPGA version.
constexpr npt_rule npt(uint32_t value) {
    return {value};
}
constexpr npt_rule npt(uint32_t before, version_t from, uint32_t value) {
    return {before, 1, {{from, value}}};
}
// `from` has to be below `later`; the other way round, a version past both would end with the
// smaller step's value.
constexpr npt_rule npt(uint32_t before, version_t from, uint32_t value, version_t later, uint32_t later_value) {
    return {before, 2, {{from, value}, {later, later_value}}};
}

// Kinds 27, 29, 33 and 39 raised the limit twice.
constexpr npt_rule npt_8176_then_16352 = npt(0, {26, 2}, 8176, {35, 5}, 16352);

// The six gates share one type, so the compiler cannot notice two swapped columns in a row; the
// column heading above the table is the guide when editing.
struct firmware_row {
    npt_rule npt_limit;
    gate packing_12bit;
    gate packing_8bit;
    gate npt_footers;
    gate aux_in_parameter;
    // Offered and required are separate gates. Kind 29 offers parallel DMA from 28.0 and does not
    // require it, while kind 59 both offers and requires it from 20.0. Where it is required, it
    // has to be offered over the same versions.
    gate parallel_dma_supported;
    gate parallel_dma_required;
};

// clang-format off
// kind      NPT limit  12-bit packing  8-bit packing  footers  AUX-in  parallel DMA offered, required
constexpr firmware_row firmware[] = {
    /*  0 */ {npt(0), no, no, no, no, no, no},
    /*  1 */ {npt(0), no, no, no, no, no, no},
    /*  2 */ {npt(0), no, no, no, no, no, no},
    /*  3 */ {npt(0), no, no, no, no, no, no},
    /*  4 */ {npt(0), no, no, no, no, no, no},
    /*  5 */ {npt(0), no, no, no, no, no, no},
    /*  6 */ {npt(0), no, no, no, no, no, no},
    /*  7 */ {npt(0), no, no, no, no, no, no},
    /*  8 */ {npt(0), no, no, no, no, no, no},
    /*  9 */ {npt(0), no, no, no, no, no, no},
    /* 10 */ {npt(0), no, no, no, no, no, no},
    /* 11 */ {npt(0, {15, 0}, 2032), no, no, no, no, no, no},
    /* 12 */ {npt(0), no, no, no, no, no, no},
    /* 13 */ {npt(0), no, no, from(43, 12), no, no, no},
    /* 14 */ {npt(0, {18, 4}, 4080), no, no, from(21, 1), from(21, 6), no, no},
    /* 15 */ {npt(0, {18, 4}, 4080), no, no, from(21, 1), no, no, no},
    /* 16 */ {npt(0), no, from(4, 15), no, no, no, no},
    /* 17 */ {npt(0), no, from(4, 15), no, no, no, no},
    /* 18 */ {npt(0, {18, 4}, 4080), no, no, from(21, 1), no, no, no},
    /* 19 */ {npt(0, {18, 4}, 4080), no, no, from(21, 1), no, no, no},
    /* 20 */ {npt(0, {15, 0}, 2032), no, no, no, no, no, no},
    /* 21 */ {npt(0), no, no, from(43, 12), no, no, no},
    /* 22 */ {npt(0, {4, 5}, 4080), no, no, no, no, no, no},
    /* 23 */ {npt(0), no, no, no, no, no, no},
    /* 24 */ {npt(0, {4, 5}, 4080), no, no, no, no, no, no},
    /* 25 */ {npt(0, {18, 4}, 8176), from(16, 5), from(16, 5), from(19, 0), from(18, 12), no, no},
    /* 26 */ {npt(0), no, no, from(43, 12), no, no, no},
    /* 27 */ {npt_8176_then_16352, from(16, 5), from(16, 5), from(25, 3), no, no, no},
    /* 28 */ {npt(0), no, no, no, no, no, no},
    /* 29 */ {npt_8176_then_16352, from(16, 5), from(16, 5), from(25, 3), between(26, 0, 65, 0), from(28, 0), no},
    /* 30 */ {npt(0, {2, 9}, 8176), from(16, 5), from(16, 5), from(3, 14), from(2, 12), no, no},
    /* 31 */ {npt(4080), no, no, no, yes, no, no},
    /* 32 */ {npt(4080), no, no, from(6, 2), yes, no, no},
    /* 33 */ {npt_8176_then_16352, from(16, 5), from(16, 5), from(25, 3), between(26, 0, 65, 0), from(28, 0), no},
    /* 34 */ {npt(4080), no, no, from(6, 2), yes, no, no},
    /* 35 */ {npt(4080), no, no, yes, yes, no, no},
    /* 36 */ {npt(4080), no, no, no, yes, no, no},
    /* 37 */ {npt(4080), no, no, from(5, 0), no, no, no},
    /* 38 */ {npt(4080), no, no, no, no, no, no},
    /* 39 */ {npt_8176_then_16352, from(16, 5), from(16, 5), from(25, 3), between(26, 0, 65, 0), from(28, 0), no},
    /* 40 */ {npt(4080), no, no, no, yes, no, no},
    /* 41 */ {npt(4080), no, no, no, yes, no, no},
    /* 42 */ {npt(0, {18, 4}, 8176), from(16, 5), from(16, 5), from(19, 0), from(18, 12), no, no},
    /* 43 */ {npt(0, {26, 2}, 8176), from(16, 5), from(16, 5), yes, yes, from(28, 0), no},
    /* 44 */ {npt(4080), no, no, yes, yes, no, no},
    /* 45 */ {npt(8160), no, no, yes, yes, no, no},
    /* 46 */ {npt(4080), no, no, from(18, 0), no, yes, yes},
    /* 47 */ {npt(4080), no, no, yes, no, no, no},
    /* 48 */ {npt(8160), no, no, yes, yes, no, no},
    /* 49 */ {npt(4080), no, no, from(18, 0), no, yes, yes},
    /* 50 */ {npt(4080), no, yes, yes, yes, no, no},
    /* 51 */ {npt(8176), yes, yes, yes, no, no, no},
    /* 52 */ {npt(8160), no, no, yes, no, no, no},
    /* 53 */ {npt(8176), yes, yes, yes, yes, no, no},
    /* 54 */ {npt(4080), no, no, yes, no, no, no},
    /* 55 */ {npt(4080), no, no, no, no, no, no},
    /* 56 */ {npt(4080), from(16, 5), from(16, 5), yes, no, no, no},
    /* 57 */ {npt(4080), no, no, yes, no, no, no},
    /* 58 */ {npt(8176), yes, yes, yes, no, no, no},
    /* 59 */ {npt(4080), no, no, no, no, from(20, 0), from(20, 0)},
    /* 60 */ {npt(0), no, no, no, no, no, no},
    /* 61 */ {npt(4080), from(16, 5), from(16, 5), yes, no, no, no},
};
// As with the facts, the length is checked but the order is not.
static_assert(std::size(firmware) == row_count, "one row per board kind, row 0 for the others");
// clang-format on

enum flag : uint8_t {
    // Each flag is one bit of a uint8_t. Bits 0 to 6 are taken, so one more fits before this type,
    // the operators and the field in flags_row have to grow.
    none = 0,
    fifo_only = 1 << 0,
    interleave = 1 << 1,
    triggered = 1 << 2,
    headers = 1 << 3,
    ignore_bad_clock = 1 << 4,
    api_dual_edge = 1 << 5, // the board API may switch dual-edge sampling on (from library 5.9.20)
    two_records = 1 << 6,   // two records for every trigger
};
// Combining two flags yields a plain byte, since the result need not be a named flag. The cast of
// `a` selects the built-in operator; writing a | b on two flags would make this function call
// itself.
constexpr uint8_t operator|(flag a, flag b) {
    return static_cast<uint8_t>(static_cast<uint8_t>(a) | b);
}
// Carries on a chain that the overload above started: fifo_only | triggered | headers is first 1 |
// 4 = 5 as a byte, then 5 | 8 = 13.
constexpr uint8_t operator|(uint8_t a, flag b) {
    return static_cast<uint8_t>(a | static_cast<uint8_t>(b));
}

// What decides whether a kind can sample on both edges: nothing but the kind for `never` and
// `always`, the board's option set for `with_option`, and the board revision for `from_revision`.
// The FPGA version plays no part.
enum class dual_edge : uint8_t { never, always, with_option, from_revision };

struct flags_row {
    uint8_t flags;
    dual_edge dual_edge_rule;
    // Kind 51 is the one row that sets it, to 1.2; the other rows leave the default, which their
    // rules do not read.
    version_t dual_edge_revision{}; // for from_revision
};

// clang-format off
constexpr flags_row flags[] = {
    /*  0 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /*  1 */ {fifo_only | triggered | headers, dual_edge::never},
    /*  2 */ {fifo_only | triggered | headers, dual_edge::never},
    /*  3 */ {fifo_only | triggered | headers, dual_edge::never},
    /*  4 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /*  5 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /*  6 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /*  7 */ {triggered | headers, dual_edge::never},
    /*  8 */ {headers, dual_edge::never},
    /*  9 */ {triggered | headers, dual_edge::never},
    /* 10 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 11 */ {fifo_only | triggered | headers, dual_edge::never},
    /* 12 */ {fifo_only | triggered | headers, dual_edge::never},
    /* 13 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock, dual_edge::never},
    /* 14 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock, dual_edge::never},
    /* 15 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 16 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 17 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 18 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock, dual_edge::never},
    /* 19 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 20 */ {fifo_only | triggered | headers, dual_edge::never},
    /* 21 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 22 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 23 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 24 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 25 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock | api_dual_edge, dual_edge::never},
    /* 26 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 27 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock | api_dual_edge, dual_edge::never},
    /* 28 */ {headers, dual_edge::never},
    /* 29 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock | api_dual_edge, dual_edge::always},
    /* 30 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 31 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 32 */ {fifo_only | interleave | triggered, dual_edge::never},
    /* 33 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock | api_dual_edge, dual_edge::always},
    /* 34 */ {fifo_only | interleave | triggered, dual_edge::never},
    /* 35 */ {fifo_only | interleave | triggered | ignore_bad_clock | api_dual_edge, dual_edge::with_option},
    /* 36 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 37 */ {fifo_only | triggered, dual_edge::never},
    /* 38 */ {fifo_only | interleave | triggered, dual_edge::never},
    /* 39 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock, dual_edge::never},
    /* 40 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 41 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 42 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock | api_dual_edge, dual_edge::never},
    /* 43 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock, dual_edge::never},
    /* 44 */ {fifo_only | interleave | triggered | ignore_bad_clock | api_dual_edge, dual_edge::with_option},
    /* 45 */ {fifo_only | interleave | triggered | ignore_bad_clock, dual_edge::never},
    /* 46 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 47 */ {fifo_only | interleave | triggered | ignore_bad_clock, dual_edge::never},
    /* 48 */ {fifo_only | interleave | triggered | ignore_bad_clock, dual_edge::never},
    /* 49 */ {fifo_only | interleave | triggered | headers | two_records, dual_edge::never},
    /* 50 */ {fifo_only | interleave | triggered | ignore_bad_clock, dual_edge::always},
    /* 51 */ {fifo_only | interleave | triggered | api_dual_edge, dual_edge::from_revision, {1, 2}},
    /* 52 */ {fifo_only | triggered, dual_edge::never},
    /* 53 */ {fifo_only | interleave | triggered | ignore_bad_clock | api_dual_edge, dual_edge::with_option},
    /* 54 */ {fifo_only | interleave | triggered | headers | ignore_bad_clock, dual_edge::never},
    /* 55 */ {fifo_only | interleave | triggered | headers, dual_edge::always},
    /* 56 */ {fifo_only | interleave | triggered | headers, dual_edge::always},
    /* 57 */ {fifo_only | interleave | triggered | ignore_bad_clock, dual_edge::never},
    /* 58 */ {fifo_only | interleave | triggered | ignore_bad_clock | api_dual_edge, dual_edge::with_option},
    /* 59 */ {fifo_only | interleave | triggered | headers, dual_edge::always},
    /* 60 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
    /* 61 */ {fifo_only | interleave | triggered | headers, dual_edge::never},
};
// The order of the rows is again left to the editor, as this compares lengths.
static_assert(std::size(flags) == row_count, "one row per board kind, row 0 for the others");
// clang-format on

bool has(qvx::board_type_t kind, flag f) {
    // True if any bit of `f` is set, which is an exact test as long as one flag is asked for at a
    // time.
    return (flags[row_of(kind)].flags & f) != 0;
}

// The message shows the kind as the caller passed it, not the row 0 it was mapped to, so a corrupt
// value stays visible. Being noreturn, it lets the callers fall through to their normal return
// without an else.
[[noreturn]] void invalid_kind(const char* function, qvx::board_type_t kind) {
    throw std::runtime_error(fmt::format("Invalid board type in {}: {}", function, qvx::name_or_number(kind)));
}

} // namespace

// Returns 0 instead of throwing for a kind without a known width, so a caller that divides by it
// has to check first.
int32_t bits_per_sample(qvx::board_type_t kind) {
    return facts[row_of(kind)].bits;
}

int32_t bytes_per_sample(qvx::board_type_t kind) {
    // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, 12 bits give 19 / 8 = 2, and an unknown
    // width of 0 gives 7 / 8 = 0.
    return (bits_per_sample(kind) + 7) / 8;
}

// An out-of-range kind is reported as PCIe, the bus of row 0, so the answer does not show that a
// kind is valid.
qvx::bus_type_t get_bus_type(qvx::board_type_t kind) {
    return facts[row_of(kind)].bus_type;
}

// Throws for kind 60 and for values outside the table. supports_npt and supports_traditional_mode
// call this function, so they throw for the same kinds instead of returning false.
int32_t get_generation(qvx::board_type_t kind, qvx::version_t fpga_version) {
    const auto& rule = facts[row_of(kind)].generation;
    if (rule.before < 0)
        throw std::runtime_error("Invalid board type in qvu::get_generation");
    // `from` is tested before it is read, as most kinds have no change of generation. Kind 50
    // gives 2 below FPGA version 5.0 and 4 from 5.0 on.
    return rule.from && fpga_version >= *rule.from ? rule.from_value : rule.before;
}

// Throws where the table has no link, even for a valid PCIe kind such as 31. A PCI kind with a {0,
// 0} link returns 0.
int32_t pcie_link_speed_gen(qvx::board_type_t kind) {
    const auto& link = facts[row_of(kind)].link;
    if (link.generation < 0)
        invalid_kind("qvu::pcie_link_speed_gen", kind);
    return link.generation;
}

int32_t pcie_link_width(qvx::board_type_t kind) {
    const auto& link = facts[row_of(kind)].link;
    // The table leaves both link values unknown or neither, so this throws for the same kinds as
    // the speed query.
    if (link.lanes < 0)
        invalid_kind("qvu::pcie_link_width", kind);
    return link.lanes;
}

// Here 0 means unknown and throws, unlike the link values, where 0 is an answer. A known link does
// not imply a known alignment: kind 27 has a link of {2, 8} and still throws here.
int32_t pre_trigger_alignment_samples(qvx::board_type_t kind) {
    const auto& alignment = facts[row_of(kind)].alignment;
    if (alignment.pre_trigger == 0)
        invalid_kind("qvu::pre_trigger_alignment_samples", kind);
    return alignment.pre_trigger;
}

int32_t record_alignment_samples(qvx::board_type_t kind) {
    const auto& alignment = facts[row_of(kind)].alignment;
    if (alignment.record == 0)
        invalid_kind("qvu::record_alignment_samples", kind);
    return alignment.record;
}

// Returns a copy that the caller may change without touching the table. Kinds with no listed
// sizes, and out-of-range kinds, give an empty list and no exception.
memory_size_options_t memory_size_options(qvx::board_type_t kind) {
    return memory[row_of(kind)];
}

// Every kind has an answer, including invalid ones: 128 for kinds 7 and 9, 512 for 45 and 48, and
// 256 for the rest.
int32_t min_fft_length(qvx::board_type_t kind) {
    return facts[row_of(kind)].min_fft;
}

// 0 covers both a kind that has no limit at any version and firmware that is still too old: kind
// 25 gives 0 below 18.4 and 8176 from there. No kind makes it throw.
uint32_t max_npt_pre_trigger_samples(qvx::board_type_t kind, qvx::version_t fpga_version) {
    return firmware[row_of(kind)].npt_limit.at(fpga_version);
}

// The number does not identify a kind, because kinds can share one: 14, 15 and 19 all give 920000.
// Kinds without a number, such as 50, give 0.
int32_t simulated_serial_number(qvx::board_type_t kind) {
    return facts[row_of(kind)].serial;
}

std::optional<char> serial_number_letter(qvx::bus_type_t bus_type) {
    switch (bus_type) {
    case bus::pci:
    case bus::pcie: return 'S';
    case bus::thunderbolt: return 'T';
    case bus::usb: return 'U';
    case bus::oculink: return 'C';
    // A bus value without a letter, including a number outside the enumeration, gives no letter,
    // so callers have to test the result before using it.
    default: return std::nullopt;
    }
}

// Asked separately from the 8-bit query because one does not imply the other: kind 16 has 8-bit
// packing from 4.15 and no 12-bit packing at all.
bool supports_12bit_packing(qvx::board_type_t kind, qvx::version_t fpga_version) {
    return firmware[row_of(kind)].packing_12bit.open(fpga_version);
}

bool supports_8bit_packing(qvx::board_type_t kind, qvx::version_t fpga_version) {
    return firmware[row_of(kind)].packing_8bit.open(fpga_version);
}

// Tells what the board can do; whether the board API may switch it on is the separate question
// below, and the answers can differ. Kind 55 is `always` here but lacks the API flag, while kind
// 25 has the flag and is `never` here.
bool supports_dual_edge_sampling(qvx::board_type_t kind, qvx::board_options_t options, qvx::version_t board_revision) {
    const auto& row = flags[row_of(kind)];
    switch (row.dual_edge_rule) {
    case dual_edge::always: return true;
    case dual_edge::with_option: return options.contains(qvx::dual_edge_sampling_option);
    // Compares the board revision, not the FPGA version that most other queries take; for kind 51,
    // revision 1.2 is the first that passes.
    case dual_edge::from_revision: return board_revision >= row.dual_edge_revision;
    case dual_edge::never: break;
    }
    // Reached for `never`, and so also for row 0, which makes an out-of-range kind answer false.
    return false;
}

bool api_supports_dual_edge_sampling(qvx::board_type_t kind, const qvx::software_version_t& api_version) {
    const auto& v = api_version;
    // The tuples compare major first, then minor, then revision, so a later field counts only when
    // the earlier ones are equal: 5.9.19 is too old, while 5.10.0 and 6.0.0 pass although their
    // revision is below 20.
    const bool new_enough = std::tie(v.major, v.minor, v.revision) >= std::make_tuple(5u, 9u, 20u);
    return new_enough && has(kind, api_dual_edge);
}

// Row 0 carries this flag, so an out-of-range kind answers true. The same holds for interleave,
// triggered streaming and record headers, and none of these answers can serve as a check that the
// kind is valid.
bool supports_fifo_only_streaming(qvx::board_type_t kind) {
    return has(kind, fifo_only);
}

bool supports_sample_interleave(qvx::board_type_t kind) {
    return has(kind, interleave);
}

bool supports_triggered_streaming(qvx::board_type_t kind) {
    return has(kind, triggered);
}

bool supports_record_headers(qvx::board_type_t kind) {
    return has(kind, headers);
}

// Unlike the four queries above, this one answers false for an out-of-range kind, since row 0
// lacks the flag.
bool supports_oct_ignore_bad_clock(qvx::board_type_t kind) {
    return has(kind, ignore_bad_clock);
}

bool supports_npt(qvx::board_type_t kind, qvx::version_t fpga_version) {
    const int32_t generation = get_generation(kind, fpga_version);
    // Leaves out generation 0, that is kinds 1 to 6. The pre-trigger limit comes from another
    // table, so a kind can support NPT and still have a limit of 0, as kind 7 does.
    return generation >= 1 && generation <= 4;
}

bool supports_traditional_mode(qvx::board_type_t kind, qvx::version_t fpga_version) {
    const int32_t generation = get_generation(kind, fpga_version);
    // Generation 2 is the gap between this and NPT support. For kind 31 the answer changes with
    // the firmware: below 7.0 it is generation 2 and gives false, from 7.0 it is generation 4 and
    // gives true.
    return generation == 1 || generation == 3 || generation == 4;
}

bool supports_parallel_dma(qvx::board_type_t kind, qvx::version_t fpga_version) {
    return firmware[row_of(kind)].parallel_dma_supported.open(fpga_version);
}

// Reads its own gate and does not look at the one for support; the two agree because the table
// rows are written that way.
bool requires_parallel_dma(qvx::board_type_t kind, qvx::version_t fpga_version) {
    return firmware[row_of(kind)].parallel_dma_required.open(fpga_version);
}

// Footers can arrive later than NPT itself: kind 25 has a pre-trigger limit from 18.4 but footers
// from 19.0.
bool supports_npt_footers(qvx::board_type_t kind, qvx::version_t fpga_version) {
    return firmware[row_of(kind)].npt_footers.open(fpga_version);
}

int32_t records_per_trigger(qvx::board_type_t kind) {
    // Kind 49 is the one row with this flag. All others, row 0 included, give 1, so the result can
    // be used as a multiplier or divisor without a zero check.
    return (flags[row_of(kind)].flags & two_records) ? 2 : 1;
}

bool supports_aux_in_parameter(qvx::board_type_t kind, qvx::version_t fpga_version) {
    // The answer can go back to false with newer firmware: for kinds 29, 33 and 39 the gate opens
    // at 26.0 and closes at 65.0, so a caller must not assume that a higher version keeps it.
    return firmware[row_of(kind)].aux_in_parameter.open(fpga_version);
}

} // namespace qvu
