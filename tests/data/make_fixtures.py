#!/usr/bin/env python3
"""Writes the small sample files the key judgement tests encrypt: a README-like
text, a C source, a PNG image, a ZIP archive of the two texts and random bytes.
Everything is made here, from fixed seeds, so running it again gives the same
files."""
import random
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


def main():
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
