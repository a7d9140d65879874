// The steps a writer hands the run while it plans, done (DoProbe) or only
// told (TellProbe, the check, into its overlay), and the group's outputs as
// a plan.
#include "outbound/writers.h"

#include "commit/commit.h"
#include "commit/platform_os.h"
#include "outbound/writer_outputs.h"

#include "../support/scratch.h"
#include "message_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fido/address.h"
#include "config/settings.h"
#include "msgbase/records.h"
#include "outbound/assembly.h"
#include "fido/layout.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/system.h"
#include "text/failure.h"

namespace pel {
namespace {

// Where nothing was told: what a run's planning reads besides the disk.
const Overlay kNothingTold;

// The writers' steps as the check carries them out: told into `told`.
StepFn TellingInto(Overlay& told) {
  return [&told](WriterHold&, const Probe& p, std::vector<std::string>& lines, std::string& why) {
    return TellProbe(told, p, lines, why);
  };
}

// Every entry below `dir`, with its size (directories: -1): what a step
// that only tells must leave as it was.
std::map<std::string, long long> Snapshot(const std::string& dir) {
  std::map<std::string, long long> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = std::filesystem::relative(e.path(), dir).generic_string();
    found[rel] = e.is_directory() ? -1 : static_cast<long long>(e.file_size());
  }
  return found;
}

// Told and done, each step answers the same on the same disk: the check
// says "could be done" exactly where a run does it, and "refused" where a
// run is refused. Told, nothing changes.
TEST(WriterSteps, TellingChangesNothingAndAnswersAsDoingDoes) {
  const std::string foreign = "binkd 4711\n";
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> prepare;
    std::function<Probe(const std::string& dir)> step;
    StepResult told, done;
    const char* afterDone;  // an entry that is there once it is done ("" for none)
    const char* goneWhenDone;  // an entry that is no longer there once it is done
  } cases[] = {
      {"a missing zone directory", [](const std::string&) {},
       [](const std::string& d) { return Probe{probe::MakeDirectory{d + "/out.002"}}; }, StepResult::kTold,
       StepResult::kDone, "out.002", ""},
      {"a free flag name", [](const std::string&) {},
       [](const std::string& d) { return Probe{probe::TakeFlag{d + "/00010002.bsy", false}}; }, StepResult::kTold,
       StepResult::kDone, "00010002.bsy", ""},
      {"a flag name somebody else holds",
       [&](const std::string& d) { WriteTestFile(d + "/00010002.bsy", foreign); },
       [](const std::string& d) { return Probe{probe::TakeFlag{d + "/00010002.bsy", false}}; },
       StepResult::kRefused, StepResult::kRefused, "00010002.bsy", ""},
      {"a stale flag of Pelidor's own",
       [](const std::string& d) { WriteTestFile(d + "/00010002.bsy", OwnFlagText()); },
       [](const std::string& d) { return Probe{probe::RemoveStaleFlag{d + "/00010002.bsy"}}; },
       StepResult::kTold, StepResult::kDone, "", "00010002.bsy"},
      {"a flag of somebody else's to remove",
       [&](const std::string& d) { WriteTestFile(d + "/00010002.bsy", foreign); },
       [](const std::string& d) { return Probe{probe::RemoveStaleFlag{d + "/00010002.bsy"}}; },
       StepResult::kRefused, StepResult::kRefused, "00010002.bsy", ""},
      {"the packet as it was walked",
       [](const std::string& d) { WriteTestFile(d + "/00010002.out", std::string(60, 'p')); },
       [](const std::string& d) { return Probe{probe::OpenPacket{d + "/00010002.out", "node", 60, false, 0, 0}}; },
       StepResult::kTold, StepResult::kDone, "00010002.out", ""},
      {"a packet that grew since it was walked",
       [](const std::string& d) { WriteTestFile(d + "/00010002.out", std::string(61, 'p')); },
       [](const std::string& d) { return Probe{probe::OpenPacket{d + "/00010002.out", "node", 60, false, 0, 0}}; },
       StepResult::kRefused, StepResult::kRefused, "00010002.out", ""},
  };
  for (const Case& c : cases) {
    for (const bool telling : {true, false}) {
      Overlay told;
      const StepFn fn = telling ? TellingInto(told) : StepFn(DoProbe);
      ScratchDir dir;
      ASSERT_FALSE(dir.path.empty());
      c.prepare(dir.path);
      if (std::string(c.what) == "a stale flag of Pelidor's own") {
        ASSERT_EQ(LookAtFlag(dir.path + "/00010002.bsy").owner, FlagOwner::kOwnStale);
      }
      const auto before = Snapshot(dir.path);
      WriterHold hold;
      hold.nodes["node"] = HeldNode{};
      std::vector<std::string> lines;
      std::string why;
      const StepResult got = fn(hold, c.step(dir.path), lines, why);
      EXPECT_EQ(got, telling ? c.told : c.done) << c.what << (telling ? ", told" : ", done");
      const auto after = Snapshot(dir.path);
      if (telling) {
        EXPECT_EQ(after, before) << c.what << ": telling changed the disk";
      } else {
        if (*c.afterDone) {
          EXPECT_EQ(after.count(c.afterDone), 1u) << c.what;
        }
        if (*c.goneWhenDone) {
          EXPECT_EQ(after.count(c.goneWhenDone), 0u) << c.what;
        }
      }
      if (!telling && got == StepResult::kRefused && std::holds_alternative<probe::OpenPacket>(c.step(dir.path))) {
        EXPECT_FALSE(why.empty()) << c.what;
      }
      CloseHandle(hold.nodes["node"].file);
    }
  }
}

Outgoing MessageTo(const char* destination) { return WriterMessage("1:234/56", destination, "Hello", "Hello\r"); }

// Three messages to a node of another zone, each its own group, planned.
// Told, the zone directory, the flag and the packet stay plans: nothing
// appears, and each message goes after the one before as it would in the
// packet a run makes (the packet made, then appended to twice). Done,
// the run makes exactly the bytes the check planned (staged with the node,
// which the plan's output writes from).
TEST(WriterSteps, TwoMessagesToANewPacketTheCheckPlansWhatTheRunWrites) {
  std::map<bool, std::vector<uint64_t>> offsets;  // where each message's output writes
  std::map<bool, std::vector<std::string>> staged;
  std::map<bool, std::string> written;
  for (const bool telling : {true, false}) {
    Overlay told;
    const StepFn fn = telling ? TellingInto(told) : StepFn(DoProbe);
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::filesystem::create_directory(dir.path + "/out");
    Settings settings;
    settings.outboundDir = dir.path + "/out";
    settings.flavor = ParseFlavor("OUT");
    WriterHold hold;
    std::vector<std::string> lines;
    uint64_t packetEnd = 0;  // where the packet ends after the messages so far (0: none yet)
    std::string packetPath;
    for (const char* body : {"first\r", "second\r", "third\r"}) {
      Outgoing m = MessageTo("2:5020/1");
      m.body = body;
      PacketTarget target = TakePacket(settings, 1, m, hold, fn, told, lines);
      ASSERT_EQ(target.result, packetEnd == 0 ? PacketResult::kCreate : PacketResult::kAppend) << body;
      packetPath = PacketPath(target);
      StagedPlace place;
      WriteToPacket(m, hold, target, &place);
      // A later message starts over the packet end the one before left.
      EXPECT_EQ(place.offset, packetEnd == 0 ? kPacketHeaderSize : packetEnd - 2) << body;
      const std::vector<Output> round = PlanGroupOutputs(hold);
      ASSERT_EQ(round.size(), 1u) << body;
      const PacketMake* made = std::get_if<PacketMake>(&round[0]);
      const PacketAppend* appended = std::get_if<PacketAppend>(&round[0]);
      ASSERT_TRUE(packetEnd == 0 ? made != nullptr : appended != nullptr) << body;
      // The packet end follows the message, in the bytes the output writes.
      const std::string& bytes = made != nullptr ? made->bytes : appended->bytes;
      ASSERT_GE(bytes.size(), 2u) << body;
      EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0')) << body;
      packetEnd = made != nullptr ? bytes.size() : appended->offset + bytes.size();
      offsets[telling].push_back(made != nullptr ? 0 : appended->offset);
      staged[telling].push_back(bytes.substr(0, bytes.size() - 2));
      if (telling) {
        // Told as the check tells a group: the overlay keeps where the
        // packet would end, and the next message goes there.
        for (const Output& o : round) std::visit([&](const auto& out) { Tell(out, Seam{}, told); }, o);
      } else {
        WriteGroupOutputs(hold, round);
      }
      ClearGroup(hold, told);
    }
    if (telling) {
      EXPECT_EQ(Snapshot(dir.path), (std::map<std::string, long long>{{"out", -1}}));
    } else {
      EXPECT_EQ(packetPath, dir.path + "/out.002/139c0001.out");
      written[false] = ReadTestFile(packetPath);
    }
    CloseWriterHold(hold);
  }
  ASSERT_EQ(offsets[true].size(), 3u);
  // The check planned the very bytes the run wrote.
  ASSERT_EQ(staged[true].size(), 3u);
  EXPECT_EQ(staged[true], staged[false]);
  EXPECT_EQ(staged[true][0] + staged[true][1] + staged[true][2] + std::string(2, '\0'), written[false]);
  EXPECT_EQ(offsets[true], offsets[false]);
}

// A node's zone or point directory is found once and then trusted, until
// the writer's output is released after a failure: the next message looks
// at it afresh, and one that is no longer a directory is passed over.
TEST(WriterSteps, DirectoriesBelowTheOutboundAreLookedAtAgainAfterAFailure) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string zoneDir = dir.path + "/out.002";
  std::filesystem::create_directories(dir.path + "/out");
  std::filesystem::create_directories(zoneDir);
  Settings settings;
  settings.outboundDir = dir.path + "/out";
  settings.flavor = ParseFlavor("OUT");
  WriterHold hold;
  std::vector<std::string> lines;
  Outgoing m = MessageTo("2:5020/1");
  for (int pass = 0; pass < 2; ++pass) {
    PacketTarget target = TakePacket(settings, 1, m, hold, DoProbe, kNothingTold, lines);
    ASSERT_EQ(target.result, PacketResult::kCreate) << pass;
    EXPECT_EQ(PacketPath(target), zoneDir + "/139c0001.out") << pass;
  }
  ReleaseWriterOutput(hold);
  std::error_code ignored;
  std::filesystem::remove_all(zoneDir, ignored);
  WriteTestFile(zoneDir, "not a directory");
  if (!std::filesystem::is_regular_file(zoneDir, ignored)) {
    // Windows lets no directory go while a handle to it is open, and the
    // run keeps its directories open for their syncs.
    CloseWriterHold(hold);
    GTEST_SKIP() << "the zone directory could not be replaced by a file here";
  }
  PacketTarget target = TakePacket(settings, 1, m, hold, DoProbe, kNothingTold, lines);
  EXPECT_EQ(target.result, PacketResult::kBusy);
  EXPECT_NE(target.why.find("not a directory"), std::string::npos) << target.why;
  CloseWriterHold(hold);
}

// A node the run let go (as when its group is handed back) is judged anew
// by the next message to it, though the place of its packet is known: its
// flag taken again and a packet that appeared meanwhile walked, as for a
// node not met before. A node still held is found again as it is.
TEST(WriterSteps, ANodeLetGoIsTakenAnewThoughItsPlaceIsKnown) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string out = dir.path + "/out";
  std::filesystem::create_directory(out);
  Settings settings;
  settings.outboundDir = out;
  settings.flavor = ParseFlavor("OUT");
  WriterHold hold;
  std::vector<std::string> lines;
  const Outgoing m = MessageTo("1:100/1");
  const PacketTarget first = TakePacket(settings, 1, m, hold, DoProbe, kNothingTold, lines);
  ASSERT_EQ(first.result, PacketResult::kCreate);
  ASSERT_NE(first.held, nullptr);
  const std::string key = first.held->first;
  EXPECT_TRUE(std::filesystem::exists(out + "/00640001.bsy"));
  EXPECT_EQ(TakePacket(settings, 1, m, hold, DoProbe, kNothingTold, lines).held, first.held);

  EXPECT_EQ(ForgetNode(hold, key), "");
  EXPECT_FALSE(std::filesystem::exists(out + "/00640001.bsy"));
  ASSERT_TRUE(WriteTestFile(out + "/00640001.out",
                            BuildPacketHeader(m) + BuildPackedMessage(m) + std::string(2, '\0')));
  const PacketTarget anew = TakePacket(settings, 1, m, hold, DoProbe, kNothingTold, lines);
  EXPECT_EQ(anew.result, PacketResult::kAppend);
  EXPECT_TRUE(anew.walked);
  EXPECT_TRUE(std::filesystem::exists(out + "/00640001.bsy"));
  ASSERT_EQ(hold.nodes.count(key), 1u);
  EXPECT_EQ(anew.held, &*hold.nodes.find(key));
  CloseWriterHold(hold);
}

// A step function that lets the packet grow (another message appended, as a
// program ignoring the busy flag would) just before it is opened, the first
// `growths` times.
int growths = 0;
std::string grownPacket;
StepResult GrowThenApply(WriterHold& hold, const Probe& p, std::vector<std::string>& lines, std::string& why) {
  const probe::OpenPacket* open = std::get_if<probe::OpenPacket>(&p);
  if (open != nullptr && growths > 0) {
    --growths;
    grownPacket += BuildPackedMessage(MessageTo("1:100/1"));
    WriteTestFile(open->path, grownPacket + std::string(2, '\0'));
  }
  return DoProbe(hold, p, lines, why);
}

// A packet that changed between its walk and its opening is walked once
// more and appended to as it now stands; changed again, it is left alone
// and the message goes to the netmail directory.
TEST(WriterSteps, APacketThatChangedSinceItsWalkIsWalkedOnceMore) {
  struct Case {
    int growths;
    PacketResult result;
  } cases[] = {{0, PacketResult::kAppend}, {1, PacketResult::kAppend}, {2, PacketResult::kBusy}};
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::filesystem::create_directory(dir.path + "/out");
    const Outgoing m = MessageTo("1:100/1");
    grownPacket = BuildPacketHeader(m) + BuildPackedMessage(m);
    const std::string packet = dir.path + "/out/00640001.out";
    ASSERT_TRUE(WriteTestFile(packet, grownPacket + std::string(2, '\0')));
    Settings settings;
    settings.outboundDir = dir.path + "/out";
    settings.flavor = ParseFlavor("OUT");
    WriterHold hold;
    std::vector<std::string> lines;
    growths = c.growths;
    PacketTarget target = TakePacket(settings, 1, m, hold, GrowThenApply, kNothingTold, lines);
    EXPECT_EQ(target.result, c.result) << c.growths;
    if (c.result == PacketResult::kAppend) {
      StagedPlace place;
      WriteToPacket(m, hold, target, &place);
      // Over the end of the packet as it stands after the growth.
      EXPECT_EQ(place.offset, grownPacket.size()) << c.growths;
      EXPECT_TRUE(lines.empty()) << c.growths;
    } else {
      EXPECT_EQ(target.why, "left " + ShownPath(packet) +
                                " alone: it changed since it was walked, not a sound packet");
    }
    CloseWriterHold(hold);
    // The busy flag taken for the node is gone again either way.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/out/00640001.bsy")) << c.growths;
  }
}

// Just before an output is written, what it was planned on must still
// hold: a new packet's name free; an appended packet the file the run holds
// open, of the length planned. Anything else is said in words naming it.
TEST(WriterSteps, AnOutputSaysWhenWhatItWasPlannedOnNoLongerHolds) {
  const std::string packet = std::string(60, 'H') + "message" + std::string(2, '\0');
  struct Case {
    const char* what;
    bool append;  // an append to a packet the run holds, or a new packet
    std::function<void(const std::string& path)> meanwhile;  // after the plan, before the check
    const char* words;  // part of the answer; "" when it still holds
    bool closed;        // the packet was closed to stay within the open-file limit (where the system
                        // lets no one replace a file held open, this is when it can be)
  } cases[] = {
      {"an append, nothing changed", true, [](const std::string&) {}, "", false},
      {"an append to a packet closed meanwhile, nothing changed", true,
       [](const std::string&) {}, "", true},
      {"an append, the packet grown",
       true, [&](const std::string& p) { WriteTestFile(p, packet + "more"); },
       "is 73 bytes long, not the 69", false},
      {"an append, the packet cut short",
       true, [&](const std::string& p) { WriteTestFile(p, packet.substr(0, 10)); },
       "is 10 bytes long, not the 69", false},
      {"an append, the packet replaced by the same bytes",
       true,
       [&](const std::string& p) {
         WriteTestFile(p + ".new", packet);
         std::filesystem::rename(p + ".new", p);
       },
       "was replaced after", true},
      {"an append, the packet taken away", true,
       [](const std::string& p) { std::filesystem::remove(p); }, "was taken away", true},
      {"a new packet, its name free", false, [](const std::string&) {}, "", false},
      {"a new packet, its name taken", false,
       [](const std::string& p) { WriteTestFile(p, "x"); }, "appeared after", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.path + "/00640001.out";
    Seam seam;
    seam.os = PlatformOs();
    PacketAppend append{path, FileHandle{}, packet.size() - 2, std::string(), false, 0, 0};
    if (c.append) {
      ASSERT_TRUE(WriteTestFile(path, packet));
      append.file = OpenExistingNoFollow(path, true);
      const FileIdentity id = IdentityOfOpenFile(append.file, path);
      append.known = true;
      append.device = id.device;
      append.inode = id.inode;
      if (c.closed) CloseHandle(append.file);
    }
    c.meanwhile(path);
    const std::string words = c.append ? StillAsPlanned(append, seam) : StillAsPlanned(PacketMake{path, ""}, seam);
    if (std::string(c.words).empty()) {
      EXPECT_EQ(words, "");
    } else {
      EXPECT_NE(words.find(c.words), std::string::npos) << words;
      EXPECT_NE(words.find("00640001.out"), std::string::npos) << words;
    }
    CloseHandle(append.file);
  }
}

// A run's writers leave a node's busy flag to the group's round. Planned,
// no flag is on disk; the round makes them all, and with them held checks
// each node's packet. Whatever changed in between (a flag made at a free
// name, a walked packet that grew, a packet made where the group makes
// one) is said in words naming the file, before anything of the group is
// written: a flag somebody else made is never removed, a flag the round
// made is ours to remove.
TEST(WriterSteps, AGroupTakesItsNewFlagsInOneRoundAndChecksItsPackets) {
  const std::string foreign = "binkd 4711\n";
  struct Case {
    const char* what;
    const char* meanwhile;  // file written between planning and the round ("" for none)
    bool appended;          // appended to the file instead of made
    bool refused;
    ErrorCode code;         // what a stop for it reports
  } cases[] = {
      {"nothing changed", "", false, false, kPathFileAccess},
      {"a mailer took the second node's flag", "00640002.bsy", false, true, kFileAlreadyExists},
      {"the walked packet grew", "00640001.out", true, true, kPathFileAccess},
      {"a packet appeared where the group makes one", "00640002.out", false, true, kPathFileAccess},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string out = dir.path + "/out";
    std::filesystem::create_directory(out);
    const Outgoing first = MessageTo("1:100/1");
    const std::string walked = BuildPacketHeader(first) + BuildPackedMessage(first) + std::string(2, '\0');
    ASSERT_TRUE(WriteTestFile(out + "/00640001.out", walked));
    Settings settings;
    settings.outboundDir = out;
    settings.flavor = ParseFlavor("OUT");
    WriterHold hold;
    std::vector<std::string> lines;
    for (const char* to : {"1:100/1", "1:100/2"}) {
      Outgoing m = MessageTo(to);
      PacketTarget target = TakePacket(settings, 1, m, hold, DoFlagWithGroup, kNothingTold, lines);
      ASSERT_EQ(target.result, std::string(to) == "1:100/1" ? PacketResult::kAppend : PacketResult::kCreate)
          << c.what;
      WriteToPacket(m, hold, target);
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/00640001.bsy")) << c.what << ": a flag before its round";
    EXPECT_FALSE(std::filesystem::exists(out + "/00640002.bsy")) << c.what << ": a flag before its round";
    const std::vector<FlagTake> round = PlanFlagRound(hold);
    ASSERT_EQ(round.size(), 2u) << c.what;
    if (*c.meanwhile) {
      const std::string path = out + "/" + c.meanwhile;
      ASSERT_TRUE(WriteTestFile(path, c.appended ? walked + "more" : foreign)) << c.what;
    }
    const RoundChange found = TakeFlagsTogether(hold, round);
    EXPECT_EQ(!found.why.empty(), c.refused) << c.what << ": " << found.why;
    if (c.refused) {
      EXPECT_NE(found.why.find(c.meanwhile), std::string::npos) << c.what << ": " << found.why;
      EXPECT_EQ(found.code, c.code) << c.what;
    }
    if (!c.refused) {
      EXPECT_EQ(ReadTestFile(out + "/00640001.bsy"), OwnFlagText()) << c.what;
      EXPECT_EQ(ReadTestFile(out + "/00640002.bsy"), OwnFlagText()) << c.what;
      EXPECT_TRUE(PlanFlagRound(hold).empty()) << c.what << ": the flags are held now";
      WriteStagedOutputs(hold);
      EXPECT_GT(ReadTestFile(out + "/00640001.out").size(), walked.size()) << c.what;
      EXPECT_TRUE(std::filesystem::exists(out + "/00640002.out")) << c.what;
    } else {
      // Nothing of the group was written.
      const std::string packet = ReadTestFile(out + "/00640001.out");
      EXPECT_EQ(packet, c.appended ? walked + "more" : walked) << c.what;
    }
    CloseWriterHold(hold);
    // Ours are gone at the end; the mailer's stays as it was.
    EXPECT_FALSE(std::filesystem::exists(out + "/00640001.bsy")) << c.what;
    if (std::string(c.meanwhile) == "00640002.bsy") {
      EXPECT_EQ(ReadTestFile(out + "/00640002.bsy"), foreign) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(out + "/00640002.bsy")) << c.what;
    }
  }
}

}  // namespace
}  // namespace pel
