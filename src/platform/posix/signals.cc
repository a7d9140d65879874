/*
 * Turns stop signals into a flag that StopRequested reads, so long work can stop at a point of its
 * own choosing. SIGPIPE is ignored, so a write to a closed pipe fails instead of ending the
 * process.
 */
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

namespace pel {

namespace {
volatile std::sig_atomic_t g_stop = 0;

void NoteStop(int) { g_stop = 1; }
}  // namespace

void DeferStopSignals() {
  struct sigaction sa = {};
  sa.sa_handler = NoteStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopRequested() { return g_stop != 0; }

void FailWritesPastSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace pel
