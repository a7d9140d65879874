// An interruption (Ctrl-C, hangup, terminate) takes effect between two
// messages: the message in hand is finished and marked, the rest wait for
// the next run, and nothing is left half-written.
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

TEST(Interrupt, StopsBetweenMessagesWithTheCurrentOneFinished) {
  E2E_REQUIRE_FAKETIME();
  for (const char* signal : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    Board board;
    MessageFile file;
    Message noDestination;
    noDestination.lines = {"Hello without an address", "text"};
    file.messages = {noDestination, Message{}};
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    // The letter poster interrupts Pelidor while the first message's failure
    // letter is being posted.
    WriteFile(board.Path("MSGFORM"), std::string("#!/bin/sh\nkill -") + signal + " $PPID\n");
    MakeExecutable(board.Path("MSGFORM"));

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 1));
    MessageFile after = file;
    after.messages[0].header = Marked(after.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(BeginLine() +
                              "* Pelidor did not export message 1 (record 2, from JOHN SMITH to "
                              "BOB JONES): its first line \"Hello without an address\" does not "
                              "begin with TO:\r\n"
                              "* Pelidor barfed all over JOHN SMITH with message #   1 to "
                                        "BOB JONES\r\n"
                                        "* Pelidor was stopped on request; the remaining messages "
                                        "wait for the next run\r\n" +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{});
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));

    // The next run takes up the message that waited.
    RunResult second = RunPelidor(board);
    EXPECT_TRUE(RanWith(second, 0));
    EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
  }
}

}  // namespace
}  // namespace e2e
