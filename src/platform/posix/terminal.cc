/*
 * Writes to standard output and pauses for one second. PauseOneSecond takes stdin out of line mode
 * and echo, so a single key ends the wait; the key is read and dropped, and the saved settings are
 * put back.
 */
#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/shared.h"

namespace pel {

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1 && TerminalTakesEscapes(std::getenv("TERM"));
}

bool PausesEnabled() {
  return PausesAllowed() && isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

void WriteStdout(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed output is no reason to stop the run
    done += static_cast<size_t>(n);
  }
}

void PauseOneSecond() {
  if (!PausesEnabled()) return;
  struct termios saved;
  bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    struct termios t = saved;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With VMIN and VTIME both 0, the read of the pressed keys returns at once with whatever is
    // there.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  int r;
  r = poll(&p, 1, 1000);  // a signal ends the pause early too
  if (r > 0 && (p.revents & POLLIN)) {
    char buf[64];
    (void)!read(STDIN_FILENO, buf, sizeof buf);
  }
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace pel
