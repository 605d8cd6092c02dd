// The cloud container's settings, and the token kept out of every text shown or logged.
#include "chips_editor/cloud/cloud_settings.h"

#include <algorithm>
#include <cctype>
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
    // The secrets as sent: the whole query string, and each of its parameter values that could be
    // a secret (the signature, and any long value; short ones, "c", "rl", a version, are no secret
    // and would blot out ordinary words).
    std::vector<std::string> sent{token, token.size() > 1 && token[0] == '?' ? token.substr(1) : std::string()};
    const std::string query = token.empty() || token[0] != '?' ? token : token.substr(1);
    for (size_t start = 0; start <= query.size();) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string parameter = query.substr(start, end - start);
        if (const auto eq = parameter.find('='); eq != std::string::npos) {
            const std::string name = parameter.substr(0, eq), value = parameter.substr(eq + 1);
            if ((name == "sig" && value.size() >= 8) || value.size() >= 16)
                sent.push_back(value);
        }
        start = end + 1;
    }
    // Every form another side may give them back in: as sent, percent-decoded (and a "+" of that
    // read as a blank, as a form decoder does), and percent-encoded again, in either case of hex.
    std::vector<std::string> secrets;
    for (const std::string& secret : sent) {
        if (secret.empty())
            continue;
        const std::string decoded = percent_decode(secret);
        std::string blanked = decoded;
        std::replace(blanked.begin(), blanked.end(), '+', ' ');
        for (const std::string& form : {secret, decoded, blanked}) {
            const std::string encoded = percent_encode(form);
            std::string lower = encoded;
            for (size_t at = lower.find('%'); at != std::string::npos && at + 2 < lower.size();
                 at = lower.find('%', at + 1))
                for (size_t i = at + 1; i <= at + 2; ++i)
                    lower[i] = char(std::tolower(static_cast<unsigned char>(lower[i])));
            secrets.insert(secrets.end(), {form, encoded, lower});
        }
    }
    // Longest first, so that a part never leaves the rest of a longer secret behind.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets)
        settings_replace_all(text, secret);
    return text;
}

} // namespace chips_editor::cloud
