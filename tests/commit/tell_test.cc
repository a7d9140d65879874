// Telling a commit (commit/tell.h): each kind's Tell leaves in the overlay
// what it would have written, the words come where Apply says them, and
// nothing reaches the disk's writing verbs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commit/apply.h"
#include "commit/commit.h"
#include "commit/tell.h"
#include "msgbase/records.h"
#include "inbound/plan.h"
#include "platform/paths.h"

namespace pel {
namespace {

// The inbound and BADDIR directories that the outputs below name, joined with PathIn.
const std::string kIn = "/b/in";
const std::string kBad = "/b/bad";

// A seam that notes what the check's board is asked, with a disk that can
// only be looked at: any verb that writes is left unbound, so a Tell that
// reached one would stop the test with bad_function_call.
struct CheckSide {
  // Each entry is one board verb as reached, in order, rendered as a short line so a case can
  // compare them all as one string.
  std::vector<std::string> calls;
  // Returned for any directory asked, so a case that fills it makes a name look taken wherever
  // Tell looks.
  std::vector<std::string> names;  // in BADDIR and INBOUND
  uint64_t packetSize = 100;
  // Equal by default, which puts BADDIR on the packet's file system; a case sets badDevice apart
  // to make a set aside a cross-device one.
  uint64_t packetDevice = 1, badDevice = 1;
  std::vector<DupeEntry> dupes;
  // Handed back by messageFileAsPlanned, so a posting's Tell starts from this file.
  FileAsRead planned;

  // Joins the calls with " | ", giving "" when nothing was asked.
  std::string Calls() const {
    std::string all;
    for (const std::string& c : calls) all += (all.empty() ? "" : " | ") + c;
    return all;
  }

  // Binds only the disk's looking verbs and the board; every os verb that writes stays empty, so a
  // Tell that reached one would throw.
  Seam Bind() {
    Seam s;
    // Every path looks present, on packetDevice and of packetSize; no inode is set.
    s.os.identityOfPath = [this](const std::string&) {
      FileIdentity id;
      id.present = true;
      id.device = packetDevice;
      id.size = packetSize;
      return id;
    };
    s.os.identityOfDirectory = [this](const std::string&) {
      FileIdentity id;
      id.present = true;
      id.device = badDevice;
      return id;
    };
    s.os.namesIn = [this](const std::string&) { return names; };
    BindBoard(s.board);
    return s;
  }

  void BindBoard(Board& b) {
    // Notes the mood pair as "[done] [would]", with "lines" in place of "tell" for log lines and
    // "!" after it for a warning, so one string shows both moods and how each was sent.
    b.tell = [this](const Sentence& w, bool warn, bool logLines) {
      calls.push_back(std::string(logLines ? "lines" : "tell") + (warn ? "!" : "") + " [" + w.done + "] [" + w.would +
                      "]");
    };
    // The done words of a letter are noted only when it sits among the marks; " in place" records
    // that it went out in place of its message.
    b.tellLetter = [this](const JournalLetter& l, bool inPlace, bool amongMarks, const Sentence& w) {
      calls.push_back(std::string("letter ") + std::to_string(l.record) + (inPlace ? " in place" : "") +
                      (amongMarks ? " among marks [" + w.done + "]" : ""));
    };
    b.releaseLog = [this](bool, const std::vector<std::string>&) { calls.push_back("release"); };
    b.forgetGroup = [this] { calls.push_back("forget"); };
    b.settled = [this] { calls.push_back("settled"); };
    b.carry = [this](const JournalCarried& c) { calls.push_back("carry " + std::to_string(c.record)); };
    b.dupes = [this] { return dupes; };
    // Keeps what it is handed, so a later dupes() call sees the keys a Tell added.
    b.holdDupes = [this](std::vector<DupeEntry> d) {
      calls.push_back("hold dupes " + std::to_string(d.size()));
      dupes = std::move(d);
    };
    // A fixed day, so nothing a Tell words can vary with the clock.
    b.today = [] { return CalendarDay{2026, 12, 14}; };
    b.messageFileAsPlanned = [this] { return planned; };
  }
};

// A std::set iterates sorted, so the names come out in order, space-separated, whatever order the
// Tell added them in.
std::string Joined(const std::set<std::string>& s) {
  std::string all;
  for (const std::string& x : s) all += (all.empty() ? "" : " ") + x;
  return all;
}

KeepMail Kept() {
  KeepMail k;
  k.path = PathIn(kBad, "0000000A.oth");
  k.name = "0000000A.oth";
  k.source = "0000000A.PKT";
  return k;
}

RemovePacket Removal() {
  RemovePacket r;
  r.path = PathIn(kIn, "0000000A.PKT");
  r.source = "0000000A.PKT";
  r.dir = kIn;
  return r;
}

MarkReceived Marked(bool told) {
  MarkReceived m;
  m.path = "/b/msgin/5.msg";
  m.source = "5.msg";
  m.told = told;
  return m;
}

SetAside Aside() {
  return SetAside{PathIn(kIn, "0000000A.PKT"), "0000000A.PKT", kBad, "0000000A.bad", "bad", "no packet header"};
}

TEST(Tell, EachKindLeavesWhatItWouldHaveWritten) {
  const struct Case {
    const char* name;
    Output output;
    // Shapes the disk before the Tell runs; null leaves CheckSide's defaults.
    void (*disk)(CheckSide&);
    const char* calls;  // what the board was asked
    const char* names;  // the overlay's names taken
    const char* gone;   // the overlay's files out of the way
  } cases[] = {
      {"a packet set aside takes its name in BADDIR", Aside(), nullptr,
       "tell [set 0000000A.PKT aside as 0000000A.bad: no packet header] "
       "[would set 0000000A.PKT aside as 0000000A.bad: no packet header]",
       "0000000A.bad", ""},
      {"a packet too large for a BADDIR elsewhere is left as .big", Aside(),
       [](CheckSide& b) {
         // A second device and a packet one byte past kLargestInboundPacket: the expected words
         // show the packet left in INBOUND instead, and since 0000000A.big is listed, its name
         // moves on to 0000000A-1.BIG.
         b.badDevice = 2;
         b.packetSize = kLargestInboundPacket + 1;
         b.names = {"0000000A.big"};
       },
       "tell [left 0000000A.PKT in INBOUND as 0000000A-1.BIG: no packet header; BADDIR is on another file system, and "
       "a packet of more than 16 MiB is not copied there: move it by hand] [would leave 0000000A.PKT in INBOUND as "
       "0000000A-1.BIG: no packet header; BADDIR is on another file system, and a packet of more than 16 MiB is not "
       "copied there: move it by hand]",
       "", ""},
      {"a large packet with BADDIR on its own file system is set aside", Aside(),
       [](CheckSide& b) { b.packetSize = kLargestInboundPacket + 1; },
       "tell [set 0000000A.PKT aside as 0000000A.bad: no packet header] "
       "[would set 0000000A.PKT aside as 0000000A.bad: no packet header]",
       "0000000A.bad", ""},
      {"a set aside a stopped run began is told in its words",
       FinishAside{PathIn(kIn, "0000000A.PKT"), "0000000A.PKT", kBad, "0000000A.bad"}, nullptr,
       "tell [set 0000000A.PKT aside as 0000000A.bad, which a stopped run had begun] "
       "[would set 0000000A.PKT aside as 0000000A.bad, which a stopped run had begun]",
       "", ""},
      {"mail kept takes its name", Kept(), nullptr,
       "", "0000000A.oth", ""},
      {"a packet removed is out of the way", Removal(), nullptr,
       "", "", "/b/in/0000000A.PKT"},
      {"a stored message marked is out of the way and told on the screen only",
       Marked(true), nullptr,
       "tell [] [would mark 5.msg in MSGIN as Received]", "", "/b/msgin/5.msg"},
      {"a stored message a settling marks says nothing", Marked(false), nullptr,
       "tell [] []", "", "/b/msgin/5.msg"},
      {"the dupe base holds the keys added", ReplaceDupeBase{{DupeKey{"2:3/4 1", 9}, DupeKey{"2:3/4 2", 8}}}, nullptr,
       "hold dupes 2", "", ""},
      {"a serial carried goes to the run", Carry{7, "   7", 0x1234}, nullptr, "carry 7", "", ""},
      {"a cut back is told by the settling's words", CutBack{}, nullptr, "", "", ""},
      {"a posting taken back is told by the line after the end", TakeBackPosting{}, nullptr, "", "", ""},
      {"a packet appended is taken as written with its group", PacketAppend{}, nullptr, "", "", ""},
      {"a new packet is taken as written with its group", PacketMake{}, nullptr, "", "", ""},
      {"stored messages are taken as written with their group", StoredPublish{}, nullptr, "", "", ""},
  };
  // Each case gets a fresh board and overlay, so no name or call leaks from one case into the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSide board;
    if (c.disk) c.disk(board);
    Overlay overlay;
    // std::visit hands Tell the variant's concrete type, so each kind's own overload is the one
    // under test.
    std::visit([&](const auto& o) { Tell(o, board.Bind(), overlay); }, c.output);
    EXPECT_EQ(board.Calls(), c.calls);
    EXPECT_EQ(Joined(overlay.names), c.names);
    EXPECT_EQ(Joined(overlay.gone), c.gone);
    // None of these kinds is a posting, so none may leave a message file in the overlay.
    EXPECT_FALSE(overlay.messageFile.has_value());
  }
}

TEST(Tell, APostingLeavesTheMessageFileAsItWouldBe) {
  CheckSide board;
  // The planned file: 20 records long, with one header already seen at record 10.
  board.planned.checkpoint = "old";
  board.planned.length = 20 * kRecordSize;
  board.planned.headers = {HeaderSeen{10, 3, true}};
  Posting p;
  p.plan.firstRecord = 21;
  p.plan.nextRecord = 25;
  p.plan.numbers = {4, 5};
  p.plan.newCheckpoint = "new";
  // Two messages: the first of three records (its BlockCount at 116-119),
  // the second of one.
  p.plan.records.assign(4 * kRecordSize, ' ');
  // The first message's BlockCount of 3 means its header is at 21 and the next message's at 21 + 3
  // = 24, as the header checks below expect.
  p.plan.records.replace(116, 4, "3   ");
  p.plan.records.replace(3 * kRecordSize + 116, 4, "1   ");
  Overlay overlay;
  Tell(p, board.Bind(), overlay);
  ASSERT_TRUE(overlay.messageFile.has_value());
  const FileAsRead& f = *overlay.messageFile;
  EXPECT_EQ(f.checkpoint, "new");
  // The 20 planned records plus the 4 posted give 24, which is also nextRecord 25 less one.
  EXPECT_EQ(f.length, static_cast<long long>(24 * kRecordSize));
  ASSERT_EQ(f.headers.size(), 3u);
  EXPECT_EQ(f.headers[1].record, 21);
  EXPECT_EQ(f.headers[1].number, 4);
  EXPECT_EQ(f.headers[2].record, 24);
  EXPECT_EQ(f.headers[2].number, 5);
  // A file longer than the postings reach keeps its length.
  board.planned.length = 40 * kRecordSize;
  Tell(p, board.Bind(), overlay);
  EXPECT_EQ(overlay.messageFile->length, static_cast<long long>(40 * kRecordSize));
  EXPECT_EQ(overlay.messageFile->headers.size(), 3u);
}

// A settling's commit: words among its outputs and marks, a letter owed
// before its message's mark, a busy flag to remove, the record replaced.
Commit Settling() {
  Commit c;
  c.settling = true;
  // In turn, so the words come out among the outputs, marks and close at the points their phase
  // and index give, rather than all together.
  c.writing = Commit::kInTurn;
  c.rounds = {{Carry{3, "   3", 1}, Carry{4, "   4", 2}}};
  c.words.push_back(Said{Phase::kRounds, 0, Sentence{"found the packet", "a run would find the packet"}, true});
  c.words.push_back(Said{Phase::kRounds, 1, Sentence{"carried 3", "a run would carry 3"}, true});
  c.marks.records = {RecordMark{5, "   5"}, RecordMark{6, "   6"}, RecordMark{7, "   7"}};
  c.marks.sync = true;
  Letter owed;
  owed.letter.record = 6;
  owed.amongMarks = true;
  // Index 1 puts this letter before the second mark, record 6, which is the message that owes it.
  owed.beforeMark = 1;
  owed.words = Sentence{"posted the letter of 6", "a run would post the letter of 6"};
  c.letters.push_back(owed);
  c.words.push_back(Said{Phase::kMarks, 2, Sentence{"marked 5 and 6", "a run would mark 5 and 6"}, true});
  // Index 3 is past the three marks, so these words come after all of them.
  c.words.push_back(Said{Phase::kMarks, 3, Sentence{"marked 7", "a run would mark 7"}, true});
  c.close.flagsToRemove = {"/b/out/00010002.bsy"};
  // Index 1 in the close places these words after the one flag's removal and before the record's
  // end.
  c.words.push_back(Said{Phase::kClose, 1, Sentence{"removed the flag", "a run would remove the flag"}, true});
  c.close.how = Close::kReplace;
  c.close.seq = 9;
  c.close.bytes = "record";
  return c;
}

// An import's packet: a warning before the record, the posting's lines
// after it, the kept mail's line before it is kept, a line after the end.
Commit Import() {
  Commit c;
  c.direction = Commit::kImport;
  c.writing = Commit::kInTurn;
  // ImportWords reads the commit as built so far, so each sentence lands after whatever was added
  // before the call; this warning has no done mood, so it is absent from the expected line.
  c.words.push_back(ImportWords(c, Sentence{"", "warning: an odd header"}, false, true));
  c.record = JournalWrite{JournalWrite::kReplace, 0, "R", Phase::kInboundPacket};
  c.rounds.push_back({Carry{1, "   1", 1}});
  // Added after the first round, so it is said after carry 1, as the expected line shows.
  c.words.push_back(ImportWords(c, Sentence{"  From: a (#12, P)", "would post"}, true));
  c.rounds.push_back({Carry{2, "   2", 2}});
  c.rounds.push_back({Carry{3, "   3", 3}});
  c.close.how = Close::kRemove;
  // Added after the close, so it comes after "end".
  c.words.push_back(ImportWords(c, Sentence{"took it back", "would take it back"}, false));
  return c;
}

// What Apply does with a commit, in the board's terms the tell shares:
// words said, outputs written, letters posted, the end.
std::string Applied(const Commit& c) {
  std::vector<std::string> calls;
  Seam s;
  // Plain words and import lines both show as "say", the form Told gives them too, so the two
  // strings can be compared.
  s.board.say = [&](const std::string& w) { calls.push_back("say " + w); };
  s.board.importLine = [&](const std::string& l) { calls.push_back("say " + l); };
  s.board.carry = [&](const JournalCarried& j) { calls.push_back("carry " + std::to_string(j.record)); };
  s.board.postOwedLetter = [&](const JournalLetter& l) { calls.push_back("letter " + std::to_string(l.record)); };
  s.board.syncLogBeforeMarks = [] {};
  s.board.mark = [&](const std::vector<RecordMark>& m) { calls.push_back("mark " + std::to_string(m.size())); };
  s.board.syncMarks = [] {};
  s.board.replaceJournal = [](const std::string&) {};
  // Removing the record and replacing a settled one both count as the end, which Told reports
  // through settled.
  s.board.removeJournal = [&] { calls.push_back("end"); };
  s.board.replaceSettledJournal = [&](uint64_t, const std::string&) { calls.push_back("end"); };
  s.board.settled = [] {};
  s.os.removeOwnStaleFlag = [&](const std::string& f) {
    calls.push_back("remove " + f);
    return true;
  };
  // An empty identity, which is not present, and an empty entry look are what Apply sees of the
  // disk.
  s.os.identityOfPath = [](const std::string&) { return FileIdentity{}; };
  s.os.lookAtEntry = [](const std::string&) { return EntryLook{}; };
  Apply(c, s);
  std::string all;
  for (const std::string& x : calls) {
    // Marks and flag removals are dropped because the told side reaches neither verb, so comparing
    // them would always differ.
    if (x.rfind("mark", 0) == 0 || x.rfind("remove", 0) == 0) continue;  // the check tells none of them
    all += (all.empty() ? "" : " | ") + x;
  }
  return all;
}

// The same commit told, in the same terms: words that have a done mood,
// letters, outputs that reach the board, the end.
std::string Told(const Commit& c) {
  CheckSide board;
  Seam s = board.Bind();
  // Only the done mood is reported, and words without one are skipped, as Apply says nothing for
  // them.
  s.board.tell = [&](const Sentence& w, bool, bool) {
    if (!w.done.empty()) board.calls.push_back("say " + w.done);
  };
  s.board.tellLetter = [&](const JournalLetter& l, bool, bool, const Sentence& w) {
    // A letter's words before the letter itself, in the order Applied records say then letter.
    board.calls.push_back("say " + w.done);
    board.calls.push_back("letter " + std::to_string(l.record));
  };
  s.board.settled = [&] { board.calls.push_back("end"); };
  Overlay overlay;
  Tell(c, s, overlay);
  return board.Calls();
}

// Each commit must give the identical line whether applied or told, so a change in one path's
// order shows as a difference here.
TEST(Tell, GoesTheLineApplyGoes) {
  const struct {
    const char* name;
    Commit commit;
    const char* line;  // as applied, and as told
  } cases[] = {
      {"a settling", Settling(),
       "say found the packet | carry 3 | say carried 3 | carry 4 | say posted the letter of 6 | letter 6 | "
       "say marked 5 and 6 | say marked 7 | say removed the flag | end"},
      {"an import", Import(), "carry 1 | say   From: a (#12, P) | carry 2 | carry 3 | end | say took it back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Applied(c.commit), c.line);
    EXPECT_EQ(Told(c.commit), c.line);
  }
}

TEST(Tell, AGroupIsToldWithoutTouchingTheDiskAndThenForgotten) {
  Commit c;
  c.messages = 2;
  // A flag to take, a serial reservation, an appended synced record, three outputs, letters, a
  // mark and a closing done record: every writing step a group has.
  c.flags = {FlagTake{"/b/out/00010002.bsy", "1:1/2", "/b/out/00010002.pkt", true}};
  c.serials = Reservation{12};
  c.record = JournalWrite{JournalWrite::kAppendSynced, 4, "G 4\n"};
  c.rounds = {{PacketMake{}, PacketAppend{}, StoredPublish{}}};
  c.releaseLog = true;
  Letter inPlace;
  inPlace.letter.record = 5;
  inPlace.inPlace = true;
  Letter owed;
  owed.letter.record = 6;
  c.letters = {inPlace, owed};
  c.marks.records = {RecordMark{5, "   5"}};
  c.marks.sync = true;
  c.close = Close{Close::kAppendDone, 4, "D 4\n", {}};
  CheckSide board;
  Overlay overlay;
  Tell(c, board.Bind(), overlay);
  // No flag taken, no serial or record written, no output, mark or close:
  // the seam binds none of their verbs.
  EXPECT_EQ(board.Calls(), "release | letter 5 in place | letter 6 | forget");
  EXPECT_TRUE(overlay.names.empty());
  // The marks alone: the held lines go, and the group is forgotten.
  Commit marks;
  // No outputs, letters or close: with just marks and a held log, the tell is the release and then
  // the forget.
  marks.releaseLog = true;
  marks.marks.records = {RecordMark{5, "   5"}};
  CheckSide alone;
  Tell(marks, alone.Bind(), overlay);
  EXPECT_EQ(alone.Calls(), "release | forget");
}

}  // namespace
}  // namespace pel
