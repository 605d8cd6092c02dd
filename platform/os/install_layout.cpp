// The installed program's folders, from the paths the build names relative to bin/.
#include "platform/os/install_layout.h"

#include "platform/os/library_loader.h"

// The build passes both paths relative to the executable's folder; a build that does not
// (an old build folder) gets the default GNU layout.
#ifndef PELORIN_INSTALLED_LIBRARY_FOLDER
#define PELORIN_INSTALLED_LIBRARY_FOLDER "../lib/pelorin"
#endif
#ifndef PELORIN_INSTALLED_DATA_FOLDER
#define PELORIN_INSTALLED_DATA_FOLDER "../share/pelorin"
#endif

namespace os {
namespace {

std::string install_layout_beside_executable(const char* relative) {
    const std::string exe = executable_folder();
    return exe.empty() ? std::string{} : exe + "/" + relative;
}

} // namespace

std::string installed_library_folder() { return install_layout_beside_executable(PELORIN_INSTALLED_LIBRARY_FOLDER); }

std::string installed_data_folder() { return install_layout_beside_executable(PELORIN_INSTALLED_DATA_FOLDER); }

} // namespace os
