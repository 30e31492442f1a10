#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_session into fuzz/corpus/.

An input is a script of steps; the first byte of a step says what it is (modulo 10):
  0-2  a raw block of server bytes: length byte, then the bytes
  3    a well-formed reply to the last command, cut in two: one variant byte
  4    toggle the mark of a row: row byte
  5    click a column header: byte (column, and bit 3 for the order)
  6    delete the marked messages
  7    preview: row byte
  8    session: byte % 4 = new login, logout and read again, logout, server hangs up
  9    a repeated pattern: length byte (1 + b % 16), the pattern, 16-bit count - 1
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def raw(data):
    out = b""
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([0, len(chunk)]) + chunk
    return out


def bytewise(data):
    return b"".join(bytes([1, 1, c]) for c in data)


def canned(v=1):
    return bytes([3, v])


def mark(row):
    return bytes([4, row])


def sort(column, descending=False):
    return bytes([5, (column - 1) | (8 if descending else 0)])


DELETE = bytes([6])


def preview(row):
    return bytes([7, row])


def session(kind):
    return bytes([8, kind])


def repeat(pattern, count):
    return bytes([9, len(pattern) - 1]) + pattern + struct.pack("<H", count - 1)


def login():
    return canned(1) * 3  # greeting, USER, PASS


def listing(n):
    # LIST k / TOP k 0 for n messages, then the -ERR that ends the list.
    return (canned(1) + canned(2)) * n + canned(5)


seeds = {
    "session_delete_two": login() + listing(4) + mark(1) + mark(3) + sort(6, True) + DELETE
    + canned(1) + canned(1) + canned(1) + canned(1) + login() + listing(2),
    "replies_byte_by_byte": bytewise(b"+OK ready\r\n") + bytewise(b"+OK\r\n") + bytewise(b"+OK logged in\r\n")
    + bytewise(b"+OK 1 120\r\n") + bytewise(b"+OK\r\nSubject: a\r\n.\r\n") + bytewise(b"-ERR no such message\r\n")
    + mark(0) + DELETE + bytewise(b"+OK\r\n") + bytewise(b"+OK\r\n") + bytewise(b"+OK bye\r\n"),
    "refused_dele": login() + listing(3) + mark(0) + mark(1) + mark(2) + DELETE + canned(1)
    + raw(b"+OK\r\n") + raw(b"-ERR locked\r\n"),
    "quit_refused": login() + listing(2) + mark(1) + DELETE + canned(1) + canned(1) + raw(b"-ERR\r\n"),
    "overlong_status_line": raw(b"+OK") + repeat(b"x" * 16, 4200) + raw(b"\r\n"),
    "endless_header": login() + canned(2) + raw(b"+OK\r\n") + repeat(b"X-Long: " + b"y" * 6 + b"\r\n", 60000),
    "preview_dots_split": login() + listing(2) + preview(1) + raw(b"+OK\r\nSubject: p\r\n\r\n..a\r\n")
    + raw(b"\r") + raw(b"\n.") + raw(b"\r\n") + preview(2) + canned(3),
    "status_and_body_one_block": raw(b"+OK hi\r\n+OK\r\n") + canned(1) + canned(1)
    + raw(b"+OK 1 5\r\n+OK\r\n.\r\n") + canned(1) + canned(5),
    "logout_and_hangup": login() + listing(2) + session(1) + canned(1) + login() + listing(1)
    + session(3) + session(0) + login() + listing(1) + session(2) + canned(0),
    "marks_during_listing": login() + canned(1) + mark(0) + canned(2) + canned(1) + mark(1) + canned(2)
    + canned(5) + sort(2) + sort(2) + DELETE + canned(1) + canned(1) + canned(1) + canned(1),
    "blank_padded_status": raw(b"  +OK\r\n") + raw(b" +OK\r\n") + raw(b"+OKAY\r\n") + raw(b"+OK 1 \r\n")
    + raw(b"+OK\r\n.\r\n") + raw(b"+OK 2 x\r\n") + raw(b"-ERR\r\n.\r\n"),
}

os.makedirs(os.path.join(here, "corpus"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "corpus", name), "wb") as f:
        f.write(data)
    print(f"{name}: {len(data)} bytes")
