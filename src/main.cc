// Pelidor: exports the board's unsent netmail. Takes no arguments.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/memory.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "run/run.h"

int main() {
  int stackBase = 0;
  pel::NoteStackBase(&stackBase);
  pel::AllowPauses(true);
  pel::DeferStopSignals();
  // A file-size limit fails the write like a full disk, instead of killing
  // the run between a write and its undo.
  std::signal(SIGXFSZ, SIG_IGN);
  auto rs = std::make_unique<pel::RunState>();
  pel::StartScreen(rs->held.screen, pel::StdoutIsTerminal() ? pel::ScreenOutput::kTerminal
                                                       : pel::ScreenOutput::kTranscript);
  int code = 1;
  try {
    code = pel::RunPelidor(*rs);
  } catch (const std::exception& e) {
    // No failure of the run's own reaches here; anything else is a fault of
    // the program, reported rather than dumped.
    std::fprintf(stderr, "pelidor: internal error: %s\n", e.what());
  }
  pel::FinishScreen(rs->held.screen);
  return code;
}
