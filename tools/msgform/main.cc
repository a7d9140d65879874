// MSGFORM, the letter poster: places a letter file into an RBBS-PC message
// file as a private netmail message.
//
//   msgform /LTR:<letter file> /MSG:<message file> /PRI /NET /TO:<name>
//   msgform --help | --version
//
// The name after /TO: is one argument and may hold blanks. The letter file
// has CR LF lines: the name the letter is posted under, its subject, then
// the text, in which a lone CR ends a line too and "[FIRST]" becomes the
// first word of the recipient's name. Long lines are wrapped the way the
// board's editor keeps them. The message goes in where the board itself
// would put its next one (msgbase/posting.h): at the next free record of
// the checkpoint's 75-81 when that holds one, raising 75-81 and the last
// message number at 1-8; else at the end record of 82-88, which moves past
// it.
//
// Everything is checked before the first write. The records go first and
// are synced, the checkpoint last: until the checkpoint changes, the board
// does not see the new records, so a post cut short leaves the message file
// as the board knew it. A caller on at one of the board's nodes stops the
// post.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/posting.h"
#include "msgbase/records.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "run/arguments.h"
#include "text/failure.h"
#include "text/rules.h"

namespace {


// A bad input that stops the post before anything is written.
struct Refusal {
  std::string why;
  bool showUsage;
};

[[noreturn]] void Refuse(const std::string& why) { throw Refusal{why, false}; }
[[noreturn]] void RefuseArguments(const std::string& why) { throw Refusal{why, true}; }

struct Options {
  std::string letterPath;
  std::string messagePath;
  std::string toName;
  bool privateMail = false;
  bool netmail = false;
};

// Takes the value of a "/KEY:" argument, in any letter case; a key may be
// given once only.
bool TakeValue(const std::string& arg, const std::string& key, std::string& value, bool& seen) {
  if (arg.size() < key.size() || !pel::EqualsNoCase(arg.substr(0, key.size()), key)) return false;
  if (seen) RefuseArguments("argument " + key + " given twice");
  seen = true;
  value = arg.substr(key.size());
  return true;
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  bool haveLetter = false, haveMessage = false, haveTo = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (TakeValue(arg, "/LTR:", o.letterPath, haveLetter)) continue;
    if (TakeValue(arg, "/MSG:", o.messagePath, haveMessage)) continue;
    if (TakeValue(arg, "/TO:", o.toName, haveTo)) continue;
    if (pel::EqualsNoCase(arg, "/PRI")) {
      o.privateMail = true;
    } else if (pel::EqualsNoCase(arg, "/NET")) {
      o.netmail = true;
    } else {
      RefuseArguments("unknown argument \"" + arg + "\"");
    }
  }
  if (o.letterPath.empty()) RefuseArguments("no letter file given (/LTR:file)");
  if (o.messagePath.empty()) RefuseArguments("no message file given (/MSG:file)");
  if (pel::TrimBlanks(o.toName).empty()) RefuseArguments("no recipient given (/TO:name)");
  // This poster makes private netmail only; say so rather than post
  // something other than what was asked for.
  if (!o.privateMail || !o.netmail)
    RefuseArguments("only private netmail can be posted (/PRI /NET)");
  return o;
}

struct Letter {
  std::string fromName;
  std::string subject;
  std::vector<std::string> lines;
};

std::string FirstWord(const std::string& name) {
  std::string rest = pel::LTrimBlanks(name);
  return rest.substr(0, rest.find(' '));
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Every piece between separators, an empty one at either end included.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

Letter ParseLetter(const std::string& bytes, const std::string& recipient) {
  std::vector<std::string> rows = Split(bytes, "\r\n");
  if (rows.back().empty()) rows.pop_back();  // the last row's own line end
  if (rows.size() < 2) Refuse("the letter file needs a sender row and a subject row");
  Letter letter;
  letter.fromName = rows[0];
  letter.subject = rows[1];
  const std::string first = FirstWord(recipient);
  for (size_t r = 2; r < rows.size(); ++r) {
    for (const std::string& line : Split(ReplaceAll(rows[r], "[FIRST]", first), "\r")) {
      for (std::string& piece : pel::WrapTextLine(line)) letter.lines.push_back(std::move(piece));
    }
  }
  return letter;
}

std::string FailureText(int code) {
  switch (code) {
    case pel::kFileNotFound:
      return "file not found";
    case pel::kPathNotFound:
      return "path not found";
    case pel::kPermissionDenied:
      return "permission denied";
    case pel::kDiskFull:
      return "disk full";
    case pel::kDeviceIoError:
      return "device I/O error";
    case pel::kPathFileAccess:
      return "path/file access error";
    default:
      return "error " + std::to_string(code);
  }
}

std::string ReadLetterFile(const std::string& path) {
  try {
    return pel::ReadWholeFile(path);
  } catch (const pel::Failure& f) {
    Refuse("cannot read the letter file " + path + ": " + FailureText(f.code));
  }
}

void Post(const Options& o) {
  Letter letter = ParseLetter(ReadLetterFile(o.letterPath), o.toName);

  // The open would create a missing file; a letter to nowhere is refused.
  pel::ResolvedPath where = pel::ResolvePath(o.messagePath);
  if (!where.exists) Refuse("no message file " + o.messagePath + " (a missing one is not created)");
  if (pel::IsDirectory(where.path)) Refuse("the message file " + o.messagePath + " is a directory");
  pel::RecordFile file;
  pel::OpenRecordFile(file, o.messagePath);

  pel::ClockTexts now = pel::ReadClock();
  pel::NewMessage m;
  m.fromName = letter.fromName;
  m.toName = o.toName;
  m.time = now.time;  // HH:MM:SS: ":" at the export mark, not yet sent
  m.date = now.date.substr(0, 6) + now.date.substr(8, 2);
  m.subject = letter.subject;
  m.text = pel::EndedLines(letter.lines);

  pel::PostingPlan plan;
  std::string replaced;
  try {
    plan = pel::PlanPosting(pel::ReadForPosting(file), {m});
    replaced = pel::ReplacedBytes(file, plan);
  } catch (const pel::Failure& f) {
    if (!f.what.empty()) Refuse(f.what);
    throw;
  }

  // All or nothing: a failure or a stop part-way puts back what the post
  // wrote over, as long as the board has not posted since.
  bool checkpointBegun = false;
  try {
    pel::WritePosting(file, plan, &checkpointBegun);
  } catch (const pel::Failure& f) {
    if (!pel::PutPostingBack(file, plan, replaced, checkpointBegun)) {
      std::fprintf(stderr, "msgform: the message file could not be put back as it was\n");
    }
    if (!f.what.empty()) Refuse(f.what);
    throw;
  }
  pel::CloseRecordFile(file);
}

const char kUsage[] = "usage: msgform /LTR:letterfile /MSG:messagefile /PRI /NET /TO:name\n";

const char kHelp[] =
    "Posts a letter into an RBBS-PC message file as a new private netmail\n"
    "message, all or nothing. Pelidor runs it with ELVISMODE 1.\n"
    "\n"
    "  /LTR:letterfile   the letter: its From name, its subject, then the text,\n"
    "                    in lines ending in CR LF\n"
    "  /MSG:messagefile  the message file to post into (it must exist)\n"
    "  /PRI /NET         private netmail, the only kind this poster makes\n"
    "  /TO:name          the recipient; the rest of the argument, blanks and all\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "\n"
    "A letter posted into the netmail message file is an unsent message there:\n"
    "the next Pelidor run exports it when its text starts with a TO: line, and\n"
    "refuses it otherwise.\n"
    "\n"
    "Exit status: 0 posted; 1 nothing posted (the reason on standard error).\n"
    "The manual: man msgform.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n%s", kUsage, kHelp);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::printf("msgform (%s)\n", pel::kProgramVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  // A file-size limit fails the write (and the post is undone) instead of
  // killing the program half-way.
  pel::FailWritesPastSizeLimit();
  try {
    Options o = ParseArguments(argc, argv);
    Post(o);
    return 0;
  } catch (const Refusal& r) {
    std::fprintf(stderr, "msgform: %s\n", r.why.c_str());
    if (r.showUsage) {
      std::fputs(kUsage, stderr);
    }
  } catch (const pel::Failure& f) {
    std::fprintf(stderr, "msgform: message file: %s\n", FailureText(f.code).c_str());
  }
  return 1;
}
