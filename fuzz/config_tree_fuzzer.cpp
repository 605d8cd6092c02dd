// Fuzzes the configuration reader: whatever the text, reading it gives a tree or an exception,
// never a crash, a hang, a leak or undefined behaviour; and a tree it gives saves and reads back.

#include "model/config_tree.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    HostNode<Config_types> tree;
    try {
        tree = configuration_from_text(text);
    } catch (const std::exception&) {
        return 0;
    }
    // A tree that was read writes out to a text that reads back: an exception here escapes and
    // counts as a failure.
    configuration_from_text(configuration_text(tree));
    return 0;
}
