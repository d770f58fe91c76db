/* answers.c: prints the C API's answers for the hosts' bitmap, which each host example checks its own against. */
#include <stdint.h>
#include <stdio.h>

#include "tessik32.h"

/* The hosts' bitmap: 12x8 pixels, a gradient framed by two lines of opaque black. */
enum { WIDTH = 12, HEIGHT = 8, NEW_WIDTH = 5, NEW_HEIGHT = 3 };

int main(void) {
  uint32_t pixels[WIDTH * HEIGHT];
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      const int inside = x >= 2 && x < WIDTH - 2 && y >= 2 && y < HEIGHT - 2;
      pixels[y * WIDTH + x] = 0xFF000000u | (inside ? (y * 30u) << 8 | x * 20u : 0u);
    }
  }
  uint32_t left, top, width, height;
  if (cropBitmapData(pixels, WIDTH, HEIGHT, &left, &top, &width, &height) != 1 ||
      resizeBitmapData(pixels, NEW_WIDTH, NEW_HEIGHT, WIDTH, HEIGHT) != 1) {
    fprintf(stderr, "answers: the library refused the bitmap\n");
    return 1;
  }
  /* The crop's rectangle, then the shrunk pixels row by row, as decimal numbers. */
  printf("%u %u %u %u", (unsigned)left, (unsigned)top, (unsigned)width, (unsigned)height);
  for (uint32_t y = 0; y < NEW_HEIGHT; ++y) {
    for (uint32_t x = 0; x < NEW_WIDTH; ++x) {
      printf(" %u", (unsigned)pixels[y * WIDTH + x]);
    }
  }
  printf("\n");
  return 0;
}
