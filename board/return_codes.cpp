// The return-code table and the list of valid return codes, both from the one list of codes.
#include "board/return_codes.h"

namespace qvx {
namespace {

constexpr name_row_data return_code_rows[] = {
#define QVX_RETURN_CODE_ROW(code, key, display) {code, display, #key},
    QVX_RETURN_CODES(QVX_RETURN_CODE_ROW)
#undef QVX_RETURN_CODE_ROW
};

} // namespace

QVX_DEFINE_TABLE_AND_VALUES(return_code_t, return_code_rows);

} // namespace qvx
