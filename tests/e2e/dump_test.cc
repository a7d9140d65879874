// pelidor-dump on what a run of the program leaves behind: the stored
// messages, the packet and the marked message file read cleanly and show
// the run's values; a cut copy names its offset; a bad option gives 64.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

// exitCode stays -1 unless the child exits normally. If fork fails, or the alarm's signal kills
// the tool, a test expecting 0, 1 or 64 fails instead of passing by chance.
struct DumpResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs the built pelidor-dump with `args`, its stdout and stderr kept apart.
DumpResult RunDumpTool(Board& board, const std::vector<std::string>& args) {
  DumpResult result;
  // Each call bumps the board's run count, so every call writes its own dump-N.out and dump-N.err.
  // A later call in the same test never overwrites an earlier call's output.
  board.runs += 1;
  std::string outPath = board.root + "/dump-" + std::to_string(board.runs) + ".out";
  std::string errPath = board.root + "/dump-" + std::to_string(board.runs) + ".err";
  // The strings in `all` must live until execv. argv holds pointers into them, ending with the
  // null entry execv needs.
  std::vector<std::string> all = {kDumpBinary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // Reading standard input from /dev/null gives the tool end of file at once. Failing to open a
    // file or to change directory exits 126, which keeps it apart from 127, an execv that failed.
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Changing into board.dir lets relative names such as "MSGS" resolve inside the board.
    if (in < 0 || out < 0 || err < 0 || chdir(board.dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    alarm(30);  // a tool that waits on what it was given must not hold up the tests
    // execv does no PATH search, so kDumpBinary must be a usable path.
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // Only a normal exit sets the code; death by a signal keeps -1.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // Both files are read only after waitpid, so they hold everything the tool wrote.
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// The names in `dir` whose extension is `extension`, in any letter case.
std::vector<std::string> FilesWithExtension(const std::string& dir, const std::string& extension) {
  std::vector<std::string> found;
  for (const std::string& name : ListDir(dir)) {
    // Names no longer than the extension are skipped, so a bare ".msg" is never counted.
    if (name.size() <= extension.size()) continue;
    std::string tail = name.substr(name.size() - extension.size());
    // Going through unsigned char keeps tolower defined for bytes above 127.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Full paths come back in ListDir's order, and the expectations below take stored[0] as the
    // first message listed.
    if (tail == extension) found.push_back(dir + "/" + name);
  }
  return found;
}

TEST(DumpTool, ReadsTheStoredMessagesAndTheMarkedMessageFileOfARun) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  Message first;
  Message second;
  // The second message's header and first line "TO: 1:100/7.3" make the dump show a point
  // destination and attribute 0x0181 with Private. The default first message shows 0x0180.
  second.header.status = "*";
  second.header.msgNumber = "   2";
  second.header.to = "IVAN PETROV";
  second.lines = {"TO: 1:100/7.3", "Line one", "Line two"};
  file.messages = {first, second};
  // KILLSENT 1 is what puts KillSent into both attributes expected below.
  PrepareBoard(board, With(BaseConfig(), "KILLSENT 1"), file);
  ASSERT_TRUE(RanWith(RunPelidor(board), 0));

  std::vector<std::string> stored = FilesWithExtension(board.Path("netmail"), ".msg");
  ASSERT_EQ(2u, stored.size());
  std::vector<std::string> args = stored;
  // The relative name works because RunDumpTool runs the tool inside board.dir.
  args.push_back("MSGS");
  DumpResult dump = RunDumpTool(board, args);
  EXPECT_EQ(0, dump.exitCode) << dump.err;
  EXPECT_EQ("", dump.err);
  // Byte counts come from the files themselves. MSGS is 640 bytes, which at 128 bytes a record is
  // the 5 records shown.
  EXPECT_TRUE(HasLinesInOrder(dump.out, {"== " + stored[0] + ": stored message, " +
                                             std::to_string(ReadFile(stored[0]).size()) + " bytes",
                                         "from          \"John Smith\"",
                                         "to            \"Bob Jones\"",
                                         "date          \"07 Mar 92  09:05:07\"",
                                         "origin        1:234/56.0",
                                         "destination   1:100/1.0",
                                         "attribute     0x0180 KillSent Local",
                                         "^AMSGID: 1:234/56 " + MsgidSerial(0),
                                         "Hi",
                                         "---Pelidor 1.01",
                                         "== " + stored[1] + ": stored message, " +
                                             std::to_string(ReadFile(stored[1]).size()) + " bytes",
                                         "to            \"Ivan Petrov\"",
                                         "destination   1:100/7.3",
                                         "attribute     0x0181 Private KillSent Local",
                                         "^AMSGID: 1:234/56 " + MsgidSerial(1),
                                         "^ATOPT 3",
                                         "Line one",
                                         "Line two",
                                         "== MSGS: RBBS-PC message file, 640 bytes, 5 records",
                                         "first header  2 (positions 68-73: \"2     \")",
                                         "2 messages: 0 unsent, 2 exported, 0 letters, 0 received, 0 passed over"}))
      << dump.out;
  EXPECT_NE(std::string::npos, dump.out.find("exported JOHN SMITH")) << dump.out;
  EXPECT_NE(std::string::npos, dump.out.find("TO: 1:100/7.3\n")) << dump.out;
}

TEST(DumpTool, ReadsARunsPacketAndNamesWhereACutCopyEnds) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  // Two identical default messages, the second renumbered, give a packet whose two messages have
  // the same size.
  file.messages = {Message(), Message()};
  file.messages[1].header.msgNumber = "   2";
  // FLAVOR OUT makes the run write one packet under outbound instead of stored messages.
  PrepareBoard(board, With(BaseConfig(), "FLAVOR OUT"), file);
  ASSERT_TRUE(RanWith(RunPelidor(board), 0));

  std::vector<std::string> packets = FilesWithExtension(board.Path("outbound"), ".out");
  ASSERT_EQ(1u, packets.size());
  std::string bytes = ReadFile(packets[0]);
  DumpResult dump = RunDumpTool(board, {packets[0]});
  EXPECT_EQ(0, dump.exitCode) << dump.err;
  EXPECT_EQ("", dump.err);
  // The packet has a 58-byte header, then the messages, then two end bytes. The two equal messages
  // split size-60 bytes evenly. For a 460-byte packet, message 2 would start at 58 + 400/2 = 258.
  EXPECT_TRUE(HasLinesInOrder(
      dump.out, {"== " + packets[0] + ": type-2 packet, " + std::to_string(bytes.size()) + " bytes",
                 "origin        1:234/56", "destination   1:100/1",
                 "date          1992-03-07 09:05:07 (month word 2)", "type          2",
                 "product       210 (0xD2), serial 0", "password      (none)",
                 "message 1 at offset 58", "origin        234/56", "destination   100/1",
                 "attribute     0x0000 (none)", "^AMSGID: 1:234/56 " + MsgidSerial(0),
                 "message 2 at offset " + std::to_string(58 + (bytes.size() - 60) / 2),
                 "^AMSGID: 1:234/56 " + MsgidSerial(1),
                 "packet end at offset " + std::to_string(bytes.size() - 2) + ", 2 messages"}))
      << dump.out;

  std::string cut = board.root + "/cut.pkt";
  // Dropping the last byte leaves one of the two end bytes. The error must therefore name offset
  // size-1, the cut file's length.
  WriteFile(cut, bytes.substr(0, bytes.size() - 1));
  DumpResult damaged = RunDumpTool(board, {cut});
  EXPECT_EQ(1, damaged.exitCode);
  EXPECT_EQ(
      "pelidor-dump: " + cut + ": damaged at offset " + std::to_string(bytes.size() - 1) +
          ": cut short: the file ends without the packet end (two bytes 0) after 2 messages\n",
      damaged.err);
  // Message 2's line still reaches stdout, so the listing before the damage is kept.
  EXPECT_TRUE(
      HasLine(damaged.out, "message 2 at offset " + std::to_string(58 + (bytes.size() - 60) / 2)));
}

// What is not a regular file is refused in words, never waited on: a FIFO
// nobody writes to, a directory, a link to a device that never ends.
TEST(DumpTool, RefusesWhatIsNotARegularFileWithoutWaiting) {
  Board board;
  // A FIFO nobody writes to would block a reader forever. /dev/zero never ends. Each case would
  // hang a tool that opened it without checking its type.
  const std::string fifo = board.root + "/pipe.out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = board.root + "/zero.out";
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  const std::string dir = board.root + "/dir.msg";
  MakeDir(dir);
  struct Case {
    std::string path;
    std::string kind;
  } cases[] = {{fifo, "a FIFO"}, {device, "a character device"}, {dir, "a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A tool that waited would be stopped by RunDumpTool's alarm, leave exitCode -1, and fail the
    // expectation of 1.
    DumpResult r = RunDumpTool(board, {"--packet", c.path});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("pelidor-dump: " + c.path + ": not a regular file (" + c.kind + ")\n", r.err);
  }
}

// A packet of 300 MB (one message whose text is 307200 lines) is listed
// whole under an address-space limit of 32 MB: the tool reads and writes a
// window at a time.
TEST(DumpTool, ListsAHugePacketInBoundedMemory) {
  Board board;
  const std::string big = board.root + "/big.out";
  {
    // put stores a 16-bit value low byte first into the zeroed 58-byte header.
    std::string head(58, '\0');
    auto put = [&](size_t at, unsigned v) {
      head[at] = static_cast<char>(v & 0xFF);
      head[at + 1] = static_cast<char>(v >> 8);
    };
    put(18, 2);  // packet type
    // This is a 14-byte packed-message header with type 2, then fields of 20, 3, 5 and 5 bytes.
    // The 20 bytes are the 19-character date plus its zero byte.
    std::string packed(14, '\0');
    packed[0] = 2;  // message type
    packed += std::string("14 Jan 92  21:04:17") + '\0' + "To" + '\0' + "From" + '\0' + "Subj" +
              '\0';
    FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(head.data(), 1, head.size(), f);
    std::fwrite(packed.data(), 1, packed.size(), f);
    // Each line is 1023 'A's plus CR, 1024 bytes. A block of 1024 lines is 1 MiB. 300 blocks make
    // 314572800 bytes and 307200 lines, the text line expected below.
    std::string line(1023, 'A');
    line += '\r';
    std::string block;
    for (int i = 0; i < 1024; ++i) block += line;
    for (int i = 0; i < 300; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    // The first zero ends the message text and the other two are the packet end. That puts the end
    // at 58+14+20+13 + 300 MiB + 1.
    std::fwrite("\0\0\0", 1, 3, f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  const std::string headPath = board.root + "/head";
  const std::string tailPath = board.root + "/tail";
  const std::string errPath = board.root + "/err";
  const std::string rcPath = board.root + "/rc";
  // 33554432 bytes is the 32 MB address-space limit. head and tail keep only the listing's first
  // 2000 and last 200 bytes. PIPESTATUS[0] records the tool's own exit code rather than the
  // pipeline's.
  const std::string script = "prlimit --as=33554432 '" + std::string(kDumpBinary) + "' '" + big +
                             "' 2>'" + errPath + "' | { head -c 2000 >'" + headPath +
                             "'; tail -c 200 >'" + tailPath + "'; }; echo ${PIPESTATUS[0]} >'" +
                             rcPath + "'";
  WriteFile(board.root + "/run.sh", script + "\n");
  // The script runs under bash because of PIPESTATUS. timeout 60 ends it if the tool hangs, and
  // the tool's own code is checked through the rc file.
  ASSERT_EQ(std::system(("timeout 60 bash '" + board.root + "/run.sh'").c_str()), 0);

  EXPECT_EQ("0\n", ReadFile(rcPath));
  EXPECT_EQ("", ReadFile(errPath));
  const std::string size = std::to_string(58 + 14 + 20 + 3 + 5 + 5 + 300 * 1024 * 1024 + 3);
  EXPECT_TRUE(HasLinesInOrder(ReadFile(headPath),
                              {"== " + big + ": type-2 packet, " + size + " bytes",
                               "text          314572800 bytes, 307200 lines"}))
      << ReadFile(headPath);
  const std::string tail = ReadFile(tailPath);
  // The text's CR line ends come out as newlines, so the last 'A's are followed directly by the
  // end line.
  EXPECT_NE(tail.find(std::string(100, 'A') + "\npacket end at offset " +
                      std::to_string(58 + 14 + 20 + 13 + 300 * 1024 * 1024 + 1) +
                      ", 1 message\n"),
            std::string::npos)
      << tail;
  // The 300 MB file is removed once the checks are done, freeing the disk.
  unlink(big.c_str());
}

TEST(DumpTool, BadOptionGivesUsageAndSixtyFour) {
  Board board;
  // An unknown option still gives 64 and an empty stdout, even with a file argument after it.
  DumpResult bad = RunDumpTool(board, {"--frobnicate", "x"});
  EXPECT_EQ(64, bad.exitCode);
  EXPECT_EQ("", bad.out);
  EXPECT_NE(std::string::npos, bad.err.find("unknown option \"--frobnicate\"")) << bad.err;
  EXPECT_NE(std::string::npos, bad.err.find("usage: pelidor-dump")) << bad.err;
  // --help is not an error: it exits 0 with its text on stdout, and only the phrase "never shown"
  // is checked.
  DumpResult help = RunDumpTool(board, {"--help"});
  EXPECT_EQ(0, help.exitCode);
  EXPECT_NE(std::string::npos, help.out.find("never shown")) << help.out;
  // Gone: no option shows a password.
  EXPECT_EQ(64, RunDumpTool(board, {"--show-password", "x"}).exitCode);
}

}  // namespace
}  // namespace e2e
