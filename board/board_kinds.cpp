// The board-kind table, whose rows are also the list of valid kinds.
#include "board/board_kinds.h"

namespace qvx {
namespace {

// In stored order: 1 to 56, then 61, 57, 58, 59, 60. The model name is both the display name
// and the text that parsing accepts; no row has a key.
constexpr name_row_data board_kind_rows[] = {
    {1, "QX01"},  {2, "QX02"},  {3, "QX03"},  {4, "QX04"},  {5, "QX05"},   {6, "QX06"},  {7, "QX07"},  {8, "QX08"},
    {9, "QX09"},  {10, "QX10"}, {11, "QX11"}, {12, "QX12"}, {13, "QX13"},  {14, "QX14"}, {15, "QX15"}, {16, "QX16"},
    {17, "QX17"}, {18, "QX18"}, {19, "QX19"}, {20, "QX20"}, {21, "QX21"},  {22, "QX22"}, {23, "QX23"}, {24, "QX24"},
    {25, "QX25"}, {26, "QX26"}, {27, "QX27"}, {28, "QX28"}, {29, "QX29"},  {30, "QX30"}, {31, "QX31"}, {32, "QX32"},
    {33, "QX33"}, {34, "QX34"}, {35, "QX35"}, {36, "QX36"}, {37, "QX37"},  {38, "QX38"}, {39, "QX39"}, {40, "QX40"},
    {41, "QX41"}, {42, "QX42"}, {43, "QX43"}, {44, "QX44"}, {45, "QX45"},  {46, "QX46"}, {47, "QX47"}, {48, "QX48"},
    {49, "QX49"}, {50, "QX50"}, {51, "QX51"}, {52, "QX52"}, {53, "QX53"},  {54, "QX54"}, {55, "QX55"}, {56, "QX56"},
    {61, "QX61"}, {57, "QX57"}, {58, "QX58"}, {59, "QX59"}, {60, "QVXDRV"}};

} // namespace

QVX_DEFINE_TABLE_AND_VALUES(board_type_t, board_kind_rows);

} // namespace qvx
