#!/usr/bin/python3
"""Checks that a built deliverable is in the form it ships in: lean, its debugging information
in a separate file, and nothing in either file that depends on where or when it was built.

Runs on the build machine (never under Wine), on ELF shared objects and PE DLLs alike.

    check_shipped.py --objdump OBJDUMP [--forbid TEXT]... FILE
        FILE holds no debugging sections and no symbol table; its .gnu_debuglink section names
        FILE.debug, which lies beside it, holds the debugging information and has the CRC-32
        that the link records. Neither file contains any TEXT (the build's source and build
        folders). A PE file's headers carry no time stamp.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import unittest
import zlib

ARGS = None


def section_names(path):
    """The names of the sections of the file, from objdump -h."""
    text = subprocess.run([ARGS.objdump, "-h", path], check=True, capture_output=True,
                          text=True).stdout
    return re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-f]{8}", text, re.M)


def section_bytes(path, name):
    """The contents of one section, from objdump's hex dump (-s -j NAME)."""
    text = subprocess.run([ARGS.objdump, "-s", "-j", name, path], check=True,
                          capture_output=True, text=True).stdout
    data = bytearray()
    for line in text.splitlines():
        match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if match:
            data += bytes.fromhex(match.group(1).replace(" ", ""))
    return bytes(data)


def parse_debuglink(data):
    """(file name, CRC-32) of a .gnu_debuglink section: the name, NUL-terminated and padded
    to four bytes, then the CRC as a little-endian 32-bit word."""
    end = data.index(b"\0")
    crc_at = (end + 4) & ~3
    (crc,) = struct.unpack_from("<I", data, crc_at)
    return data[:end].decode("utf-8"), crc


def symbol_count(path):
    """How many entries objdump -t lists in the file's (static) symbol table."""
    text = subprocess.run([ARGS.objdump, "-t", path], capture_output=True, text=True).stdout
    body = text.split("SYMBOL TABLE:", 1)[1] if "SYMBOL TABLE:" in text else ""
    return len([line for line in body.splitlines()
                if line.strip() and line.strip() != "no symbols"])


def is_debug_section(name):
    return name.startswith((".debug", ".zdebug", ".stab"))


def pe_time_stamps(path):
    """{header: time stamp} of a PE file's COFF file header and, where present, its export
    and resource directories."""
    import pefile  # Debian package python3-pefile
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    stamps = {"file header": pe.FILE_HEADER.TimeDateStamp}
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        stamps["export directory"] = pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp
    if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        stamps["resource directory"] = pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp
    return stamps


def is_pe(path):
    with open(path, "rb") as f:
        return f.read(2) == b"MZ"


class ShippedFile(unittest.TestCase):
    """FILE and FILE.debug."""

    def setUp(self):
        self.path = ARGS.file
        self.debug = self.path + ".debug"
        self.sections = section_names(self.path)

    def test_holds_no_debugging_information_or_symbols(self):
        self.assertEqual([s for s in self.sections if is_debug_section(s)], [])
        self.assertNotIn(".symtab", self.sections)
        self.assertEqual(symbol_count(self.path), 0, "symbol table not stripped")

    def test_links_to_its_debug_file_beside_it(self):
        self.assertIn(".gnu_debuglink", self.sections)
        name, crc = parse_debuglink(section_bytes(self.path, ".gnu_debuglink"))
        self.assertEqual(name, os.path.basename(self.debug))
        self.assertTrue(os.path.isfile(self.debug), self.debug)
        with open(self.debug, "rb") as f:
            self.assertEqual(zlib.crc32(f.read()), crc, "CRC-32 of the debug file")

    def test_debug_file_holds_the_debugging_information(self):
        debug_sections = section_names(self.debug)
        self.assertIn(".debug_info", debug_sections)
        self.assertIn(".debug_line", debug_sections)

    def test_names_no_folder_of_the_build(self):
        for path in (self.path, self.debug):
            with open(path, "rb") as f:
                data = f.read()
            for text in ARGS.forbid:
                with self.subTest(file=os.path.basename(path), text=text):
                    self.assertNotIn(text.encode("utf-8"), data)

    def test_pe_headers_carry_no_time_stamp(self):
        if not is_pe(self.path):
            self.skipTest("not a PE file")
        for path in (self.path, self.debug):
            for header, stamp in pe_time_stamps(path).items():
                with self.subTest(file=os.path.basename(path), header=header):
                    self.assertEqual(stamp, 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--forbid", action="append", default=[])
    parser.add_argument("file")
    ARGS = parser.parse_args()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ShippedFile)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
