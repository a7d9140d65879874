#include "config/config.h"

#include "platform/files.h"
#include "text/rules.h"

namespace pel {

ConfigFile ParseConfigText(std::string_view contents) {
  ConfigFile file;
  size_t eof = contents.find('\x1A');
  if (eof != std::string_view::npos) contents = contents.substr(0, eof);
  std::string line;
  bool pending = false;
  for (size_t i = 0; i < contents.size(); ++i) {
    char c = contents[i];
    if (c == '\r' || c == '\n') {
      file.lines.push_back(line);
      line.clear();
      pending = false;
      if (c == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') ++i;
      continue;
    }
    line.push_back(c);
    pending = true;
  }
  if (pending) file.lines.push_back(line);
  return file;
}

ConfigFile ReadConfigFile() { return ParseConfigText(ReadWholeFile("PELIDOR.CFG")); }

std::string LookupConfigKey(const ConfigFile& file, std::string_view key, int length) {
  const size_t n = static_cast<size_t>(length);
  for (std::string line : file.lines) {
    if (!line.empty() && line[0] == ';') continue;
    if (line.size() < 3) continue;
    size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) line = RTrimBlanks(line.substr(0, semicolon));
    if (line.size() == n && UpperAscii(RTrimBlanks(line)) == key) return "1";
    if (UpperAscii(line.substr(0, n)) == key) return RTrimBlanks(Mid(line, length + 2));
  }
  return std::string();
}

std::string ReadConfigFileText() { return ReadWholeFile("PELIDOR.CFG"); }

int ConfigKeyLine(const ConfigFile& file, std::string_view key, int length) {
  // Each line is put to LookupConfigKey itself, ahead of a line that
  // carries the key with a value no file line can hold (a line end never
  // stays inside a line): the lookup gives that value exactly when the line
  // before it does not carry the key. So the answer follows the lookup's
  // own rules and cannot differ from them.
  const std::string marker = "\r\n";
  ConfigFile probe;
  probe.lines.resize(2);
  probe.lines[1] = std::string(key) + " " + marker;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    probe.lines[0] = file.lines[i];
    if (LookupConfigKey(probe, key, length) != marker) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace pel
