/* Counts the words, lines and bytes of each file named, like wc. */
#include <ctype.h>
#include <stdio.h>

struct counts {
  long lines;
  long words;
  long bytes;
};

/* Adds to what c already holds, so the caller zeroes it first; on a read error the partial counts
   stay in it. */
static int count_file(FILE *f, struct counts *c) {
  /* An int keeps EOF distinct from the byte 0xFF. */
  int ch;
  int in_word = 0;
  while ((ch = getc(f)) != EOF) {
    c->bytes++;
    if (ch == '\n') c->lines++;
    if (isspace(ch)) {
      in_word = 0;
    } else if (!in_word) {
      in_word = 1;
      /* Counted at a word's first byte: "a  b\n" gives 2 words, 1 line, 5 bytes. */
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
    printf("%7ld %7ld %7ld %s\n", c.lines, c.words, c.bytes, argv[i]);
    total.lines += c.lines;
    total.words += c.words;
    total.bytes += c.bytes;
  }
  /* Depends on names given, not files opened: two names with one missing still print a total. */
  if (argc > 2) printf("%7ld %7ld %7ld total\n", total.lines, total.words, total.bytes);
  return status;
}
