// pelidor-dump FILE...: shows packets, stored messages and the RBBS-PC
// message file in readable form (see dump.h and pelidor-dump(1)).
#include <iostream>
#include <string>
#include <vector>

#include "dump.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = pel::RunDump(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
