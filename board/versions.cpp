// Printing of versions.
#include "board/versions.h"

namespace qvx {

std::ostream& operator<<(std::ostream& os, const version_t& version) {
    return os << version.major << '.' << version.minor;
}

} // namespace qvx
