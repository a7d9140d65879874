#!/usr/bin/env bash
# The Windows programs under wine: cross-builds them and their unit tests
# (build-win/), builds the end-to-end tests that run them (build/,
# pelidor_e2e_wine_tests), then runs
#   1. the unit tests (pelidor_unit_tests.exe) under wine,
#   2. the end-to-end tests that can run under wine (the filter below),
#   3. the Windows rows (WindowsRows.*: drive-letter and UNC paths, names
#      Windows cannot use, read-only files, a file held without sharing,
#      a batch file as MSGFORM),
#   4. the demo comparison (DemoComparison.*: the demo board made and run on
#      Linux and under wine gives the same bytes, MSGID serials masked).
# Exits non-zero when anything fails; prints how long it took.
#
# Needs (scripts/setup.sh installs them): g++-mingw-w64-x86-64-posix,
# wine64, googletest (its sources), faketime, e2fsprogs (chattr).
#
# The fixed clock: faketime, with a persistent wineserver started here,
# outside faketime (a wineserver started under faketime would take the
# frozen clock for its own timers). Each run gets NO_FAKE_STAT=1 (with faked
# file times wine takes its prefix for an old one and sets it up again) and
# FAKETIME_DONT_FAKE_MONOTONIC=1 (with a frozen monotonic clock wine's waits
# never end); see tests/e2e/board.cc.
set -uo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

win=${PELIDOR_WIN_BUILD:-build-win}
linux=${PELIDOR_LINUX_BUILD:-build}
failures=()

step() { echo "=== $*"; }
elapsed() { echo "$(( $(date +%s) - started )) s"; }

# End-to-end tests that cannot run under wine, and why (each was run under
# wine and fails for this reason, not for a fault of the Windows program):
#   DumpTool.*            runs pelidor-dump itself, not through the launcher,
#                         and through prlimit; FIFOs
#   Msgform.FailingPartWayLeavesTheMessageFileAsItWas
#                         runs msgform itself, under prlimit (a file-size
#                         limit)
#   Hostile.*             symbolic links, FIFOs and hard links planted in the
#                         board; a shell-script MSGFORM
#   Interrupt.*           signals sent by a shell-script MSGFORM (kill $PPID)
#   SystemFaults.WriteFailuresLeaveEveryMessageUnmarked,
#   SystemFaults.UnwritableLogIsReportedOnScreen
#                         setpriv (a non-root user) and prlimit
#   RunEnds.UnwritableLogStopsTheRunWithAReportOnScreen,
#   SystemFaults.ExportLineThatCannotBeLoggedStillCountsAsExported
#                         a file-size limit (prlimit), which wine meets with
#                         its own signal handler instead of a disk-full error
#   SystemFaults.FailingLetterPosterIsLogged,
#   Accounted.FailureLetterThatCannotBeWrittenLeavesTheMessageForTheNextRun,
#   Notices.LetterFileRemovedByThePosterIsNoFailure,
#   Notices.HeaderChangedDuringTheRunIsNotUndone,
#   Recovery.OwedLetterIsPostedOnceWhenItsMessageIsSettled,
#   Recovery.FailureLetterNotedAsPostedIsNotPostedAgain,
#   Durability.EveryRunEndLeavesWholePacketsAndNoBusyFlag,
#   Durability.RunsInTheSameSecondGiveDisjointSerials
#                         a shell-script MSGFORM that acts during the run
#                         (wine starts it detached: its effects and exit
#                         status are lost)
#   Accounted.TheCheckForetellsWhatTheRunDoesWithEveryMessage
#                         symbolic links planted in the outbound; setpriv
#   Check.PacketBoardForetellsDirectoriesFlagsAndPackets,
#   Durability.OnlyOwnBusyFlagsOfEndedProcessesAreRemoved
#                         busy flags naming Linux processes (pid, boot id)
#   Durability.PastTheOpenPacketsLimitTheOldestIsClosedAndItsFlagKept,
#   Durability.MoreNodesThanTheOpenFileLimitAllowsAreWrittenInSeveralGroups
#                         strace and prlimit --nofile (Windows has no
#                         open-file limit on handles)
#   Check.ForetellsWhatARunDoesWithTheBoardsPlaces
#                         rows with busy flags naming Linux processes, the
#                         lock held by a Linux flock and setpriv
#   Durability.SecondRunWaitsForTheMessageFileLockThenStops
#                         the lock is held by a Linux process (flock), which
#                         the Windows program's byte-range lock does not see;
#                         the Windows lock has unit tests of its own
#   Recovery.PacketOfAnUnfinishedGroupIsSettledByItsContent,
#   Recovery.TornPacketOfANodeTheMailerHoldsWaitsForTheNextRun,
#   Recovery.MessageIsWholeOnlyByItsLengthAndDigest,
#   Recovery.AnotherPacketUnderTheSameIdentityIsNeverCut,
#   Recovery.EmptyFlagAtTheRecordedNameIsNotTakenForPelidors,
#   Recovery.HugeSparsePacketIsReadInWindows
#                         write-ahead records made with the Linux device and
#                         inode numbers of the packets
#   Import.SettlesWhatAStoppedImportLeft
#                         write-ahead records made with the Linux device and
#                         inode numbers of the packet
#   Msgin.OnlyPlainMessagesAreTakenInTurnAndDupesOnce
#                         a symbolic link and a second name planted in MSGIN
#                         (wine shows a Linux link to the Windows program as
#                         the file it leads to)
#   Recovery.RecordThatIsNotPelidorsOwnIsRefused
#                         POSIX modes and owners (the Windows program
#                         compares neither: the volume's ACL decides), a
#                         FIFO, and records with Linux inode numbers
# The rows that only Windows has run in the same binary (WindowsRows.*),
# and so does the demo comparison (DemoComparison.*).
E2E_FILTER='*-DumpTool.*:Msgform.FailingPartWayLeavesTheMessageFileAsItWas:Hostile.*:Interrupt.*'
E2E_FILTER+=':SystemFaults.WriteFailuresLeaveEveryMessageUnmarked'
E2E_FILTER+=':SystemFaults.UnwritableLogIsReportedOnScreen'
E2E_FILTER+=':RunEnds.UnwritableLogStopsTheRunWithAReportOnScreen'
E2E_FILTER+=':SystemFaults.ExportLineThatCannotBeLoggedStillCountsAsExported'
E2E_FILTER+=':SystemFaults.FailingLetterPosterIsLogged'
E2E_FILTER+=':Accounted.FailureLetterThatCannotBeWrittenLeavesTheMessageForTheNextRun'
E2E_FILTER+=':Notices.LetterFileRemovedByThePosterIsNoFailure'
E2E_FILTER+=':Notices.HeaderChangedDuringTheRunIsNotUndone'
E2E_FILTER+=':Recovery.OwedLetterIsPostedOnceWhenItsMessageIsSettled'
E2E_FILTER+=':Recovery.FailureLetterNotedAsPostedIsNotPostedAgain'
E2E_FILTER+=':Durability.EveryRunEndLeavesWholePacketsAndNoBusyFlag'
E2E_FILTER+=':Durability.RunsInTheSameSecondGiveDisjointSerials'
E2E_FILTER+=':Accounted.TheCheckForetellsWhatTheRunDoesWithEveryMessage'
E2E_FILTER+=':Check.PacketBoardForetellsDirectoriesFlagsAndPackets'
E2E_FILTER+=':Check.ForetellsWhatARunDoesWithTheBoardsPlaces'
E2E_FILTER+=':Durability.OnlyOwnBusyFlagsOfEndedProcessesAreRemoved'
E2E_FILTER+=':Durability.PastTheOpenPacketsLimitTheOldestIsClosedAndItsFlagKept'
E2E_FILTER+=':Durability.MoreNodesThanTheOpenFileLimitAllowsAreWrittenInSeveralGroups'
E2E_FILTER+=':Durability.SecondRunWaitsForTheMessageFileLockThenStops'
E2E_FILTER+=':Recovery.PacketOfAnUnfinishedGroupIsSettledByItsContent'
E2E_FILTER+=':Recovery.TornPacketOfANodeTheMailerHoldsWaitsForTheNextRun'
E2E_FILTER+=':Recovery.MessageIsWholeOnlyByItsLengthAndDigest'
E2E_FILTER+=':Recovery.AnotherPacketUnderTheSameIdentityIsNeverCut'
E2E_FILTER+=':Recovery.EmptyFlagAtTheRecordedNameIsNotTakenForPelidors'
E2E_FILTER+=':Recovery.HugeSparsePacketIsReadInWindows'
E2E_FILTER+=':Recovery.RecordThatIsNotPelidorsOwnIsRefused'
E2E_FILTER+=':Import.SettlesWhatAStoppedImportLeft'
E2E_FILTER+=':Msgin.OnlyPlainMessagesAreTakenInTurnAndDupesOnce'

# Unit tests whose system answer wine gives differently from Windows, and why:
#   PlatformNewFiles.ANameTooLongIsSaidToBeSo
#                         wine answers a name longer than 255 characters with
#                         "file not found", Windows with "name too long"
UNIT_FILTER='*-PlatformNewFiles.ANameTooLongIsSaidToBeSo'

step "cross-building the Windows programs and unit tests in $win/"
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DPELIDOR_TESTS=ON >/dev/null &&
  cmake --build "$win" -j2 --target pelidor msgform pelidor-dump make-demo-board \
    pelidor_unit_tests pelidor_test_msgform_standin pelidor_test_share_holder ||
  { echo "windows_tests: the cross-build failed"; exit 1; }

step "building the end-to-end tests for wine in $linux/"
cmake -S . -B "$linux" -DPELIDOR_TESTS=ON -DPELIDOR_WINDOWS_BUILD_DIR="$(pwd)/$win" >/dev/null &&
  cmake --build "$linux" -j2 --target pelidor_e2e_wine_tests ||
  { echo "windows_tests: the build of the wine end-to-end tests failed"; exit 1; }
echo "builds done after $(elapsed)"

# Wine in a prefix of its own inside the build tree; its wineserver kept
# running for the whole script (each start is then fast) and stopped at the
# end.
export WINEPREFIX="$(pwd)/$win/wine-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "making the wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
# `wineserver -p` makes no server persistent that runs already (the one
# wineboot started ends a few seconds after its last client, and the next
# run would start one of its own under faketime): any is stopped first.
wineserver -k 2>/dev/null
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
# A first start brings up wine's own services; done here, with the real
# clock and outside every test's process group, by a run on the demo board
# (without it the first run under faketime may hang).
warm=$(mktemp -d "$(pwd)/$win/warm-up.XXXXXX")
(cd "$warm" && wine ../make-demo-board.exe demo && cd demo && wine ../../pelidor.exe) \
  >/dev/null 2>&1
rm -rf "$warm"

step "unit tests under wine"
scratch=$(mktemp -d "$(pwd)/$win/unit-run.XXXXXX")
(cd "$scratch" && TZ=UTC wine "../pelidor_unit_tests.exe" --gtest_filter="$UNIT_FILTER" --gtest_brief=1) ||
  failures+=("unit tests")
rm -rf "$scratch"

step "the ZIP, made from $win/ by scripts/windows_zip.sh, and unpacked"
zip=$(bash scripts/windows_zip.sh "$win" | tail -1) && [ -f "$zip" ] ||
  { echo "windows_tests: the ZIP could not be made"; exit 1; }
zip=$(realpath "$zip")
rm -rf "$win/unzipped" && mkdir -p "$win/unzipped" && (cd "$win/unzipped" && unzip -q "$zip") ||
  { echo "windows_tests: cannot unpack $zip"; exit 1; }
# The demo comparison runs the ZIP's programs.
export PELIDOR_WINDOWS_PROGRAMS="$(pwd)/$win/unzipped"

step "end-to-end tests, the Windows rows and the demo comparison under wine"
# wine now and then fails to start a program under load (exit 1, nothing
# printed, nothing written): a test that failed is run once more on its own,
# and both outcomes are shown; one that fails again is a failure.
e2e_out=$(mktemp)
if ! "$linux/pelidor_e2e_wine_tests" --gtest_filter="$E2E_FILTER" --gtest_brief=1 | tee "$e2e_out"; then
  failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_]*\.[A-Za-z0-9_]*\).*/\1/p' "$e2e_out" | sort -u | paste -sd: -)
  if [ -n "$failed" ]; then
    echo "windows_tests: running again on their own: $failed"
    "$linux/pelidor_e2e_wine_tests" --gtest_filter="$failed" --gtest_brief=1 ||
      failures+=("end-to-end tests under wine")
  else
    failures+=("end-to-end tests under wine")
  fi
fi
rm -f "$e2e_out"

step "the README's Windows examples, as written, with the ZIP's programs"
(unset WINEPREFIX; bash tests/windows/readme_test.sh "$zip" README.md) ||
  failures+=("the README's Windows examples")

echo "windows_tests: took $(elapsed)"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'windows_tests: FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "windows_tests: all passed"
