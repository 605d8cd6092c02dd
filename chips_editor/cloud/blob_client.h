#pragma once
// A small client of one blob-storage container over its REST interface, on libcurl: it lists the
// container's blob names (every page), asks for a blob's size and downloads a blob, and nothing
// else. Requests carry the shared-access token of the settings unchanged as their query string,
// with their own parameters after it; blob names are percent-encoded into the path. A request that
// fails for a passing reason (the transport, or HTTP 408, 429, 500, 502, 503, 504) is tried again,
// at most three more times, after 500 ms and then twice the previous wait, never more than 1 s.
//
// No text made here holds the token or a request's URL: errors name the operation, the blob, the
// HTTP status with the service's error code, or the transport's failure. What the service or the
// transport says loses every form of the token and any query string before it is cut or shown.
//
// Plain http is taken only for a service on this computer (a local emulator): elsewhere the token
// would cross the network unencrypted.
//
// One client serves one thread at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chips_editor/cloud/cloud_settings.h"

namespace chips_editor::cloud {

struct client_options_t {
    int max_retries = 3;
    std::chrono::milliseconds retry_delay{500};
    std::chrono::milliseconds max_retry_delay{1000};
    // Blob names per listing page ("maxresults"); 0 leaves it to the service. Tests page with it.
    int page_size = 0;
    std::chrono::milliseconds connect_timeout{15000};
    // A whole request, body included; a document is small, and a stalled transfer must end.
    std::chrono::milliseconds request_timeout{60000};
    // Set from another thread to end the requests at the next chance (cancelled_error).
    const std::atomic<bool>* cancel = nullptr;
};

// A request that failed. `status` is the HTTP status (0 for a transport failure), `error_code` the
// service's error code (x-ms-error-code, or the <Code> of the error body) when it sent one.
class blob_error : public std::runtime_error {
  public:
    blob_error(const std::string& text, long status = 0, std::string error_code = {})
        : std::runtime_error(text), m_status(status), m_error_code(std::move(error_code)) {}
    long status() const { return m_status; }
    const std::string& error_code() const { return m_error_code; }

  private:
    long m_status;
    std::string m_error_code;
};

// The requests were ended on request (client_options_t::cancel).
class cancelled_error : public blob_error {
  public:
    cancelled_error() : blob_error("The download was cancelled.") {}
};

// What the client has asked the service, by operation; `attempts` counts every try, retries too.
struct request_counts_t {
    unsigned list_pages = 0;
    unsigned properties = 0;
    unsigned downloads = 0;
    unsigned attempts = 0;
    unsigned operations() const { return list_pages + properties + downloads; }
};

// The largest blob the client downloads: the documents are small, and a size from the service is
// not trusted with the memory it would take.
inline constexpr uint64_t max_blob_size = 256ull << 20;

class blob_container_client {
  public:
    // The client of the settings' container, or null when none can be made (no endpoint, an
    // endpoint that is not an http or https URL, an http URL of another computer, a token that is
    // not a query string, the transport not starting); then `why` (when given) says what is wrong,
    // without the token.
    static std::unique_ptr<blob_container_client> make(const connection_settings_t& settings,
                                                       const client_options_t& options = {},
                                                       std::string* why = nullptr);
    ~blob_container_client();
    blob_container_client(const blob_container_client&) = delete;
    blob_container_client& operator=(const blob_container_client&) = delete;

    // Every blob name of the container in the service's order, following each page's marker.
    std::vector<std::string> list_blob_names();
    // The blob's size in bytes (its Content-Length).
    uint64_t blob_size(const std::string& name);
    // The blob's bytes; exactly `size` of them, or a blob_error ("Failed to download blob.").
    std::string download_blob(const std::string& name, uint64_t size);

    const request_counts_t& requests() const { return m_counts; }

    struct transfer_t; // one request's response, inside the client

  private:
    blob_container_client(const connection_settings_t& settings, const client_options_t& options, void* curl);
    transfer_t perform(const std::string& what, const std::string& url, bool head, uint64_t body_limit);
    transfer_t attempt(const std::string& url, bool head, uint64_t body_limit);
    std::string url_of(const std::string& blob, const std::string& parameters) const;
    [[noreturn]] void fail(const std::string& what, const transfer_t& response) const;
    // A text the service or the transport made, fit for an error: without any form of the token
    // or any query string, then printable on one line and cut to `limit`.
    std::string from_the_other_side(const std::string& text, size_t limit = 200) const;
    void wait_before_retry(int retry) const;
    bool cancelled() const;

    connection_settings_t m_settings;
    client_options_t m_options;
    void* m_curl; // CURL*
    request_counts_t m_counts;
};

// `text` percent-encoded for a URL's path or query: every byte but A-Z a-z 0-9 - . _ ~ becomes %XX,
// "/" too, so that a name keeps its slashes, dots and colons exactly as they are.
std::string percent_encode(const std::string& text);
// The reverse: each valid %XX becomes its byte; anything else stays as it is.
std::string percent_decode(const std::string& text);
// The value of a hex digit of either case; -1 for any other character.
int hex_digit_value(char c);

} // namespace chips_editor::cloud
