#include "netmail/writers.h"

#include <unistd.h>

#include "console/status.h"
#include "netmail/assembly.h"
#include "netmail/layout.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

const char kBusyLine[] = "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead";

std::string NoZero(std::string_view text) { return ZeroToBlank(text); }

std::string ZeroEnded(std::string_view text) {
  std::string out = ZeroToBlank(text);
  out.push_back('\0');
  return out;
}

std::string ExportLine(const RunState& rs) {
  return "  From:  " + rs.fromName + " @ " + rs.OriginAddressText + " To:  " +
         rs.CurrentHeader.ToName + " @ ";
}

void ShowWriterLines(RunState& rs, const std::string& first) {
  WriteLine(rs.screen, first + " for " + rs.FirstLine + std::string(15, ' '));
  WriteLine(rs.screen, "From:  " + rs.fromName + "     To:  " + rs.toName + std::string(23, ' '));
  PresentScreen(rs.screen);
}

// The directory named by a DOS path, looked up regardless of letter case;
// a missing one raises kPathNotFound.
std::string ExistingDirectory(const std::string& dosDir) {
  // An empty setting names no directory (not the root of the disk).
  if (dosDir.empty()) Raise(kPathNotFound);
  ResolvedPath dir = ResolvePath(dosDir);
  if (!dir.isDirectory) Raise(kPathNotFound);
  return dir.path;
}

std::string Child(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The listing of an outbound directory, brought up to date. Only a few
// directories are kept (each holds a watch); past that all are let go.
DirListing& OutboundListing(RunState& rs, const std::string& dir) {
  constexpr size_t kKeptListings = 16;
  if (rs.outboundListings.count(dir) == 0 && rs.outboundListings.size() >= kKeptListings) {
    CloseOutboundListings(rs);
  }
  DirListing& listing = rs.outboundListings[dir];
  std::vector<DirChange> changes;
  RefreshListing(listing, dir, changes);
  return listing;
}

}  // namespace

void CloseOutboundListings(RunState& rs) {
  for (auto& entry : rs.outboundListings) CloseListing(entry.second);
  rs.outboundListings.clear();
}

int StoredAttributeWord(int attribute, int killSentFlag) {
  return (attribute == 1 ? 1 : 0) | (killSentFlag == 1 ? 128 : 0) | 256;
}

std::string BuildStoredMessage(const RunState& rs, int attributeWord) {
  const FidoAddress& o = rs.OriginAddress;
  const FidoAddress& d = rs.DestinationAddress;
  const LayoutField* f = kStoredMessageLayout;
  std::string out;
  out.reserve(kStoredHeaderSize + rs.MessageBody.size() + 1);
  PutZeroFilledText(out, 0, f[kMsgFrom], NoZero(rs.fromName));
  PutZeroFilledText(out, 0, f[kMsgTo], NoZero(rs.toName));
  PutZeroFilledText(out, 0, f[kMsgSubject], NoZero(rs.subject));
  PutField(out, 0, f[kMsgDateTime], DateTimeText(rs));
  PutWordField(out, 0, f[kMsgTimesRead], 0);
  PutWordField(out, 0, f[kMsgDestNode], d.node);
  PutWordField(out, 0, f[kMsgOrigNode], o.node);
  PutWordField(out, 0, f[kMsgCost], 0);
  PutWordField(out, 0, f[kMsgOrigNet], o.net);
  PutWordField(out, 0, f[kMsgDestNet], d.net);
  PutWordField(out, 0, f[kMsgDestZone], d.zone);
  PutWordField(out, 0, f[kMsgOrigZone], o.zone);
  PutWordField(out, 0, f[kMsgDestPoint], d.point);
  PutWordField(out, 0, f[kMsgOrigPoint], o.point);
  PutWordField(out, 0, f[kMsgReplyTo], 0);
  PutWordField(out, 0, f[kMsgAttribute], attributeWord);
  PutWordField(out, 0, f[kMsgNextReply], 0);
  out += ZeroEnded(rs.MessageBody);
  return out;
}

std::string BuildPacketHeader(const RunState& rs) {
  const FidoAddress& o = rs.OriginAddress;
  const FidoAddress& d = rs.DestinationAddress;
  const LayoutField* f = kPacketHeaderLayout;
  // Two-digit years below 70 belong to the 2000s.
  int yy = NumberValue16(rs.yearText);
  std::string out;
  PutWordField(out, 0, f[kPktOrigNode], o.node);
  PutWordField(out, 0, f[kPktDestNode], d.node);
  PutWordField(out, 0, f[kPktYear], yy < 70 ? 2000 + yy : 1900 + yy);
  PutWordField(out, 0, f[kPktMonth], NumberValue16(rs.monthText) - 1);
  PutWordField(out, 0, f[kPktDay], NumberValue16(rs.dayText));
  PutWordField(out, 0, f[kPktHour], NumberValue16(rs.hourText));
  PutWordField(out, 0, f[kPktMinute], NumberValue16(rs.minuteText));
  PutWordField(out, 0, f[kPktSecond], NumberValue16(rs.secondText));
  PutWordField(out, 0, f[kPktBaud], 0);
  PutWordField(out, 0, f[kPktType], 2);
  PutWordField(out, 0, f[kPktOrigNet], o.net);
  PutWordField(out, 0, f[kPktDestNet], d.net);
  PutField(out, 0, f[kPktProduct], std::string(1, '\xD2'));
  PutField(out, 0, f[kPktSerial], std::string(1, '\0'));
  PutField(out, 0, f[kPktPassword], std::string(8, '\0'));
  PutWordField(out, 0, f[kPktOrigZone], o.zone);
  PutWordField(out, 0, f[kPktDestZone], d.zone);
  PutField(out, 0, f[kPktFill], std::string(20, '\0'));
  return out;
}

std::string BuildPackedMessage(const RunState& rs) {
  const FidoAddress& o = rs.OriginAddress;
  const FidoAddress& d = rs.DestinationAddress;
  const LayoutField* f = kPackedMessageLayout;
  std::string out;
  PutWordField(out, 0, f[kPmType], 2);
  PutWordField(out, 0, f[kPmOrigNode], o.node);
  PutWordField(out, 0, f[kPmDestNode], d.node);
  PutWordField(out, 0, f[kPmOrigNet], o.net);
  PutWordField(out, 0, f[kPmDestNet], d.net);
  PutWordField(out, 0, f[kPmAttribute], rs.attribute == 1 ? 1 : 0);
  PutWordField(out, 0, f[kPmCost], 0);
  PutField(out, 0, f[kPmDateTime], DateTimeText(rs));
  out += ZeroEnded(rs.toName);
  out += ZeroEnded(rs.fromName);
  out += ZeroEnded(rs.subject);
  out += ZeroEnded(rs.MessageBody);
  return out;
}

OutboundNames MakeOutboundNames(const RunState& rs) {
  const FidoAddress& o = rs.OriginAddress;
  const FidoAddress& d = rs.DestinationAddress;
  OutboundNames n;
  n.zoneText = HexText(static_cast<uint32_t>(d.zone) & 0xFFFFu);
  while (n.zoneText.size() < 3) n.zoneText.insert(n.zoneText.begin(), '0');
  std::string zoneDir = d.zone == rs.OwnZone ? rs.OutboundDir + "\\"
                                             : rs.OutboundDir + "." + n.zoneText + "\\";
  std::string nodeText = d.netHi + d.netLo + d.nodeHi + d.nodeLo;
  bool ownPoint = o.netHi + o.netLo + o.nodeHi + o.nodeLo == nodeText && d.point > 0;
  n.directory = ownPoint ? zoneDir + nodeText + ".PNT\\" : zoneDir;
  n.baseName = ownPoint ? "0000" + d.pointHi + d.pointLo : nodeText;
  n.busyFlag = n.directory + n.baseName + ".BSY";
  n.packet = n.directory + n.baseName + "." + rs.Flavor;
  return n;
}

void WriteStoredMessage(RunState& rs) {
  CapitaliseStep(rs);
  ShowStatus(rs.screen, kStatusNetmail);
  InstallTrap(rs, Trap::kNetmailArea);
  int attributeWord = StoredAttributeWord(rs.attribute, rs.KillSentFlag);

  // One above the highest number present. A name that turns out to be
  // taken (in any letter case, or by a file another program just made) sends
  // the writer back to numbering; never below a number already tried, so
  // the loop always moves on.
  int lastTried = 0;
  std::string dir;
  std::string name;
  int16_t number = 0;
  for (;;) {
    dir = ExistingDirectory(rs.NetmailDir);
    RefreshNumbers(rs.numbering, dir);
    double highest = HighestNumber(rs.numbering);
    if (highest < lastTried) highest = lastTried;
    number = ToInt16(highest + 1);
    lastTried = number;
    name = PlainNumber(number) + ".MSG";
    ShowWriterLines(rs, "Creating Netmail as " + name);
    if (NameTaken(rs.numbering, name)) continue;
    if (CreateExclusive(rs.output, Child(dir, name))) break;
  }
  WriteOutput(rs.output, BuildStoredMessage(rs, attributeWord));
  CommitOutput(rs.output);
  WriteLogLine(rs.log, ExportLine(rs) + RTrimBlanks(rs.FirstLine) + " (" + PlainNumber(number) +
                           ".MSG)");
}

void WritePacketMessage(RunState& rs) {
  CapitaliseStep(rs);
  ShowStatus(rs.screen, kStatusOutbound);
  InstallTrap(rs, Trap::kOutboundArea);
  OutboundNames names = MakeOutboundNames(rs);
  std::string dir = ExistingDirectory(names.directory.substr(0, names.directory.size() - 1));

  // The busy flag: the mailer's (in any letter case) sends the message to
  // the netmail directory; otherwise this run takes the flag itself, as the
  // mailer would, for as long as it touches the packet.
  DirListing& listing = OutboundListing(rs, dir);
  std::string ownFlag = Child(dir, LowerAscii(names.baseName) + ".bsy");
  bool busy = !FindInListing(listing, names.baseName + ".BSY").empty();
  if (!busy) {
    busy = !CreateFlagFile(ownFlag, std::to_string(getpid()) + "\n");
    if (!busy) rs.busyFlag = ownFlag;
  }
  if (busy) {
    WriteLogLine(rs.log, kBusyLine);
    WriteStoredMessage(rs);
    return;
  }

  // Whether the packet exists is decided while the flag is held: the mailer
  // may have sent and removed it just before.
  std::vector<DirChange> changes;
  RefreshListing(listing, dir, changes);
  std::string packetName = names.baseName + "." + rs.Flavor;
  std::string existing = FindInListing(listing, packetName);
  bool appending = !existing.empty();
  ShowWriterLines(rs, appending ? "Appending Netmail Packet" : "Creating FTSC-0001 Netmail Packet");
  std::string bytes;
  if (appending) {
    OpenOverTail(rs.output, Child(dir, existing), 2);
  } else {
    if (!CreateExclusive(rs.output, Child(dir, packetName))) Raise(kFileAlreadyExists);
    bytes = BuildPacketHeader(rs);
  }
  bytes += BuildPackedMessage(rs);
  bytes += std::string(2, '\0');
  WriteOutput(rs.output, bytes);
  CommitOutput(rs.output);
  ReleaseBusyFlag(rs);
  WriteLogLine(rs.log, ExportLine(rs) + rs.FirstLine);
}

void ReleaseBusyFlag(RunState& rs) {
  if (!rs.busyFlag.empty()) unlink(rs.busyFlag.c_str());
  rs.busyFlag.clear();
}
}  // namespace pel
