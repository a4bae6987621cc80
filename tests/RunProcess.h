// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' one way of starting programs: run one to its end with
// arguments and standard input, collecting its standard output, standard
// error and exit status; or start one in the background, with its output
// to files and an environment of the test's choosing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
    std::size_t inputTaken = 0; // bytes of input written before the program closed its end
};

inline std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& set,
                                                const std::vector<std::string>& unset = {});

namespace run_process_detail {

// outputPath, when given, receives standard output in place of a pipe; the
// program's environment is this process's with `set` on top.
inline ProcessResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const char* outputPath, const std::vector<std::pair<std::string, std::string>>& set = {})
{
    const std::vector<std::string> environment = EnvironmentWith(set);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that ignores SIGPIPE to outlive a program that stops reading
        // must not pass that on: the program runs as from a shell.
        signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        if (outputPath) {
            const int file = open(outputPath, O_WRONLY);
            if (file < 0)
                _exit(127);
            dup2(file, 1);
            close(file);
        } else {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (outputPath) {
        close(out[0]);
        out[0] = -1;
    }
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    ProcessResult result;
    std::size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    // Poll all three pipes so that a large output never blocks a large input.
    while (true) {
        std::vector<pollfd> fds;
        if (in[1] >= 0)
            fds.push_back({in[1], POLLOUT, 0});
        if (out[0] >= 0)
            fds.push_back({out[0], POLLIN, 0});
        if (err[0] >= 0)
            fds.push_back({err[0], POLLIN, 0});
        if (fds.empty())
            break;
        poll(fds.data(), fds.size(), -1);
        for (const pollfd& p : fds) {
            if (p.revents == 0)
                continue;
            if (p.fd == in[1]) {
                const ssize_t n = write(in[1], input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(p.fd);
                (p.fd == out[0] ? out[0] : err[0]) = -1;
            } else {
                (p.fd == out[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.inputTaken = written;
    return result;
}

} // namespace run_process_detail

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& input = {})
{
    return run_process_detail::Run(program, args, input, nullptr);
}

// As RunProcess, with some variables of the environment set.
inline ProcessResult RunProcessWith(const std::string& program, const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::string>>& environment,
                                    const std::string& input = {})
{
    return run_process_detail::Run(program, args, input, nullptr, environment);
}

// As RunProcess, with standard output going to the file at outputPath (such
// as /dev/full); out stays empty.
inline ProcessResult RunProcessWritingTo(const std::string& outputPath, const std::string& program,
                                         const std::vector<std::string>& args, const std::string& input = {})
{
    return run_process_detail::Run(program, args, input, outputPath.c_str());
}

// This process's environment, with some variables set or taken out.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& set,
                                                const std::vector<std::string>& unset)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& v) { return v.first == name; });
        if (!replaced && std::find(unset.begin(), unset.end(), name) == unset.end())
            result.push_back(entry);
    }
    for (const auto& [name, value] : set)
        result.push_back(name + "=" + value);
    return result;
}

// Starts a program in the background, its standard output to `outPath` and
// its standard error appended to `errPath`; gone with the test, even when
// the test crashes. Everything is prepared before the fork: the child only
// calls what is safe there.
inline pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          const std::string& outPath, const std::string& errPath)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out < 0 || err < 0)
        _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Its exit status, or -1 when a signal ended it.
inline int WaitProcess(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void StopProcess(pid_t& pid, int signal)
{
    if (pid <= 0)
        return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A program started in the background, ended (SIGKILL) when the guard goes,
// however the test leaves: a failed assertion never leaves it running.
class Spawned {
public:
    Spawned(const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& outPath,
            const std::string& errPath)
        : m_pid(SpawnProcess(args, environment, outPath, errPath))
    {
    }
    ~Spawned() { StopProcess(m_pid, SIGKILL); }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;
    pid_t Pid() const { return m_pid; }
    // Waits for its end; its exit status, -1 for a signal.
    int Wait()
    {
        if (m_pid <= 0)
            return -1;
        const int status = WaitProcess(m_pid);
        m_pid = -1;
        return status;
    }
    // Sends `signal` and waits for the end; its exit status, -1 for a signal.
    int Stop(int signal)
    {
        if (m_pid <= 0)
            return -1;
        kill(m_pid, signal);
        const int status = WaitProcess(m_pid);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for a condition: the bound only keeps a broken run from hanging;
// a slow machine just waits longer.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
