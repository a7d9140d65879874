#include "platform/signals.h"

#include "platform/win32/native.h"

#include <cstdlib>

namespace pel {

namespace {

volatile LONG g_stop = 0;
// Set when the program has come to its end (at exit): a console that is
// being closed waits for it.
HANDLE g_ended = nullptr;

// How long a closing console, a logoff or a shutdown waits for the run to
// reach its end; Windows ends the program 5 s after the event regardless.
constexpr DWORD kEndWaitMs = 4000;

void NoteEnd() {
  if (g_ended != nullptr) SetEvent(g_ended);
}

// Runs in a thread of its own that Windows starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // As SIGINT on POSIX: noted, and the run stops at the next message
      // boundary.
      InterlockedExchange(&g_stop, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the program as soon as this returns: the run is asked
      // to stop, and given the time to finish the message at hand, record
      // what it did and come to its end.
      InterlockedExchange(&g_stop, 1);
      if (g_ended != nullptr) WaitForSingleObject(g_ended, kEndWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void DeferStopSignals() {
  if (g_ended == nullptr) {
    g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The end of the program is its end of the run: main returns (or exit
    // is called) once the stop has been handled.
    std::atexit(NoteEnd);
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() { return InterlockedCompareExchange(&g_stop, 0, 0) != 0; }

// A write past a size limit already fails with an error on Windows; nothing
// kills the program for it.
void FailWritesPastSizeLimit() {}

}  // namespace pel
