// An inbound netmail message as the board will show it: its addresses,
// whether it is the board's, the header fields and text lines the poster
// writes (in parts when it is longer than the board shows), and its key in
// the dupe base. Pure functions: the import reads the packet, decides and
// posts; everything here is computed from the bytes it hands over.
//
// What a posted message looks like, line by line (each line ended by byte
// 227 when the poster writes it):
//   FROM: <zone:net/node[.point]> <sender name as sent>
//   Reply: make the first line of your message   TO: <zone:net/node[.point]>
//   Full from: <name>        when the header's From had to be cut
//   Full to: <name>          when the header's To had to be cut
//   Originally to: <name>    when the message was given to another name
//                            (mail to ALL goes to UNKNOWNTO)
//   Full subject: <subject>  when the header's subject had to be cut
//   <blank line>
//   (A file was attached: <subject>; ask the sysop.)   for a file attach or request
//   <the body, converted>
//   Part n of m              when the message comes in several parts
//
// Dupe base lines (after its first line, kDupeBaseFirstLine):
//   YYYYMMDD <TAB> MSGID text or "-" <TAB> digest, 16 upper-case hex digits
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/dupe_entries.h"
#include "fido/address.h"
#include "text/charset.h"

namespace pel {

// One message as the packet reader hands it over: the bytes of the packed
// message and the one field of the packet header it needs.
struct InboundMessage {
  std::string fromName;  // as sent, without the terminating byte 0
  std::string toName;
  std::string subject;
  std::string dateText;  // the 20-byte FidoNet date text, up to its byte 0
  int attribute = 0;     // the attribute word
  long origNet = 0, origNode = 0;  // the packed message header's words
  long destNet = 0, destNode = 0;
  long packetDestZone = 0;  // the packet header's destination zone; 0 = not given
  long origPoint = 0;  // a stored message's origin point word (FMPT comes first); 0 in a packet
  std::string body;  // the text, kludge lines included, without its byte 0
};

constexpr int kAttrFileAttach = 0x0010;
constexpr int kAttrFileRequest = 0x0800;

// The kludge lines the import reads (the first of each kind counts).
struct Kludges {
  bool hasIntl = false;       // an INTL line that reads as two addresses
  FidoAddress intlDest, intlOrig;  // zone, net and node; point 0
  long topt = 0, fmpt = 0;    // 0 when absent or not a number 0-65535
  std::string msgid;          // the text after "MSGID: ", blanks around it removed
  std::string charsetName;    // the first word after "CHRS: " or "CHARSET: "
};
Kludges ReadKludges(std::string_view body);

// The message's destination and origin: INTL's addresses when present,
// else the packed header's net and node in the packet's destination zone
// (the main address's zone when the packet gives none); the points from
// TOPT and FMPT.
FidoAddress DestinationOf(const InboundMessage& m, const Kludges& k, long mainZone);
FidoAddress OriginOf(const InboundMessage& m, const Kludges& k, long mainZone);

// Whether `dest` is one of the board's addresses (ADDRESS and the AKAs
// that are set), all four parts equal.
bool IsBoardAddress(const FidoAddress& dest, const std::vector<FidoAddress>& board);

// A name in the form the board compares names in: the board's capitals,
// blanks around it removed, cut to the 22 bytes of the header's To. The
// name is code page 437 (mapped from the message's set already).
std::string NameKey(std::string_view cp437Name);

// Who the board gives mail to.
struct Recipients {
  std::string sysopName;  // SYSOP
  // The names of USERLIST in NameKey form; null when USERLIST is not set
  // (every name is then taken as it is).
  const std::set<std::string>* known = nullptr;
  std::string unknownTo = "SYSOP";  // UNKNOWNTO
};

// What follows a sender's name in the posted header's From when the name
// (as a name key) is one the board knows as its own: SYSOP, PELIDOR, the
// SYSOP name or a USERLIST name. The name is cut to 27 to make room for it.
// Its brackets are bytes no caller's name holds (the board keeps names to
// bytes 32-90), so no caller is ever taken for the remote sender, and no
// letter from elsewhere reads as one of Pelidor's own.
constexpr const char* kRemoteMark = " [R]";

// The fields of one posted header: texts already in the board's capitals
// (bytes 32-90, kRemoteMark aside) and cut to the fields' widths. `time`
// carries the export mark, so the export never takes an imported message
// for one to send.
struct PostedHeader {
  std::string from;     // at most 31 bytes
  std::string to;       // at most 22
  std::string subject;  // at most 25
  std::string date;     // MM-DD-YY
  std::string time;     // HH:MM.SS
};

struct PostedPart {
  PostedHeader header;
  // The lines, each ended by byte 227 (code page 437, none wider than 72,
  // no other byte 227): as the poster stores them.
  std::string text;
};
// The part's lines without their ends.
std::vector<std::string> LinesOf(const PostedPart& part);

struct PostedMessage {
  FidoAddress origin, destination;
  // False when the body held nothing to read (kludge lines only) and no
  // file came with it: such a message is not posted.
  bool posted = true;
  // The character set the text names when the board cannot show it (the
  // bytes are then kept as they are): for the log. Empty otherwise.
  std::string unshownCharset;
  std::vector<PostedPart> parts;  // one, or several in order
};

// The import's own date and time, for a message whose FidoNet date does
// not read: the clock's texts MM-DD-YYYY and HH:MM:SS.
struct ImportClock {
  std::string date;
  std::string time;
};

// The message as the board will hold it.
PostedMessage PostMessage(const InboundMessage& m, long mainZone, const Recipients& who,
                          const ImportClock& now);

// The board's date MM-DD-YY and time HH:MM:SS of a FidoNet date text, in
// either form: "DD Mon YY  HH:MM:SS" or "Www DD Mon YY HH:MM" (seconds
// 00); nothing when the text reads as neither or names no real date.
struct BoardDate {
  std::string date;
  std::string time;
};
std::optional<BoardDate> ReadFidoDate(std::string_view text);

// The body as the board's text lines: see ConvertBody's rules in the .cc.
struct ConvertedBody {
  std::string text;  // the lines, each ended by byte 227
  size_t lineCount = 0;
  bool nothingToRead = false;  // no line that is not blank
  Charset charset = Charset::kCp437;
  std::string charsetName;  // as the CHRS line gives it
};
ConvertedBody ConvertBody(std::string_view body);
std::vector<std::string> LinesOf(const ConvertedBody& body);

// Bytes of the message as a line the board shows: mapped to code page
// 437, tabs to stops every 8 columns (text) or one blank (a name, the
// subject), other controls blanks, byte 227 a "?".
enum class TabRule { kStops, kBlank };
std::string BoardLineText(std::string_view bytes, Charset from, TabRule tabs = TabRule::kStops);

// Most body lines one part holds; the board shows 150 lines of a message.
constexpr size_t kPartBodyLines = 140;

// The key of a message (commit/dupe_entries.h).
DupeKey DupeKeyOf(const InboundMessage& m);
// The reading of a line "YYYYMMDD<TAB><msgid><TAB><digest>" (DupeLineText):
// nothing for a line that is not exactly that (a day that does not exist, a field missing or
// extra, a digest not 16 hexadecimal digits, controls in the MSGID).
std::optional<DupeEntry> ReadDupeLine(std::string_view line);

// The day of a clock date MM-DD-YYYY; nothing when it names no real day.
std::optional<CalendarDay> ClockDay(std::string_view clockDate);

// Whether `key` matches an entry, both compared in DupeKeyForm (one
// look over the entries; DupesAmong looks up many keys at once).
bool IsDupe(const std::vector<DupeEntry>& entries, const DupeKey& key);

// A message the board received from FidoNet: its first line is the
// "FROM: " line the import writes, the sender's address after it. It is
// never sent out again.
bool IsImportedFirstLine(std::string_view line);

}  // namespace pel
