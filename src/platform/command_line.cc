#include "platform/command_line.h"

namespace pel {

std::string QuotedArgument(std::string_view arg) {
  arg = arg.substr(0, arg.find('\0'));
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n+1 backslashes and the quote: n backslashes and a quote in the
      // argument.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes not before a quote are taken literally.
      out.append(backslashes, '\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  // Before the closing quote: 2n backslashes are n backslashes.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

bool MakeCommandLine(const std::vector<std::string>& args, std::string& line) {
  if (args.empty()) return false;
  std::string_view name = args[0];
  name = name.substr(0, name.find('\0'));
  if (name.find('"') != std::string_view::npos) return false;
  std::string out;
  if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) {
    out = "\"" + std::string(name) + "\"";
  } else {
    out = std::string(name);
  }
  for (size_t i = 1; i < args.size(); ++i) out += " " + QuotedArgument(args[i]);
  line = std::move(out);
  return true;
}

}  // namespace pel
