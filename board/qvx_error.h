#pragma once
// The exception of the board layer: a failed board call, or a value that failed its check.

#include <stdexcept>
#include <string>

#include "board/return_codes.h"

namespace qvx {

class qvx_error : public std::runtime_error {
  public:
    // `name` names the failure: the board API function that failed, or a check's text. The
    // message is "<name> failed with error <display name of code>"; a code without a row is
    // written as its number, so that building the message never fails.
    qvx_error(return_code_t code, const std::string& name);
    ~qvx_error() override;

    const char* what() const noexcept override;

    return_code_t code; // what the board API answered (574 for a failed check)
    std::string message;
};

} // namespace qvx
