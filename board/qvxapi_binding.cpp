#include "board/qvxapi_binding.h"
extern "C" int RTQVXApi() { return -1; }
