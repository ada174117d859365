#!/usr/bin/env python3
"""Writes the mod archives of the archive install tests into OUT.

usage: make_mod_archives.py OUT ABSOLUTE_TARGET

Archives come from Python's zipfile (which can write link entries, names
with "..", absolute names and one name twice), from the zip tool (an
encrypted entry), from bsdtar (a tar file named .zip holding a FIFO) and
from Python's tarfile (tar files named .zip with special permission bits).
ABSOLUTE_TARGET is the absolute name written into abs.zip.

The size tests run with bounds of 1 MiB and 20 entries: big.zip says it
unpacks to 2 MiB, many.zip holds 30 entries, and liar.zip says 1000 bytes in
its headers but inflates to 3 MiB.
"""
import io
import os
import struct
import subprocess
import tarfile
import sys
import tempfile
import warnings
import zipfile

out, absolute = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


def archive(name, entries):
    """entries: (name, text) for files, (name, None, target) for links."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are wanted here
        with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
            for entry in entries:
                if len(entry) == 3:
                    info = zipfile.ZipInfo(entry[0])
                    info.create_system = 3  # Unix: the mode below is read
                    info.external_attr = (entry[2] if isinstance(entry[2], int) else 0o120777) << 16
                    z.writestr(info, entry[1] if entry[1] is not None else entry[2])
                else:
                    z.writestr(entry[0], entry[1])


def declare_size(name, member, size):
    """Makes the local and central headers of `member` in archive `name` say
    `size` uncompressed bytes while its data still inflates to the real ones."""
    path = os.path.join(out, name)
    data = bytearray(open(path, "rb").read())
    for signature, size_at, name_length_at, name_at in ((b"PK\x03\x04", 22, 26, 30),
                                                        (b"PK\x01\x02", 24, 28, 46)):
        at = data.find(signature)
        while at >= 0:
            length = struct.unpack_from("<H", data, at + name_length_at)[0]
            if data[at + name_at:at + name_at + length] == member.encode():
                struct.pack_into("<I", data, at + size_at, size)
            at = data.find(signature, at + 4)
    open(path, "wb").write(data)


def tar_as_zip(name, entries):
    """entries: (name, mode, text) for files, (name, mode, None) for folders."""
    with tarfile.open(os.path.join(out, name), "w", format=tarfile.GNU_FORMAT) as t:
        for entry_name, mode, text in entries:
            info = tarfile.TarInfo(entry_name)
            info.mode = mode
            if text is None:
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            else:
                info.size = len(text)
                t.addfile(info, io.BytesIO(text.encode()))


archive("cool.zip", [("README.txt", "read me"), ("pack/mod.json", '{"id": "cool", "name": "Cool"}'),
                     ("pack/textures/orl/l01a/5.png", "png")])
archive("extras.pack.zip", [("mod.json", '{"name": "no id"}'), ("textures/a.png", "png")])
archive("blanks.zip", [("m/mod.json", '{"id": "  spaced  "}')])
archive("parent.zip", [("m/mod.json", '{"id": "../x"}')])
archive("blankdots.zip", [("m/mod.json", '{"id": " .."}')])
archive("dotx.zip", [("m/mod.json", '{"id": ".x"}')])
archive("deep.zip", [("a/b/mod.json", '{"id": "deep"}')])
archive("link-etc.zip", [("m/mod.json", '{"id": "le"}'), ("m/etc", None, "/etc")])
archive("link-up.zip", [("m/mod.json", '{"id": "lu"}'), ("m/up", None, "../..")])
archive("dotdot-name.zip", [("../evil", "x"), ("m/mod.json", '{"id": "ev"}')])
archive("abs.zip", [(absolute, "x"), ("m/mod.json", '{"id": "ab"}')])
archive("twice.zip", [("m/mod.json", '{"id": "first"}'), ("m/mod.json", '{"id": "second"}')])
archive("jsonlink.zip", [("m/mod.json", None, "/etc/hostname")])
archive("jsondir.zip", [("m/mod.json/x", "x"), ("n/mod.json", '{"id": "n"}')])
archive("big.zip", [("m/mod.json", '{"id": "big"}'), ("m/music/orl/a.wav", "\0" * (2 << 20))])
archive("many.zip", [("m/mod.json", '{"id": "many"}')] + [("m/t/%d.png" % i, "png") for i in range(29)])
archive("liar.zip", [("m/mod.json", '{"id": "liar"}'), ("m/music/orl/a.wav", "\0" * (3 << 20))])
declare_size("liar.zip", "m/music/orl/a.wav", 1000)
# Mode bits as zip entries carry them: set-user-id file, sticky set-group-id folder.
archive("special.zip", [("m/mod.json", '{"id": "special"}'), ("m/run.sh", "#!/bin/sh\n", 0o104755),
                        ("m/d/", "", 0o43777)])
tar_as_zip("special-tar.zip", [("m", 0o2755, None), ("m/mod.json", 0o4644, '{"id": "special"}'),
                               ("m/run.sh", 0o6755, "#!/bin/sh\n"), ("m/d", 0o3777, None)])

with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "mod.json"), "w") as f:
        f.write('{"id": "secret"}')
    subprocess.run(["zip", "-q", "-P", "pw", os.path.join(os.path.abspath(out), "encrypted.zip"), "mod.json"],
                   cwd=work, check=True)
    os.makedirs(os.path.join(work, "t/m"))
    with open(os.path.join(work, "t/m/mod.json"), "w") as f:
        f.write('{"id": "fifo"}')
    os.mkfifo(os.path.join(work, "t/m/pipe"))
    subprocess.run(["bsdtar", "-cf", os.path.join(os.path.abspath(out), "fifo.zip"), "m"],
                   cwd=os.path.join(work, "t"), check=True)
