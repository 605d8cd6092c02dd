// The board layer's exception.
#include "board/qvx_error.h"

#include <fmt/format.h>

namespace qvx {

// Keeps the bare name in the runtime_error base and the full text in message, which what() hands
// out as a pointer into this object.
qvx_error::qvx_error(return_code_t code, const std::string& name)
    : std::runtime_error(name), code(code),
      message(fmt::format("{} failed with error {}", name, name_or_number(code))) {}

qvx_error::~qvx_error() = default;

const char* qvx_error::what() const noexcept {
    return message.c_str();
}

} // namespace qvx
