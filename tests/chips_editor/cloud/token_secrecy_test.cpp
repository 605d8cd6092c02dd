// The token is never logged or shown: every other test of this program is run again in a child
// whose standard output and standard error (where the tests also echo every text shown to the
// user) are captured whole, and none of the tokens the child made may appear there, whole, as its
// query string or as its signature, sent or decoded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/chips_editor/cloud/cloud_test_support.h"

extern char** environ;

namespace {

std::vector<std::string> secrecy_lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

TEST(CloudTokenSecrecy, NoOutputOfTheWholeRunHoldsAToken) {
    cloud_test::temp_home scratch;
    const std::filesystem::path secrets = scratch.path() / "secrets.txt";
    const std::filesystem::path output = scratch.path() / "output.txt";

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PELORIN_CLOUD_SECRETS_FILE=", 0) != 0)
            environment.emplace_back(*e);
    environment.push_back("PELORIN_CLOUD_SECRETS_FILE=" + secrets.string());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=-CloudTokenSecrecy.*";
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string text = cloud_test::file_bytes(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    // The capture holds what the user was shown: a refusal with its status, an unreachable port.
    EXPECT_NE(text.find("shown to the user: "), std::string::npos);
    EXPECT_NE(text.find("x-ms-error-code: AuthorizationFailure"), std::string::npos);
    const auto tokens = secrecy_lines(secrets);
    EXPECT_GE(tokens.size(), 10u);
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
