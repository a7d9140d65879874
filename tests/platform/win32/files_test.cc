// The Windows rules of the file verbs: names Windows would not keep as
// written, links and second names in a shared directory, files held by
// another program, new files that never replace an entry, PELIDOR.CFG's
// bytes in the console's OEM code page, and the directory watch.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../support/in_words.h"
#include "../../support/caught.h"
#include "platform/dir_listing.h"
#include "platform/dir_watch.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"
#include "text/failure.h"

namespace pel {
namespace {

// Each test gets a fresh directory under the system's temporary directory, removed again in
// TearDown. Setup bytes are written straight through CreateFileW, so they never depend on the
// verbs under test, while Read and Names go through the program's own verbs.
class WinFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    std::string base = win::Utf8(temp);
    // GetTempPathW answers with backslashes. They become forward slashes so that paths built by At
    // compare equal to the forward-slash paths the verbs hand back.
    std::replace(base.begin(), base.end(), '\\', '/');
    // The static counter and the process id together give each test, and each test run in
    // parallel, its own directory: the third test of process 4100 gets "pelidor-win-4100-2".
    static int serial = 0;
    dir_ = base + "pelidor-win-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(serial++);
    MakeDirectories(dir_);
  }
  void TearDown() override { RemoveTree(dir_); }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // Sharing 0 with CREATE_ALWAYS replaces any earlier file of that name. A failed ASSERT here
    // ends only this helper, and the test goes on.
    HANDLE h = CreateFileW(win::Wide(At(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    ::CloseHandle(h);
  }
  std::string Read(const std::string& name) const {
    FileHandle file = OpenRegularForReading(At(name), false);
    // A file that cannot be opened reads as "<missing>", so the expectation that compares it fails
    // with a readable value.
    if (!HandleOpen(file)) return "<missing>";
    std::string bytes = ReadWholeHandle(file, At(name));
    CloseHandle(file);
    return bytes;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const DirEntry& e : ListDirectory(dir_)) names.push_back(e.name);
    // Sorted, so comparisons do not depend on the order in which the directory hands out its
    // entries.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(WinFiles, PublishNeverReplacesAnEntryAndKeepsTheFileOpenUnderItsTemporaryName) {
  Write("00000001.PKT", "old");
  MakeDirectory(At("00000003.PKT"));
  OutputFile out;
  BeginNewFile(out, dir_);
  const std::string temp = out.path;
  // rfind at position 0 is a prefix test: the temporary name must begin with dir_/.pelidor-<this
  // process id>-.
  EXPECT_EQ(temp.rfind(dir_ + "/.pelidor-" + std::to_string(GetCurrentProcessId()) + "-", 0), 0u)
      << temp;
  WriteOutput(out, "new");
  // "00000001.pkt" differs from the existing file only in case, which Windows treats as the same
  // name. "00000003.PKT" is a directory. Each refusal must leave the output open under its
  // temporary name.
  for (const char* taken : {"00000001.PKT", "00000001.pkt", "00000003.PKT"}) {
    EXPECT_FALSE(PublishNewFile(out, taken)) << taken;
    EXPECT_TRUE(OutputOpen(out)) << taken;
    EXPECT_EQ(out.path, temp) << taken;
  }
  EXPECT_EQ(Read("00000001.PKT"), "old");
  // Writes go on after a refusal, so the published file holds "new" then "er", which is "newer".
  WriteOutput(out, "er");  // still writable after a refused name
  ASSERT_TRUE(PublishNewFile(out, "00000002.PKT"));
  EXPECT_FALSE(OutputOpen(out));
  EXPECT_EQ(Read("00000002.PKT"), "newer");
  // Exactly the three names remain, so no temporary name is left after a successful publish.
  EXPECT_EQ(Names(), (std::vector<std::string>{"00000001.PKT", "00000002.PKT", "00000003.PKT"}));
}

TEST_F(WinFiles, AbandonTakesBackACreatedFileAndAnExtendedFilesExactLengthAndTail) {
  // Six header bytes, 60 x's and two zero bytes make 68 bytes. The two zeros are the tail the
  // output is opened over, and abandoning it after 100000 more bytes must give back all 68 as they
  // were.
  const std::string original = std::string("HEADER") + std::string(60, 'x') + std::string(2, '\0');
  Write("00000001.PKT", original);
  OutputFile out;
  OpenOverTail(out, At("00000001.PKT"), 2);
  WriteOutput(out, std::string(100000, 'm'));
  EXPECT_EQ(AbandonOutput(out), "");
  EXPECT_EQ(Read("00000001.PKT"), original);

  OutputFile made;
  ASSERT_TRUE(CreateExclusive(made, At("1.MSG")));
  WriteOutput(made, "body");
  // "1.msg" is the same name as 1.MSG on Windows, so the exclusive create is refused. The abandon
  // that follows still removes 1.MSG.
  EXPECT_FALSE(CreateExclusive(made, At("1.msg")));
  EXPECT_EQ(AbandonOutput(made), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"00000001.PKT"});

  // A begun file that never got its name leaves nothing.
  OutputFile begun;
  BeginNewFile(begun, dir_);
  WriteOutput(begun, "half");
  // Abandoning a begun file removes its temporary name, so the listing holds only the packet.
  EXPECT_EQ(AbandonOutput(begun), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"00000001.PKT"});
}

TEST_F(WinFiles, ASecondNameInTheOutboundIsNeverWrittenThrough) {
  Write("00000001.PKT", "packet");
  // A hard link gives the packet a second name, so each of the two names reports 2 links and each
  // is refused.
  ASSERT_TRUE(CreateHardLinkW(win::Wide(At("00000002.PKT")).c_str(),
                              win::Wide(At("00000001.PKT")).c_str(), nullptr));
  std::string why;
  FileHandle file = OpenSharedFile(At("00000001.PKT"), why);
  EXPECT_FALSE(HandleOpen(file));
  EXPECT_EQ(why, "has 2 links");
  why.clear();
  file = OpenSharedFile(At("00000002.PKT"), why, false);
  EXPECT_FALSE(HandleOpen(file));
  EXPECT_EQ(why, "has 2 links");
  EXPECT_EQ(LookAtEntry(At("00000002.PKT")).links, 2u);
  // The state-file open reports by throwing a Failure, which is caught so its code and words can
  // be checked.
  Failure f = CaughtFailure([&] { OpenStateFileForAppend(At("00000002.PKT")); });
  EXPECT_EQ(f.code, kPathFileAccess);
  EXPECT_EQ(f.what, "cannot use " + InWords(At("00000002.PKT")) +
                        ": not a plain file of Pelidor's (it has more than one name)");
  // A temporary name of a dead process that is a second name of another
  // file is not ours to remove.
  ASSERT_TRUE(CreateHardLinkW(win::Wide(At(".pelidor-999999-1.tmp")).c_str(),
                              win::Wide(At("00000001.PKT")).c_str(), nullptr));
  // An empty result means nothing was removed: this temporary name shares its file with
  // 00000001.PKT, and a file that has more than one name is never removed.
  EXPECT_TRUE(RemoveStaleTempFiles(dir_).empty());
  // One name left: an ordinary packet again.
  RemoveFile(At("00000002.PKT"));
  RemoveFile(At(".pelidor-999999-1.tmp"));
  // With the extra names gone, the link count is 1 again and the shared open succeeds.
  file = OpenSharedFile(At("00000001.PKT"), why);
  EXPECT_TRUE(HandleOpen(file));
  CloseHandle(file);
}

TEST_F(WinFiles, ALinkOrJunctionInTheOutboundIsNeverFollowed) {
  MakeDirectory(At("elsewhere"));
  Write("elsewhere/target.pkt", "not ours");
  // This flag lets an account without the symbolic-link privilege make links when developer mode
  // is on.
  const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  struct Link {
    const char* name;
    const char* target;
    DWORD flags;
  };
  // One link leads to a file and one leads to a directory, so both kinds of reparse entry are
  // checked.
  for (const Link& l : {Link{"00000003.PKT", "elsewhere\\target.pkt", unprivileged},
                        Link{"00000004.PKT", "elsewhere", unprivileged | SYMBOLIC_LINK_FLAG_DIRECTORY}}) {
    std::wstring target = win::Wide(At(l.target));
    std::replace(target.begin(), target.end(), L'/', L'\\');
    // wine 8 answers TRUE and makes nothing; Windows without the privilege
    // or developer mode answers FALSE.
    if (!CreateSymbolicLinkW(win::Wide(At(l.name)).c_str(), target.c_str(), l.flags) ||
        LookAtEntry(At(l.name)).kind == EntryKind::kMissing) {
      // The skip ends the whole test, including the second link when the first one was made.
      GTEST_SKIP() << "this system makes no symbolic links (error " << GetLastError() << ")";
    }
    std::string why;
    FileHandle file = OpenSharedFile(At(l.name), why);
    EXPECT_FALSE(HandleOpen(file)) << l.name;
    EXPECT_EQ(why, "is a symbolic link or junction") << l.name;
    EXPECT_EQ(LookAtEntry(At(l.name)).kind, EntryKind::kLink) << l.name;
    Failure f = CaughtFailure([&] { OpenRegularForReading(At(l.name), false); });
    EXPECT_EQ(f.what, At(l.name) + ": not a regular file (a symbolic link or junction)");
    f = CaughtFailure([&] { OpenExistingNoFollow(At(l.name), true); });
    EXPECT_EQ(f.code, kPathFileAccess) << f.what;
    // ReadFileStart gives an empty string for a link, rather than the bytes of the target.
    EXPECT_EQ(ReadFileStart(At(l.name), 4), "") << l.name;
  }
  // Removing the tree removes the links, never what they lead to.
  RemoveTree(At("00000004.PKT"));
  // After both removals the target still reads "not ours". This shows that RemoveTree took only
  // the link entries.
  RemoveTree(At("00000003.PKT"));
  EXPECT_EQ(Read("elsewhere/target.pkt"), "not ours");
}

TEST_F(WinFiles, NamesWindowsWouldNotKeepAreRefusedInWords) {
  struct Case {
    const char* name;
    const char* why;
  };
  // A device name is matched on the part before the first dot, with trailing blanks ignored and in
  // any case, so "PRN .TXT" counts as PRN. "NUL/1.MSG" and "NETMAIL./1.MSG" show that directory
  // parts are checked too.
  const Case cases[] = {
      {"NUL.MSG", "\"NUL\" is a device name on Windows, not a file"},
      {"nul", "\"nul\" is a device name on Windows, not a file"},
      {"CON", "\"CON\" is a device name on Windows, not a file"},
      {"Aux.pkt", "\"Aux\" is a device name on Windows, not a file"},
      {"PRN .TXT", "\"PRN\" is a device name on Windows, not a file"},
      {"COM1", "\"COM1\" is a device name on Windows, not a file"},
      {"lpt9.out", "\"lpt9\" is a device name on Windows, not a file"},
      {"NUL/1.MSG", "\"NUL\" is a device name on Windows, not a file"},
      {"1.MSG.", "\"1.MSG.\" ends in a dot, which Windows would drop from the name"},
      {"NETMAIL./1.MSG", "\"NETMAIL.\" ends in a dot, which Windows would drop from the name"},
      {"1.MSG ", "\"1.MSG \" ends in a blank, which Windows would drop from the name"},
      {"1.MSG:hidden", "\"1.MSG:hidden\" holds a colon, which Windows takes for a stream of a file"},
  };
  // Windows would open "1.MSG." or "1.MSG " as this existing 1.MSG. Its content, checked after the
  // loop, shows that those names were refused instead of writing over it.
  Write("1.MSG", "existing");
  for (const Case& c : cases) {
    const std::string path = At(c.name);
    OutputFile out;
    // Each of the four verbs must refuse with kBadFileName. The create and open words name the
    // path and give the reason.
    Failure f = CaughtFailure([&] { CreateExclusive(out, path); });
    EXPECT_EQ(f.code, kBadFileName) << c.name;
    EXPECT_EQ(f.what, "cannot create " + InWords(path) + ": " + c.why);
    f = CaughtFailure([&] { OpenRegularForReading(path, true); });
    EXPECT_EQ(f.what, "cannot open " + InWords(path) + ": " + c.why);
    std::string why;
    f = CaughtFailure([&] { OpenSharedFile(path, why); });
    EXPECT_EQ(f.code, kBadFileName) << c.name;
    f = CaughtFailure([&] { ReplaceFileWhole(path, "x"); });
    EXPECT_EQ(f.code, kBadFileName) << c.name;
  }
  EXPECT_EQ(Read("1.MSG"), "existing");
  EXPECT_EQ(Names(), std::vector<std::string>{"1.MSG"});
  // The system's device namespace is refused before anything is opened.
  for (const char* device : {"\\\\.\\COM1", "//./pipe/board"}) {
    Failure f = CaughtFailure([&] { OpenRegularForReading(device, true); });
    EXPECT_EQ(f.code, kBadFileName) << device;
    EXPECT_NE(f.what.find("names a device on Windows, not a file"), std::string::npos) << f.what;
    EXPECT_FALSE(MayWrite(device)) << device;
  }
  // Names that only look like them are names.
  for (const char* fine : {"NULL.MSG", "CONFIG.SYS", "COM10", "LPT0", "a.b.c", ".pelidor"}) {
    OutputFile out;
    EXPECT_TRUE(CreateExclusive(out, At(fine))) << fine;
    CommitOutput(out);
  }
}

TEST_F(WinFiles, AFileAnotherProgramHoldsWithoutSharingIsInUseByAnotherProgram) {
  Write("MESSAGES", std::string(128, ' '));
  // Share mode 0 keeps every other open out until this handle closes.
  HANDLE held = CreateFileW(win::Wide(At("MESSAGES")).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // All three verbs must give the same words: the read open, the record open and the append open.
  const std::string words = "cannot open " + InWords(At("MESSAGES")) + ": in use by another program";
  Failure f = CaughtFailure([&] { OpenRegularForReading(At("MESSAGES"), true); });
  EXPECT_EQ(f.code, kPathFileAccess);
  EXPECT_EQ(f.kind, FailureKind::kSystem);
  EXPECT_EQ(f.what, words);
  RecordFile record;
  f = CaughtFailure([&] { OpenRecordFile(record, At("MESSAGES")); });
  EXPECT_EQ(f.what, words);
  bool readable = false;
  f = CaughtFailure([&] { OpenForAppending(At("MESSAGES"), readable); });
  EXPECT_EQ(f.what, words);
  ::CloseHandle(held);

  // Pelidor's own opens share every way: the board and MSGFORM open the
  // message file while Pelidor holds it, and so does Pelidor itself.
  OpenRecordFile(record, At("MESSAGES"));
  RecordFile second;
  OpenRecordFile(second, At("MESSAGES"));
  WriteRecord(second, 2, std::string(128, 'b'));
  EXPECT_EQ(ReadRecord(record, 2), std::string(128, 'b'));
  CloseRecordFile(second);
  CloseRecordFile(record);
}

TEST_F(WinFiles, PathsFromTheConfigurationInTheOemCodePageReachTheirUtf8Files) {
  const UINT oem = GetOEMCP();
  // The test relies on é being byte 0x82, which holds in code pages 437 and 850.
  if (oem != 437 && oem != 850) GTEST_SKIP() << "OEM code page " << oem << " has no é at 0x82";
  const std::string utf8Name = "caf\xC3\xA9.txt";  // café.txt
  Write(utf8Name, "menu");
  // This name is not valid UTF-8. It is taken as OEM bytes and reaches café.txt, even though it is
  // written in capitals and with backslashes.
  const std::string dosPath = dir_ + "\\CAF\x82.TXT";  // as a DOS program writes it
  EXPECT_EQ(ReadWholeFile(dosPath), "menu");
  ResolvedPath r = ResolvePath(dosPath);
  EXPECT_TRUE(r.exists);
  // The resolved path comes back in the real case, in UTF-8 and with forward slashes.
  EXPECT_EQ(r.path, At(utf8Name));
  EXPECT_EQ(NativeSeparators("C:\\BOARD\\CAF\x82"), "C:/BOARD/CAF\xC3\xA9");
  // A path the program built (UTF-8 already) stays as it is.
  EXPECT_EQ(ResolvePath(At(utf8Name)).path, At(utf8Name));
  EXPECT_EQ(NativeSeparators("C:\\BOARD\\plain"), "C:/BOARD/plain");
  // Words show such a path one way, as PELIDOR.CFG writes it, whether they
  // name it from the configuration or from the system.
  for (const std::string& path : {std::string("C:/BOARD/CAF\xC3\xA9"), std::string("C:\\BOARD\\CAF\x82")}) {
    EXPECT_EQ(ShownPath(path), "C:\\BOARD\\CAF\x82") << path;
  }
  // The real name and a lower-case OEM spelling of it must show the same.
  EXPECT_EQ(ShownPath(r.path), ShownPath(dir_ + "\\caf\x82.txt"));
  // A character the code page lacks (the euro sign) is a "?".
  EXPECT_EQ(ShownPath("C:/BOARD/\xE2\x82\xAC"), "C:\\BOARD\\?");
}

TEST_F(WinFiles, DriveLettersAndAnyCaseFindTheRealNames) {
  MakeDirectory(At("NetMail"));
  Write("NetMail/Pelidor.Log", "log");
  // dir_ is "C:/users/.../Temp/..." : a drive path; looked up in other cases
  // and with backslashes it comes back in its real case.
  std::string shouted = dir_ + "\\NETMAIL\\PELIDOR.LOG";
  // dir_ itself has forward slashes, so every separator is switched to give a path spelled
  // entirely the Windows way.
  std::replace(shouted.begin(), shouted.end(), '/', '\\');
  ResolvedPath r = ResolvePath(shouted);
  EXPECT_TRUE(r.exists);
  EXPECT_TRUE(r.parentExists);
  EXPECT_EQ(r.path, At("NetMail/Pelidor.Log"));
  EXPECT_EQ(ReadWholeFile(shouted), "log");
  // FindNameNoCase answers with the entry's real spelling.
  EXPECT_EQ(FindNameNoCase(At("NETMAIL"), "pelidor.log"), "Pelidor.Log");
  r = ResolvePath(dir_ + "/NOWHERE/PELIDOR.LOG");
  EXPECT_FALSE(r.exists);
  EXPECT_FALSE(r.parentExists);
  // A missing parent directory is kPathNotFound, while a missing file in an existing directory is
  // kFileNotFound.
  Failure f = CaughtFailure([&] { ReadWholeFile(dir_ + "/NOWHERE/PELIDOR.LOG"); });
  EXPECT_EQ(f.code, kPathNotFound);
  f = CaughtFailure([&] { ReadWholeFile(dir_ + "/NETMAIL/NOFILE.LOG"); });
  EXPECT_EQ(f.code, kFileNotFound);
  // The words show the parent as it really is ("NetMail") and the file as it was asked for
  // ("NOFILE.LOG").
  EXPECT_EQ(f.what, "cannot open " + InWords(At("NetMail/NOFILE.LOG")) + ": file not found");
  // Under wine, drive Z: is the Unix root.
  if (GetDriveTypeW(L"Z:\\") != DRIVE_NO_ROOT_DIR && IsDirectory("Z:/tmp")) {
    r = ResolvePath("z:\\TMP");
    EXPECT_TRUE(r.isDirectory);
    EXPECT_EQ(r.path, "z:/tmp");
  }
  // Drive-letter paths and UNC paths are already absolute, so they come back unchanged.
  EXPECT_EQ(AbsolutePath("C:/board"), "C:/board");
  EXPECT_EQ(AbsolutePath("//server/share/board"), "//server/share/board");
}

TEST_F(WinFiles, AppendingHandlesWriteAtTheEndAsTheFileIsThen) {
  bool readable = false;
  FileHandle first = OpenForAppending(At("PELIDOR.LOG"), readable);
  EXPECT_TRUE(readable);
  // The second handle is opened while the first is still open.
  FileHandle second = OpenLogForAppending(At("PELIDOR.LOG"), '\x1a', 128);
  WriteAll(first, "one\r\n");
  WriteAll(second, "two\r\n");
  // Each write lands at the end of the file as it stands at that moment, so the lines follow the
  // order of the writes: one, two, three.
  WriteAll(first, "three\r\n\x1a");
  CloseHandle(first);
  CloseHandle(second);
  EXPECT_EQ(Read("PELIDOR.LOG"), "one\r\ntwo\r\nthree\r\n\x1a");
  // The end-of-text mark is cut, and the next line takes its place.
  FileHandle log = OpenLogForAppending(At("PELIDOR.LOG"), '\x1a', 128);
  WriteAll(log, "four\r\n");
  CloseHandle(log);
  EXPECT_EQ(Read("PELIDOR.LOG"), "one\r\ntwo\r\nthree\r\nfour\r\n");

  // The write-ahead record appends, and is cut back.
  FileHandle journal = OpenStateFileForAppend(At("PELIDOR.JNL"));
  AppendDurably(journal, "abcdef", At("PELIDOR.JNL"));
  // The file becomes 4 bytes long, ending in the given "Z": "abcdef" turns into "abcZ", and the
  // next append follows it, giving "abcZgh".
  CutFileBack(journal, 4, "Z", At("PELIDOR.JNL"));
  AppendDurably(journal, "gh", At("PELIDOR.JNL"));
  CloseHandle(journal);
  EXPECT_EQ(Read("PELIDOR.JNL"), "abcZgh");
}

TEST_F(WinFiles, ReplacingAndFlagsAndIdentities) {
  Write("STATE", "old");
  ReplaceFileWhole(At("STATE"), "new state");
  EXPECT_EQ(Read("STATE"), "new state");
  ReplaceStateFile(At("PELIDOR.SER"), "PELIDOR.SE$", "1");
  // The second replacement must leave only "22" under the final name.
  ReplaceStateFile(At("PELIDOR.SER"), "PELIDOR.SE$", "22");
  // "22" fits the 16-byte limit. With a limit of 1 it is too large and no bytes are given.
  StateFileRead state = ReadStateFileWithin(At("PELIDOR.SER"), 16);
  EXPECT_TRUE(state.present);
  EXPECT_EQ(state.bytes, "22");
  // Owners are not compared on Windows (see ReadStateFileWithin).
  EXPECT_FALSE(state.ownership.ownersKept);
  EXPECT_FALSE(state.ownership.othersMayWrite);
  StateFileRead tooLong = ReadStateFileWithin(At("PELIDOR.SER"), 1);
  EXPECT_TRUE(tooLong.tooLarge);
  EXPECT_EQ(tooLong.bytes, "");
  EXPECT_FALSE(ReadStateFileWithin(At("NONE"), 16).present);

  EXPECT_TRUE(CreateFlagFile(At("00010002.BSY"), "Pelidor host boot 1\n"));
  // "00010002.bsy" is the same name on Windows, so the second flag is refused and the first keeps
  // its text.
  EXPECT_FALSE(CreateFlagFile(At("00010002.bsy"), "another"));
  EXPECT_EQ(Read("00010002.BSY"), "Pelidor host boot 1\n");

  FileHandle a = OpenExistingNoFollow(At("STATE"), false);
  FileHandle b = OpenExistingNoFollow(At("STATE"), true);
  FileIdentity ia = IdentityOfHandle(a), ib = IdentityOfHandle(b);
  FileIdentity ip = IdentityOfPath(At("STATE"));
  FileIdentity other = IdentityOfPath(At("PELIDOR.SER"));
  EXPECT_TRUE(ia.present);
  EXPECT_EQ(ia.inode, ib.inode);
  EXPECT_EQ(ia.device, ip.device);
  EXPECT_EQ(ia.inode, ip.inode);
  // The size is 9 because "new state" has nine bytes.
  EXPECT_EQ(ip.size, 9u);
  EXPECT_NE(ia.inode, other.inode);
  // A directory gives no identity at all.
  EXPECT_FALSE(IdentityOfPath(dir_).present);  // a directory is no file of ours
  CloseHandle(a);
  CloseHandle(b);
  // No ".SE$" name is left over from the two state replacements.
  EXPECT_EQ(Names(), (std::vector<std::string>{"00010002.BSY", "PELIDOR.SER", "STATE"}));

  // A file not open without sharing, and a temporary of a dead process, go.
  Write(".pelidor-999999-1.tmp", "left");
  OutputFile mine;
  BeginNewFile(mine, dir_);
  // Dropping dir_ and the slash leaves the bare temporary name that this process itself uses.
  const std::string ownTemp = mine.path.substr(dir_.size() + 1);
  AbandonOutput(mine);
  // A file under this process's own temporary name that no handle holds is removed too.
  Write(ownTemp, "left by this process earlier");
  std::vector<std::string> removed = RemoveStaleTempFiles(dir_);
  // The order of removal is not fixed, so both lists are sorted before they are compared.
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected{".pelidor-999999-1.tmp", ownTemp};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
}

TEST_F(WinFiles, TheDirectoryWatchReportsNamesAddedAndRemovedSinceTheLastLook) {
  Write("1.MSG", "a");
  DirWatch watch;
  std::vector<DirChange> changes;
  // The first sync answers true and reports the entry already there. Later syncs answer false.
  ASSERT_TRUE(SyncDirWatch(watch, dir_, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].name, "1.MSG");
  EXPECT_FALSE(SyncDirWatch(watch, dir_, changes));
  EXPECT_TRUE(changes.empty());

  Write("2.MSG", "b");
  MakeDirectory(At("sub"));
  RemoveFile(At("1.MSG"));
  std::vector<std::string> seen;
  // Changes arrive on their own time. The loop looks up to 100 times, 20 ms apart (about 2 s),
  // until it has seen all three.
  for (int tries = 0; tries < 100 && seen.size() < 3; ++tries) {
    ASSERT_FALSE(SyncDirWatch(watch, dir_, changes));
    for (const DirChange& c : changes) {
      // "+" marks an added name, "-" a removed one, and "/" a directory.
      seen.push_back((c.added ? "+" : "-") + c.name + (c.isDirectory ? "/" : ""));
    }
    if (seen.size() < 3) Sleep(20);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"+2.MSG", "+sub/", "-1.MSG"}));
  CloseDirWatch(watch);
}

TEST_F(WinFiles, TheListingStaysTheDirectorysThroughThousandsOfChanges) {
  for (int i = 0; i < 50; ++i) Write(std::to_string(i) + ".MSG", "");
  DirListing listing;
  std::vector<DirChange> changes;
  ASSERT_TRUE(RefreshListing(listing, dir_, changes));
  EXPECT_EQ(listing.names.size(), 50u);
  // Some 2000 changes of long names, more than the 64 KiB one request
  // gathers: Windows then reports an overflow and the listing is taken
  // again in full; wine hands them over in several requests instead.
  const std::string longName(60, 'n');
  // Each name has 60 n's, a number and ".MSG", about 70 characters or 140 bytes in UTF-16 with its
  // record. Two thousand of them come to roughly 280 KB, well beyond one 64 KiB request.
  for (int i = 0; i < 2000; ++i) Write(longName + std::to_string(i) + ".MSG", "");
  // Removing the even names 0 through 48 takes 25 files away, leaving 25 + 2000 = 2025.
  for (int i = 0; i < 50; i += 2) RemoveFile(At(std::to_string(i) + ".MSG"));
  const std::vector<std::string> real = Names();
  ASSERT_EQ(real.size(), 2025u);
  std::vector<std::string> held;
  for (int tries = 0; tries < 100; ++tries) {
    // The result is ignored here. Only the listing matters, and it is compared with the directory
    // until the two agree.
    RefreshListing(listing, dir_, changes);
    held.assign(listing.names.begin(), listing.names.end());
    if (held == real) break;
    Sleep(20);
  }
  EXPECT_EQ(held, real);
  // The lookup ignores case and answers with the stored spelling. 0.MSG was removed, so it finds
  // nothing.
  EXPECT_EQ(FindInListing(listing, "1.msg"), "1.MSG");
  EXPECT_EQ(FindInListing(listing, "0.msg"), "");
  CloseListing(listing);
}

TEST(WinSysPath, LongPathsTakeTheFormThatLiftsTheLimit) {
  const std::string tail(250, 'x');
  struct Case {
    std::string path;
    std::wstring sys;
  };
  const Case cases[] = {
      {"C:/board/PELIDOR.LOG", L"C:/board/PELIDOR.LOG"},  // short: as it is
      {"C:/board/" + tail, L"\\\\?\\C:\\board\\" + win::Wide(tail)},
      {"C:/board/./net/../" + tail, L"\\\\?\\C:\\board\\" + win::Wide(tail)},
      {"//server/share/" + tail, L"\\\\?\\UNC\\server\\share\\" + win::Wide(tail)},
      {"//?/C:/board/" + tail, L"\\\\?\\C:\\board\\" + win::Wide(tail)},
  };
  for (const Case& c : cases) {
    // Both sides are compared as UTF-8 so that a failure prints readably. Only 20 characters of
    // the path are shown.
    EXPECT_EQ(win::Utf8(win::SysPath(c.path)), win::Utf8(c.sys)) << c.path.substr(0, 20);
  }
}

// wine takes long paths in any form; on Windows this fails without the
// long form.
TEST_F(WinFiles, PathsLongerThanTheSystemsOrdinaryLimitWork) {
  std::string deep = dir_;
  while (deep.size() < 300) deep += "/outbound-of-a-board-far-down";
  MakeDirectories(deep);
  ASSERT_TRUE(IsDirectory(deep));
  OutputFile out;
  ASSERT_TRUE(CreateExclusive(out, deep + "/00010002.OUT"));
  WriteOutput(out, "packet");
  CommitOutput(out);
  // The same OutputFile is used again after its commit.
  BeginNewFile(out, deep);
  WriteOutput(out, "message");
  ASSERT_TRUE(PublishNewFile(out, "1.MSG"));
  // The file is read back with a backslash and in another case.
  EXPECT_EQ(ReadWholeFile(deep + "\\00010002.out"), "packet");
  std::string why;
  FileHandle file = OpenSharedFile(deep + "/1.MSG", why);
  ASSERT_TRUE(HandleOpen(file)) << why;
  EXPECT_EQ(ReadWholeHandle(file, deep), "message");
  CloseHandle(file);
  std::vector<std::string> names;
  for (const DirEntry& e : ListDirectory(deep)) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"00010002.OUT", "1.MSG"}));
  // Removing the top segment removes the whole chain, which leaves the test directory empty.
  RemoveTree(At("outbound-of-a-board-far-down"));
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pel
