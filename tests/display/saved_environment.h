#pragma once
// Environment variables a fixture points elsewhere, given back as they were: a fixture restores
// what it changes, so that the tests after it, in the same process, see the environment the run
// was given (a TMPDIR left pointing at a folder the fixture removed fails every later use of the
// temporary folder).

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine_test {

class saved_environment {
  public:
    explicit saved_environment(std::vector<std::string> names) {
        for (std::string& name : names) {
            const char* value = std::getenv(name.c_str());
            m_saved.emplace_back(std::move(name), value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~saved_environment() { restore(); }
    saved_environment(const saved_environment&) = delete;
    saved_environment& operator=(const saved_environment&) = delete;

    // Nothing, or what is wrong when the variable names a folder that is not there (left so by a
    // test before that changed it and did not give it back).
    static std::string folder_gone(const char* name) {
        const char* value = std::getenv(name);
        if (!value || std::filesystem::is_directory(value))
            return {};
        return std::string(name) + " names " + value +
               ", which is no folder: a test before this one changed it and did not give it back";
    }

    // Each variable as it was (unset where it was unset).
    void restore() const {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace engine_test
