#!/usr/bin/env python3
"""Reads a ZIP package's headers raw, as Excel's reader meets them, and checks
the shape Office writes and reads.

usage: check_zip.py PACKAGE [ORIGINAL]

- no Zip64 extra field, no Zip64 end record and no "version needed" 4.5
  unless an entry or the archive passes a 32-bit limit; a 32-bit field holds
  0xFFFFFFFF exactly when the Zip64 field carries its value (APPNOTE 4.5.3),
  and a local Zip64 field carries both sizes;
- each local header agrees with its central one on version needed, flags,
  method, time, date, CRC, sizes and name; no data descriptors;
- with ORIGINAL (the package before the rewrite): the same entries in the same
  order, each with its DOS time and date and (for a name that is not ASCII)
  its UTF-8 name flag; entries
  whose data is unchanged also keep their method, compressed bytes, extra
  fields (but the Zip64 one) and comment; the archive comment is kept.
Prints each problem and exits 1 when there is any.
"""
import struct
import sys

LOCAL, CENTRAL, EOCD, EOCD64, LOCATOR64 = b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x06\x06", b"PK\x06\x07"
MAX32 = 0xFFFFFFFF
ZIP64_FIELD = 0x0001
UTF8_FLAG = 0x0800
DESCRIPTOR_FLAG = 0x0008


def extra_fields(data):
    fields, pos = [], 0
    while pos + 4 <= len(data):
        tag, size = struct.unpack_from("<HH", data, pos)
        fields.append((tag, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
    if pos != len(data):
        fields.append((None, data[pos:]))  # a truncated field
    return fields


def zip64_values(extra):
    for tag, data in extra_fields(extra):
        if tag == ZIP64_FIELD:
            return [struct.unpack_from("<Q", data, i)[0] for i in range(0, len(data) - 7, 8)]
    return None


class Package:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.problems = []
        data = self.data
        at = data.rfind(EOCD, max(0, len(data) - 65557))
        if at < 0:
            raise SystemExit(f"{path}: no end of central directory")
        (_, _, _, count, cd_size, cd_offset, comment_len) = struct.unpack_from("<HHHHIIH", data, at + 4)
        self.comment = data[at + 22:at + 22 + comment_len]
        self.zip64_end = data.rfind(LOCATOR64, max(0, at - 20), at) >= 0 or data.find(EOCD64) >= 0
        if self.zip64_end:
            locator = at - 20
            if data[locator:locator + 4] == LOCATOR64:
                (record,) = struct.unpack_from("<Q", data, locator + 8)
                count, cd_size, cd_offset = struct.unpack_from("<QQQ", data, record + 32)
        self.archive_needs_zip64 = count >= 0xFFFF or cd_size >= MAX32 or cd_offset >= MAX32
        self.entries = []
        pos = cd_offset
        for _ in range(count):
            if data[pos:pos + 4] != CENTRAL:
                self.problems.append(f"central directory entry at {pos} has no signature")
                break
            (made_by, needed, flags, method, time, date, crc, csize, usize, name_len, extra_len, comment_len,
             _, _, _, offset) = struct.unpack_from("<HHHHHHIIIHHHHHII", data, pos + 4)
            name = data[pos + 46:pos + 46 + name_len]
            extra = data[pos + 46 + name_len:pos + 46 + name_len + extra_len]
            comment = data[pos + 46 + name_len + extra_len:pos + 46 + name_len + extra_len + comment_len]
            pos += 46 + name_len + extra_len + comment_len
            self.entries.append(self.entry(name, needed, flags, method, time, date, crc, csize, usize, offset, extra, comment))

    def entry(self, name, needed, flags, method, time, date, crc, csize, usize, offset, extra, comment):
        label = name.decode("utf-8", "replace")
        values = zip64_values(extra) or []
        real = {}
        for key, field in (("usize", usize), ("csize", csize), ("offset", offset)):
            real[key] = values.pop(0) if field == MAX32 and values else field
        needs64 = real["usize"] >= MAX32 or real["csize"] >= MAX32
        e = dict(name=name, label=label, needed=needed, flags=flags, method=method, time=time, date=date, crc=crc,
                 extra=extra, comment=comment, needs64=needs64, **real)

        # The central header.
        central64 = zip64_values(extra) is not None
        if central64 != (needs64 or real["offset"] >= MAX32):
            self.problems.append(f"{label}: central header {'has' if central64 else 'lacks'} a Zip64 extra field")
        if central64 and values:
            self.problems.append(f"{label}: central Zip64 field holds values whose 32-bit fields are not 0xFFFFFFFF")

        # The local header.
        data = self.data
        o = real["offset"]
        if data[o:o + 4] != LOCAL:
            self.problems.append(f"{label}: no local header at offset {o}")
            return e
        (l_needed, l_flags, l_method, l_time, l_date, l_crc, l_csize, l_usize, l_name_len, l_extra_len) = \
            struct.unpack_from("<HHHHHIIIHH", data, o + 4)
        l_name = data[o + 30:o + 30 + l_name_len]
        l_extra = data[o + 30 + l_name_len:o + 30 + l_name_len + l_extra_len]
        e["local_extra"] = l_extra
        e["data"] = data[o + 30 + l_name_len + l_extra_len:o + 30 + l_name_len + l_extra_len + real["csize"]]
        l_values = zip64_values(l_extra)
        if (l_values is not None) != needs64:
            self.problems.append(f"{label}: local header {'has' if l_values is not None else 'lacks'} a Zip64 extra field")
        if l_values is not None:
            if (l_usize, l_csize) != (MAX32, MAX32) or len(l_values) < 2:
                self.problems.append(f"{label}: local Zip64 field without both sizes at 0xFFFFFFFF")
            else:
                l_usize, l_csize = l_values[0], l_values[1]
        if needs64 != (needed >= 45) or needs64 != (l_needed >= 45):
            self.problems.append(f"{label}: version needed {needed} (central) / {l_needed} (local)")
        if needed > 45:
            self.problems.append(f"{label}: version needed {needed}")
        if flags & DESCRIPTOR_FLAG or l_flags & DESCRIPTOR_FLAG:
            self.problems.append(f"{label}: sizes in a data descriptor")
        ours = (needed, flags, method, time, date, crc, real["csize"], real["usize"], name)
        theirs = (l_needed, l_flags, l_method, l_time, l_date, l_crc, l_csize, l_usize, l_name)
        names = ("version needed", "flags", "method", "time", "date", "CRC", "compressed size", "size", "name")
        for what, c, l in zip(names, ours, theirs):
            if c != l:
                self.problems.append(f"{label}: local and central headers differ on {what} ({l} / {c})")
        return e

    def check_shape(self):
        if self.zip64_end and not (self.archive_needs_zip64 or any(e["needs64"] for e in self.entries)):
            self.problems.append("a Zip64 end of central directory that no size needs")
        if self.archive_needs_zip64 and not self.zip64_end:
            self.problems.append("the archive needs a Zip64 end record and has none")

    def check_against(self, original):
        if [e["name"] for e in self.entries] != [e["name"] for e in original.entries]:
            self.problems.append("entry names or order differ from the original")
            return
        if self.comment != original.comment:
            self.problems.append("the archive comment changed")
        for e, o in zip(self.entries, original.entries):
            label = e["label"]
            if (e["time"], e["date"]) != (o["time"], o["date"]):
                self.problems.append(f"{label}: DOS time/date {e['date']:#06x} {e['time']:#06x}, "
                                     f"was {o['date']:#06x} {o['time']:#06x}")
            # The flag means nothing for an ASCII name (and libzip 1.7 writes it only for others).
            if not e["name"].isascii() and e["flags"] & UTF8_FLAG != o["flags"] & UTF8_FLAG:
                self.problems.append(f"{label}: UTF-8 name flag changed")
            if e["crc"] != o["crc"] or e["usize"] != o["usize"]:
                continue  # a rewritten part
            if e["method"] != o["method"] or e.get("data") != o.get("data"):
                self.problems.append(f"{label}: compressed bytes or method changed")
            for which in ("extra", "local_extra"):
                kept = [f for f in extra_fields(o.get(which, b"")) if f[0] != ZIP64_FIELD]
                if [f for f in extra_fields(e.get(which, b"")) if f[0] != ZIP64_FIELD] != kept:
                    self.problems.append(f"{label}: {'central' if which == 'extra' else 'local'} extra fields changed")
            if e["comment"] != o["comment"]:
                self.problems.append(f"{label}: comment changed")


def main(args):
    package = Package(args[0])
    package.check_shape()
    if len(args) > 1:
        package.check_against(Package(args[1]))
    for p in package.problems:
        print(p)
    return 1 if package.problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
