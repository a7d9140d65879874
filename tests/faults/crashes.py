#!/usr/bin/env python3
"""Power-loss crash states of a real export, and what the next run makes of
them.

One run on the fault tests' board is recorded with strace: every call that
changes a file or a directory of the board, with its bytes. From the record
the states a power loss may leave are rebuilt on disk:

  * every prefix of the operations (the machine stopped there, everything
    before it reached the disk);
  * the last write of a prefix torn at each 512-byte boundary;
  * for each sync, what had been synced before it plus a subset of the
    operations not yet synced (the empty subset always, then subsets drawn
    with a fixed seed);

and each state once more with every whole output the run made taken away,
as a mailer or tosser takes them.

An operation is synced by a later fsync/fdatasync of its file (data) or of
its directory (names) before the crash. On each state the program runs
again, once, without faults; the board must then hold every unsent message
exactly once with the MSGID serial it had in the crash state's outputs, no
serial twice, the packet and stored message that waited before the run
intact, no busy flag, temporary file or record left, and every message
marked; a message whose output was taken and not marked goes out again with
the serial it had. The board holds messages refused for a fault in
themselves too: in every crash state, and after the next run, each one
marked has its lines in the log (the log is synced before the marks), and
the log's times never go back.

With --import the recorded run is an import (pelidor --import) on the
import fault test's board: its states are built the same way, and each
must show the board a whole view (75-81 never past the records on disk,
every header below it whole, the text on disk); the next import must then
leave every message posted exactly once where the board looks, 1-8 the
highest number, no packet left in INBOUND, the damaged packet set aside
once, the mail for another system kept once, a log line naming every
packet posted, and no record or temporary file. The log is synced before
a packet leaves INBOUND, so no power loss keeps a packet's removal and
loses its line.

usage: crashes.py --pelidor BIN [--sample] [--import] [--flavour MSG|OUT]... [--kind small|full]
                  [--subsets N] [--keep DIR] [-v]
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faults  # noqa: E402
import import_faults  # noqa: E402

TRACED = ("openat,open,creat,write,pwrite64,ftruncate,fsync,fdatasync,link,linkat,rename,"
          "renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,close,fcntl,dup,dup2,dup3")
LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
HEX = re.compile(r"(?:\\x[0-9a-f]{2})+")
SECTOR = 512


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


def quoted(arg):
    """The bytes of a quoted argument ("\\x41\\x42"), or None."""
    if len(arg) >= 2 and arg[0] == '"' and arg.endswith('"'):
        return unhex(arg[1:-1])
    if arg.startswith('"') and arg.endswith('"...'):
        raise SystemExit("crashes: strace cut a buffer short; raise -s")
    return None


def fd_of(arg):
    m = re.match(r"^(-?\d+)", arg)
    return int(m.group(1)) if m else None


def split_args(text):
    # Quoted texts hold only \\xNN escapes, so ", " separates arguments.
    return text.split(", ")


# ---------------------------------------------------------------------------
# The board as a set of names, directories and file contents


class Disk:
    def __init__(self):
        self.files = {}   # relative path -> inode
        self.dirs = {""}  # relative paths
        self.data = {}    # inode -> bytearray
        self.next_inode = 1

    @staticmethod
    def of_tree(root):
        disk = Disk()
        for top, dirs, files in os.walk(root):
            rel = os.path.relpath(top, root)
            rel = "" if rel == "." else rel
            for d in dirs:
                disk.dirs.add(os.path.join(rel, d))
            for f in files:
                with open(os.path.join(top, f), "rb") as fh:
                    disk.add_file(os.path.join(rel, f), fh.read())
        return disk

    def add_file(self, rel, content):
        inode = self.new_inode()
        self.data[inode] = bytearray(content)
        self.files[rel] = inode
        return inode

    def new_inode(self):
        inode = self.next_inode
        self.next_inode += 1
        self.data.setdefault(inode, bytearray())
        return inode

    def copy(self):
        other = Disk()
        other.files = dict(self.files)
        other.dirs = set(self.dirs)
        other.data = {k: bytearray(v) for k, v in self.data.items()}
        other.next_inode = self.next_inode
        return other

    def apply(self, op, cut=None):
        kind = op[0]
        if kind == "write":
            _, inode, offset, data = op
            if cut is not None:
                data = data[:cut]
            buf = self.data.setdefault(inode, bytearray())
            if len(buf) < offset:
                buf.extend(b"\0" * (offset - len(buf)))
            buf[offset:offset + len(data)] = data
        elif kind == "trunc":
            _, inode, length = op
            buf = self.data.setdefault(inode, bytearray())
            del buf[length:]
            buf.extend(b"\0" * (length - len(buf)))
        elif kind == "link":
            _, path, inode = op
            if os.path.dirname(path) in self.dirs:
                self.data.setdefault(inode, bytearray())
                self.files[path] = inode
        elif kind == "unlink":
            self.files.pop(op[1], None)
        elif kind == "rename":
            _, src, dst = op
            inode = self.files.pop(src, None)
            if inode is not None and os.path.dirname(dst) in self.dirs:
                self.files[dst] = inode
        elif kind == "mkdir":
            if os.path.dirname(op[1]) in self.dirs:
                self.dirs.add(op[1])
        elif kind == "rmdir":
            self.dirs.discard(op[1])

    def write_tree(self, root):
        for d in sorted(self.dirs, key=len):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        written = {}
        for rel, inode in sorted(self.files.items()):
            if os.path.dirname(rel) not in self.dirs:
                continue
            # Two names of one file stay one file with two links.
            if inode in written:
                os.link(written[inode], os.path.join(root, rel))
                continue
            with open(os.path.join(root, rel), "wb") as f:
                f.write(bytes(self.data.get(inode, b"")))
            written[inode] = os.path.join(root, rel)


def touches(op):
    """What an operation changes, for the syncs: ("inode", n) or ("dir", path)."""
    if op[0] in ("write", "trunc"):
        return ("inode", op[1])
    if op[0] == "rename":
        return ("dir", os.path.dirname(op[2]))
    return ("dir", os.path.dirname(op[1]))


# ---------------------------------------------------------------------------
# Recording


def record(args, template, work, run_args=(), exits=(0,)):
    board = os.path.join(work, "board")
    shutil.copytree(template, board)
    # The identities the files had before the run: an import's record names
    # the packet it reads, which the run then removes.
    first_ids = {}
    for top, _, files in os.walk(board):
        for name in files:
            st = os.stat(os.path.join(top, name))
            first_ids[os.path.relpath(os.path.join(top, name), board)] = (st.st_dev, st.st_ino)
    trace = os.path.join(work, "trace.txt")
    with open(os.path.join(work, "run.out"), "wb") as out, open(os.devnull, "rb") as null:
        rc = subprocess.run(["strace", "-f", "-qq", "-y", "-xx", "-s", "1048576", "-o", trace,
                             "-e", "signal=none", "-e", "trace=" + TRACED, args.pelidor] + list(run_args),
                            cwd=board, stdin=null, stdout=out, stderr=subprocess.STDOUT,
                            env={"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C"},
                            timeout=120).returncode
    if rc not in exits:
        raise SystemExit("crashes: the recorded run exited %d" % rc)
    real = os.path.realpath(board)
    # The identities (device, inode) the record names, by the file each
    # stands for in the model: files still there at the end of the run.
    final_ids = {}
    for top, _, files in os.walk(board):
        for name in files:
            st = os.stat(os.path.join(top, name))
            final_ids[os.path.relpath(os.path.join(top, name), board)] = (st.st_dev, st.st_ino)

    def rel(path_bytes):
        path = path_bytes.decode("latin-1")
        if os.path.isabs(path):
            path = os.path.realpath(path) if not path.startswith("/proc/") else path
            if path == real:
                return ""
            if not path.startswith(real + "/"):
                return None
            path = path[len(real) + 1:]
        return os.path.normpath(path) if path not in ("", ".") else ""

    disk = Disk.of_tree(template)
    live = disk.copy()
    ops = []
    fds = {}

    def emit(op):
        ops.append(op)
        if op[0] != "sync":
            live.apply(op)

    with open(trace, errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if not m:
                continue
            pid, call, argtext, ret = int(m.group(1)), m.group(2), m.group(3), int(m.group(4))
            if ret < 0:
                continue
            a = split_args(argtext)
            if call in ("openat", "open", "creat"):
                path = quoted(a[1] if call == "openat" else a[0])
                flags = a[2] if call == "openat" else (a[1] if call == "open" else "O_CREAT|O_TRUNC")
                r = rel(path) if path is not None else None
                if r is None:
                    continue
                entry = {"inode": None, "dir": None, "pos": 0, "append": "O_APPEND" in flags}
                if "O_TMPFILE" in flags:
                    entry["inode"] = live.new_inode()
                    disk.next_inode = live.next_inode
                elif "O_DIRECTORY" in flags or r in live.dirs:
                    entry["dir"] = r
                else:
                    inode = live.files.get(r)
                    if inode is None:
                        if "O_CREAT" not in flags:
                            continue
                        inode = live.new_inode()
                        emit(("link", r, inode))
                    elif "O_TRUNC" in flags:
                        emit(("trunc", inode, 0))
                    entry["inode"] = inode
                fds[(pid, ret)] = entry
            elif call in ("write", "pwrite64"):
                e = fds.get((pid, fd_of(a[0])))
                if not e or e["inode"] is None:
                    continue
                data = quoted(a[1])[:ret]
                if call == "pwrite64":
                    offset = int(a[3])
                else:
                    offset = len(live.data[e["inode"]]) if e["append"] else e["pos"]
                    e["pos"] = offset + len(data)
                emit(("write", e["inode"], offset, data))
            elif call == "ftruncate":
                e = fds.get((pid, fd_of(a[0])))
                if e and e["inode"] is not None:
                    emit(("trunc", e["inode"], int(a[1])))
            elif call in ("fsync", "fdatasync"):
                e = fds.get((pid, fd_of(a[0])))
                if e:
                    emit(("sync", ("inode", e["inode"]) if e["inode"] is not None else ("dir", e["dir"])))
            elif call == "close":
                fds.pop((pid, fd_of(a[0])), None)
            elif call in ("fcntl", "dup", "dup2", "dup3"):
                e = fds.get((pid, fd_of(a[0])))
                if e and (call != "fcntl" or "F_DUPFD" in a[1]):
                    fds[(pid, ret)] = dict(e)
            elif call in ("link", "linkat"):
                src = quoted(a[1] if call == "linkat" else a[0])
                dst = rel(quoted(a[3] if call == "linkat" else a[1]))
                if dst is None:
                    continue
                s = src.decode("latin-1")
                pm = re.match(r"^/proc/self/fd/(\d+)$", s)
                inode = fds.get((pid, int(pm.group(1))), {}).get("inode") if pm else live.files.get(rel(src))
                if inode is not None:
                    emit(("link", dst, inode))
            elif call in ("rename", "renameat", "renameat2"):
                src = rel(quoted(a[1] if call != "rename" else a[0]))
                dst = rel(quoted(a[3] if call != "rename" else a[1]))
                if src is not None and dst is not None:
                    emit(("rename", src, dst))
            elif call in ("unlink", "unlinkat"):
                r = rel(quoted(a[1] if call == "unlinkat" else a[0]))
                if r is not None:
                    emit(("rmdir" if "AT_REMOVEDIR" in argtext else "unlink", r))
            elif call in ("mkdir", "mkdirat"):
                r = rel(quoted(a[1] if call == "mkdirat" else a[0]))
                if r is not None:
                    emit(("mkdir", r))
    identities = {first_ids[p]: inode for p, inode in disk.files.items() if p in first_ids}
    identities.update({final_ids[p]: inode for p, inode in live.files.items() if p in final_ids})
    return disk, ops, identities


# ---------------------------------------------------------------------------
# Crash states


def crash_states(ops, subsets, seed=20):
    """[(name, [op indices], torn cut or None)]."""
    states = []
    for p in range(len(ops) + 1):
        states.append(("prefix %d" % p, list(range(p)), None))
        last = ops[p - 1] if p else None
        if last and last[0] == "write" and len(last[3]) > SECTOR:
            for cut in range(SECTOR, len(last[3]), SECTOR):
                states.append(("prefix %d, its write torn at %d" % (p, cut), list(range(p)), cut))
    rng = random.Random(seed)
    for s, op in enumerate(ops):
        if op[0] != "sync":
            continue
        synced = set()
        last_sync = {}
        for j in range(s):
            if ops[j][0] == "sync":
                last_sync[ops[j][1]] = j
        for j in range(s):
            if ops[j][0] == "sync":
                continue
            if last_sync.get(touches(ops[j]), -1) > j:
                synced.add(j)
        open_ops = [j for j in range(s) if ops[j][0] != "sync" and j not in synced]
        if not open_ops:
            continue
        states.append(("sync %d, nothing unsynced kept" % s, sorted(synced), None))
        for k in range(subsets):
            kept = [j for j in open_ops if rng.random() < 0.5]
            states.append(("sync %d, subset %d (%d of %d unsynced kept)" % (s, k, len(kept), len(open_ops)),
                           sorted(synced | set(kept)), None))
    return states


def build(disk, ops, indices, cut):
    state = disk.copy()
    for n, i in enumerate(indices):
        state.apply(ops[i], cut if (cut is not None and n == len(indices) - 1) else None)
    return state


def fnv64(data):
    h = 14695981039346656037
    for c in data:
        h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def carry_identities(board, state, identities):
    """A crash state is rebuilt in new files, so the packet identities its
    write-ahead record names are those of the recorded run: each one is
    given the identity of the rebuilt file that stands for the same file
    (and the blocks their digests again; a block that was not whole stays
    so)."""
    path = os.path.join(board, "PELIDOR.JNL")
    if not os.path.exists(path):
        return
    with open(path, "rb") as f:
        text = f.read()
    out = b""
    block = None
    for line in text.split(b"\n")[:-1] + [None]:
        if line is None:
            tail = text[text.rfind(b"\n") + 1:]
            out += (block or b"") + tail
            break
        if line.startswith(b"G ") and block is None:
            block, original = line + b"\n", line + b"\n"
            continue
        if block is None:
            out += line + b"\n"
            continue
        if line.startswith(b"E "):
            head, digest = line.rsplit(b" ", 1)
            if ("%016x" % fnv64(original + head)).encode() == digest:
                line = head + b" " + ("%016x" % fnv64(block + head)).encode()
            out += block + line + b"\n"
            block = None
            continue
        original += line + b"\n"
        f = line.split(b" ")
        if f[0] == b"M" and len(f) in (10, 13) and f[4] == b"P" and f[6] == b"1":
            rel = bytes.fromhex(f[5][1:].decode()).decode("latin-1")
            inode = identities.get((int(f[7]), int(f[8])))
            if inode is not None and state.files.get(os.path.normpath(rel)) == inode:
                st = os.stat(os.path.join(board, rel))
                f[7], f[8] = str(st.st_dev).encode(), str(st.st_ino).encode()
                line = b" ".join(f)
        block += line + b"\n"
    with open(path, "wb") as f:
        f.write(out)


def carry_import_identity(board, state, identities):
    """The same for an import's record (its first line "PELIDOR.JNL 4
    import", or "PELIDOR.JNL 3" as release 1.3.0 wrote it): its "I" line
    names the packet by device and inode; the closing digest covers every
    line before it."""
    path = os.path.join(board, "PELIDOR.JNL")
    if not os.path.exists(path):
        return
    with open(path, "rb") as f:
        text = f.read()
    lines = text.split(b"\n")
    if not lines or lines[0] not in (b"PELIDOR.JNL 4 import", b"PELIDOR.JNL 3"):
        return
    for i, line in enumerate(lines):
        f = line.split(b" ")
        if f[0] != b"I" or len(f) != 7:
            continue
        inode = identities.get((int(f[3]), int(f[4])))
        inbound = bytes.fromhex(f[1][1:].decode()).decode("latin-1")
        rel = os.path.normpath(os.path.join(inbound, bytes.fromhex(f[2][1:].decode()).decode("latin-1")))
        if inode is None or state.files.get(rel) != inode:
            return
        st = os.stat(os.path.join(board, rel))
        f[3], f[4] = str(st.st_dev).encode(), str(st.st_ino).encode()
        lines[i] = b" ".join(f)
        break
    out = b"\n".join(lines)
    old_at, new_at = text.rfind(b"\nE ") + 1, out.rfind(b"\nE ") + 1
    if old_at and text[old_at + 2:old_at + 18] == ("%016x" % fnv64(text[:old_at])).encode():
        out = out[:new_at + 2] + ("%016x" % fnv64(out[:new_at])).encode() + out[new_at + 18:]
    with open(path, "wb") as f:
        f.write(out)


def state_board(disk, ops, state, work):
    """The board of crash `state`, rebuilt in `work` (emptied first) as
    work/board. Returns (board, the rebuilt tree)."""
    _, indices, cut = state
    board = os.path.join(work, "board")
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    rebuilt = build(disk, ops, indices, cut)
    rebuilt.write_tree(board)
    return board, rebuilt


def check_import_state(args, manifest, disk, ops, identities, state, work):
    """A crash state of an import: what the board sees must be whole before
    any run; the next import must then leave every message posted exactly
    once, every packet posted, set aside or kept, and a log line for each."""
    board, rebuilt = state_board(disk, ops, state, work)
    carry_import_identity(board, rebuilt, identities)
    failures = [("view", p) for p in import_faults.board_view(board)[0]]
    rc = import_faults.run(args.pelidor, None, board, ["--import"], {}, os.path.join(work, "run.out"))
    for p in import_faults.check(board, manifest, rc):
        failures.append(("log" if p.startswith("no log line") else "after", p))
    return rc, failures


def run_import(args, root, subsets):
    """Returns (states run, failing states, {check: count})."""
    template = os.path.join(root, "template-import")
    manifest = import_faults.make_board(template)
    disk, ops, identities = record(args, template, os.path.join(root, "record-import"), ["--import"], (2,))
    states = crash_states(ops, subsets)
    syncs = sum(1 for op in ops if op[0] == "sync")
    print("import: %d operations (%d syncs), %d crash states" % (len(ops), syncs, len(states)))
    total = failing = lost_log = 0
    by_check = {}
    for index, state in enumerate(states):
        rc, failures = check_import_state(args, manifest, disk, ops, identities, state,
                                          os.path.join(root, "state"))
        total += 1
        if args.verbose:
            print("  %s: exit %s" % (state[0], rc))
        if any(check == "log" for check, _ in failures):
            lost_log += 1
        if not failures:
            continue
        failing += 1
        print("FAIL [import] %s (exit %s)" % (state[0], rc))
        for check, text in failures:
            print("    %s: %s" % (check, text))
            by_check[check] = by_check.get(check, 0) + 1
        if args.keep:
            dest = os.path.join(args.keep, "import-%04d" % index)
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(os.path.join(root, "state"), dest)
    print("import: %d states lost a packet's log line to the power loss" % lost_log)
    return total, failing, by_check


def take_outputs(board, manifest):
    """The mailer (or a tosser) takes every whole output the run made:
    removed, with what each held. Returns {token: serial}."""
    taken = {}
    crashed = faults.scan_board(board, manifest, final=False)
    for token, copies in crashed["deliveries"].items():
        for rel, dest, serial in copies:
            if rel in manifest["preexisting"]:
                continue
            path = os.path.join(board, rel)
            if os.path.exists(path):
                os.remove(path)
            taken[token] = serial
    return taken


def check_state(args, manifest, disk, ops, identities, state, work, mailer):
    board, rebuilt = state_board(disk, ops, state, work)
    carry_identities(board, rebuilt, identities)
    taken = take_outputs(board, manifest) if mailer else {}
    crashed = faults.scan_board(board, manifest, final=False)
    # What a power loss left may be torn; only the next run's result counts.
    crashed["problems"] = []
    rc = faults.run_pelidor(args.pelidor, None, board, {}, os.path.join(work, "run.out"))
    after = faults.scan_board(board, manifest)
    # What the mailer took of a message already marked was its delivery.
    records = {m["token"]: m for m in manifest["messages"]}
    for token, serial in taken.items():
        m = records.get(token)
        if m and m["record"] in crashed["marked"]:
            after["deliveries"].setdefault(token, []).append(("(taken by the mailer)", m["dest"], serial))
    point = {"kind": "kill", "func": "crash", "class": "", "path": ""}
    failures = faults.check_pair(manifest, point, -signal.SIGKILL, crashed, rc, after, True)
    # A message the mailer took before its mark reached the disk goes out
    # again with the serial it had, so that the receiver drops the copy.
    for token, serial in sorted(taken.items()):
        if token not in records or records[token]["record"] in crashed["marked"]:
            continue
        again = {c[2] for c in after["deliveries"].get(token, [])}
        if again and again != {serial}:
            failures.append(("serial", "%s, taken by the mailer with serial %s, went out again with %s"
                             % (token, serial, ",".join(sorted(x or "none" for x in again)))))
    return rc, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pelidor", required=True)
    parser.add_argument("--sample", action="store_true",
                        help="fewer subsets per sync (the test suite's sample)")
    parser.add_argument("--flavour", action="append", help="MSG and/or OUT (default both)")
    parser.add_argument("--kind", action="append", help="small and/or full (default both)")
    parser.add_argument("--subsets", type=int, help="subsets drawn per sync")
    parser.add_argument("--keep", help="keep the boards of failing states in this directory")
    parser.add_argument("--import", dest="import_run", action="store_true",
                        help="the crash states of an import (pelidor --import) instead of an export")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    args.pelidor = os.path.abspath(args.pelidor)
    if not shutil.which("strace"):
        print("crashes: strace is not installed; nothing recorded")
        return 77
    subsets = args.subsets if args.subsets is not None else (2 if args.sample else 24)
    kinds = args.kind or (["small"] if args.sample else ["small", "full"])
    root = tempfile.mkdtemp(prefix="pelidor-crashes.")
    started = time.time()
    total = failing = 0
    by_check = {}
    try:
        if args.import_run:
            total, failing, by_check = run_import(args, root, subsets)
        for flavour in [] if args.import_run else args.flavour or ["MSG", "OUT"]:
            for kind in kinds:
                template = os.path.join(root, "template-%s-%s" % (flavour, kind))
                os.makedirs(template)
                manifest = faults.make_board(template, flavour, kind, refused=True)
                # Exit 2: the board's refused messages.
                disk, ops, identities = record(args, template, os.path.join(root, "record-%s-%s" % (flavour, kind)),
                                               exits=(2,))
                states = crash_states(ops, subsets)
                syncs = sum(1 for op in ops if op[0] == "sync")
                print("FLAVOR %s, %s board: %d operations (%d syncs), %d crash states"
                      % (flavour, kind, len(ops), syncs, len(states)))
                for index, (state, mailer) in enumerate((s, m) for s in states for m in (False, True)):
                    rc, failures = check_state(args, manifest, disk, ops, identities, state,
                                               os.path.join(root, "state"), mailer)
                    total += 1
                    label = state[0] + (", outputs taken by the mailer" if mailer else "")
                    if args.verbose:
                        print("  %s: exit %s" % (label, rc))
                    if not failures:
                        continue
                    failing += 1
                    print("FAIL [%s %s] %s (exit %s)" % (flavour, kind, label, rc))
                    for check, text in failures:
                        print("    %s: %s" % (check, text))
                        by_check[check] = by_check.get(check, 0) + 1
                    if args.keep:
                        dest = os.path.join(args.keep, "%s-%s-%04d" % (flavour, kind, index))
                        shutil.rmtree(dest, ignore_errors=True)
                        shutil.copytree(os.path.join(root, "state"), dest)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print()
    print("Crash states run:    %d" % total)
    print("Failing states:      %d" % failing)
    if by_check:
        print("Failed checks: " + ", ".join("%s %d" % kv for kv in sorted(by_check.items())))
    print("(%.0f s)" % (time.time() - started))
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
