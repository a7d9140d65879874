#include "board.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void PutWord(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

uint16_t GetWord(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                               (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Text of a fixed field: up to its first byte 0.
std::string FieldText(const std::string& bytes, size_t offset, size_t width) {
  std::string field = bytes.substr(offset, width);
  size_t zero = field.find('\0');
  return zero == std::string::npos ? field : field.substr(0, zero);
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

std::string ConfigKey(const std::string& line) {
  size_t blank = line.find(' ');
  return line.substr(0, blank);
}

// Failed checks of the running test so far.
int FailureCount() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return 0;
  const ::testing::TestResult* result = info->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed()) ++failed;
  return failed;
}

}  // namespace

// ---------------------------------------------------------------------------

Board::Board() {
  failuresBefore = FailureCount();
  char pattern[] = "/tmp/pelidor-e2e-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    return;
  }
  root = made;
  dir = root + "/board";
  MakeDir(dir);
}

Board::~Board() {
  if (root.empty()) return;
  if (FailureCount() > failuresBefore) {
    std::fprintf(stderr, "[  board   ] kept for inspection: %s\n", root.c_str());
    return;
  }
  RemoveTree(root);
}

std::string Board::Path(const std::string& relative) const {
  return dir + "/" + relative;
}

bool FaketimeAvailable() { return !FindOnPath("faketime").empty(); }

namespace {

// Runs the program with `extraArgs`; stderr goes into its own file when
// `splitErrors` is set, else with stdout into one.
RunResult Launch(Board& board, const std::string& path,
                 const std::vector<std::string>& extraArgs, bool splitErrors) {
  RunResult result;
  board.runs += 1;
  result.outputPath = board.root + "/run-" + std::to_string(board.runs) + ".out";
  const std::string errorPath = board.root + "/run-" + std::to_string(board.runs) + ".err";

  if (access(PELIDOR_BINARY, X_OK) != 0) {
    ADD_FAILURE() << "the program is not built: " << PELIDOR_BINARY;
    return result;
  }
  std::string faketime = FindOnPath("faketime");
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string item = *entry;
    if (item.rfind("TZ=", 0) == 0 || item.rfind("FAKETIME", 0) == 0 ||
        item.rfind("LD_PRELOAD=", 0) == 0 ||
        (!path.empty() && item.rfind("PATH=", 0) == 0))
      continue;
    env.push_back(item);
  }
  env.push_back("TZ=UTC");
  if (!path.empty()) env.push_back("PATH=" + path);

  std::vector<std::string> args = {faketime, "-f", kFakeTime, PELIDOR_BINARY};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(result.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = splitErrors ? open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : out;
    if (in < 0 || out < 0 || err < 0 || chdir(board.dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    if (splitErrors) close(err);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Anything the run left in its process group (a stray MSGFORM) ends here.
  kill(-pid, SIGKILL);

  if (!result.timedOut) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.output = ReadFile(result.outputPath);
  if (splitErrors) result.errors = ReadFile(errorPath);
  if (result.timedOut) ADD_FAILURE() << "the run did not end within 20 s";
  return result;
}

}  // namespace

RunResult RunPelidor(Board& board, const std::string& path) {
  return Launch(board, path, {}, false);
}

RunResult RunPelidorWith(Board& board, const std::vector<std::string>& args,
                         const std::string& path) {
  return Launch(board, path, args, true);
}

::testing::AssertionResult EndedOrderly(const RunResult& run) {
  if (run.timedOut) return ::testing::AssertionFailure() << "timed out after 20 s";
  if (run.signal != 0)
    return ::testing::AssertionFailure()
           << "ended by signal " << run.signal << "; output:\n" << run.output;
  if (run.exitCode == 126 || run.exitCode == 127)
    return ::testing::AssertionFailure()
           << "could not be started (exit " << run.exitCode << ")";
  if (run.output.find('\x1B') != std::string::npos)
    return ::testing::AssertionFailure()
           << "redirected output holds an escape byte: " << Printable(run.output);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RanWith(const RunResult& run, int exitCode) {
  ::testing::AssertionResult orderly = EndedOrderly(run);
  if (!orderly) return orderly;
  if (run.exitCode != exitCode)
    return ::testing::AssertionFailure()
           << "exit code " << run.exitCode << ", expected " << exitCode
           << "; output:\n" << run.output;
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
}

void MakeExecutable(const std::string& path) {
  if (chmod(path.c_str(), 0755) != 0)
    ADD_FAILURE() << "chmod " << path << ": " << std::strerror(errno);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListTree(const std::string& path) {
  std::vector<std::string> files;
  for (const std::string& name : ListDir(path)) {
    std::string full = path + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      files.push_back(name + "/");
      for (const std::string& inner : ListTree(full)) files.push_back(name + "/" + inner);
    } else {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ---------------------------------------------------------------------------

std::vector<std::string> BaseConfig() {
  return {
      "; end-to-end test board",
      "SYSOP Joe Sysop",
      "MSGBASE MSGS",
      "ELVISMODE 0",
      "EXPLETIVE Rats!",
      "KILLSENT 0",
      "NETMAIL netmail",
      "ADDRESS 1:234/56",
      "FLAVOR MSG",
      "OUTBOUND outbound",
  };
}

std::vector<std::string> With(std::vector<std::string> lines, const std::string& line) {
  for (std::string& existing : lines) {
    if (ConfigKey(existing) == ConfigKey(line)) {
      existing = line;
      return lines;
    }
  }
  lines.push_back(line);
  return lines;
}

std::vector<std::string> Without(std::vector<std::string> lines, const std::string& key) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return ConfigKey(line) == key; }),
              lines.end());
  return lines;
}

void WriteConfig(const Board& board, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile(board.Path("PELIDOR.CFG"), text);
}

// ---------------------------------------------------------------------------

std::string Fixed(const std::string& value, size_t width) {
  std::string out = value.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string EncodeHeader(const Header& h, int realBlockCount) {
  std::string count = h.blockCount.empty() ? std::to_string(realBlockCount) : h.blockCount;
  if (h.blockCount.empty()) count = std::string(4 - std::min<size_t>(4, count.size()), ' ') + count;
  std::string record;
  record += Fixed(h.status, 1);      //   1
  record += Fixed(h.msgNumber, 4);   //   2-5
  record += Fixed(h.from, 31);       //   6-36
  record += Fixed(h.to, 22);         //  37-58
  record += Fixed(h.time, 8);        //  59-66
  record += Fixed(h.field67, 1);     //  67
  record += Fixed(h.date, 8);        //  68-75
  record += Fixed(h.subject, 25);    //  76-100
  record += Fixed(h.field101, 15);   // 101-115
  record += Fixed(h.flag, 1);        // 116
  record += Fixed(count, 4);         // 117-120
  record += Fixed(h.field121, 2);    // 121-122
  record += Fixed(h.field123, 3);    // 123-125
  record += Fixed(h.field126, 3);    // 126-128
  return record;
}

std::string CheckpointRecord(int firstHeader, int endRecord, const std::string& nodeCount) {
  std::string record(128, ' ');
  std::string first = std::to_string(firstHeader);
  std::string end = std::to_string(endRecord);
  record.replace(67, 6, Fixed(first, 6));     // positions 68-73
  record.replace(81, 7, Fixed(end, 7));       // positions 82-88
  record.replace(126, 2, Fixed(nodeCount, 2));  // positions 127-128
  return record;
}

std::string TextRecords(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kLineEnd;
  size_t records = (text.size() + 127) / 128;
  if (records == 0) records = 1;
  text.resize(records * 128, ' ');
  return text;
}

int BlockCount(const Message& message) {
  return 1 + static_cast<int>(TextRecords(message.lines).size() / 128);
}

std::string BuildMessageFile(const MessageFile& file) {
  std::string body;
  for (const Message& message : file.messages) {
    body += EncodeHeader(message.header, BlockCount(message));
    std::string text = TextRecords(message.lines);
    if (message.recordsWritten >= 0) text.resize(static_cast<size_t>(message.recordsWritten) * 128);
    body += text;
  }
  int end = file.endRecord;
  if (end < 0) end = 2 + static_cast<int>(body.size() / 128);
  std::string bytes = CheckpointRecord(file.firstHeader, end, file.nodeCount);
  // Records between the checkpoint and the first message stay blank.
  if (file.firstHeader > 2) bytes += std::string(static_cast<size_t>(file.firstHeader - 2) * 128, ' ');
  return bytes + body + file.tail;
}

Header Marked(Header header) {
  std::string subject = Fixed(header.subject, 25);
  size_t last = subject.find_last_not_of(' ');
  subject = (last == std::string::npos ? "" : subject.substr(0, last + 1)) + "*";
  header.subject = subject;
  header.time = Fixed(header.time, 8);
  header.time[5] = '.';
  return header;
}

int HeaderRecordOf(const MessageFile& file, size_t index) {
  int record = file.firstHeader < 2 ? 2 : file.firstHeader;
  for (size_t i = 0; i < index; ++i) record += BlockCount(file.messages[i]);
  return record;
}

std::string ExtractedText(const Message& message) {
  std::string text = TextRecords(message.lines);
  std::string rest = text.substr(text.find(kLineEnd) + 1);
  for (char& c : rest) {
    if (c == kLineEnd) c = '\r';
    if (c == '\x01') c = ' ';
  }
  return rest + "\r";
}

std::string MarkHeaderRecord(std::string record) {
  record[63] = '.';
  std::string subject = record.substr(75, 25);
  size_t last = subject.find_last_not_of(' ');
  subject = (last == std::string::npos ? "" : subject.substr(0, last + 1)) + "*";
  record.replace(75, 25, Fixed(subject, 25));
  return record;
}

::testing::AssertionResult OnlyHeadersMarked(const std::string& before,
                                             const std::string& after) {
  if (before.size() != after.size())
    return ::testing::AssertionFailure()
           << "the message file changed its length from " << before.size() << " to "
           << after.size();
  for (size_t at = 0; at < before.size(); at += 128) {
    std::string old = before.substr(at, 128);
    std::string now = after.substr(at, 128);
    if (old == now) continue;
    bool header = old.size() == 128 && static_cast<unsigned char>(old[115]) == kHeaderFlag &&
                  old[63] == ':';
    if (!header || now != MarkHeaderRecord(old))
      return ::testing::AssertionFailure()
             << "record " << at / 128 + 1 << " changed and is not a marked header:\n  before: "
             << Printable(old) << "\n  after:  " << Printable(now);
  }
  return ::testing::AssertionSuccess();
}

void PrepareBoard(const Board& board, const std::vector<std::string>& config,
                  const MessageFile& file) {
  WriteConfig(board, config);
  WriteFile(board.Path("MSGS"), BuildMessageFile(file));
  MakeDir(board.Path("netmail"));
  MakeDir(board.Path("outbound"));
}

// ---------------------------------------------------------------------------

std::string MsgidSerial(int messageIndex) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", 0x29740D28u + 2u * static_cast<unsigned>(messageIndex));
  return hex;
}

std::string MsgidLine(const std::string& origin, int messageIndex) {
  return "\x01MSGID: " + origin + " " + MsgidSerial(messageIndex) + "\r";
}

std::string IntlLine(const std::string& destination, const std::string& origin) {
  return "\x01INTL " + destination + " " + origin + "\r";
}

std::string TearLine() { return "---Pelidor 1.01 \r\n"; }

std::string DateTimeField(const std::string& date, const std::string& time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = std::atoi(date.substr(0, 2).c_str());
  std::string name = (month >= 1 && month <= 12) ? kMonths[month - 1] : "   ";
  return date.substr(3, 2) + " " + name + " " + date.substr(6, 2) + "  " + time +
         std::string(1, '\0');
}

// ---------------------------------------------------------------------------

std::string EncodeStoredMessage(const StoredMessage& m) {
  std::string out;
  auto text = [&](const std::string& value, size_t width) {
    std::string field = value.substr(0, width - 1);
    field.resize(width, '\0');
    out += field;
  };
  text(m.from, 36);
  text(m.to, 36);
  text(m.subject, 72);
  out += m.dateTime;
  for (uint16_t word : {m.timesRead, m.destNode, m.origNode, m.cost, m.origNet, m.destNet,
                        m.destZone, m.origZone, m.destPoint, m.origPoint, m.replyTo,
                        m.attribute, m.nextReply})
    PutWord(&out, word);
  out += m.body;
  out.push_back('\0');
  return out;
}

std::string DecodeStoredMessage(const std::string& bytes, StoredMessage* out) {
  if (bytes.size() < 191) return "shorter than 191 bytes: " + std::to_string(bytes.size());
  if (bytes.back() != '\0') return "last byte is not 0";
  out->from = FieldText(bytes, 0, 36);
  out->to = FieldText(bytes, 36, 36);
  out->subject = FieldText(bytes, 72, 72);
  out->dateTime = bytes.substr(144, 20);
  uint16_t* words[] = {&out->timesRead, &out->destNode, &out->origNode, &out->cost,
                       &out->origNet,   &out->destNet,  &out->destZone, &out->origZone,
                       &out->destPoint, &out->origPoint, &out->replyTo, &out->attribute,
                       &out->nextReply};
  for (size_t i = 0; i < 13; ++i) *words[i] = GetWord(bytes, 164 + 2 * i);
  out->body = bytes.substr(190, bytes.size() - 191);
  return "";
}

std::string EncodePacket(const Packet& p) {
  std::string out;
  const PacketHeader& h = p.header;
  for (uint16_t word : {h.origNode, h.destNode, h.year, h.month, h.day, h.hour, h.minute,
                        h.second, h.baud, h.type, h.origNet, h.destNet})
    PutWord(&out, word);
  out.push_back(static_cast<char>(h.product));
  out.push_back(static_cast<char>(h.serial));
  out += Fixed(h.password, 8);
  PutWord(&out, h.origZone);
  PutWord(&out, h.destZone);
  out += h.fill;
  for (const PackedMessage& m : p.messages) {
    for (uint16_t word : {m.type, m.origNode, m.destNode, m.origNet, m.destNet, m.attribute,
                          m.cost})
      PutWord(&out, word);
    out += m.dateTime;
    out += m.to + std::string(1, '\0');
    out += m.from + std::string(1, '\0');
    out += m.subject + std::string(1, '\0');
    out += m.body + std::string(1, '\0');
  }
  out += std::string(2, '\0');
  return out;
}

std::string ParsePacket(const std::string& bytes, Packet* out) {
  if (bytes.size() < 60) return "shorter than a header and a packet end";
  PacketHeader& h = out->header;
  uint16_t* words[] = {&h.origNode, &h.destNode, &h.year,   &h.month,   &h.day,
                       &h.hour,     &h.minute,   &h.second, &h.baud,    &h.type,
                       &h.origNet,  &h.destNet};
  for (size_t i = 0; i < 12; ++i) *words[i] = GetWord(bytes, 2 * i);
  h.product = static_cast<uint8_t>(bytes[24]);
  h.serial = static_cast<uint8_t>(bytes[25]);
  h.password = bytes.substr(26, 8);
  h.origZone = GetWord(bytes, 34);
  h.destZone = GetWord(bytes, 36);
  h.fill = bytes.substr(38, 20);
  out->messages.clear();
  size_t at = 58;
  for (;;) {
    if (at + 2 > bytes.size()) return "no packet end at offset " + std::to_string(at);
    uint16_t type = GetWord(bytes, at);
    if (type == 0) {
      if (at + 2 != bytes.size())
        return "bytes after the packet end at offset " + std::to_string(at);
      return "";
    }
    if (at + 34 > bytes.size()) return "packed message cut short at " + std::to_string(at);
    PackedMessage m;
    uint16_t* fields[] = {&m.type, &m.origNode, &m.destNode, &m.origNet,
                          &m.destNet, &m.attribute, &m.cost};
    for (size_t i = 0; i < 7; ++i) *fields[i] = GetWord(bytes, at + 2 * i);
    m.dateTime = bytes.substr(at + 14, 20);
    at += 34;
    std::string* texts[] = {&m.to, &m.from, &m.subject, &m.body};
    for (std::string* text : texts) {
      size_t zero = bytes.find('\0', at);
      if (zero == std::string::npos) return "unterminated text at " + std::to_string(at);
      *text = bytes.substr(at, zero - at);
      at = zero + 1;
    }
    out->messages.push_back(m);
  }
}

// ---------------------------------------------------------------------------

std::string BeginLine() { return std::string(kShortPrefix) + "Pelidor (1.01) Begin\r\n"; }

std::string EndLine() { return std::string(kShortPrefix) + "Pelidor (1.01) End \r\n"; }

std::string ProblemLines(const std::string& word, const std::string& code,
                         const std::string& msgNumber, const std::string& label) {
  std::string longPrefix = std::string(kShortPrefix) + " ";
  return longPrefix + word + " Error was  " + code + "  on message " + msgNumber + "\r\n" +
         longPrefix + word + " " + label + " problem?\r\n";
}

std::string MaskCodes(const std::string& log) {
  static const std::regex code(" Error was  [0-9]+  on message ");
  return std::regex_replace(log, code, " Error was  ##  on message ");
}

std::string StoredExportLine(const std::string& from, const std::string& origin,
                             const std::string& to, const std::string& destination,
                             const std::string& fileName) {
  return "  From:  " + from + " @ " + origin + " To:  " + to + " @ " + destination + " (" +
         fileName + ")\r\n";
}

std::string PacketExportLine(const std::string& from, const std::string& origin,
                             const std::string& to, const std::string& destination) {
  return "  From:  " + from + " @ " + origin + " To:  " + to + " @ " + destination + "\r\n";
}

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(output);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

::testing::AssertionResult HasLinesInOrder(const std::string& output,
                                           const std::vector<std::string>& wanted) {
  std::vector<std::string> lines = OutputLines(output);
  size_t at = 0;
  for (const std::string& want : wanted) {
    bool found = false;
    while (at < lines.size()) {
      if (Trim(lines[at++]) == Trim(want)) {
        found = true;
        break;
      }
    }
    if (!found)
      return ::testing::AssertionFailure()
             << "missing (in this order) the line \"" << Printable(want)
             << "\" in the output:\n" << Printable(output);
  }
  return ::testing::AssertionSuccess();
}

bool HasLine(const std::string& output, const std::string& wanted) {
  for (const std::string& line : OutputLines(output))
    if (Trim(line) == Trim(wanted)) return true;
  return false;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  size_t from = at < 48 ? 0 : at - 48;
  auto around = [&](const std::string& bytes) {
    return from >= bytes.size() ? std::string("<end>") : Printable(bytes.substr(from, 96));
  };
  return ::testing::AssertionFailure()
         << "first difference at offset " << at << " (expected " << expected.size()
         << " bytes, got " << actual.size() << ")\n  expected from offset " << from << ": "
         << around(expected) << "\n  actual   from offset " << from << ": " << around(actual)
         << "\n  whole expected:\n" << Printable(expected.substr(0, 4096))
         << "\n  whole actual:\n" << Printable(actual.substr(0, 4096));
}

std::string WordsLine(const std::string& words) {
  return std::string(kShortPrefix) + " " + words + "\r\n";
}

RunResult RunPelidorUnder(Board& board, const std::vector<std::string>& prefix) {
  RunResult result;
  board.runs += 1;
  result.outputPath = board.root + "/run-" + std::to_string(board.runs) + ".out";
  std::vector<std::string> args = prefix;
  for (const char* arg : {"faketime", "-f", kFakeTime, PELIDOR_BINARY}) args.push_back(arg);
  if (args[0].find('/') == std::string::npos) args[0] = FindOnPath(args[0]);
  if (args[0].empty()) {
    ADD_FAILURE() << "not found on PATH: " << prefix[0];
    return result;
  }
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string item = *entry;
    if (item.rfind("TZ=", 0) != 0 && item.rfind("FAKETIME", 0) != 0 &&
        item.rfind("LD_PRELOAD=", 0) != 0)
      env.push_back(item);
  }
  env.push_back("TZ=UTC");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(result.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(board.dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    return result;
  }
  setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      ADD_FAILURE() << "the run did not end within 20 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(-pid, SIGKILL);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (!result.timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = ReadFile(result.outputPath);
  return result;
}

}  // namespace e2e
