"""The release archives' bytes depend on their files alone (scripts/release_package.py).

Each case writes small hand-made files, without a build, and reads the archive back with the
standard readers (zipfile, tarfile, gzip) and with sha256sum, as a user would.
"""

import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts"))
import release_package  # noqa: E402

EPOCH = 1797600000  # a commit time: 2026-12-18 12:00:00 UTC
FILES = {"pellan.dll": b"MZ pellan", "durro.dll": b"MZ durro", "INSTALL.txt": b"copy them\n",
         "pellan.so": b"\x7fELF pellan"}
KINDS = [("windows", ".zip"), ("linux", ".tar.gz")]
SCRATCH = None  # a temporary folder for the whole module, removed at its end


def setUpModule():
    global SCRATCH
    SCRATCH = tempfile.TemporaryDirectory(prefix="krta-release-test-")


def tearDownModule():
    SCRATCH.cleanup()


def fresh_folder():
    return tempfile.mkdtemp(dir=SCRATCH.name)


def write(kind, files, epoch=EPOCH, folder=None):
    """Writes an archive of FILES in a fresh folder; returns (its bytes, its path)."""
    out = folder or fresh_folder()
    name = release_package.write_archive(kind, out, "pkg-1.0", files, epoch)
    path = os.path.join(out, name)
    with open(path, "rb") as f:
        return f.read(), path


def members(kind, data):
    """[(name, mtime as epoch seconds or zip date tuple, mode, bytes)] in archive order."""
    rows = []
    if kind == "windows":
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            for info in archive.infolist():
                rows.append((info.filename, info.date_time, info.external_attr >> 16,
                             archive.read(info)))
    else:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
            for info in archive.getmembers():
                content = archive.extractfile(info).read() if info.isfile() else None
                rows.append((info.name, info.mtime, info.mode, content))
                if info.isfile() or info.isdir():
                    assert (info.uid, info.gid, info.uname, info.gname) == (0, 0, "", ""), info
    return rows


class SameBytes(unittest.TestCase):
    def test_archives_do_not_depend_on_how_or_where_they_are_written(self):
        # Each row changes one thing that is not in the files and must not reach the archive.
        def other_time_zone():
            os.environ["TZ"] = "Pacific/Kiritimati"
            time.tzset()

        def other_umask():
            os.umask(0o077)

        cases = [
            ("the files handed over in another order", lambda: None,
             dict(reversed(list(FILES.items())))),
            ("another time zone", other_time_zone, FILES),
            ("another umask", other_umask, FILES),
        ]
        for kind, _ in KINDS:
            reference, _ = write(kind, FILES)
            for intent, change, files in cases:
                with self.subTest(kind=kind, intent=intent):
                    saved_tz, saved_umask = os.environ.get("TZ"), os.umask(0o022)
                    os.umask(saved_umask)
                    try:
                        change()
                        again, _ = write(kind, files)
                    finally:
                        os.umask(saved_umask)
                        if saved_tz is None:
                            os.environ.pop("TZ", None)
                        else:
                            os.environ["TZ"] = saved_tz
                        time.tzset()
                    self.assertEqual(again, reference)

    def test_another_commit_time_gives_another_archive(self):
        for kind, _ in KINDS:
            with self.subTest(kind=kind):
                self.assertNotEqual(write(kind, FILES)[0], write(kind, FILES, EPOCH + 2)[0])


class Entries(unittest.TestCase):
    def test_entries_sorted_dated_by_the_commit_with_fixed_modes(self):
        for kind, _ in KINDS:
            with self.subTest(kind=kind):
                rows = members(kind, write(kind, FILES)[0])
                files = [r for r in rows if r[3] is not None]
                names = [r[0] for r in files]
                self.assertEqual(names, sorted(names))
                self.assertEqual(sorted(n.split("/", 1)[1] for n in names),
                                 sorted(list(FILES) + ["SHA256SUMS"]))
                for name, stamp, mode, _ in rows:
                    with self.subTest(entry=name):
                        self.assertTrue(name == "pkg-1.0" or name.startswith("pkg-1.0/"))
                        expected = (time.gmtime(EPOCH)[:6] if kind == "windows" else EPOCH)
                        self.assertEqual(stamp, expected)
                        program = name.endswith((".dll", ".so")) or name == "pkg-1.0"
                        self.assertEqual(mode & 0o777, 0o755 if program else 0o644)

    def test_zip_dates_before_1980_become_1980(self):
        rows = members("windows", write("windows", FILES, epoch=0)[0])
        self.assertEqual({r[1] for r in rows}, {(1980, 1, 1, 0, 0, 0)})

    def test_gzip_header_carries_no_name_and_no_time(self):
        data, _ = write("linux", FILES)
        self.assertEqual(data[:2], b"\x1f\x8b")
        flags, mtime = data[3], int.from_bytes(data[4:8], "little")
        self.assertEqual(flags & 0x08, 0, "file name in the gzip header")
        self.assertEqual(mtime, 0)
        self.assertTrue(gzip.decompress(data))

    def test_sha256sums_inside_pass_sha256sum_check(self):
        for kind, _ in KINDS:
            with self.subTest(kind=kind):
                rows = members(kind, write(kind, FILES)[0])
                folder = fresh_folder()
                for name, _, _, content in rows:
                    if content is None:
                        continue
                    path = os.path.join(folder, name)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(content)
                check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"],
                                       cwd=os.path.join(folder, "pkg-1.0"),
                                       capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertEqual(check.stdout.count(": OK"), len(FILES))
                sums = dict(r[0:4:3] for r in rows)["pkg-1.0/SHA256SUMS"].decode()
                self.assertIn(hashlib.sha256(FILES["pellan.dll"]).hexdigest() +
                              "  pellan.dll\n", sums)


class Deliverables(unittest.TestCase):
    def read(self, text):
        folder = fresh_folder()
        with open(os.path.join(folder, "deliverables.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        return release_package.read_deliverables(folder)

    def test_reads_the_project_version_and_each_row(self):
        project, rows = self.read("project 1.0\npellan 1.0.0.6 /b/bin/pellan.dll\n"
                                  "durro 1.0.0.2 /b/a folder/durro.dll\n")
        self.assertEqual(project, "1.0")
        self.assertEqual(rows, [("pellan", "1.0.0.6", "/b/bin/pellan.dll"),
                                ("durro", "1.0.0.2", "/b/a folder/durro.dll")])

    def test_bad_tables_are_refused_with_the_line(self):
        cases = [
            ("a row without its file", "project 1.0\npellan 1.0.0.6\n", "deliverables.txt:2"),
            ("no project version", "pellan 1.0.0.6 /b/pellan.dll\n", "no project version"),
            ("no deliverable", "project 1.0\n", "no deliverable"),
        ]
        for intent, text, message in cases:
            with self.subTest(intent=intent):
                with self.assertRaises(SystemExit) as raised:
                    self.read(text)
                self.assertIn(message, str(raised.exception))



class DeveloperArchive(unittest.TestCase):
    def test_it_holds_the_header_the_host_the_simulator_and_the_example(self):
        # A fake build tree of each platform: the packer takes what it names, from there and
        # from the sources; the programs are executable, the rest not.
        expected = {
            "windows": ["bin/krta-sim.exe", "bin/krta.dll", "lib/libkrta.dll.a"],
            "linux": ["bin/krta-sim", "bin/libkrta.so"],
        }
        common = ["DEVKIT.txt", "SHA256SUMS", "cmake/mingw-i686.cmake", "docs/plugins.md",
                  "example/CMakeLists.txt", "example/example.scn", "example/example_plugin.cpp",
                  "include/core/commands.h", "include/core/host_api.h"]
        for kind, suffix in KINDS:
            with self.subTest(kind=kind):
                build = fresh_folder()
                with open(os.path.join(build, "deliverables.txt"), "w") as f:
                    f.write("project 1.0\npellan 1.0.0.6 %s/bin/pellan.so\n" % build)
                for name in expected[kind]:
                    os.makedirs(os.path.join(build, os.path.dirname(name)), exist_ok=True)
                    with open(os.path.join(build, name), "wb") as f:
                        f.write(b"built " + name.encode())
                package = "krta-devkit-1.0-" + release_package.platform_tag(kind)
                files = release_package.devkit_files(kind, build, package)
                data, path = write(kind, files)
                rows = members(kind, data)
                names = sorted(n.split("/", 1)[1] for n, _, _, c in rows if c is not None)
                self.assertEqual(names, sorted(common + expected[kind]))
                for name, _, mode, content in rows:
                    if content is None:
                        continue
                    program = name.endswith(("krta-sim", ".exe", ".dll", ".so"))
                    self.assertEqual(mode & 0o777, 0o755 if program else 0o644, name)
                self.assertIn(package.encode(), files["DEVKIT.txt"])
                again, _ = write(kind, release_package.devkit_files(kind, build, package))
                self.assertEqual(again, data)

    def test_a_tree_without_the_simulator_is_refused_with_its_name(self):
        build = fresh_folder()
        with open(os.path.join(build, "deliverables.txt"), "w") as f:
            f.write("project 1.0\npellan 1.0.0.6 x\n")
        with self.assertRaises(SystemExit) as refused:
            release_package.devkit_files("linux", build, "krta-devkit-1.0-linux")
        self.assertIn("libkrta.so", str(refused.exception))

if __name__ == "__main__":
    unittest.main()
