#pragma once
// The board API's return codes as the typed layer's enumeration, with their texts.
//
// 512 is the only success; 513 and 533 are what the exported wrappers answer for a missing
// library entry; 574 is the code of the typed layer's own value checks; 579 and 589 are the
// wait results that the buffer waits report instead of failing. Codes are printed by their
// display name and never read back from text.

#include <cstdint>

#include "board/name_tables.h"
#include "platform/api/return_codes.h"

namespace qvx {

enum class return_code_t : uint32_t {
#define QVX_RETURN_CODE_ENUMERATOR(code, key, display) key = code,
    QVX_RETURN_CODES(QVX_RETURN_CODE_ENUMERATOR)
#undef QVX_RETURN_CODE_ENUMERATOR
};

static_assert(sizeof(return_code_t) == sizeof(RETURN_CODE));

// Return codes are printed only: there is no reading operator.
template <> inline constexpr bool has_reader<return_code_t> = false;

} // namespace qvx

QVX_DECLARE_NAME_TABLE(return_code_t);
QVX_DECLARE_VALUE_LIST(return_code_t);
