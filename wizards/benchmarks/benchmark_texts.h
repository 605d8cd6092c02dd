#pragma once
// The rate texts of the benchmarks: the board benchmarks write bytes per second with decimal SI
// prefixes ("1.235 GB/s"), the disk benchmark in binary units ("1.500 MB/s").

#include <string>

// engineering_text of the rate (4 digits, prefix letter, trailing zeros kept) and "B/s";
// 0 gives "0.0B/s".
std::string board_rate_text(double bytes_per_second);

// byte_size_text of the rate cut to whole bytes, and "/s". A rate that is not a finite
// non-negative number counts as 0.
std::string disk_rate_text(double bytes_per_second);

// The byte count of a non-negative rate, cut to whole bytes and kept within 64 bits.
unsigned long long whole_bytes(double bytes_per_second);
