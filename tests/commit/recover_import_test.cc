// Settling what a stopped import left, from what the run found on disk to
// the steps it takes: finished, taken back, or refused with the record
// kept. Unix-style paths; the planning only joins them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "commit/apply.h"
#include "commit/recover.h"
#include "text/failure.h"

namespace pel {
namespace {

// Builds the import record a stopped run would leave. A stored message is "5.msg", otherwise the
// packet is "0000000A.PKT". Posts carry numbers 12 to 14, and there is one dupe key. Each of the
// `kept` entries has length 10 and digest 99.
std::shared_ptr<ImportJournal> Record(bool posts, bool stored, size_t kept) {
  auto r = std::make_shared<ImportJournal>();
  r->packet = stored ? "5.msg" : "0000000A.PKT";
  r->stored = stored;
  r->posts = posts;
  if (posts) r->numbers = {12, 13, 14};
  r->keys = {DupeKey{"2:345/6 00000001", 77}};
  for (size_t i = 0; i < kept; ++i) {
    // The first kept file has no suffix and later ones are numbered from 1, so kept = 3 gives
    // 0000000A.oth, 0000000A-1.oth and 0000000A-2.oth.
    r->kept.push_back({i == 0 ? std::string("0000000A.oth") : "0000000A-" + std::to_string(i) + ".oth", 10, 99});
  }
  return r;
}

// The commit in the order it is carried out: its words where they stand
// ("say" a line said, "log" a line of the log), its outputs, its close.
std::string KindsOf(const Commit& c) {
  std::string kinds;
  // Joins the kinds with single spaces and no leading space.
  const auto add = [&kinds](const char* kind) { kinds += (kinds.empty() ? "" : " ") + std::string(kind); };
  // Emits "log" or "say" for each said line that SaidAt places at this phase and round, keeping
  // their order in c.words.
  const auto words = [&](Phase at, size_t round) {
    for (const Said& s : c.words) {
      if (SaidAt(s, at, round)) add(s.logLines ? "log" : "say");
    }
  };
  // std::visit needs a handler for every Output alternative. Kinds the cases do not single out all
  // map to "other".
  struct Kind {
    const char* operator()(const TakeBackPosting&) const { return "takeback"; }
    const char* operator()(const ReplaceDupeBase&) const { return "dupes"; }
    const char* operator()(const KeepMail& k) const { return k.known ? "keep" : "keep?"; }
    const char* operator()(const RemovePacket&) const { return "remove"; }
    const char* operator()(const MarkReceived&) const { return "mark"; }
    const char* operator()(const SetAside&) const { return "other"; }
    const char* operator()(const FinishAside&) const { return "other"; }
    const char* operator()(const Posting&) const { return "other"; }
    const char* operator()(const PacketAppend&) const { return "other"; }
    const char* operator()(const PacketMake&) const { return "other"; }
    const char* operator()(const StoredPublish&) const { return "other"; }
    const char* operator()(const CutBack&) const { return "other"; }
    const char* operator()(const Carry&) const { return "other"; }
  };
  // Words come first at the flags phase, then each round's words ahead of its outputs. Words
  // placed after the last round use round == rounds.size(). Then "end" appears if the close
  // removes the record, and words of the closed phase come last. "takeback end say" is one
  // takeback output, a removing close, and one closed-phase line.
  words(Phase::kFlags, 0);
  for (size_t i = 0; i < c.rounds.size(); ++i) {
    words(Phase::kRounds, i);
    for (const Output& o : c.rounds[i]) add(std::visit(Kind{}, o));
  }
  words(Phase::kRounds, c.rounds.size());
  if (c.close.how == Close::kRemove) add("end");
  words(Phase::kClosed, 0);
  return kinds;
}

TEST(ImportSettling, EachStateOfTheDiskGivesItsSteps) {
  struct Case {
    const char* name;
    bool posts, stored;
    size_t kept;
    bool checkpointAsBefore, recordsThere;
    size_t keptBytes;
    const char* kinds;  // empty: refused
    const char* words;  // the first step's words, or the refusal
  } cases[] = {
      {"posted whole", true, false, 0, false, true, 0, "say dupes remove end",
       "finishes the import of 0000000A.PKT (#12-14), whose messages a stopped run had posted; they are not "
       "posted again"},
      {"posted, kept mail read again", true, false, 2, false, true, 2, "say log log dupes keep keep remove end",
       nullptr},
      {"posted, kept mail not to be had", true, false, 1, false, true, 0, "say dupes keep? remove end", nullptr},
      {"checkpoint as before: taken back", true, false, 1, true, false, 0, "takeback end say",
       nullptr},
      {"checkpoint as before, records too", true, false, 0, true, true, 0, "takeback end say", nullptr},
      {"stored message posted whole", true, true, 0, false, true, 0, "say dupes mark end", nullptr},
      {"nothing to post", false, false, 1, false, false, 1, "say log dupes keep remove end",
       "finishes the import of 0000000A.PKT that a stopped run left"},
      {"the board wrote over the posting", true, false, 0, false, false, 0, "",
       "cannot settle PELIDOR.JNL, an import's record: the posting of 0000000A.PKT (#12-14) is neither whole nor "
       "as it was before, the board having written the message file since; the record is kept, and nothing was "
       "changed"},
  };
  for (const Case& c : cases) {
    ImportSettlingSurvey found;
    found.inbound = "/board/in";
    // A stored message is settled without a bad-mail directory, so its survey leaves badDir empty.
    found.badDir = c.stored ? "" : "/board/bad";
    found.checkpointAsBefore = c.checkpointAsBefore;
    found.recordsThere = c.recordsThere;
    // Each supplied kept file holds 10 bytes, matching the length of 10 that Record gives every
    // kept entry. keptMissing is true exactly when bytes are supplied.
    found.keptBytes.assign(c.keptBytes, std::string(10, 'k'));
    found.keptMissing = c.keptBytes > 0;
    // The packet read again names where the kept mail was going.
    found.keptDestinations.assign(c.keptBytes, "mail for 1:234/99 (not this system)");
    try {
      // The record is a temporary held by the shared_ptr until the end of this full-expression,
      // long enough for RecoverImport to read it.
      const Commit plan = RecoverImport(*Record(c.posts, c.stored, c.kept), found);
      EXPECT_EQ(KindsOf(plan), c.kinds) << c.name;
      int logged = 0;
      // The first sentence is checked only when the case gives expected words and the plan says
      // something.
      if (c.words != nullptr && !plan.words.empty()) { EXPECT_EQ(plan.words.front().words.done, c.words) << c.name; }
      for (const Said& s : plan.words) {
        // The check says each line in its own words, and lists it.
        if (!s.logLines) {
          // Lines that are not log lines must read in the would-mood starting with "would " and
          // carry a warning.
          EXPECT_EQ(s.words.would.substr(0, 6), "would ") << c.name;
          EXPECT_TRUE(s.warn) << c.name;
          continue;
        }
        // The kept mail's line, as the import itself logs it.
        const std::string name = logged++ == 0 ? "0000000A.OTH" : "0000000A-" + std::to_string(logged - 1) + ".OTH";
        const std::string kept = "mail for 1:234/99 (not this system) as " + name + " in BADDIR";
        EXPECT_EQ(s.words.done, "* Pelidor kept " + kept) << c.name;
        EXPECT_EQ(s.words.would, "would keep " + kept) << c.name;
      }
      for (const std::vector<Output>& round : plan.rounds) {
        for (const Output& o : round) {
          // Removal and marking paths are expected as the survey's inbound directory joined with
          // the record's packet name.
          if (const auto* a = std::get_if<RemovePacket>(&o)) { EXPECT_EQ(a->path, "/board/in/0000000A.PKT") << c.name; }
          if (const auto* a = std::get_if<MarkReceived>(&o)) { EXPECT_EQ(a->path, "/board/in/5.msg") << c.name; }
          if (const auto* a = std::get_if<KeepMail>(&o)) {
            EXPECT_EQ(a->path.substr(0, 11), "/board/bad/") << c.name;
            EXPECT_EQ(a->length, 10u) << c.name;
            EXPECT_EQ(a->digest, 99u) << c.name;
            // Without its bytes, keeping it stops in words naming the packet.
            if (!a->known) {
              EXPECT_NE(a->refusal.find("0000000A.PKT is no longer the packet it names"), std::string::npos);
            }
          }
        }
      }
      // The record is removed, never replaced.
      EXPECT_TRUE(plan.close.bytes.empty()) << c.name;
      // For the take-back cases the last sentence, said after the record's end, explains that the
      // packet will be imported again.
      if (std::string(c.kinds) == "takeback end say") {
        EXPECT_EQ(plan.words.back().words.done,
                  "took back the posting of 0000000A.PKT (#12-14) that a stopped run left unfinished; the packet "
                  "is imported again")
            << c.name;
      }
    } catch (const Failure& f) {
      // A Failure is expected only where a case's kinds is empty. When the case gives words, the
      // refusal must match them exactly.
      EXPECT_STREQ(c.kinds, "") << c.name << ": " << f.what;
      if (c.words != nullptr) { EXPECT_EQ(f.what, c.words) << c.name; }
    }
  }
}

}  // namespace
}  // namespace pel
