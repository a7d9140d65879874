/*
 * Tests how the import reads its directory and name keys. ReadSettings turns a parsed
 * configuration into Settings, and CheckImportSettings refuses unusable values by throwing a
 * Failure. DiagnoseConfig must then name the same fault at that key's finding. ImportStop turns
 * the throw into its message, or "" when an import may start, and FindingFor picks a key's finding
 * by its index in kConfigKeys. The last test builds real directories, so BADDIR and INBOUND are
 * compared with NETMAIL, OUTBOUND and MSGIN by identity on disk as well as by text.
 */
#include "config/import_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "config/config.h"
#include "config/diagnostics.h"
#include "config/settings.h"
#include "text/failure.h"

namespace pel {
namespace {

// Parses the text and reads the settings in one step, without touching any file.
Settings Read(const std::string& text) { return ReadSettings(ParseConfigText(text)); }

// The words an import stops with, "" when it starts.
std::string ImportStop(const std::string& text) {
  // Every refusal must carry kIllegalArgument. A Failure with another code fails the test but
  // still returns its text, so the wording is checked as well.
  try {
    CheckImportSettings(Read(text));
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, kIllegalArgument);
    return f.what;
  }
  return std::string();
}

// The finding --check gives the key.
Finding FindingFor(const std::string& text, const std::string& key) {
  ConfigDiagnosis d = DiagnoseConfig(text);
  for (int k = 0; k < kConfigKeyCount; ++k) {
    // Findings run parallel to kConfigKeys, so the key's index picks its finding. The name
    // comparison is exact, letter case included.
    if (kConfigKeys[k].name == key) return d.findings[static_cast<size_t>(k)];
  }
  // An unknown key fails the test and yields an empty info finding, so the caller's comparisons
  // still run.
  ADD_FAILURE() << "no key " << key;
  return {Severity::kInfo, ""};
}

TEST(ImportKeys, ReadAsWrittenAndUnknownToTakesSysopWhenUnset) {
  // Values keep their text as written: the trailing slash, the backslashes and the blank inside
  // the name. Only the comment after "bad", with the blanks before it, is dropped.
  Settings s = Read(
      "INBOUND /var/spool/ftn/inbound/\r\nMSGIN C:\\FIDO\\NETMAIL\r\nBADDIR bad ; set aside\r\n"
      "USERLIST users.txt\r\nUNKNOWNTO Joe Sysop\r\n");
  EXPECT_EQ(s.inboundDir, "/var/spool/ftn/inbound/");
  EXPECT_EQ(s.msginDir, "C:\\FIDO\\NETMAIL");
  EXPECT_EQ(s.badDir, "bad");
  EXPECT_EQ(s.userList, "users.txt");
  EXPECT_EQ(s.unknownTo, "Joe Sysop");
  // Without UNKNOWNTO the setting falls back to the literal name SYSOP, not to the SYSOP key's
  // value "Joe".
  EXPECT_EQ(Read("SYSOP Joe\r\n").unknownTo, "SYSOP");
  EXPECT_EQ(Read("UNKNOWNTO\r\n").unknownTo, "1") << "a key alone reads as 1, as every key does";
}

// Each key's value by itself: what an import refuses, in the words it
// stops with.
TEST(ImportKeys, MalformedValuesStopAnImportInWords) {
  struct Case {
    const char* name;
    std::string text;
    std::string stop;  // "" when an import starts
  };
  // Worked examples: the 29-character name is cut to its first 22 characters and upper-cased,
  // giving BARTHOLOMEW FEATHERSTO. The two UTF-8 bytes are dropped, giving REN, while 0x82 comes
  // out as the E of RENE. Where the directories are not there they are compared by text, with "\"
  // and "/" taken alike and a separator at the end ignored, but letter case kept.
  const std::vector<Case> cases = {
      {"packets and a BADDIR", "INBOUND in\r\nBADDIR bad\r\n", ""},
      {"a tosser's directory only", "MSGIN netmail\r\n", ""},
      {"MSGIN may be NETMAIL", "NETMAIL netmail\r\nMSGIN netmail\r\n", ""},
      {"a blank inside a path is a name", "INBOUND C:\\My Fido\\in\r\nBADDIR bad\r\n", ""},
      {"a name with a point and digits", "MSGIN m\r\nUNKNOWNTO J. Smith 2nd\r\n", ""},
      {"a name of exactly 22", "MSGIN m\r\nUNKNOWNTO ABCDEFGHIJKLMNOPQRSTUV\r\n", ""},
      {"quoted path", "INBOUND \"C:\\FIDO\\IN\"\r\nBADDIR bad\r\n",
       "PELIDOR.CFG: INBOUND \"\"C:\\FIDO\\IN\"\": is written in double quotes, which a run "
       "keeps as part of the name; write it without them"},
      {"a tab in a path", "INBOUND in\r\nBADDIR bad\tdir\r\n",
       "PELIDOR.CFG: BADDIR \"bad\\x09dir\": holds a control character, which no path a sysop "
       "means holds"},
      {"USERLIST quoted at the end only", "MSGIN m\r\nUSERLIST users.txt\"\r\n",
       "PELIDOR.CFG: USERLIST \"users.txt\"\": is written in double quotes, which a run keeps "
       "as part of the name; write it without them"},
      {"a name longer than the board's To", "MSGIN m\r\nUNKNOWNTO Bartholomew Featherstonehaugh\r\n",
       "PELIDOR.CFG: UNKNOWNTO \"Bartholomew Featherstonehaugh\": is longer than the 22 "
       "characters of the board's To, so mail would go to \"BARTHOLOMEW FEATHERSTO\""},
      {"a name in UTF-8", "MSGIN m\r\nUNKNOWNTO Ren\xC3\xA9\r\n",
       "PELIDOR.CFG: UNKNOWNTO \"Ren\\xC3\\xA9\": holds characters the board does not keep in a "
       "name, so mail would go to \"REN\""},
      {"a name of code page 437 letters is kept as its capitals", "MSGIN m\r\nUNKNOWNTO Ren\x82\r\n",
       "PELIDOR.CFG: UNKNOWNTO \"Ren\\x82\": holds characters the board does not keep in a "
       "name, so mail would go to \"RENE\""},
      {"a name of no letter", "MSGIN m\r\nUNKNOWNTO ~~~\r\n",
       "PELIDOR.CFG: UNKNOWNTO \"~~~\": holds no letter the board shows in a name"},
      {"nothing to read", "SYSOP Joe\r\n",
       "PELIDOR.CFG: INBOUND: not set, nor is MSGIN: an import reads packets from the mailer's "
       "inbound (INBOUND) or stored messages from a tosser's directory (MSGIN)"},
      {"INBOUND without BADDIR", "INBOUND in\r\n",
       "PELIDOR.CFG: BADDIR: not set, while INBOUND is: an import sets damaged, wrong-password "
       "and misaddressed packets aside there and keeps mail for other systems there"},
      {"BADDIR is INBOUND, written with another separator", "INBOUND C:\\FIDO\\IN\\\r\nBADDIR C:/FIDO/IN\r\n",
       "PELIDOR.CFG: BADDIR: names the same directory as INBOUND (\"C:\\FIDO\\IN\\\"); BADDIR "
       "must be a directory of its own"},
      {"BADDIR is NETMAIL, where a mailer would send kept mail on",
       "NETMAIL /ftn/netmail\r\nMSGIN /ftn/in\r\nBADDIR /ftn/netmail/\r\n",
       "PELIDOR.CFG: BADDIR: names the same directory as NETMAIL (\"/ftn/netmail\"); BADDIR must "
       "be a directory of its own"},
      {"BADDIR is MSGIN", "MSGIN m\r\nBADDIR m\r\n",
       "PELIDOR.CFG: BADDIR: names the same directory as MSGIN (\"m\"); BADDIR must be a "
       "directory of its own"},
      {"BADDIR is OUTBOUND", "INBOUND i\r\nOUTBOUND o\r\nBADDIR o\r\n",
       "PELIDOR.CFG: BADDIR: names the same directory as OUTBOUND (\"o\"); BADDIR must be a "
       "directory of its own"},
      {"letter case tells directories apart", "INBOUND /ftn/In\r\nBADDIR /ftn/in\r\n", ""},
      {"INBOUND is OUTBOUND, where the export's packets wait for the mailer",
       "OUTBOUND /ftn/out/\r\nINBOUND /ftn/out\r\nBADDIR bad\r\n",
       "PELIDOR.CFG: INBOUND: names the same directory as OUTBOUND (\"/ftn/out/\"); INBOUND must be the "
       "mailer's inbound directory, one of its own"},
      {"INBOUND is NETMAIL, written with another separator",
       "NETMAIL C:\\FIDO\\MAIL\r\nINBOUND C:/FIDO/MAIL/\r\nBADDIR bad\r\n",
       "PELIDOR.CFG: INBOUND: names the same directory as NETMAIL (\"C:\\FIDO\\MAIL\"); INBOUND must be the "
       "mailer's inbound directory, one of its own"},
      {"INBOUND is MSGIN", "MSGIN m\r\nINBOUND m\r\nBADDIR bad\r\n",
       "PELIDOR.CFG: INBOUND: names the same directory as MSGIN (\"m\"); INBOUND must be the mailer's "
       "inbound directory, one of its own"},
  };
  // The case name is printed on failure, since the stop texts of different cases look alike.
  for (const Case& c : cases) {
    EXPECT_EQ(ImportStop(c.text), c.stop) << c.name;
  }
}

// --check gives each import key's fault with the key, in the words an
// import stops with, and says an export is not stopped by it; an export
// board with none of the keys set has nothing to fix.
TEST(ImportKeys, CheckNamesTheFaultAtItsKey) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    Severity severity;
    std::string words;
  };
  // --check appends this to an import fault, so the sysop knows an export still runs. Compared
  // with an import's stop, the words lose the file-name prefix and gain the value and its line
  // after the key.
  const std::string stops = "; an import stops while reading the configuration (an export does "
                            "not read it)";
  // UNKNOWNTO without USERLIST is only a note, since an import still starts; with USERLIST it is
  // plain info. An export-only file gives info for every import key.
  const std::vector<Case> cases = {
      {"export only", "SYSOP Joe\r\n", "INBOUND", Severity::kInfo, "INBOUND: not set"},
      {"export only, UNKNOWNTO", "SYSOP Joe\r\n", "UNKNOWNTO", Severity::kInfo,
       "UNKNOWNTO: not set: an import posts mail to ALL, and mail for a name not on "
       "USERLIST, to the name SYSOP"},
      {"a sound INBOUND", "INBOUND in\r\nBADDIR bad\r\n", "INBOUND", Severity::kInfo,
       "INBOUND: \"in\" (line 1)"},
      {"BADDIR missing", "INBOUND in\r\n", "BADDIR", Severity::kProblem,
       "BADDIR: not set, while INBOUND is: an import sets damaged, wrong-password and "
       "misaddressed packets aside there and keeps mail for other systems there" + stops},
      {"BADDIR is NETMAIL", "NETMAIL n\r\nMSGIN m\r\nBADDIR n\r\n", "BADDIR", Severity::kProblem,
       "BADDIR: \"n\" (line 3): names the same directory as NETMAIL (\"n\"); BADDIR must be a "
       "directory of its own" + stops},
      {"a quoted USERLIST", "MSGIN m\r\nUSERLIST \"u.txt\"\r\n", "USERLIST", Severity::kProblem,
       "USERLIST: \"\"u.txt\"\" (line 2): is written in double quotes, which a run keeps as "
       "part of the name; write it without them" + stops},
      {"UNKNOWNTO without USERLIST", "MSGIN m\r\nUNKNOWNTO Joe\r\n", "UNKNOWNTO", Severity::kNote,
       "UNKNOWNTO: \"Joe\" (line 2): takes only mail to ALL without USERLIST, which lists "
       "the board's users"},
      {"UNKNOWNTO with USERLIST", "MSGIN m\r\nUSERLIST u\r\nUNKNOWNTO Joe\r\n", "UNKNOWNTO",
       Severity::kInfo, "UNKNOWNTO: \"Joe\" (line 3)"},
      {"UNKNOWNTO too long", "USERLIST u\r\nUNKNOWNTO Bartholomew Featherstonehaugh\r\n",
       "UNKNOWNTO", Severity::kProblem,
       "UNKNOWNTO: \"Bartholomew Featherstonehaugh\" (line 2): is longer than the 22 characters "
       "of the board's To, so mail would go to \"BARTHOLOMEW FEATHERSTO\"" + stops},
  };
  for (const Case& c : cases) {
    Finding f = FindingFor(c.text, c.key);
    EXPECT_EQ(f.text, c.words) << c.name;
    EXPECT_EQ(f.severity, c.severity) << c.name;
  }
  // None of these lines is taken for an unknown key.
  ConfigDiagnosis d = DiagnoseConfig("INBOUND i\r\nMSGIN m\r\nBADDIR b\r\nUSERLIST u\r\nUNKNOWNTO x\r\n");
  // A full set of import keys must raise no problem at all, so none of them is taken for an
  // unknown key or a near miss of another.
  for (const Finding& f : d.findings) EXPECT_NE(f.severity, Severity::kProblem) << f.text;
}

// BADDIR is compared with the other directories as a run finds them, by
// identity while both are there: another way of writing NETMAIL or
// INBOUND (through ".", "..", another letter case, a separator at the
// end, a link to it) is that directory, for the run and for --check
// alike; while one of the two is missing they are compared by their text.
// MSGIN may still be NETMAIL. INBOUND is compared with OUTBOUND, NETMAIL
// and MSGIN the same way.
TEST(ImportKeys, DirectoriesThatAreThereAreComparedByIdentity) {
  // The directories are made by relative name, while one case names scratch.path + "/out" as the
  // full path of "out". The cases therefore need the working directory to be the scratch
  // directory.
  ScratchDir scratch(true);
  ASSERT_FALSE(scratch.path.empty());
  // ASSERT because every case below relies on these four directories being there.
  for (const char* dir : {"netmail", "in", "bad", "out"}) ASSERT_TRUE(std::filesystem::create_directory(dir));
  struct Case {
    const char* name;
    std::string text;
    std::string stop;  // "" when an import starts
    // The stop names BADDIR unless a case gives another key; the INBOUND cases pass "INBOUND".
    const char* key = "BADDIR";  // the key the stop names
  };
  const std::string same = "PELIDOR.CFG: BADDIR: names the same directory as ";
  const std::string inboundIs = "PELIDOR.CFG: INBOUND: names the same directory as ";
  const std::string inboundOwn = "; INBOUND must be the mailer's inbound directory, one of its own";
  const std::string bad = "BADDIR bad\r\n";
  const std::string own = "; BADDIR must be a directory of its own";
  const std::string in = "INBOUND in\r\n";
  // Worked examples: "bad/../in" resolves to "in", which is INBOUND. "gone" is not there, so
  // "./gone" and "gone" differ by text and pass, but "gone/" equals "gone" once its final
  // separator is dropped.
  std::vector<Case> cases = {
      {"through .", "NETMAIL netmail\r\n" + in + "BADDIR ./netmail\r\n", same + "NETMAIL (\"netmail\")" + own},
      {"another letter case, a separator at the end", "NETMAIL netmail\r\n" + in + "BADDIR NetMail\\\r\n",
       same + "NETMAIL (\"netmail\")" + own},
      {"through another directory", "NETMAIL netmail\r\n" + in + "BADDIR bad/../in\r\n",
       same + "INBOUND (\"in\")" + own},
      {"a full path against a relative one", "OUTBOUND " + scratch.path + "/out\r\n" + in + "BADDIR out\r\n",
       same + "OUTBOUND (\"" + scratch.path + "/out\")" + own},
      {"a directory of its own", "NETMAIL netmail\r\n" + in + "BADDIR bad\r\n", ""},
      {"MSGIN may be NETMAIL", "NETMAIL ./netmail\r\nMSGIN netmail/\r\n" + in + "BADDIR bad\r\n", ""},
      {"missing, other texts", "NETMAIL gone\r\n" + in + "BADDIR ./gone\r\n", ""},
      {"missing, the same text", "NETMAIL gone\r\n" + in + "BADDIR gone/\r\n", same + "NETMAIL (\"gone\")" + own},
      {"INBOUND is OUTBOUND in another letter case", "OUTBOUND out\r\nINBOUND OUT/\r\n" + bad,
       inboundIs + "OUTBOUND (\"out\")" + inboundOwn, "INBOUND"},
      {"INBOUND is NETMAIL through another directory", "NETMAIL netmail\r\nINBOUND in/../netmail\r\n" + bad,
       inboundIs + "NETMAIL (\"netmail\")" + inboundOwn, "INBOUND"},
      {"INBOUND of its own beside OUTBOUND and NETMAIL", "NETMAIL netmail\r\nOUTBOUND out\r\n" + in + bad, "",
       "INBOUND"},
  };
#ifndef _WIN32
  // Links are made only outside Windows. A link resolves to its target, so "alias" is NETMAIL and
  // "mailer" is OUTBOUND.
  std::filesystem::create_directory_symlink("netmail", "alias");
  cases.push_back({"a link to it", "NETMAIL netmail\r\n" + in + "BADDIR alias\r\n", same + "NETMAIL (\"netmail\")" + own});
  std::filesystem::create_directory_symlink("out", "mailer");
  cases.push_back({"INBOUND a link to OUTBOUND", "OUTBOUND out\r\nINBOUND mailer\r\n" + bad,
                   inboundIs + "OUTBOUND (\"out\")" + inboundOwn, "INBOUND"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportStop(c.text), c.stop);
    const Finding f = FindingFor(c.text, c.key);
    // A case with no stop may still give a note or info at the key, just no problem.
    if (c.stop.empty()) {
      EXPECT_NE(f.severity, Severity::kProblem) << f.text;
    } else {
      EXPECT_EQ(f.severity, Severity::kProblem);
      EXPECT_NE(f.text.find(c.stop.substr(("PELIDOR.CFG: " + std::string(c.key) + ": ").size())), std::string::npos)
          << f.text;
    }
  }
}

}  // namespace
}  // namespace pel
