/*
 * Builds the root path once, on the first call, and returns a reference that stays valid.
 */
#include "tests/support/source_tree.h"

namespace source_tree {

const std::filesystem::path& root() {
    static const std::filesystem::path tree(PELORIN_SOURCE_ROOT);
    return tree;
}

} // namespace source_tree
