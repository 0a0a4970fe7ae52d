#!/usr/bin/python3
"""Writes the two release archives of one platform from a release build tree.

    release_package.py --platform windows|linux --build BUILD_DIR --out DIST_DIR
                       --epoch SOURCE_DATE_EPOCH --objdump OBJDUMP [--commit HASH]
                       [--contracts DIR]
    release_package.py --devkit --platform windows|linux --build BUILD_DIR --out DIST_DIR
                       --epoch SOURCE_DATE_EPOCH

BUILD_DIR/deliverables.txt (written by cmake/plugins.cmake) names the project version and each
deliverable's version and built file. Into DIST_DIR go

    krta-plugins-VERSION-PLATFORM.(zip|tar.gz)        the plug-ins, INSTALL.txt, MANIFEST.json,
                                                      the layer contracts (DIR/NAME.layers.json,
                                                      when given) and SHA256SUMS of them all
    krta-plugins-VERSION-PLATFORM-debug.(zip|tar.gz)  each plug-in's debug file and SHA256SUMS

each holding one folder of the archive's name. With --devkit, the developer archive instead:

    krta-devkit-VERSION-PLATFORM.(zip|tar.gz)         what a plug-in author builds and runs a
                                                      plug-in with outside this repository:
                                                      the host's header, its library (and for
                                                      Windows its import library), the stand-in
                                                      host and krta-sim, the example project,
                                                      docs/plugins.md, DEVKIT.txt, SHA256SUMS
 An archive's bytes depend only on the files in
it: names in sorted order, every time stamp SOURCE_DATE_EPOCH, owner and group 0, fixed modes,
compression with fixed settings and no name or time in the gzip header. Prints the archives'
names.
"""

import argparse
import gzip
import hashlib
import io
import json
import os
import platform
import re
import subprocess
import sys
import tarfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "dll"))
import check_pe  # noqa: E402  (the readers of PE export, import and resource tables)

# The version of MANIFEST.json's layout.
MANIFEST_FORMAT = 1


def read_deliverables(build):
    """(project version, [(name, version, file)]) from BUILD/deliverables.txt."""
    project, rows = None, []
    table = os.path.join(build, "deliverables.txt")
    try:
        with open(table, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError as error:
        raise SystemExit("%s: %s (is %s a configured build tree?)" % (table, error.strerror,
                                                                     build))
    for number, line in enumerate(lines, 1):
        fields = line.split(maxsplit=2)
        if not fields:
            continue
        if fields[0] == "project" and len(fields) == 2:
            project = fields[1]
        elif len(fields) == 3:
            rows.append((fields[0], fields[1], fields[2].rstrip("\n")))
        else:
            raise SystemExit("deliverables.txt:%d: expected NAME VERSION FILE" % number)
    if not project or not rows:
        raise SystemExit("%s/deliverables.txt names no project version or no deliverable" % build)
    return project, rows


def platform_tag(kind):
    """The archive's platform: windows-x86 (32-bit DLLs) or linux-MACHINE."""
    return "windows-x86" if kind == "windows" else "linux-" + platform.machine()


def elf_exports_and_needs(objdump, path):
    """([defined dynamic symbols], [needed libraries]) of an ELF shared object."""
    symbols = subprocess.run([objdump, "-T", path], check=True, capture_output=True,
                             text=True).stdout
    exports = sorted(line.split()[-1] for line in symbols.splitlines()
                     if re.match(r"^[0-9a-f]+ g ", line) and "*UND*" not in line)
    headers = subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                             text=True).stdout
    needs = re.findall(r"^\s*NEEDED\s+(\S+)", headers, re.M)
    return exports, needs


def describe(kind, objdump, name, version, path, data):
    """The manifest entry of one plug-in file, read back from the file itself."""
    entry = {"file": os.path.basename(path), "deliverable": name, "version": version,
             "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(),
             "debug_file": os.path.basename(path) + ".debug"}
    if kind == "windows":
        _, exports, imports = check_pe.read_objdump(objdump, path)
        fixed, strings, _, _ = check_pe.read_resources(path)
        entry["exports"] = exports
        entry["imports"] = sorted(imports)
        entry["version_resource"] = dict(strings, FixedFileVersion=fixed[0] if fixed else None,
                                         FixedProductVersion=fixed[1] if fixed else None)
    else:
        entry["exports"], entry["imports"] = elf_exports_and_needs(objdump, path)
    return entry


def install_text(kind, package, rows):
    """INSTALL.txt from release/INSTALL-KIND.txt, with the package and its files filled in."""
    with open(os.path.join(ROOT, "release", "INSTALL-%s.txt" % kind), encoding="utf-8") as f:
        text = f.read()
    files = "\n".join("    %-14s version %-8s the %s plug-in" % (os.path.basename(p), v, n)
                      for n, v, p in rows)
    return text.replace("@PACKAGE@", package).replace("@FILES@", files)


def sums(files):
    """SHA256SUMS of {name: bytes}, as sha256sum writes it, sorted by name."""
    return "".join("%s  %s\n" % (hashlib.sha256(files[n]).hexdigest(), n)
                   for n in sorted(files)).encode("utf-8")


def is_program(name):
    return name.endswith((".so", ".dll", ".exe")) or os.path.basename(name) == "krta-sim"


# The files of the developer archive from the source tree: (name in the archive, source path).
DEVKIT_SOURCES = [("include/core/host_api.h", "core/host_api.h"),
                  ("include/core/commands.h", "core/commands.h"),
                  ("example/CMakeLists.txt", "examples/plugin/CMakeLists.txt"),
                  ("example/example_plugin.cpp", "examples/plugin/example_plugin.cpp"),
                  ("example/example.scn", "examples/plugin/example.scn"),
                  ("docs/plugins.md", "docs/plugins.md"),
                  ("cmake/mingw-i686.cmake", "cmake/mingw-i686.cmake")]
# And from a build tree, for each platform: the host library (and import library) and krta-sim.
DEVKIT_BUILT = {"windows": [("bin/krta.dll", "bin/krta.dll"), ("bin/krta-sim.exe", "bin/krta-sim.exe"),
                            ("lib/libkrta.dll.a", "lib/libkrta.dll.a")],
                "linux": [("bin/libkrta.so", "bin/libkrta.so"), ("bin/krta-sim", "bin/krta-sim")]}


def devkit_files(kind, build, package):
    """{name: bytes} of the developer archive of a build tree."""
    files = {name: read_file(os.path.join(ROOT, source)) for name, source in DEVKIT_SOURCES}
    for name, built in DEVKIT_BUILT[kind]:
        path = os.path.join(build, built)
        if not os.path.isfile(path):
            raise SystemExit("%s: not built (build the targets krta and krta-sim in %s)" % (path, build))
        files[name] = read_file(path)
    with open(os.path.join(ROOT, "release", "DEVKIT-%s.txt" % kind), encoding="utf-8") as f:
        files["DEVKIT.txt"] = f.read().replace("@PACKAGE@", package).encode("utf-8")
    return files


def write_zip(path, folder, files, epoch):
    """A zip of {name: bytes} under FOLDER/, in sorted order, every entry dated EPOCH (UTC)."""
    stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(path, "w") as archive:
        for name in sorted(files):
            info = zipfile.ZipInfo(folder + "/" + name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # the modes below are Unix modes
            info.external_attr = (0o100755 if is_program(name) else 0o100644) << 16
            archive.writestr(info, files[name], compresslevel=9)


def write_tar_gz(path, folder, files, epoch):
    """A gzip'd tar of {name: bytes} under FOLDER/, in sorted order, every entry dated EPOCH,
    owned by 0:0; the gzip header carries neither a name nor a time."""
    def member(name, size, mode, kind=tarfile.REGTYPE):
        info = tarfile.TarInfo(name)
        info.size, info.mode, info.type, info.mtime = size, mode, kind, epoch
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        return info

    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0,
                           compresslevel=9) as packed:
            with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as archive:
                archive.addfile(member(folder, 0, 0o755, tarfile.DIRTYPE))
                for name in sorted(files):
                    mode = 0o755 if is_program(name) else 0o644
                    archive.addfile(member(folder + "/" + name, len(files[name]), mode),
                                    io.BytesIO(files[name]))


def write_archive(kind, out, package, files, epoch):
    """Writes OUT/PACKAGE.zip (windows) or OUT/PACKAGE.tar.gz with FILES and their SHA256SUMS;
    returns the archive's file name."""
    files = dict(files, SHA256SUMS=sums(files))
    name = package + (".zip" if kind == "windows" else ".tar.gz")
    (write_zip if kind == "windows" else write_tar_gz)(os.path.join(out, name), package,
                                                       files, epoch)
    return name


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", choices=["windows", "linux"], required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--objdump", default=None)
    parser.add_argument("--devkit", action="store_true")
    parser.add_argument("--commit", default=None)
    parser.add_argument("--contracts", default=None)
    args = parser.parse_args()
    if args.epoch < 0:
        parser.error("--epoch must not be negative")

    project, rows = read_deliverables(args.build)
    if args.devkit:
        package = "krta-devkit-%s-%s" % (project, platform_tag(args.platform))
        os.makedirs(args.out, exist_ok=True)
        print(write_archive(args.platform, args.out, package,
                            devkit_files(args.platform, args.build, package), args.epoch))
        return 0
    if not args.objdump:
        parser.error("--objdump is needed for the plug-in archives")
    package = "krta-plugins-%s-%s" % (project, platform_tag(args.platform))
    plugins, debug, entries = {}, {}, []
    for name, version, path in rows:
        data = read_file(path)
        plugins[os.path.basename(path)] = data
        debug[os.path.basename(path) + ".debug"] = read_file(path + ".debug")
        entries.append(describe(args.platform, args.objdump, name, version, path, data))

    contracts = []
    if args.contracts:
        for name, _, _ in rows:
            contract = os.path.join(args.contracts, name + ".layers.json")
            plugins[os.path.basename(contract)] = read_file(contract)
            contracts.append(os.path.basename(contract))

    manifest = {"manifest_format": MANIFEST_FORMAT, "package": package, "version": project,
                "platform": platform_tag(args.platform), "source_commit": args.commit,
                "source_date_epoch": args.epoch, "plugins": entries,
                "layer_contracts": contracts,
                "not_shipped": ["krta.dll" if args.platform == "windows" else "libkrta.so"]}
    plugins["MANIFEST.json"] = (json.dumps(manifest, indent=2, sort_keys=True) + "\n").encode()
    plugins["INSTALL.txt"] = install_text(args.platform, package, rows).encode("utf-8")

    os.makedirs(args.out, exist_ok=True)
    print(write_archive(args.platform, args.out, package, plugins, args.epoch))
    print(write_archive(args.platform, args.out, package + "-debug", debug, args.epoch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
