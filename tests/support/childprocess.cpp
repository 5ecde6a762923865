/*
 * Forks a child to run a test body, sends its failed checks back through a pipe one per line, and
 * the parent turns those lines and the child's exit status into failures.
 */
#include "support/childprocess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

void Check(Failures& failures, bool ok, const std::string& what) {
  if (!ok) failures.push_back(what);
}

void LimitFileSize(rlim_t bytes) {
  // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

Failures InChild(const std::function<void(Failures&)>& body) {
  int channel[2];
  if (pipe(channel) != 0) return {"pipe failed"};
  // Flushes stdio first so that buffered output is not written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    Failures failures;
    try {
      body(failures);
    } catch (const std::exception& e) {
      failures.push_back(std::string("exception: ") + e.what());
    }
    std::string text;
    for (const std::string& failure : failures) text += failure + "\n";
    if (write(channel[1], text.data(), text.size()) < 0) _exit(2);
    _exit(failures.empty() ? 0 : 1);
  }
  // The parent must close its own write end, because read sees end of file only once no write end
  // is open.
  close(channel[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Failures failures;
  if (!WIFEXITED(status))
    failures.push_back("child ended by signal " + std::to_string(WTERMSIG(status)));
  else if (WEXITSTATUS(status) != 0 && text.empty())
    failures.push_back("child exit code " + std::to_string(WEXITSTATUS(status)));
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    failures.push_back(text.substr(start, end - start));
  return failures;
}
