/*
 * Accepts a board only when its datapath major is 1 or 3, then derives the offered FFT lengths and
 * output formats from that board's own data.
 */
#include "config/fft_domain.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

void check_datapath(const Board& board) {
    if (!board.fft_datapath)
        throw std::runtime_error(
            QCoreApplication::translate("FFTDomain", "This board does not have any FFT datapath module").toStdString());
    if (board.fft_datapath->major == 2)
        throw std::runtime_error(
            QCoreApplication::translate("FFTDomain", "FFT Datapath 2 is deprecated").toStdString());
    if (board.fft_datapath->major != 1 && board.fft_datapath->major != 3)
        throw std::runtime_error(QCoreApplication::translate("FFTDomain", "Unknown FFT Datapath").toStdString());
}

} // namespace

FFTDomain::FFTDomain(const Board& board) : Board(board) {
    // Throwing here ends construction, so no FFTDomain exists without a datapath and
    // datapath_major() can dereference it unchecked.
    check_datapath(board);
}

std::vector<uint32_t> FFTDomain::fft_lengths() const {
    std::vector<uint32_t> lengths;
    const uint32_t smallest = min_fft_length(kind);
    // A largest of 8192 and a smallest of 1024 give 8192, 4096, 2048, 1024. The l > 0 test ends
    // the loop even if the smallest is 0, as halving stops at 0.
    for (uint32_t l = max_fft_length.value_or(0); l >= smallest && l > 0; l >>= 1)
        lengths.push_back(l);
    return lengths;
}

std::vector<Fft_output_format> FFTDomain::output_formats() const {
    // Sample types: 1 U8, 2 U16, 3 U32, 7 S32, 9 Float; components: 1 Real, 2 Imag, 3 Log,
    // 4 Amp2, 6 Amp.
    if (datapath_major() == 1)
        return {Fft_output_format(1, 3), Fft_output_format(1, 4), Fft_output_format(2, 3),
                Fft_output_format(2, 4), Fft_output_format(3, 4), Fft_output_format(7, 1),
                Fft_output_format(7, 2), Fft_output_format(9, 3), Fft_output_format(9, 4)};
    // Only major 3 gets here, since the constructor refuses the others.
    return {Fft_output_format(1, 3), Fft_output_format(2, 3), Fft_output_format(2, 6)};
}
