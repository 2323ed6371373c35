// Runs the real program as a child process in a directory of its own, with
// standard input a pipe (never a terminal, as in CI) or a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/header_bytes.h"
#include "support/scratch_dir.h"

namespace quillock::cli::testing {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the child
  std::string out;
  std::string err;
};

// Reads both pipes until both are closed, so that neither can fill and stall.
inline void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, 30000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

inline int StatusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// A child at work: its pid and the read ends of its output pipes.
struct Child {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
};

// A program started in `directory` by `exec` in the child (which execs; if
// it returns, the child exits with 121), with `input` on its standard input
// and its standard output and error collected.
inline Child StartChild(const std::string& directory, const std::string& input,
                        const std::function<void()>& exec) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(120);
    exec();
    _exit(121);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Inputs are a line or two: far below what a pipe holds.
  if (!input.empty()) {
    [[maybe_unused]] ssize_t n = write(in[1], input.data(), input.size());
  }
  close(in[1]);
  return {pid, out[0], err[0]};
}

// `setup` runs in the child just before exec (limits, signal dispositions).
inline Child StartQuillock(const std::vector<std::string>& args, const std::string& directory,
                           const std::string& input = "",
                           const std::function<void()>& setup = nullptr) {
  return StartChild(directory, input, [&] {
    if (setup) setup();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUILLOCK_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUILLOCK_BINARY, argv.data());
  });
}

inline Outcome FinishChild(const Child& child) {
  Outcome run;
  Drain(child.outFd, child.errFd, run.out, run.err);
  int wstatus = 0;
  waitpid(child.pid, &wstatus, 0);
  run.status = StatusOf(wstatus);
  return run;
}

inline Outcome RunQuillock(const std::vector<std::string>& args, const std::string& directory,
                           const std::string& input = "",
                           const std::function<void()>& setup = nullptr) {
  return FinishChild(StartQuillock(args, directory, input, setup));
}

// A shell command line (pipes, redirections) run by sh in `directory`.
inline Outcome RunProgramInShell(const std::string& command, const std::string& directory) {
  return FinishChild(StartChild(directory, "", [&] {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  }));
}

inline std::string Lines(int count, const std::string& what = "line") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += what + " " + std::to_string(i) + " of the test file\n";
  return text;
}

inline bool HasHeader(const std::string& content, char level) {
  return quillock::testing::StartsWithHeader(content, level);
}

}  // namespace quillock::cli::testing
