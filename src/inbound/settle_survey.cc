/*
 * Gives the rules for settling a stopped import's record as plain functions over what the run
 * found. DirectoriesRefusal compares the directories the record names with the configured ones
 * through the caller's `same`. CheckpointAsBefore compares three checkpoint fields by their raw
 * text. SurveyKeptMail rebuilds the log words of the kept mail from a packet read again, and its
 * bytes when they must be written again.
 */
#include "inbound/settle_survey.h"


#include "commit/journal_export.h"
#include "inbound/kept_packet.h"
#include "inbound/packet_commit.h"
#include "msgbase/records.h"
#include "text/rules.h"

namespace pel {

namespace {

// The field's position counts from 1. A record shorter than the field gives a shorter view rather
// than one padded out.
std::string_view FieldIn(std::string_view record, const CheckpointField& f) {
  return record.substr(static_cast<size_t>(f.position - 1), static_cast<size_t>(f.width));
}

}  // namespace

std::string DirectoriesRefusal(const ImportJournal& r, const std::string& inboundDir, const std::string& msginDir,
                               const std::string& badDir,
                               const std::function<bool(const std::string&, const std::string&)>& same) {
  const std::string cannot = "cannot settle " + std::string(kJournalName) + ", an import's record: ";
  const std::string kept = "; the record is kept, and nothing was changed";
  const auto shown = [](const std::string& text) { return "\"" + VisibleAscii(text) + "\""; };
  const auto refusal = [&](const char* key, const std::string& named, const std::string& now) {
    return cannot + "it names " + key + " " + shown(named) + ", while PELIDOR.CFG now names " + shown(now) +
           "; set it back until a run has settled the record" + kept;
  };
  // A stored message's import is checked only against MSGIN, which the record keeps in its
  // inboundDir; BADDIR is not compared for it. Otherwise INBOUND is checked before BADDIR, so only
  // the first mismatch is named.
  if (r.stored) return same(r.inboundDir, msginDir) ? "" : refusal("MSGIN", r.inboundDir, msginDir);
  if (!same(r.inboundDir, inboundDir)) return refusal("INBOUND", r.inboundDir, inboundDir);
  if (!same(r.badDir, badDir)) return refusal("BADDIR", r.badDir, badDir);
  return "";
}

bool CheckpointAsBefore(std::string_view now, std::string_view before) {
  // Raw text, not numbers: " 12" and "12" count as different, so any rewrite of these fields, even
  // to the same value, reads as a posting since.
  for (const CheckpointField* f : {&kLastMessageNumberField, &kNextFreeRecordField, &kEndRecordField}) {
    if (FieldIn(now, *f) != FieldIn(before, *f)) return false;
  }
  return true;
}

void SurveyKeptMail(const InboundPacket& p, bool keptAsMessages, long mainZone, ImportSettlingSurvey& found) {
  if (keptAsMessages) {
    // One stored message per message, each with its own line.
    for (const InboundPacketMessage& pm : p.messages) {
      // Only messages the reader kept bytes of are kept mail; the others were for this board and
      // add neither bytes nor a line.
      if (pm.bytes.empty()) continue;
      // The destination's line is added for each kept message, and its bytes only when the kept
      // copy is missing.
      if (found.keptMissing) found.keptBytes.push_back(KeptStoredMessageOf(pm.message, mainZone));
      found.keptDestinations.push_back(
          KeptMailWords({DestinationOf(pm.message, ReadKludges(pm.message.body), mainZone)}));
    }
    return;
  }
  std::vector<FidoAddress> keptFor;
  const std::string bytes = KeptPacketOf(p, &keptFor, mainZone);
  // An empty result means the packet held nothing kept, so nothing is written again for it.
  if (found.keptMissing && !bytes.empty()) found.keptBytes.push_back(bytes);
  if (!keptFor.empty()) found.keptDestinations.push_back(KeptMailWords(keptFor));
}

}  // namespace pel
