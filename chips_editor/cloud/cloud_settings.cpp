// The cloud container's settings, and the token kept out of every text shown or logged.
#include "chips_editor/cloud/cloud_settings.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "chips_editor/cloud/blob_client.h"
#include "platform/os/system.h"

namespace chips_editor::cloud {

namespace {

void settings_replace_all(std::string& text, const std::string& secret) {
    if (secret.empty())
        return;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 7))
        text.replace(at, secret.size(), "<token>");
}

} // namespace

connection_settings_t connection_settings() {
    connection_settings_t settings;
    settings.endpoint = os::registry_string(settings_key, endpoint_value).value_or("");
    settings.token = os::registry_string(settings_key, token_value).value_or("");
    if (const char* token = std::getenv(token_variable); token && *token)
        settings.token = token;
    return settings;
}

std::string redact_token(std::string text, const std::string& token) {
    std::vector<std::string> secrets{token, token.size() > 1 && token[0] == '?' ? token.substr(1) : std::string()};
    // Each parameter's value that could be a secret: the signature, and any long value. Short
    // ones ("c", "rl", a version) are no secret and would blot out ordinary words.
    const std::string query = token.empty() || token[0] != '?' ? token : token.substr(1);
    for (size_t start = 0; start <= query.size();) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string parameter = query.substr(start, end - start);
        if (const auto eq = parameter.find('='); eq != std::string::npos) {
            const std::string name = parameter.substr(0, eq), value = parameter.substr(eq + 1);
            if ((name == "sig" && value.size() >= 8) || value.size() >= 16) {
                secrets.push_back(value);
                secrets.push_back(percent_decode(value));
            }
        }
        start = end + 1;
    }
    // Longest first, so that a part never leaves the rest of a longer secret behind.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets)
        settings_replace_all(text, secret);
    return text;
}

} // namespace chips_editor::cloud
