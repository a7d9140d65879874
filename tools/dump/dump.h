// pelidor-dump: readable listings of the files the program reads and
// writes -- type-2 (and 2+) packets, stored messages (.msg) and the RBBS-PC message
// file -- and the place where a damaged one goes wrong.
//
// Every reader takes the whole file as bytes and never reads outside them;
// the command reads a file a window at a time instead, and writes the
// listing as it goes, so its memory stays bounded whatever the file's size.
// It lists what it can and records each fault with the byte offset where
// the file stops making sense; a reader that meets a fault in a chain
// (packed messages, header records) stops there, since nothing after it can
// be placed.
//
// Bytes are shown so that any file prints safely on a terminal and can be
// read back exactly: control bytes as ^X (byte 1 as ^A, byte 127 as ^?),
// bytes from 128 up as \xNN, a backslash as \\ and a caret as \^. In a
// message text a CR ends the line.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

enum class DumpKind { kUnknown, kPacket, kStoredMessage, kMessageFile };

// Where a file goes wrong: the byte offset from its start, and what is
// wrong there in words.
struct Damage {
  size_t offset = 0;
  std::string what;
};

struct DumpReport {
  std::string listing;          // lines, each ended by '\n'
  std::vector<Damage> damages;  // empty when the file was read cleanly
  // When set, the listing goes here as it is made (and `listing` holds
  // only what has not gone yet), so a file of any size is listed in
  // bounded memory.
  std::ostream* sink = nullptr;
};

// The kind of a file: a packet or a message file by content; otherwise by
// the name (".msg"; ".def"; ".pkt", a Binkley flavour or eight hex digits
// for a packet); last, a stored message by content. kUnknown when nothing
// tells.
DumpKind RecogniseKind(std::string_view bytes, std::string_view fileName);

// A type-2 or 2+ packet; its password shows as ******** or (none).
DumpReport DumpPacket(std::string_view bytes);
DumpReport DumpStoredMessage(std::string_view bytes);
DumpReport DumpMessageFile(std::string_view bytes);

// The bytes with control bytes, high bytes, "\" and "^" escaped as above.
std::string VisibleBytes(std::string_view bytes);

// Whether the file name `name` matches `pattern` as Windows matches names:
// "*" stands for any run of characters (none too), "?" for one, letters
// match in either case.
bool WildcardMatches(std::string_view pattern, std::string_view name);

// The files one FILE argument names. On Windows, whose command shell hands
// "*" and "?" to the program as they are, a last part holding either is
// matched against the names of the files in its directory: the matches in
// name order, each as the argument's directory as written followed by the
// name; when none matches, or the directory cannot be listed, no file and
// `why` says so. Elsewhere the shell has expanded them already: the
// argument as it is.
std::vector<std::string> ExpandedArgument(const std::string& arg, std::string& why);

// A FILE argument as the listing and the errors name it: VisibleBytes, but
// on Windows each "\" between its parts shown as the one "\" it is.
std::string ShownFileName(std::string_view path);

// A message's text records as a caller reads them: one line per byte
// 227, each ended by '\n' and shown as VisibleBytes; kludge lines (those
// starting with byte 1) and SEEN-BY: lines left out; the blank fill after
// the last byte 227 not shown (a last line that no byte 227 ends is shown
// without its trailing blanks).
std::string MessageTextAsSeen(std::string_view text);

// The FTS-0001 attribute word as "0x0181 Private KillSent Local".
std::string AttributeText(unsigned word);

// The whole command. `args` are the arguments after the program name;
// returns the exit code: 0 every file read cleanly, 1 a file damaged,
// unreadable or of no known kind, 64 a bad option (usage on `err`).
// With --text N, the text of message N of the one message file named:
// 0 shown, 1 no such message or the file unreadable or damaged before it,
// 64 a number other than 1 to 9999.
int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pel
