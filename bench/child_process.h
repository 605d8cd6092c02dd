#pragma once
// A benchmark's side that runs as a process of its own, so that it counts all of its process's
// time: started in a fresh settings folder (HOME, XDG_CONFIG_HOME and TMPDIR, as for a first
// start), its report read from the last line of its standard output, its whole processor time
// read when it ends (wait4: every thread, start-up and tear-down included).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline double rusage_seconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct child_report_t {
    std::map<std::string, double> values; // the child's report, by name
    double whole = 0;                     // the child's whole processor time
    bool ok = false;                      // it ended with 0 and reported "cpu"
    std::string text;                     // its whole standard output
    double value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? 0 : it->second;
    }
    // The processor time of the frames it counted, per frame.
    double per_frame() const {
        const double frames = value("frames");
        return frames > 0 ? value("cpu") / frames : 0;
    }
};

// Runs the command (its first word a path) and reads its report: the last line of its standard
// output, "name value name value ..." (a name followed by a second number stores it as name +
// "_2").
inline child_report_t run_child(const std::vector<std::string>& command) {
    child_report_t child;
    char scratch[] = "/tmp/pelorin-bench-child.XXXXXX";
    if (!mkdtemp(scratch))
        return child;
    const std::string root = scratch;
    for (const char* sub : {"/home", "/config", "/tmp"})
        std::filesystem::create_directories(root + sub);
    int out[2];
    if (pipe(out) != 0)
        return child;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const auto& a : command)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror("execv");
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    child.whole = rusage_seconds(usage);
    std::filesystem::remove_all(root);
    child.text = text;
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty())
            last = line;
    std::istringstream words(last);
    std::string name, word;
    while (words >> word) {
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        if (end && *end == '\0' && !name.empty())
            child.values[child.values.count(name) ? name + "_2" : name] = value;
        else
            name = word;
    }
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && child.values.count("cpu");
    if (!child.ok)
        std::fprintf(stderr, "%s ended with status %d: %s\n", command[0].c_str(), status, last.c_str());
    return child;
}

} // namespace bench
