// The fake blob service of the cloud tests.
#include "tests/chips_editor/cloud/fake_blob_server.h"

#include <algorithm>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <fmt/format.h>

#include "chips_editor/cloud/blob_client.h"

namespace fake_blob {

namespace {

// Runs the fake service on a thread of its own and gives tests the helpers to build listing pages
// and read queries. The constructor starts the thread, listens there and waits for the port, so
// endpoint() is usable once it returns. Bytes of a connection are collected until
// fake_parse_request finds the blank line that ends the headers; the request is then recorded,
// passed to the handler and answered, and the connection closes. The handler runs on the server's
// thread while requests() may be called from another, so m_mutex guards the list they share.
std::optional<request_t> fake_parse_request(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // Headers may arrive in several pieces: nullopt tells the caller to keep its bytes and try
    // again when more have come.
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    request_t request;
    // value() yields an empty array for a missing field, so a malformed first line leaves the
    // method or target empty instead of failing.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0).toStdString();
    request.target = first.value(1).toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only the first colon splits, so "Host: a:80" gives host = "a:80". A line with no name
        // before the colon is skipped, and the last of repeated headers wins.
        if (colon > 0)
            request.headers[line.left(colon).trimmed().toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
    return request;
}

// Works character by character, so the ampersands it adds are not escaped again: "<b>" becomes
// "&lt;b&gt;".
std::string fake_xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

server::server(handler_t handler) : m_handler(std::move(handler)), m_thread(std::make_unique<QThread>()) {
    // No parent here: Qt refuses to move an object that has one to another thread.
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    m_thread->start();
    // The QTcpServer must be created on the thread that will run its events. The blocking call
    // also keeps m_port from being read before it is set.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_server = new QTcpServer(m_context);
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this] {
                // One newConnection signal may stand for several waiting connections, so all of
                // them are taken.
                while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                    // Shared with the lambda below, which outlives this loop and needs the bytes
                    // of earlier reads.
                    auto buffer = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                        buffer->append(socket->readAll());
                        const auto request = fake_parse_request(*buffer);
                        if (!request)
                            return;
                        buffer->clear();
                        size_t index = 0;
                        {
                            // The lock ends before the handler runs, so a slow handler does not
                            // hold up requests() and may call it itself. The first request gets
                            // index 0.
                            std::lock_guard lock(m_mutex);
                            index = m_requests.size();
                            m_requests.push_back(*request);
                        }
                        const response_t response = m_handler(*request, index);
                        std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, response.reason);
                        for (const auto& [name, value] : response.headers)
                            head += name + ": " + value + "\r\n";
                        // A handler that sets Content-Length itself, spelt exactly so, keeps its
                        // own value, even one that disagrees with the body.
                        const bool has_length = std::any_of(response.headers.begin(), response.headers.end(),
                                                            [](const auto& h) { return h.first == "Content-Length"; });
                        if (!has_length)
                            head += fmt::format("Content-Length: {}\r\n", response.body.size());
                        head += "Connection: close\r\n\r\n";
                        socket->write(head.data(), qint64(head.size()));
                        if (request->method != "HEAD") {
                            // With a body of 8 bytes and cut_after 3 the header still says 8 but 3
                            // bytes are sent; a cut beyond the end sends the whole body.
                            const size_t sent = std::min(response.cut_after.value_or(response.body.size()),
                                                         response.body.size());
                            socket->write(response.body.data(), qint64(sent));
                        }
                        // Closes only after the bytes written above have gone out.
                        socket->disconnectFromHost();
                    });
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

server::~server() {
    // The server and the sockets it owns are deleted on their own thread while its event loop
    // still runs; after quit() this blocking call would never return.
    QMetaObject::invokeMethod(
        m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Its thread has ended by now, so no event can reach the context while it is deleted here.
    delete m_context;
}

std::string server::endpoint() const {
    return fmt::format("http://127.0.0.1:{}/devstoreaccount1", m_port);
}

std::vector<request_t> server::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string listing_xml(const std::vector<std::string>& names, const std::string& next_marker) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults ContainerName=\"chips-editor\">"
                      "<Blobs>";
    for (const std::string& name : names)
        xml += "<Blob><Name>" + fake_xml_escaped(name) + "</Name><Properties/></Blob>";
    // The NextMarker element is written even when the marker is empty, which is how the last page
    // looks.
    xml += "</Blobs><NextMarker>" + fake_xml_escaped(next_marker) + "</NextMarker></EnumerationResults>";
    return xml;
}

std::string query_parameter(const std::string& target, const std::string& name) {
    const auto query = target.find('?');
    if (query == std::string::npos)
        return {};
    const std::string rest = target.substr(query + 1);
    // For "restype=container&comp=list" and the name "comp", the first round takes characters 0 to
    // 16 and moves start to 18; the second finds "comp=list" and returns "list".
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('&', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string parameter = rest.substr(start, end - start);
        // The "=" belongs to the match, so "comp" does not find "compress=1". Decoding comes after
        // the split, so an encoded "&" stays inside its value.
        if (parameter.rfind(name + "=", 0) == 0)
            return chips_editor::cloud::percent_decode(parameter.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

} // namespace fake_blob
