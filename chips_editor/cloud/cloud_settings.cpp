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

// One character of a text read with a layer of escapes undone, and the bytes of the original text
// it stands for.
struct settings_read_char_t {
    char c;
    size_t begin, end;
};
using settings_reading_t = std::vector<settings_read_char_t>;

// The value of the `digits` hex digits at `at`, or -1.
int settings_hex_at(const settings_reading_t& in, size_t at, size_t digits) {
    if (at + digits > in.size())
        return -1;
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        const int digit = hex_digit_value(in[i].c);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// `in` with one layer of the escapes a service may wrap an echo in undone: percent escapes, a JSON
// string's ("\/", "\\", "\"", "\u00XX") and XML's character references ("&#43;", "&#x2B;",
// "&amp;"). Only escapes of single bytes: a signature is ASCII.
settings_reading_t settings_unescaped(const settings_reading_t& in) {
    settings_reading_t out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i].c;
        const auto take = [&](int value, size_t length) {
            out.push_back({char(value), in[i].begin, in[i + length - 1].end});
            i += length - 1;
        };
        const auto next_is = [&](size_t offset, char wanted) {
            return i + offset < in.size() && in[i + offset].c == wanted;
        };
        if (c == '%' && settings_hex_at(in, i + 1, 2) >= 0) {
            take(settings_hex_at(in, i + 1, 2), 3);
        } else if (c == '\\' && next_is(1, 'u') && settings_hex_at(in, i + 2, 4) >= 0 &&
                   settings_hex_at(in, i + 2, 4) < 0x80) {
            take(settings_hex_at(in, i + 2, 4), 6);
        } else if (c == '\\' && (next_is(1, '/') || next_is(1, '\\') || next_is(1, '"'))) {
            take(in[i + 1].c, 2);
        } else if (c == '&' && next_is(1, '#') && next_is(2, 'x') && next_is(5, ';') &&
                   settings_hex_at(in, i + 3, 2) >= 0) {
            take(settings_hex_at(in, i + 3, 2), 6);
        } else if (c == '&' && next_is(1, '#') && next_is(4, ';') && std::isdigit(uint8_t(in[i + 2].c)) &&
                   std::isdigit(uint8_t(in[i + 3].c))) {
            take((in[i + 2].c - '0') * 10 + (in[i + 3].c - '0'), 5);
        } else if (c == '&' && next_is(1, 'a') && next_is(2, 'm') && next_is(3, 'p') && next_is(4, ';')) {
            take('&', 5);
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// Whether a character of the text stands for one of a signature: either case (escapes' hex digits
// come in both, and a piece of a signature is as telling in another case), and a blank for a "+"
// (a form decoder's reading).
bool settings_same_char(char text, char signature) {
    return std::tolower(uint8_t(text)) == std::tolower(uint8_t(signature)) || (signature == '+' && text == ' ');
}

// The length of the longest piece of any of `forms` that the reading holds from `at` on.
size_t settings_piece_at(const settings_reading_t& reading, size_t at, const std::vector<std::string>& forms) {
    size_t longest = 0;
    for (const std::string& form : forms)
        for (size_t from = 0; from + longest < form.size(); ++from) {
            size_t length = 0;
            while (at + length < reading.size() && from + length < form.size() &&
                   settings_same_char(reading[at + length].c, form[from + length]))
                ++length;
            longest = std::max(longest, length);
        }
    return longest;
}

// The value of the token's "sig" parameter, or nothing.
std::string settings_signature(const std::string& token) {
    const std::string query = token.empty() || token[0] != '?' ? token : token.substr(1);
    for (size_t start = 0; start < query.size();) {
        const size_t end = std::min(query.find('&', start), query.size());
        if (query.compare(start, 4, "sig=") == 0)
            return query.substr(start + 4, end - start - 4);
        start = end + 1;
    }
    return {};
}

// `text` with every run of `signature_piece_length` or more characters of the signature replaced
// by "<token>": in the text as it is, and read with one, two and three layers of escapes undone,
// so that a piece of it cut off, split from the rest, or escaped whole or in part goes as well.
std::string settings_without_signature_pieces(const std::string& text, const std::string& token) {
    const std::string signature = settings_signature(token);
    if (signature.size() < signature_piece_length)
        return text;
    const std::vector<std::string> forms{signature, percent_decode(signature),
                                         percent_encode(percent_decode(signature))};
    std::vector<bool> hidden(text.size(), false);
    settings_reading_t reading;
    reading.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        reading.push_back({text[i], i, i + 1});
    for (int layer = 0; layer < 4; ++layer) {
        for (size_t at = 0; at < reading.size(); ++at)
            if (const size_t length = settings_piece_at(reading, at, forms); length >= signature_piece_length)
                std::fill(hidden.begin() + ptrdiff_t(reading[at].begin),
                          hidden.begin() + ptrdiff_t(reading[at + length - 1].end), true);
        settings_reading_t next = settings_unescaped(reading);
        if (next.size() == reading.size())
            break; // nothing left to undo
        reading = std::move(next);
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!hidden[i])
            out += text[i];
        else if (i == 0 || !hidden[i - 1])
            out += "<token>";
    }
    return out;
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
    // What is left of the signature in pieces: cut, split or escaped as no whole form is.
    return settings_without_signature_pieces(text, token);
}

} // namespace chips_editor::cloud
