#!/usr/bin/env python3
"""Writes the small sample files the key judgement tests encrypt: a README-like
text, a C source, a PNG image, a ZIP archive of the two texts and random bytes.
Everything is made here, from fixed seeds, so running it again gives the same
files.

With --dos DIR [COUNT] it writes instead a corpus of the small and odd files of
old DOS archives into DIR, COUNT of each kind (default 12), named KIND.N: one-line
texts, batch files, CONFIG.SYS and AUTOEXEC.BAT, .COM and .EXE programs, ARJ,
LZH, ZIP and ZOO archives, GIF, PCX and BMP pictures, WordPerfect and WordStar
documents. They are synthesized from their formats' fields, not copied."""
import io
import random
import sys
import struct
import zipfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent

README = """\
Harbour Street Allotments - notes for new members

Welcome to the allotments. Plots are let from the first of March to the end of
February, and the rent is due in two parts: half when you sign, half by the
first of September. Keys to the main gate and the tool shed are kept by the
secretary; a key costs five pounds, which you get back when you return it.

Water: the taps by the shed and the east fence are on from April to October.
Please use a can rather than a hose when the butts are low, and never leave a
tap running. Bonfires are allowed on Sunday mornings only, and only for dry
garden waste; plastic, carpet and treated wood go in the skip by the gate.

Paths between plots belong to everyone. Keep the half next to your plot cut
and clear, and do not plant into it. Sheds and greenhouses need the
committee's agreement first; send a sketch with the size and the place.

The committee meets on the second Tuesday of each month in the shed, at seven.
Anyone may come. The minutes are pinned to the board by the gate, and the
seed order goes out in January: write your name and what you want on the list.
"""

SOURCE = """\
/* Counts the words, lines and bytes of each file named, like wc. */
#include <ctype.h>
#include <stdio.h>

struct counts {
  long lines;
  long words;
  long bytes;
};

static int count_file(FILE *f, struct counts *c) {
  int ch;
  int in_word = 0;
  while ((ch = getc(f)) != EOF) {
    c->bytes++;
    if (ch == '\\n') c->lines++;
    if (isspace(ch)) {
      in_word = 0;
    } else if (!in_word) {
      in_word = 1;
      c->words++;
    }
  }
  return ferror(f) ? -1 : 0;
}

int main(int argc, char **argv) {
  struct counts total = {0, 0, 0};
  int status = 0;
  for (int i = 1; i < argc; i++) {
    FILE *f = fopen(argv[i], "rb");
    if (f == NULL) {
      perror(argv[i]);
      status = 1;
      continue;
    }
    struct counts c = {0, 0, 0};
    if (count_file(f, &c) != 0) {
      perror(argv[i]);
      status = 1;
    }
    fclose(f);
    printf("%7ld %7ld %7ld %s\\n", c.lines, c.words, c.bytes, argv[i]);
    total.lines += c.lines;
    total.words += c.words;
    total.bytes += c.bytes;
  }
  if (argc > 2) printf("%7ld %7ld %7ld total\\n", total.lines, total.words, total.bytes);
  return status;
}
"""


def png(width, height, rng):
    """An RGB picture: a colour gradient with some grain, so it does not
    compress to nothing."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            grain = rng.randrange(24)
            rows += bytes(((x * 4 + grain) & 255, (y * 4 + grain) & 255, (128 + grain) & 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


# ---- the DOS corpus ----

WORDS = ("the of and to in disk files copy report letter budget program game level "
         "backup drive print menu memo notes order invoice list names phone call").split()
DIRS = ["DOS", "UTIL", "GAMES", "WP51", "WS", "NORTON", "PKZIP", "ARJ", "TEMP", "BAT"]
PROGRAMS = ["EDIT", "PRINT", "MOUSE", "DOSKEY", "SMARTDRV", "MODE", "KEYB", "NC", "WP", "DOOM"]


def sentence(rng, words=None):
    words = words or rng.randint(3, 10)
    text = " ".join(rng.choice(WORDS) for _ in range(words))
    return text[0].upper() + text[1:] + rng.choice([".", ".", "!", ":", "?"])


def one_line(rng):
    line = rng.choice([
        lambda: sentence(rng, rng.randint(2, 8)),
        lambda: "Call %s at 555-%04d" % (rng.choice(["BOB", "Ann", "the shop"]), rng.randrange(10000)),
        lambda: "Disk %d of %d" % (rng.randint(1, 3), rng.randint(3, 9)),
        lambda: "%s %d.%02d" % (rng.choice(["VERSION", "Version", "v"]), rng.randint(1, 6), rng.randrange(100)),
        lambda: rng.choice(["README", "See MANUAL.DOC", "Registered to: J. SMITH", "Do not erase!"]),
    ])()
    return (line + rng.choice(["\r\n", "\r\n", "", "\r\n\x1a"])).encode("ascii")


def batch(rng):
    lines = ["@ECHO OFF"] if rng.random() < 0.8 else []
    for _ in range(rng.randint(1, 8)):
        lines.append(rng.choice([
            "CD \\" + rng.choice(DIRS),
            rng.choice(PROGRAMS) + " %1",
            "IF \"%1\"==\"\" GOTO END",
            "ECHO " + sentence(rng, rng.randint(2, 5)),
            "COPY *.%s A:" % rng.choice(["DOC", "TXT", "WK1", "DBF"]),
            "PAUSE",
            "CLS",
            ":END",
        ]))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def config_sys(rng):
    choices = ["FILES=%d" % rng.choice([20, 30, 40]), "BUFFERS=%d" % rng.choice([10, 15, 20, 30]),
               "DEVICE=C:\\DOS\\HIMEM.SYS", "DEVICE=C:\\DOS\\EMM386.EXE NOEMS", "DOS=HIGH,UMB",
               "SHELL=C:\\COMMAND.COM C:\\ /P", "STACKS=9,256", "COUNTRY=044,,C:\\DOS\\COUNTRY.SYS",
               "LASTDRIVE=E", "BREAK=ON"]
    lines = rng.sample(choices, rng.randint(1, 6))
    text = "\r\n".join(lines) + "\r\n"
    return text[:rng.randint(10, 200)].encode("ascii")


def autoexec(rng):
    choices = ["@ECHO OFF", "PROMPT $P$G", "PATH C:\\DOS;C:\\UTIL;C:\\" + rng.choice(DIRS),
               "SET TEMP=C:\\TEMP", "LH MOUSE", "LH DOSKEY", "C:\\DOS\\SMARTDRV.EXE 1024",
               "KEYB UK,,C:\\DOS\\KEYBOARD.SYS", "MODE CON RATE=32 DELAY=1", "NC"]
    lines = rng.sample(choices, rng.randint(1, 7))
    text = "\r\n".join(lines) + "\r\n"
    return text[:rng.randint(10, 200)].encode("ascii")


def code(rng, n):
    """Real-mode x86 code: the common instructions of small DOS programs."""
    pieces = [b"\xb4\x09\xba", b"\xcd\x21", b"\xb8\x00\x4c", b"\x8c\xc8\x8e\xd8", b"\xe8",
              b"\x50", b"\x53", b"\x51", b"\x52", b"\x5a", b"\x59", b"\x5b", b"\x58", b"\xc3",
              b"\x89\xe5", b"\x8b\x46", b"\x89\x46", b"\x3c", b"\x74", b"\x75", b"\xeb", b"\x90",
              b"\xb9", b"\xbe", b"\xbf", b"\xf3\xa4", b"\xac", b"\xaa", b"\x33\xc0", b"\xcd\x10"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(pieces)
        if rng.random() < 0.4:
            out += bytes([rng.randrange(256)])
    return bytes(out[:n])


def com(rng):
    n = rng.randint(16, 1500)
    message = (sentence(rng, rng.randint(2, 6)) + "\r\n$").encode("ascii")
    body = b"\xe9" + struct.pack("<H", n) + code(rng, n) + message
    return body


def exe(rng):
    code_size = rng.randint(40, 3000)
    relocations = rng.randint(0, 12)
    reloc_offset = rng.choice([0x1C, 0x1E, 0x3E, 0x40])
    header_bytes = reloc_offset + 4 * relocations
    header_paragraphs = max(2, (header_bytes + 15) // 16 + rng.choice([0, 0, 1, 30]))
    total = header_paragraphs * 16 + code_size
    fields = struct.pack("<2sHHHHHHHHHHHHH", b"MZ", total % 512, (total + 511) // 512, relocations,
                         header_paragraphs, rng.choice([0, 0x10, 0x100]),
                         rng.choice([0xFFFF, 0xFFFF, 0xFFFF, 0x1000]),
                         rng.randrange(0x100), rng.choice([0x80, 0x100, 0x200, 0x800]), 0,
                         rng.randrange(0x20), 0, reloc_offset, 0)
    header = bytearray(fields)
    header += bytes(reloc_offset - len(header))
    for _ in range(relocations):
        header += struct.pack("<HH", rng.randrange(code_size), 0)
    header += bytes(header_paragraphs * 16 - len(header))
    return bytes(header) + code(rng, code_size)


def packed(rng, n):
    """Compressed data: random-looking bytes."""
    return rng.randbytes(n)


def dos_time(rng):
    return struct.pack("<HH", rng.randrange(0x10000), ((rng.randint(1988, 1996) - 1980) << 9) | 0x21)


def arj(rng):
    name = (rng.choice(PROGRAMS) + ".ARJ").encode()
    basic = struct.pack("<BBBBBBBB", 30, 6, 1, 0, 0, 0, 2, 0) + dos_time(rng) + dos_time(rng)
    basic += struct.pack("<IIIHHH", 0, 0, 0, 0, 0, 0)[:12] + name + b"\x00\x00"
    out = b"\x60\xea" + struct.pack("<H", len(basic)) + basic + rng.randbytes(4) + b"\x00\x00"
    size = rng.randint(20, 2000)
    member = (rng.choice(PROGRAMS) + ".DOC").encode()
    local = struct.pack("<BBBBBBBB", 30, 6, 1, 0, 0, 1, 0, 0) + dos_time(rng)
    local += struct.pack("<III", size, size * 2, rng.getrandbits(32)) + b"\x00\x00\x20\x00\x00\x00"
    local += member + b"\x00\x00"
    out += b"\x60\xea" + struct.pack("<H", len(local)) + local + rng.randbytes(4) + b"\x00\x00"
    return out + packed(rng, size) + b"\x60\xea\x00\x00"


def lzh(rng):
    name = (rng.choice(PROGRAMS) + "." + rng.choice(["EXE", "DOC", "TXT"])).encode()
    size = rng.randint(20, 2000)
    fields = rng.choice([b"-lh5-", b"-lh1-", b"-lh0-", b"-lz4-"]) + struct.pack(
        "<II", size, size * 2) + dos_time(rng) + b"\x20\x00" + bytes([len(name)]) + name
    fields += struct.pack("<H", rng.getrandbits(16))
    header = bytes([len(fields), sum(fields) & 0xFF]) + fields
    return header + packed(rng, size) + b"\x00"


def zip_archive(rng):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for _ in range(rng.randint(1, 3)):
            name = "%s%d.%s" % (rng.choice(PROGRAMS)[:6], len(z.namelist()), rng.choice(["DOC", "TXT", "BAT"]))
            text = " ".join(sentence(rng) for _ in range(rng.randint(1, 30)))
            z.writestr(zipfile.ZipInfo(name, (1993, 5, 1, 12, 0, 0)), text, zipfile.ZIP_DEFLATED)
    return buffer.getvalue()


def zoo(rng):
    text = b"ZOO 2.10 Archive.\x1a\x00\x00"
    header = text + struct.pack("<IIIBB", 0xFDC4A7DC, 34, 0xFFFFFFFF - 34 + 1, 2, 0)
    header += bytes(42 - len(header))
    size = rng.randint(20, 2000)
    entry = struct.pack("<IBBII", 0xFDC4A7DC, 1, 2, 42 + 56 + size, 42 + 56) + dos_time(rng)
    entry += struct.pack("<HII", rng.getrandbits(16), size * 2, size) + b"\x02\x00\x00\x00"
    entry += (rng.choice(PROGRAMS) + ".DOC").encode().ljust(13, b"\x00")
    entry = entry.ljust(56, b"\x00")
    return header + entry + packed(rng, size)


def gif(rng):
    width, height = rng.randint(8, 320), rng.randint(8, 200)
    colours = rng.choice([1, 3, 7])
    out = rng.choice([b"GIF87a", b"GIF89a"]) + struct.pack("<HHBBB", width, height, 0x80 | 0x70 | colours, 0, 0)
    for i in range(2 << colours):
        out += bytes([(i * 37) & 255, (i * 91) & 255, (i * 13) & 255])
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([colours + 1])
    data = packed(rng, rng.randint(10, 1500))
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        out += bytes([len(chunk)]) + chunk
    return out + b"\x00\x3b"


def pcx(rng):
    width, height = rng.randint(8, 640), rng.randint(8, 480)
    bpp, planes = rng.choice([(8, 1), (1, 4), (1, 1)])
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, bpp, 0, 0, width - 1, height - 1, 75, 75)
    palette = bytes(((i * 85) & 255) for i in range(48))
    header += palette + b"\x00" + bytes([planes]) + struct.pack("<HH", (width * bpp + 15) // 16 * 2, 1)
    header = header.ljust(128, b"\x00")
    data = bytearray()
    for _ in range(rng.randint(5, 1500)):
        if rng.random() < 0.5:
            data += bytes([0xC0 | rng.randint(1, 63), rng.randrange(256)])
        else:
            data += bytes([rng.randrange(0xC0)])
    return header + bytes(data)


def bmp(rng):
    width, height = rng.randint(2, 64), rng.randint(2, 64)
    bpp = rng.choice([1, 4, 8, 24])
    colours = (1 << bpp) if bpp <= 8 else 0
    row = (width * bpp + 31) // 32 * 4
    offset = 54 + 4 * colours
    size = offset + row * height
    out = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    out += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, row * height, 2835, 2835, colours, 0)
    for i in range(colours):
        out += bytes([(i * 53) & 255, (i * 29) & 255, (i * 97) & 255, 0])
    pixels = bytearray()
    for y in range(height):
        base = rng.randrange(256)
        line = bytes(((base + x // 3) & 255) for x in range(row))
        pixels += line
    return out + bytes(pixels[:min(len(pixels), 3000)])


def wordperfect(rng):
    text = b""
    for _ in range(rng.randint(1, 12)):
        text += sentence(rng).encode("ascii") + rng.choice([b" ", b"\x0a", b"\x0d"])
        if rng.random() < 0.3:
            text += rng.choice([b"\xc3\x0c\xc3", b"\xc4\x0c\xc4", b"\xd0\x04\x06\x00\x00\x00\x00\x06\x00\x00\xd0"])
    prefix_size = rng.choice([16, 0x100, 0x200])
    header = b"\xffWPC" + struct.pack("<I", prefix_size) + bytes([1, 10, 0, rng.choice([0, 1, 2])]) + b"\x00\x00\x00\x00"
    header = header.ljust(prefix_size, b"\x00") if prefix_size > 16 else header
    return header + text


def wordstar(rng):
    out = bytearray()
    if rng.random() < 0.5:
        out += b".PL 66\r\n.MT 3\r\n"
    for _ in range(rng.randint(1, 12)):
        words = [rng.choice(WORDS) for _ in range(rng.randint(3, 12))]
        for i, word in enumerate(words):
            w = bytearray(word.encode("ascii"))
            w[-1] |= 0x80  # WordStar marks the last letter of a word
            out += w
            out += b" " if i + 1 < len(words) else b""
        out += rng.choice([b"\x8d\x0a", b"\r\n"])
    return bytes(out) + b"\x1a"


DOS_KINDS = [("oneline", one_line), ("bat", batch), ("config", config_sys), ("autoexec", autoexec),
             ("com", com), ("exe", exe), ("arj", arj), ("lzh", lzh), ("zip", zip_archive), ("zoo", zoo),
             ("gif", gif), ("pcx", pcx), ("bmp", bmp), ("wp", wordperfect), ("ws", wordstar)]


def write_dos_corpus(directory, count):
    out = Path(directory)
    out.mkdir(parents=True, exist_ok=True)
    for kind, make in DOS_KINDS:
        rng = random.Random(kind)
        for i in range(count):
            (out / ("%s.%d" % (kind, i))).write_bytes(make(rng))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--dos":
        write_dos_corpus(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 12)
        return
    rng = random.Random(1987)
    (HERE / "readme.txt").write_text(README)
    (HERE / "source.c").write_text(SOURCE)
    (HERE / "image.png").write_bytes(png(40, 30, rng))
    with zipfile.ZipFile(HERE / "archive.zip", "w", zipfile.ZIP_DEFLATED) as z:
        # A fixed time stamp, so the archive is the same every time.
        for name, text in (("readme.txt", README), ("source.c", SOURCE)):
            z.writestr(zipfile.ZipInfo(name, (2024, 5, 1, 12, 0, 0)), text, zipfile.ZIP_DEFLATED)
    (HERE / "random.bin").write_bytes(bytes(rng.randrange(256) for _ in range(3000)))


if __name__ == "__main__":
    main()
