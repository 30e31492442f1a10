#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_pipeline into fuzz/corpus_pipeline/.

An input starts with three bytes: flags (bit 0 STARTTLS, bit 1 adds 64 messages,
bit 2 unique ids: UIDL served and a header cache, bit 3 the program lets go of the
mailbox after each listing, bit 4 the user answers yes when asked), the number of
messages, and a seed for their sizes. Then steps; the first byte of a step says what
it is (modulo 13, with ids modulo 15):
  0-1  answer the oldest unanswered command: variant byte (modulo 16) 0-8 honest,
       9 -ERR, 10 the reply twice, 11 no reply, 12 and 15 lies (no PIPELINING or
       no STLS in CAPA, a gap in LIST, a wrong LIST n, a DELE not done, ...),
       13 a blank before the status, 14 a stray "+O" after it
  2    answer the next 1 + byte commands honestly
  3    send one block of the written replies: length byte (0: all, at most 16 KB)
  4    send all written replies in blocks of 1 + 7 * byte
  5    noise: length byte, then the bytes
  6    toggle the mark of a row: row byte
  7    mark every k-th row: byte % 5 (0 unmarks all)
  8    delete the marked messages
  9    session: byte % 6 = new login, logout and read again, logout, cancel,
       preview (row byte >> 3), server hangs up
  10   click a column header: byte
  11   an honest server until nothing is asked: block size 1 + 13 * byte
  12   a repeated pattern: length byte (1 + b % 16), the pattern, 16-bit count
  13   (ids only) another client changes the mailbox, seen from the next session on:
       byte % 4 = remove message 1 + (byte >> 2), add one (size byte), give message
       1 + (byte >> 2) a new id, add one under the id of one removed (odd byte: the
       same size)
  14   (ids only) byte % 4 = the server's last word "-ERR ...", the same and it hangs
       up, it hangs up, the user switches letting go of the mailbox on or off
With ids, an answer to UIDL with variant 12 lies by (variant >> 4) % 4: a line
missing, an id given twice, two lines swapped, a line repeated; 15 gives every
message an id it never had.
"""
import os

here = os.path.dirname(os.path.abspath(__file__))


def setup(count, starttls=False, seed=7, ids=False, release=False, yes=False):
    extra = count >= 64
    flags = (1 if starttls else 0) | (2 if extra else 0) | (4 if ids else 0) | (8 if release else 0) | (16 if yes else 0)
    return bytes([flags, count - 64 if extra else count, seed])


def ids(count, release=True, yes=False):
    return setup(count, ids=True, release=release, yes=yes)


def other(byte, size=0):
    return bytes([13, byte]) + (bytes([size]) if byte % 4 in (1, 3) else b"")


def removes(message):
    return other((message - 1) << 2)


def idle(byte):
    return bytes([14, byte])


def answer(variant=0):
    return bytes([0, variant])


def flush(length=0):
    return bytes([3, length])


def chunks(byte):
    return bytes([4, byte])


def noise(data):
    return bytes([5, len(data)]) + data


def every(k):
    return bytes([7, k])


DELETE = bytes([8])


def session(kind):
    return bytes([9, kind])


def honest(byte=255):
    return bytes([11, byte])


# Inputs that show what the engine does wrong; replayed without FUZZ_PIPELINE_TOLERATE
# (and the row check with FUZZ_PIPELINE_STRICT_ROWS=1) each of them aborts.
findings = {
    "surplus_after_noop": setup(3) + honest() + every(1) + DELETE + answer(10) + flush() + honest(),
    "surplus_after_preview": setup(2) + honest() + session(10) + answer() + noise(b"+OK\r\n") + flush()
    + every(1) + DELETE + honest(),
    "check_ignores_sizes": setup(4) + honest() + every(2) + DELETE + answer() + flush() + answer() + answer()
    + flush() + answer(15) + flush() + honest(),
    "row_before_checkpoint": setup(4) + (answer() + flush()) * 5 + answer() + answer(11) + answer() * 3
    + flush() + honest(),
    # Not fixed yet. A LIST sent with UIDL lists a number twice: the engine reads one at
    # a time from "LIST 1" on while the reply to UIDL is still to come, and takes that
    # reply for the one to "LIST 1" (the list ends empty).
    "ahead_of_uidl": ids(3, release=False) + (answer() + flush()) * 5 + answer(12) + flush() + answer() + flush()
    + honest() + every(1) + DELETE + honest(),
    # Not fixed yet. After a listing whose headers all came from the cache, a reply
    # nobody waits for is let pass, though LIST and UIDL went out together.
    "surplus_after_ids": ids(3, release=False) + honest() + session(1) + honest() + noise(b"+OK\r\n") + flush()
    + every(1) + DELETE + honest(),
}

seeds = {
    "delete_every_second": setup(5) + honest() + every(2) + DELETE + honest() + honest(),
    "checkpoints_past_64": setup(70) + honest(3) + every(3) + DELETE + honest(1) + honest(),
    "starttls_offered": setup(2, True) + answer() + flush() + answer() + flush() + answer() + flush()
    + noise(b"\x16\x03\x01\x00\x05hallo") + flush(),
    "starttls_not_offered": setup(2, True) + answer() + flush() + answer(15) + flush(),
    "starttls_refused": setup(2, True) + answer() + answer() + chunks(0) + answer(9) + flush(),
    "dele_not_done": setup(4) + honest() + every(2) + DELETE + answer() + flush() + answer(12) + answer()
    + flush() + honest(),
    # greeting, USER, PASS, CAPA, LIST: then the headers and the checkpoint of 3 messages
    "checkpoint_names_another": setup(3) + (answer() + flush()) * 5 + answer() * 3 + answer(12) + flush()
    + every(1) + DELETE + honest(),
    "surplus_after_listing": setup(3) + (answer() + flush()) * 5 + answer() * 3 + answer(10) + flush()
    + every(1) + DELETE + honest(),
    "surplus_while_idle": setup(2) + honest() + noise(b"+OK\r\n") + flush() + every(1) + DELETE + honest(),
    "noop_refused": setup(3) + honest() + every(1) + DELETE + answer(9) + flush() + honest(),
    "dele_refused": setup(4) + honest() + every(1) + DELETE + answer() + flush() + answer() + answer(9)
    + answer() + answer() + chunks(0) + honest(),
    # With ids: the program lets go of the mailbox, another client moves the numbers,
    # and the deletion finds the marked messages by id in a session of its own.
    "ids_release_delete": ids(5) + honest() + every(2) + DELETE + honest() + honest(),
    "ids_moved_delete": ids(6) + honest() + every(2) + removes(1) + other(1, 40) + DELETE + honest() + honest(),
    # A marked message is gone: the user is asked, and says no or yes.
    "ids_gone_declined": ids(5) + honest() + every(2) + removes(2) + DELETE + honest() + honest(),
    "ids_gone_confirmed": ids(5, yes=True) + honest() + every(2) + removes(2) + DELETE + honest() + honest(),
    # The server ends the idle session with a last word, or hangs up; deleting and
    # previewing then open sessions of their own.
    "ids_dropped_delete": ids(4, release=False, yes=True) + honest() + every(1) + removes(3) + idle(0) + DELETE + honest()
    + honest(),
    "ids_hangup_preview": ids(4, release=False) + honest() + removes(1) + idle(2) + session(4 + (3 << 3)) + honest(),
    # UIDL of the deletion's session (sent with its LIST after greeting, CAPA, USER, PASS
    # and CAPA) refused, or with an id given twice, or lines swapped.
    "ids_errand_uidl_refused": ids(4) + honest() + every(1) + DELETE + (answer() + flush()) * 5 + answer() + answer(9)
    + flush() + honest() + DELETE + honest() + honest(),
    "ids_errand_uidl_twice": ids(4) + honest() + every(2) + DELETE + (answer() + flush()) * 5 + answer() + answer(12 | 1 << 4) + flush()
    + honest(),
    "ids_errand_uidl_swapped": ids(4) + honest() + every(2) + DELETE + (answer() + flush()) * 5 + answer() + answer(12 | 2 << 4) + flush()
    + honest(),
    # Ids changed under the program: a new id, and an old id given to a new message.
    "ids_renamed": ids(4) + honest() + every(2) + other(2 | 1 << 2) + DELETE + honest() + honest(),
    "ids_reused": ids(4) + honest() + every(2) + removes(2) + other(3, 1) + DELETE + honest() + honest(),
    "no_pipelining": setup(3) + answer() + answer() + answer() + answer(12) + chunks(1) + honest() + every(1)
    + DELETE + honest(),
}

for folder, inputs in (("corpus_pipeline", seeds), ("findings_pipeline", findings)):
    os.makedirs(os.path.join(here, folder), exist_ok=True)
    for name, data in inputs.items():
        with open(os.path.join(here, folder, name), "wb") as f:
            f.write(data)
        print(f"{folder}/{name}: {len(data)} bytes")
