#pragma once
// What the three FFT pages (host, on-board and GPU) share: the OCT output codes and their keys,
// the two power-of-two roundings of an FFT length, and the window list.

#include "config/form_parts.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QString;

// Output codes (bit values) and their keys, in the order the GPU page offers them.
const std::vector<std::pair<int, std::string>>& oct_output_keys();
// 1, 2, 4, 8, 16, 512, 1024.
const std::vector<int>& gpu_oct_output_codes();
// The code of a key, or 0 when no code has that key.
int oct_output_code(const std::string& key);
// The key of a code, or empty when the code has none.
std::string oct_output_key(int code);

// The smallest power of two at or above n, starting from 2. The doubling runs in 64 bits, so a
// length above 2^31 ends at 2^31 instead of wrapping to 0 and never ending.
uint32_t power_of_two_at_least(uint64_t n);

// The power of two nearest to v on a logarithmic scale (halves rounded up: 3 -> 4, 6 -> 8,
// 5793 -> 8192); 0 and negative values give 0, where log2 is not defined.
int64_t nearest_power_of_two(int64_t v);

// Fills the combo box with the six window types in value order, by their shown names.
void fill_window_types(QComboBox* box);
// Selects the item whose text is the shown name of the window; nothing when none has it (or
// the value has no name).
void select_window_type(QComboBox* box, int32_t window);
