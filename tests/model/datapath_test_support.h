#pragma once
// Small helpers shared by the tests of layouts, footers, buffers and frames.

#include <exception>
#include <functional>
#include <string>

namespace datapath_test {

// The text of the exception the call throws, or "(no error)".
inline std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace datapath_test
