// pelidor --requeue N [N...]: a message that went out is put back as
// unsent -- ":" as its export mark, the "*" marking added taken off, nothing
// else in the file changed -- and the next run sends it again with a new
// MSGID. Numbers that cannot be requeued are refused in words.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board.h"
#include "commit/journal.h"
#include "text/bytes.h"

namespace e2e {
namespace {

std::string Number(int n) {
  std::string text = std::to_string(n);
  return std::string(4 - text.size(), ' ') + text;
}

Message Numbered(int n, const std::string& firstLine) {
  Message m;
  m.header.msgNumber = Number(n);
  m.lines = {firstLine, "body of message " + std::to_string(n)};
  return m;
}

std::string LogLine(const std::string& text) { return text + "\r\n"; }

StoredMessage ReadStored(const Board& board, const std::string& name) {
  StoredMessage stored;
  EXPECT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/" + name)), &stored), "") << name;
  return stored;
}

// Sent, requeued, sent again: the requeue gives back the message file's
// bytes from before the first run, and the second copy carries a MSGID of
// its own and the subject without a "*" from the marking. Subjects that
// end in "*" themselves or fill their 25 characters come back unchanged.
TEST(Requeue, SentMessageGoesOutAgainWithANewMsgid) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> subjects = {"HELLO THERE", "ASKS FOR IT*",
                                             "TWENTY-FIVE CHARACTERS OK"};
  for (const std::string& subject : subjects) {
    SCOPED_TRACE(subject);
    Board board;
    MessageFile file;
    Message message = Numbered(12, "TO: 1:100/1");
    message.header.subject = subject;
    file.messages = {Numbered(3, "TO: 1:100/2"), message};
    PrepareBoard(board, BaseConfig(), file);
    ASSERT_TRUE(RanWith(RunPelidor(board), 0));
    const std::string sent = ReadFile(board.Path("MSGS"));
    ASSERT_TRUE(SameBytes(AllMarked(file), sent));
    const std::string logBefore = ReadFile(board.Path("PELIDOR.LOG"));

    RunResult requeue = RunPelidorWith(board, {"--requeue", "12"});
    EXPECT_TRUE(RanWith(requeue, 0)) << requeue.output << requeue.errors;
    const std::string said =
        "Pelidor requeued message 12 (record 4); the next run sends it with a new MSGID";
    EXPECT_TRUE(HasLine(requeue.output, said)) << requeue.output;
    EXPECT_TRUE(SameBytes(logBefore + BeginLine() + LogLine("* " + said) + EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    MessageFile expected = file;
    expected.messages[0].header = Marked(expected.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(expected), ReadFile(board.Path("MSGS"))));

    ASSERT_TRUE(RanWith(RunPelidor(board), 0));
    EXPECT_TRUE(SameBytes(sent, ReadFile(board.Path("MSGS"))));
    EXPECT_EQ(ListDir(board.Path("netmail")),
              (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
    StoredMessage first = ReadStored(board, "3.msg");
    StoredMessage again = ReadStored(board, "4.msg");
    EXPECT_EQ(again.subject, first.subject);
    EXPECT_EQ(again.body.substr(again.body.find("body of")), first.body.substr(first.body.find("body of")));
    const size_t msgid = first.body.find("\x01MSGID: ");
    ASSERT_NE(msgid, std::string::npos);
    const std::string firstId = first.body.substr(msgid, first.body.find('\r', msgid) - msgid);
    ASSERT_NE(again.body.find("\x01MSGID: "), std::string::npos);
    EXPECT_EQ(again.body.find(firstId), std::string::npos) << "the MSGID " << Printable(firstId)
                                                          << " went out twice";
  }
}

// Every refusal in words, on the screen and in the log, in one call: a
// number no message carries, a number two messages carry, a message never
// sent, a letter of Pelidor's own, a message with no TO: line, a message
// the board received; the one message that can be requeued still is, and
// the exit code says that some were refused.
TEST(Requeue, RefusalsAreNamedAndChangeNothing) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  auto sent = [](Message m) {
    m.header = Marked(m.header);
    return m;
  };
  Message letter = Numbered(5, "Your message to BOB JONES could not be sent");
  letter.header.from = "PELIDOR";
  MessageFile file;
  file.messages = {sent(letter),                                   // record 2
                   sent(Numbered(6, "HELLO BOB")),                 // record 4
                   Numbered(7, "TO: 1:100/1"),                     // record 6
                   sent(Numbered(8, "TO: 1:100/1")),               // record 8
                   sent(Numbered(8, "TO: 1:100/2")),               // record 10
                   sent(Numbered(9, "FROM: 2:5020/1 Ivan Petrov")),  // record 12
                   sent(Numbered(10, "TO: 1:100/3"))};             // record 14
  PrepareBoard(board, BaseConfig(), file);
  WriteFile(board.Path("PELIDOR.LOG"), "");

  RunResult run = RunPelidorWith(board, {"--requeue", "5", "6", "7", "8", "9", "99", "10"});
  EXPECT_TRUE(RanWith(run, 2)) << run.output << run.errors;
  const std::string again = "; a run would refuse it again";
  const std::vector<std::string> said = {
      "Pelidor did not requeue message 5 (record 2): it is a letter of Pelidor's own" + again,
      "Pelidor did not requeue message 6 (record 4): its first line \"HELLO BOB\" does not begin "
      "with TO:" + again,
      "Pelidor did not requeue message 7 (record 6): it is not marked as sent; nothing to requeue",
      "Pelidor did not requeue message 8: it is held by records 8, 10; give the number of a "
      "message only one record holds",
      "Pelidor did not requeue message 9 (record 12): it came in from FidoNet (its first line "
      "\"FROM: 2:5020/1 Ivan Petrov\")" + again,
      "Pelidor did not requeue message 99: no message of the message file carries that number",
      "Pelidor requeued message 10 (record 14); the next run sends it with a new MSGID"};
  // On the screen in this order; a line longer than the screen runs on to
  // the next row, so they are compared without blanks and line ends.
  auto squeezed = [](std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return c == ' ' || c == '\r' || c == '\n'; }),
               text.end());
    return text;
  };
  const std::string shown = squeezed(run.output);
  size_t at = 0;
  for (const std::string& line : said) {
    at = shown.find(squeezed(line), at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << run.output;
  }
  std::string log = BeginLine();
  for (const std::string& line : said) log += LogLine("* " + line);
  EXPECT_TRUE(SameBytes(log + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
  MessageFile expected = file;
  expected.messages[6] = Numbered(10, "TO: 1:100/3");
  EXPECT_TRUE(SameBytes(BuildMessageFile(expected), ReadFile(board.Path("MSGS"))));
}

// A run stopped between writing a message and marking it: the requeue
// settles that first, as a run would (the message is found whole and
// marked), and only then puts it back.
TEST(Requeue, SettlesAStoppedRunFirst) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {Numbered(1, "TO: 1:100/1")};
  PrepareBoard(board, BaseConfig(), file);
  ASSERT_TRUE(RanWith(RunPelidor(board), 0));
  StoredMessage stored = ReadStored(board, "2.msg");
  const size_t at = stored.body.find("\x01MSGID: 1:234/56 ");
  ASSERT_NE(at, std::string::npos);
  pel::JournalGroup group;
  group.seq = 1;
  pel::JournalEntry e;
  e.record = 2;
  e.number = Number(1);
  e.serial = static_cast<uint32_t>(std::stoul(stored.body.substr(at + 17, 8), nullptr, 16));
  e.output = pel::JournalEntry::kStored;
  e.path = "netmail";
  e.floor = 2;
  const std::string bytes = ReadFile(board.Path("netmail/2.msg"));
  e.length = bytes.size();
  e.digest = pel::Digest64(bytes);
  group.entries.push_back(e);
  WriteFile(board.Path("PELIDOR.JNL"), pel::EncodeJournalStart() + pel::EncodeGroup(group));
  WriteFile(board.Path("MSGS"), BuildMessageFile(file));
  WriteFile(board.Path("PELIDOR.LOG"), "");

  RunResult run = RunPelidorWith(board, {"--requeue", "1"});
  EXPECT_TRUE(RanWith(run, 0)) << run.output << run.errors;
  EXPECT_TRUE(HasLinesInOrder(
      ReadFile(board.Path("PELIDOR.LOG")),
      {"* Pelidor message 1 (record 2, MSGID serial " + stored.body.substr(at + 17, 8) +
           ") is complete in " + ShownPath("netmail/2.msg") + "; marked as sent",
       "* Pelidor requeued message 1 (record 2); the next run sends it with a new MSGID"}));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.JNL")));
  EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
}

// What stops it: nothing is requeued, the exit code is 1, and the message
// file keeps its bytes.
TEST(Requeue, StopsWithoutAMessageFile) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  Message m = Numbered(1, "TO: 1:100/1");
  m.header = Marked(m.header);
  file.messages = {m};
  PrepareBoard(board, With(BaseConfig(), "MSGBASE NOFILE"), file);
  RunResult run = RunPelidorWith(board, {"--requeue", "1"});
  EXPECT_TRUE(RanWith(run, 1)) << run.output;
  EXPECT_TRUE(HasLine(run.output, "Rats! Checkpoint record")) << run.output;
  EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
}

}  // namespace
}  // namespace e2e
