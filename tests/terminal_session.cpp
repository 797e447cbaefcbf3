/*
 * Starts a program on a new pseudo-terminal and plays the user at its master end.
 * start_on_terminal opens the pair, forks and returns the descriptors and the process id, which
 * the caller then owns. read_until gathers output in a string that the caller keeps from one wait
 * to the next, and wait_for_exit reaps the child or kills it. type_name_and_key joins these steps
 * in the order prompt, name, pause, key and exit, and typed_on_terminal adds a temporary folder
 * around them. Each wait has its own time limit.
 */
#include "terminal_session.hpp"

#include "hotlap_fixture.hpp"
#include "tool_runner.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>

namespace kestrova::e2e {

namespace {

using namespace std::chrono_literals;

// Long enough for wine's console to come up; a run that takes longer hangs.
constexpr auto patience = 60s;

} // namespace

// A session tells only that the fork succeeded. What fails later in the child shows as its exit
// status: 126 when its setup fails, 127 when the program cannot be executed.
std::optional<terminal_session>
start_on_terminal(const std::filesystem::path& folder,
                  const std::vector<std::pair<std::string, std::string>>& environment,
                  const std::vector<std::string>& command, const set_modes& modes,
                  const redirections& streams) {
    std::vector<std::string> words = command;
    if (words.empty()) {
        const char* tool = std::getenv("KESTROVA_TOOL");
        if (tool == nullptr) {
            return std::nullopt;
        }
        words.emplace_back(tool);
    }
    // An emulator in front of the tool (wine, qemu-user) hands it the terminal.
    if (const char* wrapper = std::getenv("KESTROVA_TOOL_WRAPPER"); wrapper && *wrapper) {
        // The wrapper becomes the program to execute and the tool its first argument. A variable
        // that is set but empty counts as no wrapper.
        words.insert(words.begin(), wrapper);
    }
    // Made before the fork: the child only execs.
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    // The loop must go by reference: the pointers lead into the strings of `words`, which must not
    // change from here until the exec.
    for (auto& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    terminal_session session;
    if (openpty(&session.master, &session.slave, nullptr, nullptr, nullptr) != 0) {
        return std::nullopt;
    }
    // The current modes are read first, so `modes` changes only the fields it touches. They are
    // set before the fork, so the tool meets them from its start.
    if (modes) {
        termios chosen{};
        if (tcgetattr(session.slave, &chosen) != 0) {
            return std::nullopt;
        }
        modes(chosen);
        if (tcsetattr(session.slave, TCSANOW, &chosen) != 0) {
            return std::nullopt;
        }
    }
    // The input is small enough for the pipe to hold it all before the tool
    // reads, so it is written and its end closed before the fork.
    int input_pipe[2] = {-1, -1};
    if (streams.input) {
        if (pipe(input_pipe) != 0 ||
            write(input_pipe[1], streams.input->data(), streams.input->size()) !=
                static_cast<ssize_t>(streams.input->size())) {
            return std::nullopt;
        }
        close(input_pipe[1]);
    }
    session.child = fork();
    if (session.child < 0) {
        return std::nullopt;
    }
    if (session.child == 0) {
        // A master end kept in the child would hold the terminal open after the test has closed
        // its own.
        close(session.master);
        // login_tty puts the terminal on all three standard streams, so it must come before the
        // redirections that replace some of them. _exit leaves the test's own buffers and exit
        // handlers alone.
        if (login_tty(session.slave) != 0 || chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        if (streams.input && (dup2(input_pipe[0], STDIN_FILENO) < 0 || close(input_pipe[0]) != 0)) {
            _exit(126);
        }
        if (!streams.output.empty()) {
            // The folder is already the current one, so a relative output path is taken from
            // there.
            int out = open(streams.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) {
                _exit(126);
            }
            close(out);
        }
        if (streams.error == redirections::error_stream::dev_null) {
            int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
                _exit(126);
            }
            close(null);
        } else if (streams.error == redirections::error_stream::closed) {
            close(STDERR_FILENO);
        }
        // Set after the fork, so the test's own environment does not change.
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    if (streams.input) {
        close(input_pipe[0]);
    }
    // Lets read_until look at its deadline between reads instead of blocking in one.
    fcntl(session.master, F_SETFL, O_NONBLOCK);
    return session;
}

bool read_until(int master, std::string& seen, const std::string& wanted,
                const screen_filter& shown) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    // Tested before any read, so text that came with an earlier wait is found at once. The filter
    // gets all of `seen` each time, since a chunk may end in the middle of a sequence.
    while ((shown ? shown(seen) : seen).find(wanted) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        char chunk[4096];
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0) {
            seen.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
            // Once nothing holds the slave end, Linux fails the read with EIO and the wait ends
            // early. While a test still holds it, a missing text costs the full time limit.
            return false;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    return true;
}

// The checks do not stop the function, so wait_for_exit still reaps the child after a failed step.
std::optional<int> type_name_and_key(const terminal_session& session, const std::string& line,
                                     std::string& seen, const std::string& what) {
    EXPECT_TRUE(read_until(session.master, seen, "File name: ")) << what << ": no prompt in\n"
                                                                 << seen;
    EXPECT_EQ(write(session.master, line.data(), line.size()), static_cast<ssize_t>(line.size()))
        << what;
    EXPECT_TRUE(read_until(session.master, seen, pause_text)) << what << ": no pause in\n" << seen;
    EXPECT_EQ(write(session.master, "x", 1), 1) << what;
    auto status = wait_for_exit(session.child);
    read_until(session.master, seen, pause_text + "\r\n");
    return status;
}

std::string typed_on_terminal(const std::vector<unsigned char>& file, const std::string& what) {
    const auto folder = fixture::make_temp_folder();
    fixture::write_file(folder / "lap1.raf", file);
    std::string seen;
    if (auto session = start_on_terminal(folder)) {
        // With this end closed, the tool's exit leaves the terminal without a holder, so the last
        // read_until need not run to its deadline.
        close(session->slave);
        EXPECT_EQ(type_name_and_key(*session, "lap1.raf\r", seen, what), std::optional<int>{0})
            << what;
        close(session->master);
    } else {
        ADD_FAILURE() << what << ": no terminal for the tool";
    }
    std::filesystem::remove_all(folder);
    return seen;
}

std::optional<int> wait_for_exit(pid_t child) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            // -1 means that a signal ended the child; an empty result means that it was killed
            // below.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(child, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it leaves no zombie behind.
    waitpid(child, nullptr, 0);
    return std::nullopt;
}

} // namespace kestrova::e2e
