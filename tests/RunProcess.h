// Runs a built program with arguments and standard input, and collects its
// standard output, standard error and exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
    std::size_t inputTaken = 0; // bytes of input written before the program closed its end
};

namespace run_process_detail {

// outputPath, when given, receives standard output in place of a pipe.
inline ProcessResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const char* outputPath)
{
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
        execv(program.c_str(), argv.data());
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

// As RunProcess, with standard output going to the file at outputPath (such
// as /dev/full); out stays empty.
inline ProcessResult RunProcessWritingTo(const std::string& outputPath, const std::string& program,
                                         const std::vector<std::string>& args, const std::string& input = {})
{
    return run_process_detail::Run(program, args, input, outputPath.c_str());
}
