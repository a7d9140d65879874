#include "netmail/layout.h"

#include <stdexcept>

#include "text/bytes.h"

namespace pel {

const LayoutField kStoredMessageLayout[kStoredFieldCount] = {
    {"fromName", 0, 36},      {"toName", 36, 36},        {"subject", 72, 72},
    {"dateTime", 144, 20},    {"timesRead", 164, 2},     {"destNode", 166, 2},
    {"origNode", 168, 2},     {"cost", 170, 2},          {"origNet", 172, 2},
    {"destNet", 174, 2},      {"destZone", 176, 2},      {"origZone", 178, 2},
    {"destPoint", 180, 2},    {"origPoint", 182, 2},     {"replyTo", 184, 2},
    {"attribute", 186, 2},    {"nextReply", 188, 2},
};

const LayoutField kPacketHeaderLayout[kPacketFieldCount] = {
    {"origNode", 0, 2},   {"destNode", 2, 2},  {"year", 4, 2},      {"month", 6, 2},
    {"day", 8, 2},        {"hour", 10, 2},     {"minute", 12, 2},   {"second", 14, 2},
    {"baud", 16, 2},      {"type", 18, 2},     {"origNet", 20, 2},  {"destNet", 22, 2},
    {"product", 24, 1},   {"serial", 25, 1},   {"password", 26, 8}, {"origZone", 34, 2},
    {"destZone", 36, 2},  {"fill", 38, 20},
};

const LayoutField kPackedMessageLayout[kPackedFieldCount] = {
    {"type", 0, 2},    {"origNode", 2, 2},   {"destNode", 4, 2}, {"origNet", 6, 2},
    {"destNet", 8, 2}, {"attribute", 10, 2}, {"cost", 12, 2},    {"dateTime", 14, 20},
};

void PutField(std::string& out, size_t base, const LayoutField& f, std::string_view bytes) {
  if (out.size() != base + f.offset || bytes.size() != f.width) {
    throw std::logic_error(std::string("layout field out of place: ") + f.name);
  }
  out.append(bytes.data(), bytes.size());
}

void PutWordField(std::string& out, size_t base, const LayoutField& f, int value) {
  std::string word;
  PutWord16LE(word, value);
  PutField(out, base, f, word);
}

void PutZeroFilledText(std::string& out, size_t base, const LayoutField& f, std::string_view text) {
  std::string field(text.substr(0, f.width - 1));
  field.resize(f.width, '\0');
  PutField(out, base, f, field);
}

}  // namespace pel
