// Pelidor: exports the board's unsent netmail. Takes no arguments.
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
  auto rs = std::make_unique<pel::RunState>();
  pel::StartScreen(rs->screen, pel::StdoutIsTerminal() ? pel::ScreenOutput::kTerminal
                                                       : pel::ScreenOutput::kTranscript);
  int code = pel::RunPelidor(*rs);
  pel::FinishScreen(rs->screen);
  return code;
}
