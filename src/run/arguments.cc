/*
 * Turns the program's command-line words into a Command and writes the texts that answer them:
 * usage, version and refusal. ParseArguments decides the command, and it asks RequeueNumbers
 * first, so a --requeue list counts only when every number in it is valid. When the result is
 * kRefused, RefusalText explains why and uses NearestOption to suggest the option that was
 * probably meant. Every text picks its Windows or POSIX wording through ThisSystem, and the file
 * keeps no state between calls.
 */
#include "run/arguments.h"

#include "config/diagnostics.h"
#include "platform/system.h"

#include <cctype>

// The build gives the version (CMakeLists.txt, project()); a compile
// without it is no release at all.
#ifndef PELIDOR_VERSION
#error "PELIDOR_VERSION is set by the build"
#endif

namespace pel {

// The build's version string is joined to the name at compile time, so the --version text and
// anything else using this constant read, for example, "Pelidor " followed by the build's version.
const char kProgramVersion[] = "Pelidor " PELIDOR_VERSION;

namespace {

// This line is shared by UsageText and RefusalText, so a refusal always repeats it after the
// reason.
const char kUsageLine[] =
    "Usage: pelidor [--check | --import [--check] | --requeue N [N...] | --help | --version]\n";
// Each entry begins with "--". NearestOption compares against the part after those two characters.
// On a tie, the earlier entry wins.
const char* const kOptions[] = {"--check", "--import", "--requeue", "--help", "--version"};

// A message number as the board gives them: 1 to 9999, digits only.
bool MessageNumberText(const std::string& text) {
  // The four-digit cap keeps std::stoi far from overflow. The digit check also rejects signs and
  // spaces, which std::stoi would otherwise accept.
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // All digits but zero in value, such as "0" or "0000", is refused. "0042" is accepted as 42.
  return std::stoi(text) >= 1;
}

// What a sysop types where the program runs: the gate in a shell or in a
// batch file, and the manual as a page for man or as text in the ZIP's
// folder.
const char kPosixGate[] = "  pelidor --check >/dev/null; [ $? -ne 1 ] && pelidor\n";
const char kWindowsGate[] =
    "  pelidor --check >NUL\n"
    "  if %errorlevel% neq 1 pelidor\n";
const char kPosixManuals[] =
    "The manual: man pelidor (in the source tree: man -l docs/man/pelidor.1).\n"
    "A commented sample configuration, PELIDOR.CFG.sample, is installed in\n"
    "share/doc/pelidor (with the package: /usr/share/doc/pelidor).\n";
const char kWindowsManuals[] =
    "The manual: pelidor.txt in the folder of pelidor.exe, beside README.txt\n"
    "(setting up, the batch file, Task Scheduler) and a commented sample\n"
    "configuration, PELIDOR.CFG.sample.\n";

bool OnWindows() { return ThisSystem() == HostSystem::kWindows; }

}  // namespace

// Gives the numbers only when the whole list is valid. Otherwise it returns an empty vector, which
// ParseArguments takes to mean "not a requeue".
std::vector<int> RequeueNumbers(const std::vector<std::string>& args) {
  std::vector<int> numbers;
  // A bare "--requeue" with no number gives an empty list here and is later refused.
  if (args.size() < 2 || args[0] != "--requeue") return numbers;
  for (size_t i = 1; i < args.size(); ++i) {
    // One bad number discards the numbers already taken. For example, "--requeue 12 x" yields
    // nothing, not {12}.
    if (!MessageNumberText(args[i])) return {};
    numbers.push_back(std::stoi(args[i]));
  }
  return numbers;
}

// The checks run in order, and the first match decides. Two-word forms are settled before the rule
// that refuses more than one word.
Command ParseArguments(const std::vector<std::string>& args) {
  if (args.empty()) return Command::kRun;
  // This runs first so that "--requeue 5 7" is not refused by the more-than-one-word rule below.
  if (!RequeueNumbers(args).empty()) return Command::kRequeue;
  if (args.size() == 2 && ((args[0] == "--import" && args[1] == "--check") ||
                           (args[0] == "--check" && args[1] == "--import"))) {
    return Command::kImportCheck;
  }
  // Any other combination of two or more words is refused, such as "--check --check" or "--import
  // x".
  if (args.size() > 1) return Command::kRefused;
  if (args[0] == "--import") return Command::kImport;
  // "-h" is accepted here, but NearestOption never suggests it, because kOptions lists only the
  // long forms.
  if (args[0] == "--help" || args[0] == "-h") return Command::kHelp;
  // Windows programs answer /? with their help.
  if (args[0] == "/?" && OnWindows()) return Command::kHelp;
  if (args[0] == "--version") return Command::kVersion;
  if (args[0] == "--check") return Command::kCheck;
  return Command::kRefused;
}

// The help text ends with the gate command and the manual's place for the system the program runs
// on, so a sysop sees only lines that work there.
std::string UsageText() {
  return std::string(kUsageLine) +
         "\n"
         "Exports the board's unsent netmail. Run without arguments in the board\n"
         "directory: every message of the message file that is not yet marked as\n"
         "sent becomes a stored message in NETMAIL (FLAVOR MSG) or a packed message\n"
         "in its destination's packet under OUTBOUND, and is marked as sent.\n"
         "\n"
         "  --check    read the configuration and the message file and tell, in\n"
         "             words, what a run would do, and warn of what would stop\n"
         "             --import; changes nothing\n"
         "  --import   post the netmail packets waiting in INBOUND into the message\n"
         "             file, each packet whole or not at all, and remove them;\n"
         "             packets that cannot be posted are set aside in BADDIR;\n"
         "             mail to ALL, and for a name not on USERLIST, goes to the\n"
         "             name UNKNOWNTO gives; UNKNOWNTO not set: an import posts\n"
         "             such mail to the name SYSOP (as written, not the name\n"
         "             the SYSOP key gives)\n"
         "  --import --check\n"
         "             show the import's settings, tell, in words, what --import\n"
         "             would do, and end with a verdict; changes nothing\n"
         "  --requeue N [N...]\n"
         "             put the messages numbered N back as unsent, so that the\n"
         "             next run sends them again (with a new MSGID); only a\n"
         "             message that was sent and whose first line is a TO: line\n"
         "             (never a letter of Pelidor's own); logged in PELIDOR.LOG\n"
         "  -h, --help show this text\n"
         "  --version  show the version and the build\n"
         "\n"
         "Files in the current directory:\n"
         "  PELIDOR.CFG   configuration (read)\n"
         "  PELIDOR.LOG   run log (appended to, created when missing)\n"
         "  PELIDOR.MID   state: next MSGID serial, a message that looked unfinished\n"
         "                (read and rewritten)\n"
         "  PELIDOR.LTR   letter for MSGFORM (written, removed after each letter)\n"
         "  PELIDOR.JNL   write-ahead record of the messages being written or the\n"
         "                packet being posted (removed at the end of a run; one left\n"
         "                by a run that stopped is settled by the next)\n"
         "  PELIDOR.DUP   dupe base of --import: the messages posted in the last\n"
         "                180 days (read and rewritten)\n"
         "Files named in PELIDOR.CFG:\n"
         "  MSGBASE       the RBBS-PC message file (read; the header of each message\n"
         "                handled is rewritten to mark it as sent)\n"
         "  NETMAIL       stored messages n.msg (created)\n"
         "  OUTBOUND      packets nnnnnnnn.<flavour> (created or appended to), busy\n"
         "                flags nnnnnnnn.bsy, zone directories <outbound>.zzz and\n"
         "                point directories nnnnnnnn.pnt (created when missing)\n"
         "  MSGFORM       run to post letters when ELVISMODE is 1\n"
         "  INBOUND       packets that --import posts and removes\n"
         "  BADDIR        what --import sets aside: <stem>.bad, .sec, .ntu, .oth\n"
         "  MSGIN         a tosser's stored messages that --import posts and marks\n"
         "                Received\n"
         "  USERLIST      the board's user names (read by --import)\n"
         "\n"
         "Exit codes:\n"
         "  0   every message found went out, or there was nothing to do\n"
         "  1   the run stopped: no or unreadable configuration, a FLAVOR other\n"
         "      than MSG, OUT, CUT, HUT, DUT or IUT or a BUSY other than NETMAIL or\n"
         "      WAIT; message file missing, unreadable or broken; a failure of the\n"
         "      system while a message was written out; another run holding the\n"
         "      message file; stopped on request; under BUSY WAIT, a message left\n"
         "      unmarked for its destination's problem\n"
         "  2   the run ended normally, but at least one message was reported and\n"
         "      not exported (each is named in PELIDOR.LOG); --requeue: a number\n"
         "      was refused\n"
         "  3   mail was left for the board's configuration; everything else went\n"
         "      out: fix PELIDOR.CFG (the key is named in PELIDOR.LOG) and the next\n"
         "      run sends it; wins over 2\n"
         "  64  unknown command-line argument\n"
         "--import: 0 every packet was posted or left for later; 2 a packet was set\n"
         "aside in BADDIR or mail kept there for another system; 1 it stopped, and\n"
         "the packet in hand stays in INBOUND.\n"
         "--check exits with the code a run would return now (0, 2, 3 or 1);\n"
         "warnings do not change it. To run only when nothing would stop the run:\n" +
         (OnWindows() ? kWindowsGate : kPosixGate) +
         (OnWindows() ? "--help (or /?) and --version exit 0.\n" : "--help and --version exit 0.\n") +
         "\n" + (OnWindows() ? kWindowsManuals : kPosixManuals);
}

// The compiler name and version come from the preprocessor of whichever compiler built the
// program. Any other compiler is reported as unknown.
std::string VersionText() {
  std::string build = "Built with ";
#if defined(__clang__)
  build += "Clang " __clang_version__;
#elif defined(__GNUC__)
  build += "GCC " __VERSION__;
#else
  build += "an unknown compiler";
#endif
  // Takes the year digits of __cplusplus: 201703 / 100 = 2017, and 2017 % 100 = 17, which gives
  // "C++17".
  build += " for C++" + std::to_string(__cplusplus / 100 % 100);
#ifdef NDEBUG
  build += ", optimised";
#else
  build += ", with assertions";
#endif
  return std::string(kProgramVersion) + "\n" + build + "\n";
}

// Returns the full option, such as "--check", or an empty string when nothing is close enough.
std::string NearestOption(const std::string& arg) {
  // Dashes count for little: "check", "-check" and "---check" all mean
  // --check.
  size_t dashes = arg.find_first_not_of('-');
  // An argument made only of dashes leaves no word, so no option is suggested.
  std::string word = dashes == std::string::npos ? "" : arg.substr(dashes);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word.empty()) return "";
  std::string best;
  // bestDistance is read only after best has been set, because the first option always becomes the
  // best so far.
  int bestDistance = 0;
  // The threshold in the return below depends on the word's length. A 4-letter word may be at most
  // one edit away (2 × 2 = 4 is not below 4), while a 6-letter word may be two away.
  for (const char* option : kOptions) {
    int distance = EditDistance(word, option + 2);
    if (best.empty() || distance < bestDistance) {
      best = option;
      bestDistance = distance;
    }
  }
  // Close means at most two edits, and fewer than half the word's letters.
  return bestDistance <= 2 && bestDistance * 2 < static_cast<int>(word.size()) ? best : "";
}

// Meant for arguments that ParseArguments refused. Each refusal ends with the usage line and a
// pointer to the fuller help.
std::string RefusalText(const std::vector<std::string>& args) {
  std::string text;
  std::string nearest;
  // Reaching here with "--requeue" first means either that no number followed or that one failed.
  // The message names only the first bad one.
  if (!args.empty() && args[0] == "--requeue") {
    text = "pelidor: --requeue takes one or more message numbers (1 to 9999)";
    for (size_t i = 1; i < args.size(); ++i) {
      if (!MessageNumberText(args[i])) {
        text += ", not " + Quoted(args[i]);
        break;
      }
    }
    text += "\n";
  } else if (args.size() == 1 || NearestOption(args[0]) == "--requeue") {
    // This branch also covers several words whose first one is close to --requeue, such as
    // "requeue 5 6". The mistake there is the spelling, not the count of words, so the suggestion
    // is the useful answer.
    text = "pelidor: unknown argument " + Quoted(args[0]) + "\n";
    nearest = NearestOption(args[0]);
  } else {
    // Several words that are not a requeue list are all quoted back, so the sysop sees exactly
    // what was refused.
    text = "pelidor: takes at most one option, not";
    for (const std::string& a : args) text += " " + Quoted(a);
    text += "\n";
  }
  text += kUsageLine;
  // A suggestion appears only in the unknown-argument case. The other branches leave nearest
  // empty.
  if (!nearest.empty()) text += "Did you mean " + nearest + "?\n";
  return text + (OnWindows() ? "Try 'pelidor --help' for more, or pelidor.txt.\n"
                             : "Try 'pelidor --help' for more, or man pelidor.\n");
}

}  // namespace pel
