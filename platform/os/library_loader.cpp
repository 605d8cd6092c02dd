// Run-time loading of the platform libraries: dlopen/dlsym in place of LoadLibraryA,
// GetModuleHandleA and GetProcAddress.
#include "platform/os/library_loader.h"

#include "platform/os/install_layout.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace os {
namespace {

struct name_exception {
    std::string_view windows;
    std::string_view linux_file;
};

// Libraries whose Linux file does not follow the "libX.so" rule.
constexpr std::array name_exceptions{
    name_exception{"OpenCL.dll", "libOpenCL.so.1"},
    name_exception{"ftd2xx64.dll", "libftd2xx.so"},
    name_exception{"libMPSSE.dll", "libMPSSE.so"},
};

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Where to look, in order: full paths first, then the bare name for the system search.
std::vector<std::string> candidates(std::string_view windows_name) {
    const std::string file = linux_library_name(windows_name);
    std::vector<std::string> paths;
    if (const char* dir = std::getenv("PELORIN_LIBRARY_DIR"); dir && *dir)
        paths.push_back(std::string(dir) + "/" + file);
    if (const std::string exe = executable_folder(); !exe.empty())
        paths.push_back(exe + "/" + file);
    if (const std::string installed = installed_library_folder(); !installed.empty())
        paths.push_back(installed + "/" + file);
    paths.push_back(file);
    return paths;
}

} // namespace

std::string linux_library_name(std::string_view windows_name) {
    for (const auto& e : name_exceptions)
        if (iequals(e.windows, windows_name))
            return std::string(e.linux_file);
    std::string_view stem = windows_name;
    if (stem.size() > 4 && iequals(stem.substr(stem.size() - 4), ".dll"))
        stem.remove_suffix(4);
    return "lib" + std::string(stem) + ".so";
}

module_handle loaded_module(std::string_view windows_name) {
    for (const auto& path : candidates(windows_name))
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
            return h;
    return nullptr;
}

module_handle load_module(std::string_view windows_name) {
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so that a second
    // library cannot bind to them by accident.
    for (const auto& path : candidates(windows_name))
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return h;
    return nullptr;
}

void* find_entry(module_handle module, const char* name) {
    return module ? dlsym(module, name) : nullptr;
}

std::string executable_folder() {
    std::array<char, 4096> buf{};
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    std::string path(buf.data(), size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

} // namespace os
