// The library's texts of its return codes (KorvelErrorToText): one per code, and a fixed
// text for any number that is not a code. The texts are the library's own and live as long
// as it is loaded.
#include "platform/qvxapi/behaviours.h"

namespace qvxemu::behaviour {
namespace {

// Maps return codes to fixed texts through one constant table that is searched row by row. Nothing
// is allocated or changed by a lookup, so calls need no lock and no earlier set-up.
struct code_text {
    RETURN_CODE code;
    const char* text;
};

// The rows ascend by code but leave gaps: 522 is followed by 531, and 532 has no row. A code
// therefore cannot serve as an index into the table, not even after subtracting 512. Each code may
// appear once only, because the search stops at the first match and a second row would never be
// reached.
constexpr code_text code_texts[] = {
    {512, "Success"},
    {513, "Failed"},
    {514, "Access denied"},
    {515, "DMA channel unavailable"},
    {516, "DMA channel invalid"},
    {517, "DMA channel type_error"},
    {518, "DMA in progress"},
    {519, "DMA done"},
    {520, "DMA paused"},
    {521, "DMA not paused"},
    {522, "DMA command invalid"},
    {531, "NULL parameter"},
    {533, "Unsupported function"},
    {534, "Invalid PCI space"},
    {535, "Invalid IOP space"},
    {536, "Invalid size"},
    {537, "Invalid address"},
    {538, "Invalid access type"},
    {539, "Invalid index"},
    {543, "Invalid register"},
    {550, "Config access failed"},
    {551, "Invalid device info"},
    {552, "No active driver"},
    {553, "Insufficient resources"},
    {556, "Not initialized"},
    {558, "Invalid power state"},
    {559, "Powerdown"},
    {561, "Not support this channel"},
    {562, "No action"},
    {563, "HS not supported"},
    {565, "VPD not enabled"},
    {567, "Invalid offset"},
    {569, "PCI timeout"},
    {572, "Invalid handle"},
    {573, "Buffer not ready"},
    {574, "Invalid data"},
    {575, "Do nothing"},
    {576, "Dma SGL build failed"},
    {577, "PM not supported"},
    {578, "Invalid driver version"},
    {579, "Wait timeout"},
    {580, "Wait canceled"},
    {581, "Buffer too small"},
    {582, "Buffer overflow"},
    {583, "Invalid buffer"},
    {584, "Invalid records per buffer"},
    {585, "DMA pending"},
    {586, "Lock and probe pages failed"},
    {587, "Buffer requires too many descriptors"},
    {588, "Buffer length must be multiple of burst length"},
    {589, "Transfer complete"},
    {590, "PLL not locked"},
    {591, "Not supported in dual channel mode"},
    {592, "Not supported in quad channel mode"},
    {593, "File I/O error"},
    {594, "Invalid clock frequency"},
    {595, "Invalid skip table"},
    {596, "Invalid dsp module"},
    {597, "DES only supported in single channel mode"},
    {598, "Inconsistent channel"},
    {599, "DSP finite records per acquisition"},
    {600, "Not enough NPT footers"},
    {601, "Invalid NPT footer"},
    {602, "OCT ignore bad clock not supported"},
    {603, "Error1"},
    {604, "Error2"},
    {605, "OCT no trigger detected"},
    {606, "OCT trigger too fast"},
    {607, "Network error"},
    {608, "FFT size too large"},
    {609, "GPU error"},
    {610, "Acquisition mode only supported in fifo streaming"},
    {611, "Interleave not supported in traditional mode"},
    {612, "Record headers not supported"},
    {613, "Record footers not supported"},
    {614, "Fast buffer lock count exceeded"},
    {615, "Invalid state do retry"},
    {616, "Invalid input range"},
    {617, "Busy"},
    {618, "No RC path variable"},
    {619, "On-FPGA FFT Option Missing"},
    {620, "Reference clock PLL not locked"},
    {621, "ADC JESD PLL not locked"},
    {622, "ADC JESD link not locked"},
    {623, "FPGA JESD link not locked"},
    {624, "Invalid firmware for QX53"},
    {625, "Hardware removed"},
    {626, "Invalid firmware for QX51"},
    {628, "Galvo error"},
};

} // namespace

// Returns a pointer to a string literal, never null, so the caller can print it directly and must
// not free it. For example, 579 gives "Wait timeout", while 532 runs through the whole table and
// gives the fallback text.
const char* KorvelErrorToText(RETURN_CODE code) {
    // A linear search is enough for a table this short and does not depend on the order of the
    // rows, so a new row works wherever it is put.
    for (const auto& row : code_texts)
        if (row.code == code)
            return row.text;
    // Also reached for 0 and for numbers outside the range of the table, since the loop compares
    // values and never computes a position from the code.
    return "Unknown error code";
}

} // namespace qvxemu::behaviour
