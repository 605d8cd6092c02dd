#pragma once
// Independent readers of the JSON files the tests write: jq, and Python's json module through
// tests/support/check_json.py, run as the system's /usr/bin/python3 (another python3 may come
// first on the path). Both are Debian packages named in scripts/setup.sh.

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/source_tree.h"

namespace json_checks {

struct command_result_t {
    int status = -1; // the exit status, -1 when the command did not run or end normally
    std::string output;
};

inline std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline command_result_t run(const std::string& command) {
    command_result_t result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Whether jq -e finds a value other than null and false under the filter.
inline bool jq_finds(const std::filesystem::path& file, const std::string& filter) {
    return run("jq -e " + quoted(filter) + " " + quoted(file.string()) + " >/dev/null").status == 0;
}

// What Python's json module reads in the file.
struct python_view_t {
    int status = -1;                                      // 0 read, 1 a key twice, 2 not JSON
    std::string output;                                   // the script's lines
    std::map<std::string, std::vector<std::string>> keys; // object path -> its keys in file order
    std::map<std::string, std::string> numbers;           // number path -> "int" or "float"
};

// The independent JSON reader: Python's json module, in tests/support/check_json.py.
inline std::filesystem::path script() {
    return source_tree::path("tests/support/check_json.py");
}

inline python_view_t python_view(const std::filesystem::path& file, const std::filesystem::path& script) {
    python_view_t view;
    const command_result_t r = run("/usr/bin/python3 " + quoted(script.string()) + " " + quoted(file.string()));
    view.status = r.status;
    view.output = r.output;
    std::istringstream lines(r.output);
    for (std::string kind, path, rest; lines >> kind >> path;) {
        std::getline(lines, rest);
        if (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
        if (kind == "object") {
            std::vector<std::string>& keys = view.keys[path];
            std::istringstream list(rest);
            for (std::string key; std::getline(list, key, ',');)
                keys.push_back(key);
        } else if (kind == "number") {
            view.numbers[path] = rest;
        }
    }
    return view;
}

} // namespace json_checks
