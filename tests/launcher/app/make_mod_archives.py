#!/usr/bin/env python3
"""Writes the mod archives of the archive install tests into OUT.

usage: make_mod_archives.py OUT ABSOLUTE_TARGET

Archives come from Python's zipfile (which can write link entries, names
with "..", absolute names and one name twice), from the zip tool (an
encrypted entry) and from bsdtar (a tar file named .zip holding a FIFO).
ABSOLUTE_TARGET is the absolute name written into abs.zip.
"""
import os
import subprocess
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
        with zipfile.ZipFile(os.path.join(out, name), "w") as z:
            for entry in entries:
                if len(entry) == 3:
                    info = zipfile.ZipInfo(entry[0])
                    info.create_system = 3  # Unix: the mode below is read
                    info.external_attr = 0o120777 << 16  # a symbolic link
                    z.writestr(info, entry[2])
                else:
                    z.writestr(entry[0], entry[1])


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
