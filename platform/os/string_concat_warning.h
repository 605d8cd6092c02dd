#pragma once
// GCC 12 warns, through the standard library, that the insert at the front of a std::string
// which operator+ of a text and a temporary string makes ("-" + std::string(text)) may copy an
// overlapping range of some 2^63 bytes: a known false positive of that compiler's -Wrestrict
// (its bug 105651, mended in GCC 13); the code is correct as written. The two macros silence
// it around the one statement where it shows, and nowhere else; other compilers see nothing.
#if defined(__GNUC__) && !defined(__clang__)
#define PELORIN_STRING_CONCAT_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define PELORIN_STRING_CONCAT_END _Pragma("GCC diagnostic pop")
#else
#define PELORIN_STRING_CONCAT_BEGIN
#define PELORIN_STRING_CONCAT_END
#endif
