#pragma once
// The input of the on-board FFT page: a board known to have an FFT datapath of major version 1
// or 3, with the FFT lengths and output formats that datapath offers.

#include "model/board.h"
#include "model/fft_output_formats.h"

#include <cstdint>
#include <vector>

class FFTDomain : public Board {
  public:
    // std::runtime_error "This board does not have any FFT datapath module", "FFT Datapath 2 is
    // deprecated" or "Unknown FFT Datapath" for a board that cannot have the page.
    explicit FFTDomain(const Board& board);

    // The largest length, then each halved while at or above the kind's smallest; largest first.
    // Empty when the largest is below the smallest (or absent).
    std::vector<uint32_t> fft_lengths() const;
    // The formats of the datapath, in the order the page lists them.
    std::vector<Fft_output_format> output_formats() const;
    uint32_t datapath_major() const { return fft_datapath->major; }
};
