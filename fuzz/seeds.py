#!/usr/bin/env python3
"""Writes the hand-made seed inputs of fuzz_export into fuzz/corpus/fuzz_export/seed-*, and
those of fuzz_gltf (models: deep nesting, many nodes, files named) into
fuzz/corpus/fuzz_gltf/seed-*.

Each seed is a short command sequence in the input format that fuzz/export_target.cpp
describes; the fuzzer starts from them, and the replay test runs them as regression inputs.
Run it again after changing the input format: python3 fuzz/seeds.py
"""
import base64
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_export")
GLTF_OUT = os.path.join(HERE, "corpus", "fuzz_gltf")

INIT, TERMINATE, ADVANCE, GET_RECORD, REMAINING, LIGHTING = -1, -2, -3, -4, -5, -6

# Edge values of fuzz/byte_reader.h, by value: index in the table.
INT_EDGES = [-2**31, -2**31 + 1, -86400000, -1000000, -1000, -105, 104, 255, 256, 999, 1000,
             1001, 2000, 4000, 12000, 20000, 60000, 65535, 65536, 3600000, 16777216, 16777217,
             86400000, 86400001, 1000000000, 0x40000000, -0x40000000, 2147483000, 2**31 - 2,
             2**31 - 1, 0x7fff, -0x8000]
NAN, NEG_NAN, INF, NEG_INF = "nan", "-nan", "inf", "-inf"
REAL_EDGES = [NAN, NEG_NAN, INF, NEG_INF, "max", "-max", "min", "-min", "denorm", "-0", 0.5,
              -0.5, 1e-30, 1e10, -1e10, 2147483648.0, -2147483904.0, 4294967296.0, 1e30,
              -1e30, 360.0, -360.0, 720.5, 16777217.0, 0.1, 99.99, 100.01, 1e-7, 1e20, -1e20,
              500.0, -500.0]


def zigzag(n):
    """Selector byte of a small number, or None when out of reach."""
    s = 2 * n if n >= 0 else -2 * n - 1
    return s


def enc_int(n):
    if -104 <= n <= 103:
        return bytes([zigzag(n)])
    if n in INT_EDGES:
        return bytes([0xD0 + INT_EDGES.index(n)])
    return bytes([0xF0]) + struct.pack("<i", n)


def enc_real(x):
    if x in REAL_EDGES and isinstance(x, str):
        return bytes([0xC0 + REAL_EDGES.index(x)])
    if isinstance(x, (int, float)) and float(x).is_integer() and -96 <= x <= 95:
        return bytes([zigzag(int(x))])
    if x in REAL_EDGES:
        return bytes([0xC0 + REAL_EDGES.index(x)])
    return bytes([0xE0]) + struct.pack("<f", x)


def code_byte(code, second=False):
    """Selector byte of a command code (second: send to the second aircraft)."""
    if -8 <= code <= 47:
        c = code + 8
    elif code == ADVANCE:
        c = 56
    else:
        raise ValueError(code)
    return bytes([c | (0x80 if second else 0)])


def raw_code(code, second=False):
    """A code outside -8..47, read as an integer."""
    return bytes([112 | (0x80 if second else 0)]) + enc_int(code)


def cmd(code, p1=0, p2=0, p3=0, p4=0, second=False):
    """An ordinary command. For slot 42, p2 is a handle byte (0 none, 2 the first aircraft)."""
    out = code_byte(code, second) if -8 <= code <= 47 else raw_code(code, second)
    out += enc_int(p1)
    out += bytes([p2]) if code == 42 else enc_int(p2)
    return out + enc_real(p3) + enc_real(p4)


def geometry(valid, second=False):
    return code_byte(38, second) + bytes([1 if valid else 0]) + enc_int(0) + enc_real(0) + \
        enc_real(0)


def path_step(state_bytes, handles, step, radius=0.0, second=False):
    """Slot 40 with a PathState of state_bytes (200 bytes) and handle bytes for its vehicle,
    tug object, tug body and bar; state_bytes None passes a null address."""
    out = code_byte(40, second)
    if state_bytes is None:
        out += bytes([0])
    else:
        out += bytes([1, 1]) + state_bytes + bytes(handles)
    return out + enc_int(step) + enc_real(radius) + enc_real(0)


def advance(step, second=False):
    return code_byte(ADVANCE, second) + enc_int(step) + enc_int(0) + enc_real(0) + enc_real(0)


def path_state(speed, position, heading, target, towing=0):
    """A plausible PathState: reals at their offsets, handles filled in by handle bytes."""
    b = bytearray(200)
    struct.pack_into("<f", b, 4, speed)
    struct.pack_into("<4f", b, 8, position[0], 0, position[1], 0)
    struct.pack_into("<4f", b, 24, 0, heading, 0, 0)
    struct.pack_into("<4f", b, 40, target[0], 0, target[1], 0)
    struct.pack_into("<I", b, 76, towing)
    struct.pack_into("<f", b, 120, 3.5)     # hook offset
    struct.pack_into("<f", b, 164, 3.5)     # bar length
    return bytes(b)


def seeds():
    s = {}
    for which, name in ((0, "pellan"), (1, "durro")):
        setup = bytes([which])
        s[f"{name}-init"] = setup + cmd(INIT)
        s[f"{name}-lifecycle-out-of-order"] = (
            setup + cmd(23, 50) + advance(16) + cmd(TERMINATE) + cmd(INIT) + cmd(INIT) +
            cmd(TERMINATE) + cmd(TERMINATE) + cmd(27, 1) + advance(-1) + cmd(INIT) + cmd(27, 1))
        every = setup + cmd(INIT)
        for code in range(0, 44):
            if code == 38:
                every += geometry(True)
            elif code == 40:
                every += path_step(None, [], 0)
            elif code == 42:
                continue
            else:
                every += cmd(code, 1, 1, 5, 5)
        s[f"{name}-every-slot"] = every + advance(16) + advance(1000) + advance(-1)
        flight = setup + cmd(INIT)
        for slot in range(2, 17):
            flight += cmd(slot, 1, 0, 0, 3) + advance(500) + advance(4000) + cmd(LIGHTING)
        s[f"{name}-flight"] = flight + cmd(REMAINING, 27)
        landing = setup + cmd(INIT) + cmd(42, 1, 2, 500.0, 0)
        for _ in range(30):
            landing += advance(1000)
        s[f"{name}-landing-run"] = landing + advance(60000) + advance(1000)
        for towed in (0, 1):
            run = setup + cmd(INIT) + cmd(41, 1, 30, 0, towed)
            for _ in range(25):
                run += advance(2000)
            s[f"{name}-path-run-{'towed' if towed else 'self'}"] = run + cmd(41, 0)
        s[f"{name}-huge-steps"] = (
            setup + cmd(INIT) + cmd(28, 100, 1) + cmd(30, 1) + cmd(36, 1) + cmd(19, 1, 1) +
            cmd(42, 0, 2, 1e10, 0) + cmd(41, 1, 100000) + advance(2**31 - 1) +
            advance(2**31 - 1) + advance(-2**31) + advance(-2) + advance(-1) + advance(0) +
            advance(86400001) + cmd(LIGHTING) + cmd(REMAINING, 28) + cmd(REMAINING, -1))
        s[f"{name}-non-finite-reals"] = (
            setup + cmd(INIT) + cmd(20, 0, 0, NAN, INF) + cmd(25, 0, 0, NEG_INF) +
            cmd(26, 1, 0, NAN) + cmd(42, 0, 2, INF) + advance(16) + cmd(42, 0, 2, NAN) +
            advance(16) + cmd(10, 1, 0, 0, NEG_INF) + advance(1000) + cmd(26, 1, 0, 1e30) +
            advance(33) + cmd(20, 0, 0, -1e30, 2147483648.0) + advance(-1))
        state = path_state(5.0, (0.0, 0.0), 90.0, (50.0, 0.0))
        towed_state = path_state(5.0, (0.0, 0.0), 270.0, (-50.0, 0.0), towing=1)
        # Handle bytes (vehicle, tug object, tug body, bar): 0 passes none. A layer byte n is
        # layer n - 1 in creation order (2: the aircraft object); an object byte n is object
        # n - 1 (1: the aircraft, 2: the tug, 3: "Slip").
        s[f"{name}-path-step-records"] = (
            setup + cmd(INIT) + path_step(state, [2, 0, 0, 0], 100) +
            path_step(state, [2, 0, 0, 0], 2**31 - 1) + path_step(None, [], 16) +
            path_step(towed_state, [2, 2, 0, 0], 16) +
            path_step(bytes([0xff]) * 200, [2, 2, 2, 2], 16) +
            path_step(bytes(200), [0, 0, 0, 0], 16) + geometry(False) + geometry(True))
        s[f"{name}-codes-without-slot"] = (
            setup + cmd(17) + cmd(INIT) + cmd(GET_RECORD) + cmd(-7) + cmd(-8) +
            raw_code(2**31 - 1) + enc_int(0) + enc_int(0) + enc_real(0) + enc_real(0) +
            raw_code(-2**31) + enc_int(0) + enc_int(0) + enc_real(0) + enc_real(0) +
            cmd(REMAINING, -2**31) + cmd(REMAINING, 2**31 - 1) + cmd(43) + cmd(1))
    # Two aircraft of one module share the path run's record.
    two = bytes([2]) + cmd(INIT) + cmd(INIT, second=True) + cmd(41, 1, 30, 0, 1)
    two += cmd(41, 1, 20, 0, 0, second=True)
    for _ in range(10):
        two += advance(1000) + advance(1000, second=True)
    s["pellan-two-aircraft-path-runs"] = two + cmd(TERMINATE) + advance(1000, second=True)
    # Host memory running out part way through the second aircraft's CMD_INIT (each table
    # takes about 40 blocks), then everything commanded anyway.
    for which, name in ((0, "pellan"), (1, "durro")):
        oom = bytes([4 | 2 | which, 60]) + cmd(INIT) + cmd(INIT, second=True)
        oom += cmd(28, 100, 1, second=True) + cmd(41, 1, 30, 0, 1, second=True)
        oom += cmd(0, second=True) + advance(1000, second=True) + advance(-1, second=True)
        s[f"{name}-memory-runs-out-in-init"] = oom + cmd(TERMINATE, second=True) + \
            cmd(INIT, second=True)
    return s


TRIANGLE = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"  # 36 bytes: three positions
AIRCRAFT = '{"name":"jet","extras":{"krta":{"role":"aircraft"}}'


def gltf_model(nodes, extra=""):
    """A .gltf's JSON text: the node list as given, one mesh over one buffer, and extra members."""
    return ('{"asset":{"version":"2.0"},"nodes":[' + nodes + '],'
            '"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],'
            '"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],'
            '"bufferViews":[{"buffer":0,"byteLength":36}],' + extra + '}')


def glb(json_text, bin_bytes=b""):
    """json_text in a .glb container, with a binary chunk when bin_bytes is given."""
    j = json_text.encode() + b" " * (-len(json_text.encode()) % 4)
    body = struct.pack("<II", len(j), 0x4E4F534A) + j
    if bin_bytes:
        b = bin_bytes + b"\0" * (-len(bin_bytes) % 4)
        body += struct.pack("<II", len(b), 0x004E4942) + b
    return b"glTF" + struct.pack("<II", 2, 12 + len(body)) + body


def gltf_seeds():
    data_buffer = '"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,' + TRIANGLE + '"}]'
    one = AIRCRAFT + ',"children":[1]},{"name":"wing","mesh":0}'
    s = {
        "data-uri.gltf": gltf_model(one, data_buffer),
        # Nesting at the depth limit and just past it.
        "deep-63.gltf": gltf_model(AIRCRAFT + ',"deep":' + "[" * 60 + "]" * 60 + "}", data_buffer),
        "deep-65.gltf": gltf_model(AIRCRAFT + ',"extras":{"x":' + "[" * 64 + "]" * 64 + "}}", data_buffer),
        "deep-extensions.gltf": gltf_model(AIRCRAFT + "}", data_buffer + ',"extensions":{"x":' + "{\"a\":" * 70 + "0" + "}" * 70 + "}"),
        # Node counts at the limit and past it.
        "nodes-20000.gltf": gltf_model(AIRCRAFT + "}," + ",".join(["{}"] * 19999), data_buffer),
        "nodes-20001.gltf": gltf_model(AIRCRAFT + "}," + ",".join(["{}"] * 20000), data_buffer),
        # Files named: inside the folder, above it, absolute, a scheme, percent-encoded.
        "buffer-file.gltf": gltf_model(one, '"buffers":[{"byteLength":36,"uri":"tri.bin"}]'),
        "buffer-parent.gltf": gltf_model(one, '"buffers":[{"byteLength":36,"uri":"../tri.bin"}]'),
        "buffer-link-up.gltf": gltf_model(one, '"buffers":[{"byteLength":36,"uri":"up/model/tri.bin"}]'),
        "buffer-percent.gltf": gltf_model(one, '"buffers":[{"byteLength":36,"uri":"sub%2F..%2Ftri.bin"}]'),
        "image-absolute.gltf": gltf_model(one, data_buffer + ',"images":[{"uri":"/etc/passwd"},{"uri":"file:///etc/passwd"}]'),
        "image-folder.gltf": gltf_model(one, data_buffer + ',"images":[{"uri":"sub"}]'),
        "buffers-ten.gltf": gltf_model(one, '"buffers":[' + ",".join(['{"byteLength":36,"uri":"tri.bin"}'] * 10) + "]"),
        # Ranges and types.
        "sparse.gltf": gltf_model(AIRCRAFT + ',"children":[1]},{"name":"wing","mesh":0}',
                                  data_buffer.replace('"byteLength":36', '"byteLength":40').replace(TRIANGLE, TRIANGLE + "AQAAAA==")
                                  ).replace('"type":"VEC3"}', '"type":"VEC3","sparse":{"count":1,"indices":{"bufferView":1,"componentType":5121},"values":{"bufferView":0}}}'
                                  ).replace('"bufferViews":[{"buffer":0,"byteLength":36}]', '"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":2}]'),
        "count-wraps.gltf": gltf_model(one, data_buffer).replace('"count":3', '"count":4611686018427387905,"byteOffset":18446744073709551612'),
        "wrong-types.gltf": gltf_model(AIRCRAFT + ',"children":"1","translation":["a","b","c"]},{"name":"wing","children":[1e20]}', data_buffer + ',"scene":99'),
    }
    out = {name: text.encode() for name, text in s.items()}
    out["bin-chunk.glb"] = glb(gltf_model(one, '"buffers":[{"byteLength":36}]'), base64.b64decode(TRIANGLE))
    out["deep-65.glb"] = glb(s["deep-65.gltf"])
    out["nodes-20001.glb"] = glb(s["nodes-20001.gltf"])
    out["buffer-file.glb"] = glb(s["buffer-file.gltf"])
    return out


def write(folder, table):
    os.makedirs(folder, exist_ok=True)
    for name, data in sorted(table.items()):
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)
    print(f"wrote {len(table)} seeds to {folder}")


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) > 1:
        sys.exit("seeds.py takes no arguments (see --help)")
    write(OUT, seeds())
    write(GLTF_OUT, gltf_seeds())


if __name__ == "__main__":
    main()
