#pragma once
// Small operating-system services: the temporary folder, local time with milliseconds,
// and the current user's registry values (kept in one small file).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace os {

// The temporary-files folder (honours TMPDIR).
std::filesystem::path temp_folder();

// The folder of the program's logs (the board API's QVXApi.log among them): the temporary folder
// when it is the user's own and no one else may write in it (a TMPDIR of the user's), otherwise
// never a shared folder such as /tmp, where another user could plant a FIFO or a link under the
// log's name, but the user's runtime folder (XDG_RUNTIME_DIR), else "pelorin" in the cache folder
// (XDG_CACHE_HOME, else ~/.cache), made owner-only. Empty when there is none of them.
std::filesystem::path log_folder();

struct local_time_t {
    int year, month, day, hour, minute, second, millisecond;
};
local_time_t local_time();

// Registry values of the current user. They live in $XDG_CONFIG_HOME/DedezuZuvo/registry.ini
// (default ~/.config/DedezuZuvo/registry.ini), one "[key path]" section per registry key and
// one "name=value" line per value. `key` is the registry path, such as
// "Software\\DedezuZuvo\\KorvelDisplay". Without XDG_CONFIG_HOME and HOME the home folder is
// the user's entry in the password database; without that either, there is no registry (an
// empty path): values read as absent and writes fail, never landing in the working folder.
// A stored value that is not plain decimal digits of at most 32 bits is reported on stderr and
// read as absent.
std::filesystem::path registry_file();
std::optional<uint32_t> registry_dword(const std::string& key, const std::string& name);
// Writes a value; the file is written to a temporary name and renamed into place. A file with
// lines the rewrite would drop (comments, lines that are no "[section]" or "name=value") is first
// copied beside as "registry.ini.rejected". Returns false when the file cannot be written.
bool set_registry_dword(const std::string& key, const std::string& name, uint32_t value);
// String values (REG_SZ), kept as they are on their "name=value" line. A value cannot hold a line
// break (nor a name an "=" or a line break): such a write is refused and returns false. The file
// is readable by its owner only, since a value may be a secret (an access token).
std::optional<std::string> registry_string(const std::string& key, const std::string& name);
bool set_registry_string(const std::string& key, const std::string& name, const std::string& value);

} // namespace os
