#pragma once
// Where the chips editor finds its cloud container: the blob service's endpoint and the
// shared-access token, from the current user's registry values, the token overridden by the
// environment. Nothing is built in: without a configured endpoint there is no container to reach.

#include <cstddef>
#include <string>

namespace chips_editor::cloud {

inline constexpr const char* container_name = "chips-editor";
// The registry key and its string values.
inline constexpr const char* settings_key = "Software\\DedezuZuvo\\ChipsEditor";
inline constexpr const char* endpoint_value = "StorageEndpoint"; // e.g. https://<account>.<blob service host>
inline constexpr const char* token_value = "SasToken";           // a query string beginning with "?"
// When set and not empty, replaces the configured token.
inline constexpr const char* token_variable = "DEDEZUZUVO_CHIPS_EDITOR_SAS_TOKEN";

struct connection_settings_t {
    std::string endpoint; // the blob service URL of the storage account, without the container
    std::string container = container_name;
    std::string token; // the shared-access signature: a query string, or empty for none
};

// The settings of one synchronisation, collected now.
connection_settings_t connection_settings();

// `text` with every trace of `token` replaced by "<token>": the whole query string, and each of its
// parameter values that could be a secret (the signature, long values), each as sent,
// percent-decoded (also with a "+" read as a blank) and percent-encoded again (either case of hex),
// so that no signature reaches a message or a log. Texts that the client makes never hold the
// token; this guards what a server or a transport library puts into theirs, and runs before such a
// text is cut to a length. Then every run of `signature_piece_length` or more characters of the
// signature goes too, in any of those forms or escaped as a JSON string or XML writes it, however
// the other side cut it or split it up.
std::string redact_token(std::string text, const std::string& token);

// The shortest piece of a signature that is taken out of a text on its own.
inline constexpr size_t signature_piece_length = 12;

} // namespace chips_editor::cloud
