#pragma once
// A small HTTP server on 127.0.0.1 for what the emulator cannot do on request: fail with 503 and
// then answer, cut a body short, list any names at all. It runs a QTcpServer on a thread of its
// own, so that a client blocking on the test's thread still gets its answers. Each request goes to
// the test's handler, with its number among all requests; each connection serves one request.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;
class QThread;
class QTcpServer;

namespace fake_blob {

struct request_t {
    std::string method;
    std::string target; // path and query, as sent
    std::map<std::string, std::string> headers; // names in lower case
};

struct response_t {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Send the headers (with the whole body's Content-Length) and only this many bytes of the
    // body, then close the connection.
    std::optional<size_t> cut_after;
};

using handler_t = std::function<response_t(const request_t& request, size_t index)>;

class server {
  public:
    explicit server(handler_t handler);
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    uint16_t port() const { return m_port; }
    std::string endpoint() const; // http://127.0.0.1:<port>/devstoreaccount1
    std::vector<request_t> requests() const;

  private:
    handler_t m_handler;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;
    QTcpServer* m_server = nullptr;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<request_t> m_requests;
};

// A listing page of the given names, with the marker of the next page (none when empty).
std::string listing_xml(const std::vector<std::string>& names, const std::string& next_marker = {});

// The query parameter `name` of a request target ("" when absent), percent-decoded.
std::string query_parameter(const std::string& target, const std::string& name);

} // namespace fake_blob
