#include "run/arguments.h"

#include "config/diagnostics.h"

namespace pel {

Command ParseArguments(const std::vector<std::string>& args) {
  if (args.empty()) return Command::kRun;
  if (args.size() > 1) return Command::kRefused;
  if (args[0] == "--help") return Command::kHelp;
  if (args[0] == "--version") return Command::kVersion;
  if (args[0] == "--check") return Command::kCheck;
  return Command::kRefused;
}

std::string UsageText() {
  return "Usage: pelidor [--check | --help | --version]\n"
         "\n"
         "Exports the board's unsent netmail. Run without arguments in the board\n"
         "directory: every message of the message file that is not yet marked as\n"
         "sent becomes a stored message in NETMAIL (FLAVOR MSG) or a packed message\n"
         "in its destination's packet under OUTBOUND, and is marked as sent.\n"
         "\n"
         "  --check    read the configuration and the message file and tell, in\n"
         "             words, what a run would do; changes nothing\n"
         "  --help     show this text\n"
         "  --version  show the version and the build\n"
         "\n"
         "Files in the current directory:\n"
         "  PELIDOR.CFG   configuration (read)\n"
         "  PELIDOR.LOG   run log (appended to, created when missing)\n"
         "  PELIDOR.MID   next MSGID serial (read and rewritten)\n"
         "  PELIDOR.LTR   letter for MSGFORM (written, removed after each letter)\n"
         "Files named in PELIDOR.CFG:\n"
         "  MSGBASE       the RBBS-PC message file (read; the header of each message\n"
         "                handled is rewritten to mark it as sent)\n"
         "  NETMAIL       stored messages n.msg (created)\n"
         "  OUTBOUND      packets nnnnnnnn.<flavour> (created or appended to), busy\n"
         "                flags nnnnnnnn.bsy, zone directories <outbound>.zzz and\n"
         "                point directories nnnnnnnn.pnt (created when missing)\n"
         "  MSGFORM       run to post letters when ELVISMODE is 1\n"
         "\n"
         "Exit codes:\n"
         "  0   every message found went out, or there was nothing to do\n"
         "  1   the run stopped: no or unreadable configuration; message file\n"
         "      missing, unreadable or broken; a failure of the system while a\n"
         "      message was written out; another run holding the message file;\n"
         "      stopped on request\n"
         "  2   the run ended normally, but at least one message was reported and\n"
         "      not exported\n"
         "  64  unknown command-line argument\n"
         "With --check: 0 when a run would export every unsent message and nothing\n"
         "is amiss, 1 otherwise. --help and --version exit 0.\n";
}

std::string VersionText() {
  std::string build = "Built with ";
#if defined(__clang__)
  build += "Clang " __clang_version__;
#elif defined(__GNUC__)
  build += "GCC " __VERSION__;
#else
  build += "an unknown compiler";
#endif
  build += " for C++" + std::to_string(__cplusplus / 100 % 100);
#ifdef NDEBUG
  build += ", optimised";
#else
  build += ", with assertions";
#endif
  return std::string(kProgramVersion) + "\n" + build + "\n";
}

std::string RefusalLine(const std::vector<std::string>& args) {
  if (args.size() == 1) return "pelidor: unknown argument " + Quoted(args[0]) + "\n";
  std::string line = "pelidor: takes at most one argument, not";
  for (const std::string& a : args) line += " " + Quoted(a);
  return line + "\n";
}

}  // namespace pel
