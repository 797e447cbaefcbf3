#include "tool_runner.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrova::e2e {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Long enough for an emulator's first start; a run that takes longer hangs.
std::chrono::seconds patience() {
    auto value = environment("KESTROVA_PATIENCE");
    return std::chrono::seconds{value.empty() ? 60 : std::stoi(value)};
}

void write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the tool stopped reading; what it read is what counts
        }
        done += static_cast<std::size_t>(n);
    }
}

// A user types the name once the prompt is on the screen. A driver that
// writes it at once would not notice a prompt held back in a buffer until
// the name arrives; one that waits for the prompt, as this one does, would
// hang on it.
const std::string prompt = "File name: ";

// Takes what arrives on `fd` into `seen` until it holds `wanted`, the pipe
// is closed, or the deadline passes.
void read_until(int fd, std::string& seen, const std::string& wanted,
                std::chrono::steady_clock::time_point deadline) {
    while (seen.find(wanted) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            return;
        }
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            seen.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// The user and group nobody, by the number that Linux reserves for them.
constexpr uid_t nobody = 65534;

// In the child, as root: the folder, the current one, opened to nobody, and
// root given up for nobody.
bool become_nobody() {
    return chmod(".", 0755) == 0 && setgroups(0, nullptr) == 0 && setgid(nobody) == 0 &&
           setuid(nobody) == 0;
}

} // namespace

run_result run_tool(const std::filesystem::path& folder, const std::string& input,
                    const std::filesystem::path& input_file,
                    const std::filesystem::path& output_file, const process_limits& limits,
                    const std::optional<later_input>& later) {
    std::vector<std::string> command;
    if (auto wrapper = environment("KESTROVA_TOOL_WRAPPER"); !wrapper.empty()) {
        command.push_back(wrapper);
    }
    command.push_back(environment("KESTROVA_TOOL"));
    if (command.back().empty()) {
        throw std::runtime_error("KESTROVA_TOOL is not set");
    }

    // Nobody starts the tool through a descriptor that root opens here, so
    // that no folder on the tool's path needs to be open to nobody.
    const bool drop_root = limits.unprivileged && geteuid() == 0;
    int tool_fd = -1;
    if (drop_root) {
        tool_fd = open(command.back().c_str(), O_RDONLY | O_CLOEXEC);
        if (tool_fd < 0) {
            throw std::runtime_error("cannot open " + command.back());
        }
        command.back() = "/proc/self/fd/" + std::to_string(tool_fd);
    }

    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The test's own writes to a tool that has gone fail instead of ending
    // the test; the tool is started with SIGPIPE as a shell leaves it.
    signal(SIGPIPE, SIG_IGN);

    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(in[0], STDIN_FILENO);
        if (!input_file.empty()) {
            int fd = open(input_file.c_str(), O_RDONLY);
            if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) {
                _exit(126);
            }
            close(fd);
        }
        dup2(out[1], STDOUT_FILENO);
        if (!output_file.empty()) {
            int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                _exit(126);
            }
            close(fd);
        }
        dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        if (limits.no_stdin) {
            close(STDIN_FILENO);
        }
        // Its own process group, so that a hung run can be ended whole.
        setpgid(0, 0);
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        if (limits.address_space != 0) {
            const rlimit limit{limits.address_space, limits.address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(126);
            }
        }
        // Kept open across exec: a wrapper opens the tool by that path.
        if (drop_root && (fcntl(tool_fd, F_SETFD, 0) != 0 || !become_nobody())) {
            _exit(126);
        }
        if (limits.no_huge_pages && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
            _exit(126);
        }
        if (limits.file_size != 0) {
            // An ignored signal stays ignored across exec.
            const rlimit limit{limits.file_size, limits.file_size};
            if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        std::vector<char*> argv;
        argv.reserve(command.size() + 1);
        for (auto& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (tool_fd >= 0) {
        close(tool_fd);
    }

    run_result result;
    // The reader of standard output, once it has what it keeps, goes.
    int reader = out[0];
    auto reader_may_go = [&] {
        if (reader >= 0 && limits.reader_keeps && result.out.size() >= *limits.reader_keeps) {
            result.out.resize(*limits.reader_keeps);
            close(reader);
            reader = -1;
        }
    };
    reader_may_go();
    auto deadline = std::chrono::steady_clock::now() + patience();
    if (input_file.empty() && !limits.no_stdin) {
        // Past the deadline, the loop below ends the tool at once.
        if (output_file.empty() && reader >= 0) {
            read_until(reader, result.out, prompt, deadline);
            reader_may_go();
        }
        write_all(in[1], input);
        if (later) {
            read_until(reader, result.out, later->after, deadline);
            // A reader that keeps only that much goes before the input, so
            // that the tool's next write meets a closed pipe for certain.
            reader_may_go();
            std::this_thread::sleep_for(std::chrono::milliseconds{300});
            // Looked at, not waited for: the wait below still reaps it.
            siginfo_t ended{};
            waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT);
            result.ended_before_later_input = ended.si_pid != 0;
            write_all(in[1], later->input);
        }
    }
    close(in[1]);
    pollfd fds[2] = {{reader, POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = reader >= 0 ? 2 : 1;
    while (open_pipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.hung = true;
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
                if (i == 0) {
                    reader_may_go();
                    if (reader < 0) {
                        fds[i].fd = -1;
                        --open_pipes;
                    }
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                if (i == 0) {
                    reader = -1;
                }
                --open_pipes;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!result.hung && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    // Linux counts the peak in KiB.
    result.peak_memory = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    return result;
}

} // namespace kestrova::e2e
