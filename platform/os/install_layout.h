#pragma once
// Where an installed program finds its own files, relative to its executable.
//
// The build puts the stand-in libraries and the translations beside the executable (build/bin/);
// an installation keeps them apart, following the GNU install folders: the executable in bin/,
// the libraries it loads in a private folder of the library folder, its data in the data folder
// (see cmake/PelorinInstall.cmake, which names both folders for this file).

#include <string>

namespace os {

// The private folder of the libraries the installed program loads ("<prefix>/lib/pelorin"),
// found from the executable's folder; empty when the executable's folder is unknown.
std::string installed_library_folder();

// The program's installed data ("<prefix>/share/pelorin": translations and the like), found from
// the executable's folder; empty when the executable's folder is unknown.
std::string installed_data_folder();

} // namespace os
