// The floor of run_nothing beside /bin/true: a process that starts, loads
// the same C++ runtime libraries as the program and ends at once.
#include <string>

int main(int argc, char** argv) {
  std::string name = argc > 0 ? argv[0] : "";
  return name.empty() ? 1 : 0;
}
