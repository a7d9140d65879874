// The rules of settling an import's record that a stopped run left in
// PELIDOR.JNL, as functions over what the run found on disk: whether the
// record is trusted, whether the posting's checkpoint is as it was before,
// and the kept mail read again from the packet. The run reads the files
// (run/import.cc); RecoverImport (commit/recover.h) plans the settling.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commit/journal_import.h"
#include "commit/recover.h"
#include "inbound/read.h"
#include "platform/durable.h"

namespace pel {

// Why the record `r` is not settled with the directories PELIDOR.CFG names
// now (`inboundDir`, `msginDir`, `badDir` as configured): it names another
// INBOUND (MSGIN for a stored message's) or BADDIR (a stored message's
// import keeps nothing there). `same` tells whether two texts name the same
// directory (the same directory written another way is no other). "" when
// each is the one the record names.
std::string DirectoriesRefusal(const ImportJournal& r, const std::string& inboundDir, const std::string& msginDir,
                               const std::string& badDir,
                               const std::function<bool(const std::string&, const std::string&)>& same);

// Whether the checkpoint `now` holds the fields a posting writes (the last
// message number, the next free record, the end record) as `before` did.
bool CheckpointAsBefore(std::string_view now, std::string_view before);

// The kept mail of the packet `p` (read again while it is the one the
// record names, its mail for other systems with its bytes): the words of
// each log line into `found.keptDestinations`, and, when
// `found.keptMissing`, the bytes to write again into `found.keptBytes`:
// one stored message per message as release 1.2.0 kept them
// (`keptAsMessages`), else the one kept packet.
void SurveyKeptMail(const InboundPacket& p, bool keptAsMessages, long mainZone, ImportSettlingSurvey& found);

}  // namespace pel
