#pragma once
// The figures the stream-to-memory pages show, computed from one system of the applied
// configuration tree: the acquisition's geometry, the sample rate, the transfers one
// acquisition keeps in memory, the enabled channels and the bytes a sample takes.
//
// Counts and sizes are products of 32-bit settings; they are formed in 64 bits and checked, so
// that a product too large for 64 bits is reported as such instead of wrapping round to a small
// figure that would pass the memory and disk checks.

#include "board/enums.h"
#include "model/config_tree.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

struct stream_figures_t {
    qvx::adma_mode_t adma_mode{};
    uint32_t record_length = 0; // samples
    uint32_t pre_trigger_samples = 0;
    uint32_t records_per_buffer = 0;
    bool infinite_acquisition = false;
    qvx::pack_mode_t pack_mode{};
    // The internal clock's frequency, or the external one (doubled with dual-edge sampling);
    // decimation is not counted. A double: doubling cannot overflow, and every use divides.
    double sample_rate = 0;
    uint32_t transfers_per_acquisition = 0; // the display's buffers per frame
    uint64_t enabled_channels = 0;          // summed over every board of the system

    // Continuous and triggered streaming transfer samples, not records.
    bool streaming() const;
};

// The figures of a system of the tree; none when the tree has no such system.
std::optional<stream_figures_t> read_stream_figures(const HostNode<Config_types>& tree, uint32_t system_id);

// The enabled channels of every board of the system.
uint64_t enabled_channel_count(const SystemNode& system);

// The product of the factors; none when it does not fit 64 bits.
std::optional<uint64_t> checked_product64(std::initializer_list<uint64_t> factors);

struct bytes_per_sample_t {
    uint32_t bytes = 0;
    QString error; // why board 1's channel information could not be read; empty when it was
};

// Bytes per sample: 1 for the 8- and 12-bit pack modes; otherwise (bits per sample + 7) / 8 of
// board 1 of the system, read from the board API. A board-layer error is returned, not thrown.
bytes_per_sample_t read_bytes_per_sample(uint32_t system_id, qvx::pack_mode_t pack_mode);

// A count in decimal, or "too large" for a product that did not fit.
QString stream_count_text(std::optional<uint64_t> count);
// A size in bytes as byte_size_text writes it, or "too large".
QString stream_size_text(std::optional<uint64_t> bytes);
// The shown name of an AutoDMA or pack mode; a value without a name shows its number.
QString stream_mode_text(qvx::adma_mode_t mode);
QString stream_mode_text(qvx::pack_mode_t mode);
