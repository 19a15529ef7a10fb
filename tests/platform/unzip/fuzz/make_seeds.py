"""Writes a few small archives as the fuzzer's first inputs: stored, deflated, directories,
unsafe names, links, an empty archive and a zip64 one."""
import os, sys, zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def archive(name, entries, **options):
    with zipfile.ZipFile(os.path.join(out, name), "w", **options) as z:
        for entry in entries:
            info = zipfile.ZipInfo(entry[0], date_time=(2001, 2, 3, 4, 5, 6))
            info.compress_type = entry[2] if len(entry) > 2 else zipfile.ZIP_DEFLATED
            if len(entry) > 3:
                info.create_system = 3
                info.external_attr = entry[3] << 16
            z.writestr(info, entry[1])

archive("stored.zip", [("a.txt", b"stored", zipfile.ZIP_STORED)])
archive("deflated.zip", [("d/", b""), ("d/b.txt", b"deflate me " * 40)])
archive("unsafe.zip", [("../up.txt", b"x"), ("/abs.txt", b"y"), ("C:\\win\\c.txt", b"z")])
archive("links.zip", [("l", b"../out", zipfile.ZIP_STORED, 0o120777), ("l/x", b"x"),
                      ("m", b"sub", zipfile.ZIP_STORED, 0o120777), ("sub/y", b"y", zipfile.ZIP_STORED, 0o100644)])
archive("modes.zip", [("s", b"#!/bin/sh\n", zipfile.ZIP_DEFLATED, 0o104755), ("dir/", b"", zipfile.ZIP_STORED, 0o40500)])
archive("empty.zip", [])
with zipfile.ZipFile(os.path.join(out, "zip64.zip"), "w") as z:
    with z.open("big.txt", "w", force_zip64=True) as f:
        f.write(b"zip64 " * 100)
