/*
 * Turns a read packet or stored message into the steps of one import commit. PacketWorkOf splits
 * the messages into mail for other systems, whose bytes go to the kept packet, and board mail,
 * which is checked against the dupe base and converted into posts with matching log lines.
 * PacketRecord or StoredRecord builds the journal record from that work. AddPacketSteps or
 * AddStoredSteps then append the record write, the posting round, the log lines and FinishImport's
 * steps to a Commit made by ImportCommit.
 */
#include "inbound/packet_commit.h"

#include <utility>
#include <variant>

#include "commit/apply.h"
#include "commit/journal.h"
#include "commit/recover.h"
#include "fido/builders.h"
#include "inbound/kept_packet.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

// The record on disk, then the posting, then its log lines (in the check,
// what the run would write, in the words it would write it).
void AddWorkSteps(Commit& c, const PacketWork& w, ImportJournal& r, const std::string& source) {
  // Replaced whole as the packet in hand's step: nothing is written before it.
  c.record = JournalWrite{JournalWrite::kReplace, 0, EncodeImportJournal(r), Phase::kInboundPacket};
  if (r.posts) {
    c.rounds.push_back({TakePosting(r)});
    // Index i of postLines and postWords stands for the post at index i and is paired with
    // r.numbers[i]: a line ending "(#" becomes, for example, "(#123, X.PKT)", and the check's
    // words ending "as #" become "as #123 (X.PKT)".
    for (size_t i = 0; i < w.postLines.size(); ++i) {
      const std::string number = std::to_string(r.numbers[i]);
      Log(c, w.postLines[i] + number + ", " + source + ")", w.postWords[i] + number + " (" + source + ")");
    }
  }
  // substr(10) drops the 10-byte "* Pelidor " prefix, so "* Pelidor did not post …" becomes "would
  // say: did not post …".
  for (const std::string& line : w.notPostedLines) Log(c, line, "would say: " + line.substr(10));
  // The dupes' lines in one step: a packet of many copies of one message
  // plans one step for them, not one per copy.
  if (!w.dupeLines.empty()) {
    const std::string_view lines = w.dupeLines;
    // The 12 bytes of ", not posted", which ends each line AddBoardMessage writes.
    const size_t tail = std::string(", not posted").size();
    std::string would;
    for (size_t at = 0; at < lines.size();) {
      size_t lf = lines.find('\n', at);
      if (lf == std::string_view::npos) lf = lines.size();
      if (!would.empty()) would += '\n';
      would += "would not post the ";
      // Cuts the 10-byte prefix and the tail, so "* Pelidor dupe from 2:1/2 (MSGID none) in X.PKT,
      // not posted" becomes "would not post the dupe from 2:1/2 (MSGID none) in X.PKT".
      would += lines.substr(at + 10, lf - at - 10 - tail);
      at = lf + 1;
    }
    Log(c, w.dupeLines, std::move(would));
  }
}

}  // namespace

Commit ImportCommit() {
  Commit c;
  c.direction = Commit::kImport;
  c.writing = Commit::kInTurn;
  return c;
}

// Say and Log differ only in the flag handed to ImportWords (false here, true in Log); each adds
// one sentence, holding the run's words and the check's, to c.words.
void Say(Commit& c, std::string words, std::string would) {
  c.words.push_back(ImportWords(c, Sentence{std::move(words), std::move(would)}, false));
}

Commit Saying(const std::string& words, const std::string& would) {
  Commit c = ImportCommit();
  Say(c, words, would);
  return c;
}

// Gives a commit with no words for the run, only the check's.
Commit Told(const std::string& would) { return Saying("", would); }

void Log(Commit& c, std::string lines, std::string would) {
  c.words.push_back(ImportWords(c, Sentence{std::move(lines), std::move(would)}, true));
}

void AddBoardMessage(const BoardTerms& terms, PacketWork& w, const InboundMessage& m, const FidoAddress& orig,
                     const FidoAddress* destination, bool dupe, const DupeKey& key, const std::string& source) {
  // A dupe gets only its log line: no post is made, and its key is not added to w.keys.
  if (dupe) {
    // The MSGID as the dupe base keeps it: a long one by its digest.
    // Written into one text: a packet of many copies of one message keeps
    // their lines, not a string for each.
    std::string& lines = w.dupeLines;
    if (!lines.empty()) lines += '\n';
    lines += "* Pelidor dupe from ";
    lines += AddressText(orig);
    lines += " (MSGID ";
    // A key without a MSGID holds "-", which is shown as "none".
    lines += key.msgid == "-" ? std::string("none") : VisibleAscii(key.msgid);
    lines += ") in ";
    lines += source;
    lines += ", not posted";
    return;
  }
  PostedMessage posted = PostMessage(m, terms.mainZone, terms.who, terms.now);
  // A message with nothing to read leaves no key and no post, only a line.
  if (!posted.posted) {
    w.notPostedLines.push_back("* Pelidor did not post the message from " + AddressText(orig) + " in " +
                               source + ": it holds nothing but kludge lines");
    return;
  }
  // The message is still posted; its charset note just travels with the not-posted lines.
  if (!posted.unshownCharset.empty()) {
    w.notPostedLines.push_back("* Pelidor posted the message from " + AddressText(orig) + " in " + source +
                               " with its bytes as sent: the board cannot show its character set " +
                               Quoted(posted.unshownCharset));
  }
  // Only posted messages add their key, once per message however many parts it has.
  w.keys.push_back(key);
  // PacketWorkOf passes no destination, so its posts show the address PostMessage resolved.
  const FidoAddress shownTo = destination != nullptr ? *destination : posted.destination;
  for (PostedPart& part : posted.parts) {
    NewMessage n;
    n.fromName = part.header.from;
    n.toName = part.header.to;
    n.time = part.header.time;
    n.date = part.header.date;
    n.subject = part.header.subject;
    n.text = std::move(part.text);
    w.posts.push_back(std::move(n));
    // postLines and postWords stay index-aligned with posts, one entry per part; AddWorkSteps
    // finishes their open ends with the post's number.
    w.postLines.push_back("  From:  " + VisibleAscii(m.fromName) + " @ " + AddressText(posted.origin) +
                          " To:  " + part.header.to + " @ " + AddressText(shownTo) + " (#");
    w.postWords.push_back("would post the message from " + VisibleAscii(m.fromName) + " @ " +
                          AddressText(posted.origin) + " to " + part.header.to + " as #");
  }
}

PacketWork PacketWorkOf(const BoardTerms& terms, const std::vector<DupeEntry>& dupes, const std::string& packet,
                        const InboundPacket& p) {
  PacketWork w;
  std::vector<size_t> board;
  std::vector<DupeKey> boardKeys;
  std::vector<FidoAddress> boardOrigins;
  for (size_t i = 0; i < p.messages.size(); ++i) {
    // Read with its bytes: mail for another system.
    if (!p.messages[i].bytes.empty()) continue;
    // board, boardKeys and boardOrigins share the index j, and board[j] maps it back to the
    // packet's message index.
    board.push_back(i);
    const InboundMessage& m = p.messages[i].message;
    boardKeys.push_back(DupeKeyOf(m));
    boardOrigins.push_back(OriginOf(m, ReadKludges(m.body), terms.mainZone));
  }
  // w.keptFor receives each kept message's destination in packet order, for KeptMailWords.
  w.keptBytes = KeptPacketOf(p, &w.keptFor, terms.mainZone);
  // Looked up by hash: a packet of many messages costs each one look.
  const std::vector<bool> dupe = DupesAmong(dupes, boardKeys);
  for (size_t j = 0; j < board.size(); ++j) {
    AddBoardMessage(terms, w, p.messages[board[j]].message, boardOrigins[j], nullptr, dupe[j], boardKeys[j],
                    packet);
  }
  return w;
}

// `destinations` may be null; an empty result means no message was kept.
std::string KeptPacketOf(const InboundPacket& p, std::vector<FidoAddress>* destinations, long mainZone) {
  std::vector<std::string> kept;
  for (const InboundPacketMessage& pm : p.messages) {
    if (pm.bytes.empty()) continue;
    kept.push_back(pm.bytes);
    if (destinations != nullptr) {
      destinations->push_back(DestinationOf(pm.message, ReadKludges(pm.message.body), mainZone));
    }
  }
  return kept.empty() ? std::string() : KeptPacketBytes(p.headerBytes, kept);
}

std::string KeptStoredMessageOf(const InboundMessage& m, long mainZone) {
  const Kludges k = ReadKludges(m.body);
  // The stored message carries the resolved addresses, with INTL zones and TOPT/FMPT points
  // applied, rather than the packed header's words.
  const FidoAddress dest = DestinationOf(m, k, mainZone);
  const FidoAddress orig = OriginOf(m, k, mainZone);
  MessageValues v;
  v.text[kMsgFrom] = m.fromName;
  v.text[kMsgTo] = m.toName;
  v.text[kMsgSubject] = m.subject;
  v.text[kMsgDateTime] = m.dateText;
  v.number[kMsgDestNode] = dest.node;
  v.number[kMsgOrigNode] = orig.node;
  v.number[kMsgOrigNet] = orig.net;
  v.number[kMsgDestNet] = dest.net;
  v.number[kMsgDestZone] = dest.zone;
  v.number[kMsgOrigZone] = orig.zone;
  v.number[kMsgDestPoint] = dest.point;
  v.number[kMsgOrigPoint] = orig.point;
  v.number[kMsgAttribute] = m.attribute;
  v.text[kMsgBody] = m.body;
  return EncodeStoredMessage(v);
}

std::string KeptLine(const PacketWork& w, const std::string& packet) {
  const std::string words = KeptMailWords(w.keptFor);
  // AddPacketSteps cuts this text at its fixed openings ("* Pelidor ", "did ", "kept"), so those
  // words must stay as written.
  return w.keptBefore ? "* Pelidor did not keep " + words + " in " + packet + " again: BADDIR holds it as " +
                            UpperAscii(w.keptName) + " already"
                      : "* Pelidor kept " + words + " as " + UpperAscii(w.keptName) + " in BADDIR";
}

ImportJournal PacketRecord(const std::string& inboundDir, const std::string& badDir, const std::string& packet,
                          const FileIdentity& identity, uint64_t digest, const PacketWork& w) {
  ImportJournal r;
  r.inboundDir = inboundDir;
  r.packet = packet;
  r.device = identity.device;
  r.inode = identity.inode;
  r.length = identity.size;
  r.digest = digest;
  r.badDir = badDir;
  r.keys = w.keys;
  // When there are no kept bytes, or the file is already in BADDIR (keptBefore), r.kept stays
  // empty; otherwise the file's name, length and Digest64 are recorded.
  if (!w.keptBytes.empty() && !w.keptBefore) {
    r.kept.push_back({w.keptName, w.keptBytes.size(), Digest64(w.keptBytes)});
  }
  return r;
}

ImportJournal StoredRecord(const std::string& msginDir, const std::string& badDir, const std::string& name,
                          const FileIdentity& identity, uint64_t digest, const PacketWork& w) {
  ImportJournal r;
  // A stored message's record names no kept file; w.keys still lists the posted messages' keys.
  r.stored = true;
  r.inboundDir = msginDir;
  r.packet = name;
  r.device = identity.device;
  r.inode = identity.inode;
  r.length = identity.size;
  r.digest = digest;
  r.badDir = badDir;
  r.keys = w.keys;
  return r;
}

void AddPacketSteps(Commit& c, const PacketWork& w, ImportJournal& r, const std::string& packet,
                    const std::string& inbound, const std::string& badDir) {
  AddWorkSteps(c, w, r, packet);
  // Said before it is done: from here on the record sees it done, by this
  // run or the next.
  if (!w.keptLine.empty()) {
    // For example, "* Pelidor kept mail for 2:999/1 (not this system) as X.OTH in BADDIR" becomes
    // "would keep mail for …", and the keptBefore line "* Pelidor did not keep …" becomes "would
    // not keep …".
    const std::string said = w.keptLine.substr(std::string("* Pelidor ").size());
    Log(c, w.keptLine, w.keptBefore ? "would " + said.substr(std::string("did ").size())
                                    : "would keep" + said.substr(std::string("kept").size()));
  }
  std::vector<std::string> keptBytes;
  // Only a packet not already kept hands its bytes to FinishImport, matching PacketRecord's r.kept
  // entry.
  if (!w.keptBytes.empty() && !w.keptBefore) keptBytes.push_back(w.keptBytes);
  FinishImport(c, r, inbound, badDir, std::move(keptBytes), "");
}

void AddStoredSteps(Commit& c, const PacketWork& w, ImportJournal& r, const std::string& name,
                    const std::string& msgin) {
  AddWorkSteps(c, w, r, name);
  // A stored message has no BADDIR and no kept bytes.
  FinishImport(c, r, msgin, std::string(), {}, "");
  // The check says it would mark the message (settling a record does not).
  for (std::vector<Output>& round : c.rounds) {
    for (Output& o : round) {
      if (MarkReceived* mark = std::get_if<MarkReceived>(&o)) mark->told = true;
    }
  }
}

}  // namespace pel
