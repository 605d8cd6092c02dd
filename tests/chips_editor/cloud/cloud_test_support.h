#pragma once
// What the cloud tests share: a temporary home folder with the editor's folders in it, a listing of
// every file below a folder, and the texts a user would be shown, echoed on standard error so that
// the whole-run check of the token reads them too.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "chips_editor/cloud/blob_client.h"
#include "chips_editor/cloud/cloud_settings.h"
#include "chips_editor/model/editor_files.h"
#include "platform/os/system.h"

namespace cloud_test {

// A fresh folder under the temporary folder, removed with the object.
class temp_home {
  public:
    temp_home() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-cloud-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
        folders = chips_editor::editor_folders(m_path);
    }
    ~temp_home() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    temp_home(const temp_home&) = delete;
    temp_home& operator=(const temp_home&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    chips_editor::editor_folders_t folders;

  private:
    std::filesystem::path m_path;
};

// Points the registry (XDG_CONFIG_HOME) at `folder` for the object's life, with the cloud settings
// given, and the token variable unset; the earlier values come back afterwards.
class scoped_registry {
  public:
    scoped_registry(const std::filesystem::path& folder, const std::string& endpoint, const std::string& token) {
        for (const char* name : {"XDG_CONFIG_HOME", chips_editor::cloud::token_variable})
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        unsetenv(chips_editor::cloud::token_variable);
        using namespace chips_editor::cloud;
        m_stored = os::set_registry_string(settings_key, endpoint_value, endpoint) &&
                   os::set_registry_string(settings_key, token_value, token);
    }
    ~scoped_registry() {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv(chips_editor::cloud::token_variable);
        for (const auto& [name, value] : m_saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
    scoped_registry(const scoped_registry&) = delete;
    scoped_registry& operator=(const scoped_registry&) = delete;
    bool stored() const { return m_stored; }

  private:
    std::vector<std::pair<std::string, std::string>> m_saved;
    bool m_stored = false;
};

// Every entry below `folder`, relative to it; links are listed, never followed.
inline std::set<std::string> tree_of(const std::filesystem::path& folder) {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        entries.insert(std::filesystem::relative(it->path(), folder).string());
    return entries;
}

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The signature of a token ("?...&sig=...&..."), percent-decoded.
inline std::string signature_of(const std::string& token) {
    const auto at = token.find("sig=");
    if (at == std::string::npos)
        return {};
    return chips_editor::cloud::percent_decode(token.substr(at + 4, token.find('&', at) - at - 4));
}

// A text the user would see: echoed, and returned for the test's checks.
inline std::string shown(const std::optional<std::string>& text) {
    if (text)
        std::cerr << "shown to the user: " << *text << std::endl;
    return text.value_or("");
}
inline std::string shown(const std::optional<QString>& text) {
    return shown(text ? std::optional<std::string>(text->toStdString()) : std::nullopt);
}

// The signature's forms a service may echo a piece of (the test's own writing of each).
struct signature_forms_t {
    std::string raw, encoded, lower, blanked, json, json_unicode, twice_encoded, xml;
    explicit signature_forms_t(const std::string& signature)
        : raw(signature), encoded(chips_editor::cloud::percent_encode(signature)) {
        for (const char c : signature) {
            blanked += c == '+' ? ' ' : c;
            json += c == '/' ? std::string("\\/") : std::string(1, c);
            json_unicode += c == '+' ? std::string("\\u002b") : c == '/' ? std::string("\\u002F") : std::string(1, c);
            xml += c == '+' ? std::string("&#43;") : c == '/' ? std::string("&#x2F;") : std::string(1, c);
        }
        lower = encoded;
        for (size_t at = lower.find('%'); at != std::string::npos; at = lower.find('%', at + 1))
            for (size_t i = at + 1; i <= at + 2; ++i)
                lower[i] = char(std::tolower(static_cast<unsigned char>(lower[i])));
        twice_encoded = chips_editor::cloud::percent_encode(encoded);
    }
    std::vector<std::string> all() const {
        return {raw, encoded, lower, blanked, json, json_unicode, twice_encoded, xml};
    }
    // The first run of `length` characters of any form that `text` holds; empty when none.
    std::string piece_in(const std::string& text, size_t length = chips_editor::cloud::signature_piece_length) const {
        for (const std::string& form : all())
            for (size_t at = 0; at + length <= form.size(); ++at)
                if (text.find(form.substr(at, length)) != std::string::npos)
                    return form.substr(at, length);
        return {};
    }
};

} // namespace cloud_test
