// The token is never logged or shown: every other test of this program is run again in a child
// whose standard output and standard error (where the tests also echo every text shown to the
// user) are captured whole, and none of the tokens the child made may appear there, whole, as its
// query string or as its signature, sent or decoded.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/chips_editor/cloud/cloud_test_support.h"
#include "tests/support/isolated_test_run.h"

namespace {

// The distinct tokens noted (a test may make the same one twice within a second).
std::set<std::string> secrecy_tokens(const std::filesystem::path& file) {
    std::set<std::string> tokens;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            tokens.insert(line);
    return tokens;
}

TEST(CloudTokenSecrecy, NoOutputOfTheWholeRunHoldsAToken) {
    cloud_test::temp_home scratch;
    const std::filesystem::path secrets = scratch.path() / "secrets.txt";
    const std::filesystem::path output = scratch.path() / "output.txt";

    const int status = isolated_test_run::run_tests(
        std::filesystem::read_symlink("/proc/self/exe"), "-CloudTokenSecrecy.*", {"PELORIN_CLOUD_SECRETS_FILE"},
        {"PELORIN_CLOUD_SECRETS_FILE=" + secrets.string()}, output);
    ASSERT_NE(status, -1);
    const std::string text = cloud_test::file_bytes(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    // The capture holds what the user was shown: a refusal with its status, an unreachable port.
    EXPECT_NE(text.find("shown to the user: "), std::string::npos);
    EXPECT_NE(text.find("x-ms-error-code: AuthorizationFailure"), std::string::npos);
    const auto tokens = secrecy_tokens(secrets);
    EXPECT_GE(tokens.size(), 8u);
    for (const std::string& token : tokens) {
        const std::string signature = cloud_test::signature_of(token);
        const auto at = token.find("sig=");
        const std::string sent = at == std::string::npos ? std::string() : token.substr(at + 4, token.find('&', at) - at - 4);
        for (const std::string& secret : {token, token.substr(1), signature, sent}) {
            if (secret.size() < 8)
                continue;
            EXPECT_EQ(text.find(secret), std::string::npos) << "\"" << secret << "\" of " << token << " reached the output";
        }
    }
}

} // namespace
