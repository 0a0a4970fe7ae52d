#!/usr/bin/python3
"""Checks what a built Windows DLL shows to its loader and to a person looking at its file.

Runs on the build machine, not under Wine. The export and import tables are read with the
mingw-w64 objdump (-p); the resources (version information, manifest) with pefile.

    check_pe.py --objdump OBJDUMP plugin NAME VERSION DLL
        NAME.dll is a deliverable: exactly one export, KRTAACTIONINTERFACE, undecorated; imports
        only from krta.dll (host functions, undecorated) and system DLLs; a version resource
        whose description, internal name, file name and product name are NAME and whose file
        and product version are VERSION; a manifest (type 24, id 2) that declares nothing.

    check_pe.py --objdump OBJDUMP host DLL HEADER...
        krta.dll, the stand-in host: exports exactly the host functions of the plug-in
        interface and the control functions declared in HEADER (host/stand_in.h), all
        undecorated; imports only system DLLs.
"""

import argparse
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

# The functions of the host interface (core/host_api.h), as every plug-in imports them.
HOST_FUNCTIONS = {
    "KRTAL_MoveAction", "KRTAL_MoveLayer", "KRTAL_SwitchLayer", "KRTAL_SearchLayer",
    "KRTAL_GetMoveLayer", "KRTAL_EXT_Function", "KRTAL_EXT_RecallFunction",
    "KRTA_AllocMemory", "KRTA_ResizeMemory", "KRTA_FreeMemory", "KRTA_Set3D", "KRTA_Copy3D",
    "KRTA_SetLight",
}

# DLLs a product may import besides krta.dll: the system's own. The C++ and GCC runtimes
# (libstdc++-6.dll, libgcc_s_*.dll, libwinpthread-1.dll) are linked in statically and must not
# appear.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll"}
SYSTEM_DLL_PATTERNS = [re.compile(r"^api-ms-win-crt-[a-z0-9-]+\.dll$")]

ARGS = None


def is_system_dll(name):
    lower = name.lower()
    return lower in SYSTEM_DLLS or any(p.match(lower) for p in SYSTEM_DLL_PATTERNS)


def read_objdump(objdump, path):
    """Returns (file format, [export names], {dll name: [imported names]}) from objdump -p."""
    text = subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                          text=True).stdout
    fmt = re.search(r"file format (\S+)", text)
    exports = []
    name_table = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\t\[ *\d+\] .*\n)*)", text)
    if name_table:
        exports = [m.group(1) for m in re.finditer(r"\[ *\d+\] (\S+)", name_table.group(1))]
    imports = {}
    for block in re.finditer(r"\tDLL Name: (\S+)\n\tvma:.*\n((?:\t[0-9a-f]+\t.*\n)*)", text):
        names = [line.split()[-1] for line in block.group(2).splitlines() if line.strip()]
        imports[block.group(1)] = names
    return (fmt.group(1) if fmt else None), exports, imports


def declared_functions(header):
    """Names of the functions that host/stand_in.h declares for export."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
    return set(re.findall(r"^\s*KRTA_STAND_IN_API\s+[^;(\n]*?\b(\w+)\s*\(", text, re.M))


def read_resources(path):
    """Returns (fixed file and product versions, {string entry: value}, [manifest ids], manifest
    bytes) of the DLL."""
    import pefile  # Debian package python3-pefile
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    fixed = None
    strings = {}
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        info = pe.VS_FIXEDFILEINFO[0]

        def dotted(ms, ls):
            return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

        fixed = (dotted(info.FileVersionMS, info.FileVersionLS),
                 dotted(info.ProductVersionMS, info.ProductVersionLS))
    for group in getattr(pe, "FileInfo", []):
        for entry in group:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode("utf-8")] = value.decode("utf-8")
    manifest_ids, manifest = [], None
    resources = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(
        pe, "DIRECTORY_ENTRY_RESOURCE") else []
    for kind in resources:
        if kind.id != 24:  # RT_MANIFEST
            continue
        for item in kind.directory.entries:
            manifest_ids.append(item.id)
            language = item.directory.entries[0]
            manifest = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
    return fixed, strings, manifest_ids, manifest


class PluginDll(unittest.TestCase):
    """A deliverable: NAME.dll."""

    def setUp(self):
        self.fmt, self.exports, self.imports = read_objdump(ARGS.objdump, ARGS.dll)

    def test_is_a_32_bit_windows_dll(self):
        self.assertEqual(self.fmt, "pei-i386")
        self.assertEqual(os.path.basename(ARGS.dll), ARGS.name + ".dll")

    def test_exports_the_entry_point_alone_undecorated(self):
        self.assertEqual(self.exports, ["KRTAACTIONINTERFACE"])

    def test_imports_only_the_host_and_system_dlls(self):
        self.assertIn("krta.dll", [d.lower() for d in self.imports], self.imports)
        for dll in self.imports:
            with self.subTest(dll=dll):
                self.assertTrue(dll.lower() == "krta.dll" or is_system_dll(dll),
                                "%s imports %s" % (ARGS.name, dll))

    def test_host_functions_are_imported_by_their_undecorated_names(self):
        from_host = next(v for k, v in self.imports.items() if k.lower() == "krta.dll")
        self.assertTrue(from_host)
        for name in from_host:
            with self.subTest(name=name):
                self.assertIn(name, HOST_FUNCTIONS)

    def test_version_resource_names_the_deliverable(self):
        fixed, strings, _, _ = read_resources(ARGS.dll)
        self.assertEqual(fixed, (ARGS.version, ARGS.version), "fixed file/product version")
        expected = {
            "FileDescription": ARGS.name,
            "InternalName": ARGS.name,
            "OriginalFilename": ARGS.name + ".dll",   # the file name the DLL ships under
            "ProductName": ARGS.name,
            "FileVersion": ARGS.version,
            "ProductVersion": ARGS.version,
        }
        for key, value in expected.items():
            with self.subTest(entry=key):
                self.assertEqual(strings.get(key), value)

    def test_manifest_is_resource_2_and_declares_nothing(self):
        _, _, ids, manifest = read_resources(ARGS.dll)
        self.assertEqual(ids, [2])
        root = ElementTree.fromstring(manifest)
        self.assertEqual(root.tag, "{urn:schemas-microsoft-com:asm.v1}assembly")
        self.assertEqual(root.get("manifestVersion"), "1.0")
        self.assertEqual(list(root), [], "the manifest declares something")


class HostDll(unittest.TestCase):
    """The stand-in host library krta.dll."""

    def setUp(self):
        self.fmt, self.exports, self.imports = read_objdump(ARGS.objdump, ARGS.dll)

    def test_is_krta_dll(self):
        self.assertEqual(self.fmt, "pei-i386")
        self.assertEqual(os.path.basename(ARGS.dll).lower(), "krta.dll")

    def test_exports_host_and_control_functions_undecorated(self):
        expected = set(HOST_FUNCTIONS)
        for header in ARGS.headers:
            expected |= declared_functions(header)
        self.assertGreater(len(expected), len(HOST_FUNCTIONS), "no control functions found")
        self.assertEqual(len(self.exports), len(set(self.exports)), "duplicate exports")
        self.assertEqual(sorted(set(self.exports) - expected), [], "unexpected exports")
        self.assertEqual(sorted(expected - set(self.exports)), [], "missing exports")

    def test_imports_only_system_dlls(self):
        for dll in self.imports:
            with self.subTest(dll=dll):
                self.assertTrue(is_system_dll(dll), "krta.dll imports %s" % dll)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    sub = parser.add_subparsers(dest="kind", required=True)
    plugin = sub.add_parser("plugin")
    plugin.add_argument("name")
    plugin.add_argument("version")
    plugin.add_argument("dll")
    host = sub.add_parser("host")
    host.add_argument("dll")
    host.add_argument("headers", nargs="+")
    ARGS = parser.parse_args()
    case = PluginDll if ARGS.kind == "plugin" else HostDll
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
