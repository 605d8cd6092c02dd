// The emulator process, the signatures and the uploads of the cloud tests.
#include "tests/chips_editor/cloud/azurite.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "chips_editor/cloud/blob_client.h"
#include "tests/support/source_tree.h"

// Runs a local blob-storage emulator as a child process, and signs and sends the requests that
// fill it for the tests. The constructor leaves either a process id or a failure text, so a test
// looks at failure() before it makes requests. A request joins endpoint(), the encoded path and a
// freshly signed token into one URL, and fixture_request() sends it and gives back the status.
// Tokens go through note_secret() before they are returned. One shared emulator serves the run and
// is stopped by a GoogleTest environment.
extern char** environ;

namespace azurite {

namespace {

// The emulator's published development account key.
constexpr const char* development_key =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";
constexpr const char* signature_version = "2018-11-09";

// The key is base64 and must be decoded before use: the HMAC-SHA256 runs over the raw key bytes,
// and its result is base64 again. An empty key selects the development key.
std::string azurite_sign(const std::string& text, const std::string& key) {
    const QByteArray secret = QByteArray::fromBase64(QByteArray::fromStdString(key.empty() ? development_key : key));
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(text), secret, QCryptographicHash::Sha256)
        .toBase64()
        .toStdString();
}

std::string azurite_expiry() {
    const std::time_t later = std::time(nullptr) + 3600;
    std::tm utc{};
    // UTC, not local time, because the format ends in a literal Z.
    gmtime_r(&later, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool azurite_port_answers(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Reports the whole chunk as consumed; a smaller count would make curl abort the transfer. Without
// a callback curl would print response bodies to stdout.
size_t azurite_discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A file that cannot be opened gives an empty text.
std::string azurite_read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The port is left zero for bind, so the kernel picks one, and getsockname reads it back. Once the
// socket is closed another process may take the port, which is why the emulator's constructor asks
// for a new one on each try.
uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void note_secret(const std::string& token) {
    static std::mutex guard;
    const char* file = std::getenv("PELORIN_CLOUD_SECRETS_FILE");
    if (!file || !*file || token.empty())
        return;
    std::lock_guard lock(guard);
    // The temporary stream is closed at the end of this statement, while the lock is still held,
    // so lines from several threads do not mix.
    std::ofstream(file, std::ios::app) << token << '\n';
}

std::string container_sas(const std::string& container, const std::string& permissions, const std::string& key) {
    const std::string expiry = azurite_expiry();
    // permissions, start, expiry, resource, identifier, IP, protocol, version, resource kind,
    // snapshot time, and the five response headers, one line each.
    const std::string resource = fmt::format("/blob/{}/{}", account, container);
    // Fifteen fields joined by fourteen line ends, with the unused ones left empty and nothing
    // after the last. Permissions, expiry and version must equal sp, se and sv below. The expiry
    // is signed plain but sent encoded: 00:00:00Z travels as 00%3A00%3A00Z.
    const std::string text =
        fmt::format("{}\n\n{}\n{}\n\n\n\n{}\nc\n\n\n\n\n\n", permissions, expiry, resource, signature_version);
    using chips_editor::cloud::percent_encode;
    const std::string token = fmt::format("?sv={}&sr=c&sp={}&se={}&sig={}", signature_version, permissions,
                                          percent_encode(expiry), percent_encode(azurite_sign(text, key)));
    note_secret(token);
    return token;
}

std::string account_sas() {
    const std::string expiry = azurite_expiry();
    // Unlike the container text, this one ends with a line end after the version. The literals
    // rwdlac, b and sco are repeated as sp, ss and srt below and must change together.
    const std::string text = fmt::format("{}\nrwdlac\nb\nsco\n\n{}\n\n\n{}\n", account, expiry, signature_version);
    using chips_editor::cloud::percent_encode;
    const std::string token = fmt::format("?sv={}&ss=b&srt=sco&sp=rwdlac&se={}&sig={}", signature_version,
                                          percent_encode(expiry), percent_encode(azurite_sign(text, {})));
    note_secret(token);
    return token;
}

// An HTTP refusal is still a completed transfer, so a 404 returns 404; 0 means that no transfer
// completed.
long fixture_request(const std::string& method, const std::string& url, const std::string& body,
                     const std::string& extra_header) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return 0;
    curl_slist* headers = nullptr;
    if (!extra_header.empty())
        headers = curl_slist_append(headers, extra_header.c_str());
    headers = curl_slist_append(headers, "x-ms-version: 2021-08-06");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Replaces only the verb; POSTFIELDS below would otherwise make this a POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // curl keeps this pointer without copying, so the body must outlive the transfer. The explicit
    // size lets it hold zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, azurite_discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return status;
}

emulator::emulator() {
    const std::filesystem::path folder = source_tree::path("tests/tools/azurite");
    const std::filesystem::path tool = folder / "node_modules" / ".bin" / "azurite-blob";
    if (!std::filesystem::exists(tool)) {
        m_failure = fmt::format("The blob-storage emulator is not installed ({} is missing): run scripts/test, or "
                                "npm ci in {}",
                                tool.string(), folder.string());
        return;
    }
    const std::filesystem::path temp_base = std::filesystem::temp_directory_path();
    // mkdtemp replaces the six X in place, so the pattern must be a writable string.
    std::string pattern = (temp_base / "pelorin-azurite-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        m_failure = "Cannot make a folder for the emulator";
        return;
    }
    m_folder = pattern;
    const std::filesystem::path log = m_folder / "azurite.log";
    // m_pid stays negative until a port answers, which drives both the retry and the final check.
    for (int tries = 0; tries < 3 && m_pid < 0; ++tries) {
        m_port = free_port();
        std::vector<std::string> args = {tool.string(),
                                         "--blobHost",
                                         "127.0.0.1",
                                         "--blobPort",
                                         std::to_string(m_port),
                                         "--location",
                                         (m_folder / "data").string(),
                                         "--silent",
                                         "--skipApiVersionCheck"};
        // These pointers refer into args, which must not change until the spawn returns.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Must follow the opening of descriptor 1, so that errors land in the same log.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself. A failed spawn ends the attempts at once,
        // without another port.
        if (spawned != 0) {
            m_failure = fmt::format("Cannot start {}: {}", tool.string(), std::strerror(spawned));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (azurite_port_answers(m_port)) {
                m_pid = pid;
                break;
            }
            int status = 0;
            // This also reaps the child, so its id must not be signalled afterwards; the exited
            // flag sees to that.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true; // the port was taken meanwhile, or the emulator cannot run: try again
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_pid < 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The log is copied into the message now, because the destructor deletes its folder.
    if (m_pid < 0)
        m_failure = "The blob-storage emulator did not answer on its port:\n" + azurite_read(log);
}

emulator::~emulator() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        // Zero means still running. The process gets ten seconds after SIGTERM, then is killed,
        // and is reaped before its folder is removed.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!m_folder.empty()) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

namespace {

std::unique_ptr<emulator> azurite_shared;

// Stops the shared emulator when the tests are over.
class azurite_environment : public ::testing::Environment {
  public:
    void TearDown() override { emulator::stop_shared(); }
};
// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// object.
[[maybe_unused]] const auto* const azurite_registered = ::testing::AddGlobalTestEnvironment(new azurite_environment);

} // namespace

// An emulator that failed to start is kept too, so later calls return the same failure instead of
// waiting again.
emulator& emulator::shared() {
    if (!azurite_shared)
        azurite_shared = std::make_unique<emulator>();
    return *azurite_shared;
}

void emulator::stop_shared() {
    azurite_shared.reset();
}

void emulator::empty_container(const std::string& container) {
    auto client = chips_editor::cloud::blob_container_client::make(
        {endpoint(), container, container_sas(container, "rl")});
    if (!client)
        return;
    // The signature covers the container, not a blob name, so one token serves all the deletions.
    const std::string token = container_sas(container, "racwdl");
    for (const std::string& name : client->list_blob_names())
        fixture_request("DELETE", endpoint() + "/" + container + "/" + chips_editor::cloud::percent_encode(name) + token,
                        {});
}

std::string emulator::endpoint() const {
    return fmt::format("http://127.0.0.1:{}/{}", m_port, account);
}

long emulator::create_container(const std::string& container) {
    // The token brings the "?", so further parameters must follow it with "&".
    return fixture_request("PUT", endpoint() + "/" + container + account_sas() + "&restype=container", {});
}

long emulator::put_blob(const std::string& container, const std::string& name, const std::string& bytes) {
    using chips_editor::cloud::percent_encode;
    // The name is encoded so that its own "?" or "%" cannot end or alter the path: "a b" becomes
    // "a%20b".
    return fixture_request("PUT", endpoint() + "/" + container + "/" + percent_encode(name) +
                                      container_sas(container, "racwdl"),
                           bytes, "x-ms-blob-type: BlockBlob");
}

} // namespace azurite
