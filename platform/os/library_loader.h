#pragma once
// Run-time loading of the platform libraries by their Windows names.
//
// The program asks for "QVXApi.dll", "QVX_GPU.dll", "OpenCL.dll" and so on, as it would on
// Windows; this loader maps each name to its Linux file ("X.dll" -> "libX.so", with a few
// fixed exceptions such as the OpenCL loader) and looks for it first in the folder named by
// PELORIN_LIBRARY_DIR (when set), then in the executable's own folder (a build), then in the
// installed program's private library folder (install_layout.h), then on the normal library
// search path. Libraries are never unloaded.

#include <string>
#include <string_view>

namespace os {

using module_handle = void*;

// The Linux file name that stands for a Windows library name ("QVXApi.dll" -> "libQVXApi.so").
std::string linux_library_name(std::string_view windows_name);

// The library if this process has already loaded it, else null (never loads anything).
module_handle loaded_module(std::string_view windows_name);

// Loads the library (or returns the one already loaded); null when it cannot be found or
// loaded. Each call searches anew, so a library installed later is found by a later call.
module_handle load_module(std::string_view windows_name);

// The address of the named entry in the library, or null when the library has none.
void* find_entry(module_handle module, const char* name);

// The folder of the running executable, with no trailing slash.
std::string executable_folder();

} // namespace os
