// Pelidor: exports the board's unsent netmail. A run takes no arguments;
// --help (-h), --version and --check print plain text and touch no file;
// --requeue N [N...] puts sent messages back for the next run; any other
// argument is refused before anything is opened.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "run/arguments.h"
#include "run/check.h"
#include "run/import.h"
#include "run/requeue.h"
#include "run/run.h"
#include "text/failure.h"

namespace {

int Print(std::FILE* to, const std::string& text) {
  bool ok = std::fwrite(text.data(), 1, text.size(), to) == text.size();
  return std::fflush(to) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is read: PELIDOR.CFG holds the packet passwords.
  pel::KeepMemoryOutOfDumps();
  // Every file made with its mode at once, not changed after.
  pel::MakeFilesWithTheirModes();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  switch (pel::ParseArguments(args)) {
    case pel::Command::kHelp:
      return Print(stdout, pel::SystemLineEnds(pel::UsageText()));
    case pel::Command::kVersion:
      return Print(stdout, pel::SystemLineEnds(pel::VersionText()));
    case pel::Command::kCheck:
      try {
        return pel::RunCheck();
      } catch (const pel::Failure& f) {
        std::fprintf(stderr, "pelidor: internal error: failure %d\n", f.code);
        return 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "pelidor: internal error: %s\n", e.what());
        return 1;
      }
    case pel::Command::kRefused:
      Print(stderr, pel::SystemLineEnds(pel::RefusalText(args)));
      return pel::kExitUsage;
    case pel::Command::kRequeue: {
      // Plain lines, also on a terminal, and no pauses: a few lines say it all.
      pel::DeferStopSignals();
      auto rs = std::make_unique<pel::RunState>();
      pel::StartScreen(rs->held.screen, pel::ScreenOutput::kTranscript);
      int code = 1;
      try {
        code = pel::RunRequeue(*rs, pel::RequeueNumbers(args));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "pelidor: internal error: %s\n", e.what());
      }
      pel::FinishScreen(rs->held.screen);
      return code;
    }
    case pel::Command::kRun:
    case pel::Command::kImport:
    case pel::Command::kImportCheck:
      break;
  }

  int stackBase = 0;
  pel::NoteStackBase(&stackBase);
  pel::AllowPauses(true);
  pel::DeferStopSignals();
  // A file-size limit fails the write like a full disk, instead of killing
  // the run between a write and its undo.
  pel::FailWritesPastSizeLimit();
  auto rs = std::make_unique<pel::RunState>();
  pel::StartScreen(rs->held.screen, pel::StdoutIsTerminal() ? pel::ScreenOutput::kTerminal
                                                       : pel::ScreenOutput::kTranscript);
  int code = 1;
  try {
    switch (pel::ParseArguments(args)) {
      case pel::Command::kImport:
        code = pel::RunImport(*rs);
        break;
      case pel::Command::kImportCheck:
        code = pel::RunImportCheck(*rs);
        break;
      default:
        code = pel::RunPelidor(*rs);
        break;
    }
  } catch (const std::exception& e) {
    // No failure of the run's own reaches here; anything else is a fault of
    // the program, reported rather than dumped.
    std::fprintf(stderr, "pelidor: internal error: %s\n", e.what());
  }
  pel::FinishScreen(rs->held.screen);
  return code;
}
