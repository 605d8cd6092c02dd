// The blob container client: three operations of the blob service's REST interface over libcurl,
// with retries, and its listing read with QXmlStreamReader.
#include "chips_editor/cloud/blob_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QXmlStreamReader>
#include <curl/curl.h>
#include <fmt/format.h>

#include "chips_editor/model/editor_files.h"

namespace chips_editor::cloud {

// The service version the requests ask for: the oldest one with everything used here.
constexpr const char* blob_service_version = "2021-08-06";
// The bound is 16 * 1024 * 1024 = 16777216 bytes for one page, not for a whole listing, which may
// span many pages.
constexpr uint64_t blob_listing_page_limit = 16ull << 20;

// The outcome of one attempt. The two libcurl callbacks fill it while the request runs, attempt
// adds the result code and status, and perform, fail and the parsers read it afterwards. It must
// outlive the transfer, because libcurl holds its address.
struct blob_container_client::transfer_t {
    CURLcode code = CURLE_OK;
    // Stays 0 when no HTTP response arrived.
    long status = 0;
    std::string reason;                         // the status line's text, if any
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string transport_detail; // libcurl's error buffer
    // With the default of 0 the first body byte would end the transfer, so attempt sets the limit
    // before the request starts.
    uint64_t body_limit = 0;
    // Tells a body over the limit from other write errors, since libcurl reports both as
    // CURLE_WRITE_ERROR.
    bool too_large = false;
};

namespace {

std::string blob_trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // A text of blanks alone has no first character to cut from and gives the empty string.
    if (first == std::string::npos)
        return {};
    // For " ab " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string blob_lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool blob_has_control_or_blank(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // With a signed char, the bytes of UTF-8 text would be negative and count as control
        // characters; as unsigned values from 0x80 up they pass.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// Whether the URL authority ("host", "host:port", "[v6]:port") names this computer: "localhost",
// an IPv4 address of the loopback network 127.0.0.0/8 in dotted decimal, or [::1]. Anything else,
// a name that only starts so ("127.0.0.1.example.com") among them, is another computer.
bool blob_host_is_loopback(const std::string& authority) {
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return false;
        // The brackets stay on, so "[::1]:10000" becomes "[::1]" for the comparison below. An IPv6
        // address holds colons itself, which is why it cannot be cut at the first colon as other
        // hosts are.
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    host = blob_lower(host);
    if (host == "localhost" || host == "[::1]")
        return true;
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t dot = host.find('.', at);
        // Empty parts are kept: "127.0.0.1." yields five parts and fails the count of four, and
        // "127.1" fails it with two.
        parts.push_back(host.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    const auto is_byte = [](const std::string& part) {
        // The order of the tests matters: std::stoi throws on text without digits and on numbers
        // too large, and the length and digit tests keep both away from it. "255" passes, "256"
        // and "" do not.
        return !part.empty() && part.size() <= 3 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::stoi(part) <= 255;
    };
    return parts.size() == 4 && parts[0] == "127" && std::all_of(parts.begin(), parts.end(), is_byte);
}

// A status the service gives for a passing condition: a timeout, throttling, a server fault.
bool blob_status_is_passing(long status) {
    switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    // Any other status is final, among them 403, 404 and the 3xx redirects, which attempt does not
    // follow.
    default:
        return false;
    }
}

// Transport failures that another try cannot mend: the request itself is wrong, or was ended here.
bool blob_transport_is_passing(CURLcode code) {
    // True means the request is worth repeating.
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_ABORTED_BY_CALLBACK:
    // This is also how a body over its limit ends, because blob_write_body returns 0; a second try
    // would hit the same limit.
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_TOO_MANY_REDIRECTS:
        return false;
    // Codes not listed count as passing, for example a timeout, a failed name lookup or a broken
    // connection. A new libcurl code is therefore retried until someone lists it.
    default:
        return true;
    }
}

// libcurl calls this once for each piece of the body as it arrives, so the limit is tested against
// the sum so far. With a limit of 100 and 80 bytes stored, a piece of 30 is refused whole; a body
// of exactly 100 passes.
size_t blob_write_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<blob_container_client::transfer_t*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->body_limit) {
        transfer->too_large = true;
        return 0; // ends the transfer: more than the operation can take
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// libcurl hands over one complete header line per call, with its line end and without a
// terminating NUL, so the string is built from the byte count.
size_t blob_write_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<blob_container_client::transfer_t*>(user);
    const size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after an interim one): its headers start afresh.
        transfer->headers.clear();
        // The reason is what follows the second blank: "HTTP/1.1 404 Not Found" gives "Not Found".
        // A status line without that blank gives an empty reason.
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        transfer->reason = second == std::string::npos ? std::string() : line.substr(second + 1);
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        // The first colon splits the line, so a value may hold colons itself. A repeated header
        // replaces the earlier one, and the blank line that ends the headers has no colon and is
        // passed over.
        transfer->headers[blob_lower(line.substr(0, colon))] = blob_trimmed(line.substr(colon + 1));
    }
    // The full count is returned, line end included; a smaller number would make libcurl abort the
    // transfer.
    return bytes;
}

// The service's error code: its header, else the <Code> of an error body.
std::string blob_error_code(const blob_container_client::transfer_t& response) {
    // The answer to a HEAD request has no body, so for blob_size this header is the one source of
    // the code.
    if (const auto header = response.headers.find("x-ms-error-code"); header != response.headers.end())
        return header->second;
    QXmlStreamReader xml(QByteArray::fromStdString(response.body));
    while (xml.readNextStartElement()) {
        // Going on without skipping makes the next read enter the element's children. The other
        // children are skipped whole, so a Code nested deeper in one of them is not mistaken for
        // the error's own.
        if (xml.name() == QLatin1String("Error"))
            continue; // into the error element
        if (xml.name() == QLatin1String("Code"))
            return xml.readElementText().trimmed().toStdString();
        xml.skipCurrentElement();
    }
    // Reached for an empty body, for one that is not XML and for an error without a Code; fail
    // then leaves the code out of its message.
    return {};
}

// A text from the other side, made fit for a message: one line, printable, not too long.
std::string blob_printable(const std::string& text, size_t limit = 200) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters become blanks one for one, which keeps words apart when a line break
        // stood between them. Bytes from 0x80 up stay, so UTF-8 text remains readable.
        out += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    out = blob_trimmed(out);
    // The limit counts bytes and leaves out the three dots, so the result can have limit + 3
    // bytes.
    if (out.size() > limit)
        out = out.substr(0, limit) + "...";
    return out;
}

// A text from the other side with every request query it may echo taken out: each word from its
// "?" on, or from the first of a run of parameters ("a=1&b=2") on. The service has no reason to
// send back a query, and what it does send may hold parts of the token that no other form of it
// matches. `text` is read decoded, so that an encoded query is found as well.
std::string blob_without_queries(const std::string& text) {
    const auto is_name = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    };
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t word_end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        std::string word = text.substr(at, word_end - at);
        size_t cut = word.find('?');
        if (cut == std::string::npos)
            for (size_t eq = word.find('='); eq != std::string::npos; eq = word.find('=', eq + 1)) {
                // Without a "&" behind this "=" there is none behind later ones either, so the
                // search can stop. A lone "a=1" stays as it is.
                if (word.find('&', eq) == std::string::npos)
                    break;
                size_t name = eq;
                // Walks back from "=" to the start of the parameter's name. In "see:sv=1&sig=2"
                // the "=" is at 6 and the name starts at 4, so the word becomes "see:<query>".
                while (name > 0 && is_name(word[name - 1]))
                    --name;
                // An "=" with no name before it starts no parameter; the next one is tried.
                if (name == eq)
                    continue;
                // A "&" before the first name belongs to the query and is cut with it.
                cut = name > 0 && word[name - 1] == '&' ? name - 1 : name;
                break;
            }
        if (cut != std::string::npos)
            word = word.substr(0, cut) + "<query>";
        out += word;
        // The blanks between words are copied unchanged, and moving past them guarantees progress
        // even when the text begins with a blank and the word is empty.
        const size_t next = std::min(text.find_first_not_of(" \t\r\n", word_end), text.size());
        out += text.substr(word_end, next - word_end);
        at = next;
    }
    return out;
}

struct blob_listing_page_t {
    std::vector<std::string> names;
    // Empty on the last page; otherwise the value the next request has to send as its marker.
    std::string next_marker;
};

// Reads the XML as a stream and tracks the open elements in `path`, so that an element is
// recognised by its place and not by its name alone. The path must gain one entry per start and
// lose one per end.
blob_listing_page_t blob_read_listing(const std::string& body) {
    blob_listing_page_t page;
    QXmlStreamReader xml(QByteArray::fromStdString(body));
    std::vector<QString> path; // the open elements
    bool root = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            path.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        path.push_back(xml.name().toString());
        if (path.size() == 1) {
            if (path[0] != QLatin1String("EnumerationResults"))
                throw std::runtime_error("the answer is not a blob listing");
            root = true;
        } else if (path.size() == 4 && path[1] == QLatin1String("Blobs") && path[2] == QLatin1String("Blob") &&
                   path[3] == QLatin1String("Name")) {
            // Names the XML cannot carry come percent-encoded, marked so.
            const bool encoded = xml.attributes().value(QLatin1String("Encoded")) == QLatin1String("true");
            const std::string name = xml.readElementText().toStdString();
            // readElementText reads past the end tag, so the loop gets no EndElement for it.
            // Without this pop the path would stay one level too deep and later names would be
            // missed.
            path.pop_back();
            // An unmarked name is kept literally, because "a%20b" may be the blob's real name.
            page.names.push_back(encoded ? percent_decode(name) : name);
        } else if (path.size() == 2 && path[1] == QLatin1String("NextMarker")) {
            // An empty NextMarker element gives the empty string, the same as a missing one.
            page.next_marker = xml.readElementText().toStdString();
            path.pop_back();
        }
    }
    // The loop ends on a parse error as well as at the end of the document, so the error has to be
    // asked for here. A body cut short raises, and the names already read are dropped with it.
    if (xml.hasError())
        throw std::runtime_error("the blob listing could not be read: " + xml.errorString().toStdString());
    if (!root)
        throw std::runtime_error("the answer is not a blob listing");
    return page;
}

// Shared by the whole process, because libcurl's global start must happen once and not once per
// client.
std::once_flag blob_curl_started;

} // namespace

// Encodes byte by byte, leaving letters, digits and "-._~". A slash is encoded too, so "a/b"
// becomes "a%2Fb", and a blank (0x20) becomes "%20".
std::string percent_encode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Returns -1 for a character that is no hexadecimal digit; percent_decode tests for that before it
// computes with the value.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A "%" without two hexadecimal
// digits behind it stays as it stands, and "+" is not turned into a blank.
std::string percent_decode(const std::string& text) {
    const auto hex = hex_digit_value;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The index test comes first, so that both digits exist before they are read. "%41" at the
        // end of the text still qualifies: i + 2 is its last index.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Brings the settings into the form the other methods rely on and refuses unusable ones with a
// null result and a text instead of an exception. `why` may be null and is left untouched on
// success.
std::unique_ptr<blob_container_client> blob_container_client::make(const connection_settings_t& settings,
                                                                   const client_options_t& options,
                                                                   std::string* why) {
    const auto refuse = [why](std::string text) -> std::unique_ptr<blob_container_client> {
        if (why)
            *why = std::move(text);
        return nullptr;
    };
    // The changes below go into a copy that the client keeps; the caller's settings stay as given.
    connection_settings_t checked = settings;
    checked.endpoint = blob_trimmed(settings.endpoint);
    checked.token = blob_trimmed(settings.token);
    if (checked.endpoint.empty())
        return refuse(fmt::format("No storage endpoint is configured: the registry value \"{}\" of [{}] names none.",
                                  endpoint_value, settings_key));
    // Without "://" the whole endpoint lands in `scheme`; the test of authority_start below
    // refuses that case.
    const std::string scheme = blob_lower(checked.endpoint.substr(0, checked.endpoint.find("://")));
    const auto authority_start = checked.endpoint.find("://");
    const std::string rest =
        authority_start == std::string::npos ? std::string() : checked.endpoint.substr(authority_start + 3);
    const std::string authority = rest.substr(0, rest.find('/'));
    // The endpoint goes into error texts: it must hold nothing secret, and no query of its own.
    if (authority_start == std::string::npos || (scheme != "http" && scheme != "https") || authority.empty() ||
        authority.find('@') != std::string::npos || blob_has_control_or_blank(checked.endpoint) ||
        checked.endpoint.find_first_of("?#") != std::string::npos)
        return refuse(fmt::format("The storage endpoint \"{}\" is not an http or https URL of a blob service.",
                                  blob_printable(checked.endpoint.substr(0, checked.endpoint.find_first_of("?#")))));
    // The token travels in the request's query: over plain http anyone on the way reads it. Only
    // a service on this computer (a local blob-storage emulator) is reached without TLS.
    if (scheme == "http" && !blob_host_is_loopback(authority))
        return refuse(fmt::format(
            "The storage endpoint \"{}\" is refused: over plain http the shared-access token would travel "
            "unencrypted. http is accepted only for a blob service on this computer (localhost, 127.0.0.1 or "
            "[::1]); give the endpoint as an https URL.",
            blob_printable(checked.endpoint)));
    // url_of puts its own slash after the endpoint. The loop cannot empty the string, since the
    // authority was found to be non-empty and holds no slash.
    while (checked.endpoint.back() == '/')
        checked.endpoint.pop_back();
    if (checked.container.empty())
        return refuse("No container is named.");
    // A lone "?" carries no parameters. Left in place, it would make url_of believe that a query
    // exists and join with "&".
    if (checked.token == "?")
        checked.token.clear();
    // From here on the token is either empty or starts with "?", the rule by which url_of picks
    // its separator.
    if (!checked.token.empty() && checked.token[0] != '?')
        checked.token.insert(0, "?"); // a token copied without its "?"
    // A "#" would start the URL's fragment, and whatever follows it, the request's own parameters
    // included, would not be sent. The text does not quote the token.
    if (blob_has_control_or_blank(checked.token) || checked.token.find('#') != std::string::npos)
        return refuse("The shared-access token is not a URL query string.");

    // Must come before the first easy handle; call_once makes other threads wait until the start
    // is done.
    std::call_once(blob_curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl)
        return refuse("The HTTP transport could not be started.");
    // The client takes over the handle, and its destructor releases it.
    return std::unique_ptr<blob_container_client>(new blob_container_client(checked, options, curl));
}

// Expects settings already normalised by make and a handle that is not null.
blob_container_client::blob_container_client(const connection_settings_t& settings, const client_options_t& options,
                                             void* curl)
    : m_settings(settings), m_options(options), m_curl(curl) {}

blob_container_client::~blob_container_client() {
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

// The flag belongs to the caller and may be absent, which means the operation cannot be cancelled.
// It is read afresh at each call, from the retry loops and from inside a running transfer.
bool blob_container_client::cancelled() const {
    return m_options.cancel && m_options.cancel->load();
}

std::string blob_container_client::url_of(const std::string& blob, const std::string& parameters) const {
    std::string url = m_settings.endpoint + "/" + percent_encode(m_settings.container);
    if (!blob.empty())
        url += "/" + percent_encode(blob);
    url += m_settings.token; // unchanged: its own "?" and parameters
    if (!parameters.empty())
        url += (m_settings.token.empty() ? "?" : "&") + parameters;
    return url;
}

// Sends one request and reports what happened without judging it; perform decides on success and
// retries. The client has a single handle, and libcurl allows an easy handle one thread at a time,
// so operations of one client must not overlap.
blob_container_client::transfer_t blob_container_client::attempt(const std::string& url, bool head,
                                                                 uint64_t body_limit) {
    auto* curl = static_cast<CURL*>(m_curl);
    transfer_t transfer;
    transfer.body_limit = body_limit;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // The reset also clears the options, so everything a request needs has to be set again below.
    curl_easy_reset(curl); // the connection stays open for the next request
    curl_slist* headers = nullptr;
    // libcurl copies the string, so the temporary may go, but the list itself has to live until
    // the transfer is over.
    headers = curl_slist_append(headers, fmt::format("x-ms-version: {}", blob_service_version).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, fmt::format("Pelorin-ChipsEditor/{}", editor_version).c_str());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as its 3xx status, which perform reports as a failure.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // percent_encode leaves dots alone, so without this libcurl would resolve a name such as ".."
    // as a path step and ask for another resource.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_options.connect_timeout.count()));
    // Bounds the whole request, body included, so it has to leave time for the largest download.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_options.request_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, blob_write_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, blob_write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function just when this is 0, and cancelling a running transfer
    // depends on that function.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. A result of 1 ends the transfer with CURLE_ABORTED_BY_CALLBACK,
    // which perform turns into cancelled_error.
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                     +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                         return static_cast<const blob_container_client*>(user)->cancelled() ? 1 : 0;
                     });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    if (head)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    transfer.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.status);
    transfer.transport_detail = error_buffer;
    // The handle outlives this call, so it must not keep pointers to the header list and to the
    // local error buffer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    return transfer;
}

// `retry` counts from 1. With a delay of 500 ms and a maximum of 3000 ms the waits are 500, 1000,
// 2000 and then 3000 ms.
void blob_container_client::wait_before_retry(int retry) const {
    auto delay = m_options.retry_delay;
    // Doubling stops once the maximum is reached, so a high retry number cannot overflow the
    // delay.
    for (int i = 1; i < retry && delay < m_options.max_retry_delay; ++i)
        delay *= 2;
    delay = std::min(delay, m_options.max_retry_delay);
    // In short steps, so that a cancel is seen at once.
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (cancelled())
            throw cancelled_error();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    }
}

// Returns just for a 2xx answer received in full; every other outcome leaves by an exception. With
// max_retries 3 up to four attempts are made.
blob_container_client::transfer_t blob_container_client::perform(const std::string& what, const std::string& url,
                                                                  bool head, uint64_t body_limit) {
    for (int retry = 0;; ++retry) {
        if (cancelled())
            throw cancelled_error();
        // Counts retries too, whereas the counters in the public operations rise once per page or
        // call.
        ++m_counts.attempts;
        transfer_t response = attempt(url, head, body_limit);
        // Tested before the failure handling, so that a cancel is not reported as a transport
        // error.
        if (response.code == CURLE_ABORTED_BY_CALLBACK && cancelled())
            throw cancelled_error();
        if (response.code == CURLE_OK && response.status >= 200 && response.status < 300)
            return response;
        // The transport code is asked first, because a transfer that broke off in the body may
        // already carry status 200.
        const bool passing = response.code != CURLE_OK ? blob_transport_is_passing(response.code)
                                                       : blob_status_is_passing(response.status);
        // fail does not return, so the wait below is reached just for a passing failure with tries
        // left.
        if (!passing || retry >= m_options.max_retries)
            fail(what, response);
        wait_before_retry(retry + 1);
    }
}

std::string blob_container_client::from_the_other_side(const std::string& text, size_t limit) const {
    // The token goes first, whole, before anything is cut: a cut token matches no form of it.
    // Then the text is read decoded (an encoded token decodes to a form that goes too), and any
    // query is taken out.
    const std::string decoded = percent_decode(redact_token(text, m_settings.token));
    return blob_printable(blob_without_queries(redact_token(decoded, m_settings.token)), limit);
}

// Turns the last response into a blob_error. The size case is tested first, since its transport
// code would yield a mere write error without the reason.
void blob_container_client::fail(const std::string& what, const transfer_t& response) const {
    std::string text;
    std::string code;
    if (response.too_large) {
        text = fmt::format("{} failed: the answer is larger than the {} bytes expected", what, response.body_limit);
    } else if (response.code != CURLE_OK) {
        const std::string detail = from_the_other_side(response.transport_detail);
        const std::string summary = curl_easy_strerror(response.code);
        // The detail is added when it says more than libcurl's general text for the code.
        text = fmt::format("{} failed: {}{}", what, summary,
                           detail.empty() || detail == summary ? std::string() : " (" + detail + ")");
    } else {
        code = from_the_other_side(blob_error_code(response), 100);
        const std::string reason = from_the_other_side(response.reason);
        text = fmt::format("{} failed: HTTP {}{}{}", what, response.status, reason.empty() ? "" : " " + reason,
                           code.empty() ? std::string() : " (x-ms-error-code: " + code + ")");
    }
    // A transport failure is thrown with status 0, even if a status line had arrived, so callers
    // can tell it from an HTTP error. The whole text is redacted once more because `what` holds
    // names from outside.
    throw blob_error(redact_token(text, m_settings.token), response.code == CURLE_OK ? response.status : 0, code);
}

// Asks for page after page, passing on the marker of the last one, and returns the names in the
// order received. A failure on a later page throws, so no partial list is returned.
std::vector<std::string> blob_container_client::list_blob_names() {
    const std::string what = fmt::format("Listing the blobs of container \"{}\"", m_settings.container);
    std::vector<std::string> names;
    std::string marker;
    for (;;) {
        std::string parameters = "restype=container&comp=list";
        // A page size of 0 leaves the choice to the service.
        if (m_options.page_size > 0)
            parameters += fmt::format("&maxresults={}", m_options.page_size);
        // The first request has no marker. Later ones encode it, because a marker may hold
        // characters such as "=" or "&" that would alter the query.
        if (!marker.empty())
            parameters += "&marker=" + percent_encode(marker);
        ++m_counts.list_pages;
        const transfer_t response = perform(what, url_of({}, parameters), false, blob_listing_page_limit);
        blob_listing_page_t page;
        // Parsing happens after perform, so an unreadable listing is not retried; its exception is
        // rewrapped to give callers a blob_error.
        try {
            page = blob_read_listing(response.body);
        } catch (const std::exception& e) {
            throw blob_error(redact_token(fmt::format("{} failed: {}", what, e.what()), m_settings.token),
                             response.status);
        }
        names.insert(names.end(), page.names.begin(), page.names.end());
        if (page.next_marker.empty())
            return names;
        // A service that hands back the marker it was given would page forever.
        if (page.next_marker == marker)
            throw blob_error(what + " failed: the service repeated its page marker", response.status);
        marker = page.next_marker;
    }
}

// Sends a HEAD request and takes the size from its Content-Length. The body limit can be 0, as
// such an answer has no body.
uint64_t blob_container_client::blob_size(const std::string& name) {
    const std::string what = fmt::format("Getting the properties of blob \"{}\"", blob_printable(name));
    ++m_counts.properties;
    const transfer_t response = perform(what, url_of(name, {}), true, 0);
    const auto length = response.headers.find("content-length");
    uint64_t size = 0;
    const char* begin = length == response.headers.end() ? nullptr : length->second.data();
    const char* end = begin ? begin + length->second.size() : nullptr;
    // from_chars takes no sign for an unsigned number and reports overflow in `ec`. The test below
    // also wants `stop` at the end, so "12x", an empty value and a missing header are refused
    // alike.
    const auto [stop, ec] = begin ? std::from_chars(begin, end, size) : std::from_chars_result{nullptr, {}};
    if (!begin || begin == end || ec != std::errc{} || stop != end)
        throw blob_error(redact_token(what + " failed: the service gave no size (Content-Length)", m_settings.token),
                         response.status);
    if (size > max_blob_size)
        throw blob_error(redact_token(fmt::format("{} failed: {} bytes is more than a document can be ({} at most)",
                                                  what, size, max_blob_size),
                                      m_settings.token),
                         response.status);
    return size;
}

// `size` is the value expected from blob_size and serves twice: as the body limit, which stops a
// blob that has grown since, and as the exact length checked at the end, which catches one that
// has shrunk.
std::string blob_container_client::download_blob(const std::string& name, uint64_t size) {
    const std::string what = fmt::format("Downloading blob \"{}\"", blob_printable(name));
    ++m_counts.downloads;
    transfer_t response;
    try {
        response = perform(what, url_of(name, {}), false, size);
    } catch (const cancelled_error&) {
        // A cancel leaves with its own type and without the download text.
        throw;
    } catch (const blob_error& e) {
        // The status and error code are carried over, so callers can still react to a 404, for
        // example.
        throw blob_error(std::string("Failed to download blob.\n") + e.what(), e.status(), e.error_code());
    }
    if (response.body.size() != size)
        throw blob_error(redact_token(fmt::format("Failed to download blob.\n{} failed: {} bytes of {} arrived", what,
                                                  response.body.size(), size),
                                      m_settings.token),
                         response.status);
    // `response.body` is a member and would be copied by a plain return; the move avoids holding a
    // large document twice.
    return std::move(response.body);
}

} // namespace chips_editor::cloud
