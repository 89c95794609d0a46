/*
 * Runs a program and returns its exit code with all it wrote to standard output and standard
 * error. One poll loop drains both pipes, so the child cannot stall on a full one while the other
 * is read. Between reads the caller's watch runs on the same thread, so a slow watch delays the
 * draining.
 */
#include "tests/linux/run_program.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace linux_test {

ProgramRun RunProgram(const std::vector<std::string>& arguments) {
    return RunProgram(arguments, [](pid_t, const ProgramRun&) {});
}

ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const std::function<void(pid_t, const ProgramRun&)>& watch) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // No PATH search here: arguments[0] must be a usable path, and the list must not be empty.
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // Unless the parent drops its write ends, the pipes never reach end of file and the loop never
    // finishes.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);

    ProgramRun run;
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.output, &run.error};
    for (int open = 2; open > 0;) {
        // The 50 ms poll timeout keeps watch called even while the child is silent.
        watch(child, run);
        if (::poll(streams, 2, 50) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(streams[i].fd);
                // poll skips negative descriptors and zeroes their revents.
                streams[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137, as in a shell.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace linux_test
