/*
 * Starts a program straight from its word list and gathers its standard output and standard error
 * through two pipes until both close or a deadline passes. RunProgram wires the pipes to the
 * child, then Drain empties them into the result. After a timeout the child is killed, and in both
 * cases it is reaped with waitpid before the result is returned.
 */
#include "app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the child; the dup2 copies made for stdout and stderr
  // lose that flag and survive.
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
};

// Reads both pipes until they close or the deadline passes; false on the deadline.
bool Drain(Pipe& out, Pipe& err, ProgramResult& r, std::chrono::steady_clock::time_point deadline) {
  char buffer[4096];
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A closed pipe has fd -1 here, which poll skips with revents 0, so one stream can end before
    // the other.
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    Pipe* pipes[2] = {&out, &err};
    std::string* texts[2] = {&r.out, &r.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Reading also on POLLHUP matters: the read returning 0 is what closes our end and lets the
      // loop finish.
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        texts[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        pipes[i]->closeEnd(0);
      }
    }
  }
  return true;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& words, const std::string& folder, int timeoutSeconds) {
  ProgramResult result;
  Pipe out, err;
  if (words.empty() || !out.open() || !err.open()) return result;
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files, err.fd[1], STDERR_FILENO);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  // Our write ends must go before draining, or the pipes would stay open after the child exits and
  // read would not see the end.
  out.closeEnd(1);
  err.closeEnd(1);
  if (spawned != 0) return result;
  result.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  if (!Drain(out, err, result, deadline)) {
    result.timedOut = true;
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that could not be executed after the fork exits 127 (posix_spawnp).
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (result.status == 127 && result.out.empty() && result.err.empty()) result.started = false;
  return result;
}
