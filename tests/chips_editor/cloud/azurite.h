#pragma once
// The blob-storage emulator of the cloud tests: started on first use on a free port of 127.0.0.1
// with a temporary folder of its own, waited for until its port answers, shared by the tests of
// the run (it takes seconds to start), and stopped by its process id when the run ends. The test fills its containers over the same REST interface, with shared-access
// signatures it signs itself with the emulator's published development key (which lives only
// here, in the tests).
//
// The emulator comes from npm (tests/tools/azurite, installed by scripts/test). When it is not
// installed, or does not start, the test fails: the cloud tests never skip.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace azurite {

inline constexpr const char* account = "devstoreaccount1";

class emulator {
  public:
    // The run's emulator, started on the first call.
    static emulator& shared();
    // Stops the shared emulator, if started (at the end of the run).
    static void stop_shared();

    emulator();
    ~emulator();
    emulator(const emulator&) = delete;
    emulator& operator=(const emulator&) = delete;

    // Empty when the emulator answers; else why it does not.
    const std::string& failure() const { return m_failure; }
    uint16_t port() const { return m_port; }
    // The path-style endpoint of the account: http://127.0.0.1:<port>/devstoreaccount1.
    std::string endpoint() const;

    // Creates the container (with an account signature: a container signature cannot create one).
    // Returns the HTTP status (201), or 0 when the request could not be sent.
    long create_container(const std::string& container);
    // Uploads a block blob with a container signature; returns the HTTP status (201).
    long put_blob(const std::string& container, const std::string& name, const std::string& bytes);
    // Deletes every blob of the container, so that a test starts from an empty one.
    void empty_container(const std::string& container);

  private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    std::filesystem::path m_folder;
    std::string m_failure;
};

// A container signature (service SAS) for `permissions` ("rl": read and list), valid for an hour, as
// the query string the client appends: "?sv=...&sig=...". Signed with `key` (base64), by default
// the development key; another key gives a token the emulator refuses.
std::string container_sas(const std::string& container, const std::string& permissions,
                          const std::string& key = {});
// An account signature for blobs and containers, all permissions.
std::string account_sas();

// Every token a test makes is noted, when PELORIN_CLOUD_SECRETS_FILE names a file, so that a
// parent run can check that none of them reached any output.
void note_secret(const std::string& token);

// A port of 127.0.0.1 that nothing listens on (bound and released).
uint16_t free_port();

// A small transfer for the fixture itself: `method` on `url` with `body`; the HTTP status or 0.
long fixture_request(const std::string& method, const std::string& url, const std::string& body,
                     const std::string& extra_header = {});

} // namespace azurite
