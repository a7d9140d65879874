// The programs a test binary runs, set by CMake for each binary (see
// board.h).
#include "board.h"

#ifndef E2E_UNDER_WINE
#define E2E_UNDER_WINE 0
#endif
#ifndef STANDIN_BINARY
#define STANDIN_BINARY ""
#endif
#ifndef DEMO_BINARY
#define DEMO_BINARY ""
#endif
#ifndef FAULT_SHIM
#define FAULT_SHIM ""
#endif

namespace e2e {

const bool kUnderWine = E2E_UNDER_WINE != 0;
const char* const kPelidorBinary = PELIDOR_BINARY;
const char* const kMsgformBinary = MSGFORM_BINARY;
const char* const kDumpBinary = DUMP_BINARY;
const char* const kStandinBinary = STANDIN_BINARY;
const char* const kDemoBinary = DEMO_BINARY;
const char* const kFaultShim = FAULT_SHIM;
const char* const kTestSourceDir = TEST_SOURCE_DIR;

}  // namespace e2e
