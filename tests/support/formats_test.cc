// The rule every test holds a run's changes to the message file against:
// nothing but the marking of unsent headers, the length kept, and in a
// partial last record only the bytes the file holds.
#include "formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testfmt {
namespace {

// Checkpoint, an unsent message (header 2, text 3), an exported one
// (header 4, text 5), a record of another kind (6) that would look unsent,
// and an unsent header as a partial last record of 120 bytes.
struct Sample {
  std::string checkpoint = CheckpointRecord("2", "7", " 1");
  std::string unsent = EncodeHeader(Header{}, 2);
  std::string text = TextRecords({"TO: 1:100/1", "Hi"});
  std::string exported = EncodeHeader(Marked(Header{}), 2);
  std::string other;
  std::string partial;

  Sample() {
    Header h;
    h.flag = "\xE2";
    other = EncodeHeader(h, 1);
    partial = EncodeHeader(Header{}, 2).substr(0, 120);
  }
  std::string Bytes() const { return checkpoint + unsent + text + exported + text + other + partial; }
};

// `record` with byte `index` set to `byte`.
std::string With(std::string record, size_t index, char byte) {
  record.replace(index, 1, 1, byte);
  return record;
}

TEST(MarkingFault, AcceptsOnlyTheMarkingOfUnsentHeaders) {
  const std::string before = Sample().Bytes();
  // The file after the run: the sample with `edit` applied.
  auto after = [](void (*edit)(Sample&)) {
    Sample s;
    edit(s);
    return s.Bytes();
  };
  // A sample whose last record is an unsent header with a subject of 25
  // letters, cut to `length` bytes.
  auto fullSubject = [](size_t length) {
    Header h;
    h.subject = std::string(25, 'S');
    Sample s;
    s.partial = EncodeHeader(h, 2).substr(0, length);
    return s;
  };
  const Sample full = fullSubject(120), short110 = fullSubject(110);
  Sample fullMarked = full, shortMarked = short110;
  fullMarked.partial = With(full.partial, kMarkIndex, '.');
  shortMarked.partial = With(short110.partial, kMarkIndex, '.');

  struct Case {
    const char* name;
    std::string before, after;
    bool allowed;
  };
  const Case cases[] = {
      {"nothing changed", before, before, true},
      {"an unsent header marked", before,
       after([](Sample& s) { s.unsent = MarkHeaderRecord(s.unsent); }), true},
      {"the partial last header marked within its bytes", before,
       after([](Sample& s) { s.partial = MarkHeaderRecord(s.partial); }), true},
      {"a full subject keeps its text, only the mark changes", full.Bytes(), fullMarked.Bytes(),
       true},
      {"a byte appended", before, before + " ", false},
      {"the partial last record cut", before, before.substr(0, before.size() - 1), false},
      {"the partial last record filled out", before, before + std::string(8, ' '), false},
      {"an export mark other than \".\"", before,
       after([](Sample& s) { s.unsent = With(MarkHeaderRecord(s.unsent), kMarkIndex, '!'); }),
       false},
      {"only the mark, the subject left as it was", before,
       after([](Sample& s) { s.unsent = With(s.unsent, kMarkIndex, '.'); }), false},
      {"the \"*\" at the end of the subject field", before,
       after([](Sample& s) { s.unsent = With(With(s.unsent, kMarkIndex, '.'), 99, '*'); }), false},
      {"a marked header with its message number changed", before,
       after([](Sample& s) { s.unsent = With(MarkHeaderRecord(s.unsent), 1, '9'); }), false},
      {"a text record changed", before, after([](Sample& s) { s.text = With(s.text, 0, 'X'); }),
       false},
      {"the checkpoint changed", before,
       after([](Sample& s) { s.checkpoint = With(s.checkpoint, 80, '7'); }), false},
      {"an exported header marked again", before,
       after([](Sample& s) { s.exported = MarkHeaderRecord(s.exported); }), false},
      {"a record of another kind marked", before,
       after([](Sample& s) { s.other = MarkHeaderRecord(s.other); }), false},
      {"the partial last header changed past the subject", before,
       after([](Sample& s) { s.partial = With(MarkHeaderRecord(s.partial), 117, '9'); }), false},
      {"a partial last record too short for the flag, marked", short110.Bytes(),
       shortMarked.Bytes(), false},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.before.size() % kRecord, 0u) << c.name << ": the sample ends in a partial record";
    std::string fault = MarkingFault(c.before, c.after);
    if (c.allowed)
      EXPECT_EQ(fault, "") << c.name;
    else
      EXPECT_NE(fault, "") << c.name;
  }
}

TEST(MarkingFault, NamesTheLengthOrTheRecord) {
  const std::string before = Sample().Bytes();
  EXPECT_EQ(MarkingFault(before, before + "x").rfind("the message file changed its length", 0),
            0u);
  Sample s;
  s.text = With(s.text, 5, 'X');
  EXPECT_EQ(MarkingFault(before, s.Bytes()).rfind("record 3 changed", 0), 0u);
}

}  // namespace
}  // namespace testfmt
