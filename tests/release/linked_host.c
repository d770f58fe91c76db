/* linked_host.c: a host linked against the installed library, with no C runtime of its own; its exit status says what it found.
 * Built for Linux against the Debian packages through pkg-config, and for the MSVC ABI with no C runtime against
 * the zips' tessik32.lib, entered at `start`. 0: both functions gave the right answers. */
#include <stdint.h>

#include "tessik32.h"

enum { WIDTH = 8, HEIGHT = 4 };

/* Bytes 0..2 are the channels, byte 3 is carried: packed in memory order. */
static uint32_t pixel(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3) {
  uint32_t value;
  uint8_t *bytes = (uint8_t *)&value;
  bytes[0] = byte0;
  bytes[1] = byte1;
  bytes[2] = byte2;
  bytes[3] = byte3;
  return value;
}

/* Three identical columns at each side of two columns that differ from row to
 * row: each band is trimmed to its innermost column, and no rows are equal. */
static int cropIsRight(void) {
  uint32_t pixels[WIDTH * HEIGHT];
  for (uint32_t row = 0; row < HEIGHT; ++row) {
    for (uint32_t column = 0; column < WIDTH; ++column) {
      const int inside = column == 3 || column == 4;
      pixels[row * WIDTH + column] = inside ? pixel((uint8_t)(40 * row), (uint8_t)column, 200, 255) : pixel(0, 0, 0, 255);
    }
  }
  uint32_t left = 99, top = 99, width = 99, height = 99;
  if (cropBitmapData(pixels, WIDTH, HEIGHT, &left, &top, &width, &height) != 1) return 1;
  return left == 2 && top == 0 && width == 4 && height == 4 ? 0 : 2;
}

/* 4x2 to 2x1: the step of (2 + 1) * 1024 / 4 makes groups of two pixels
 * along the row, and (1 + 1) * 1024 / 2 closes the one output row after the
 * first source row; averages drop the fraction, and byte 3 stays. */
static int resizeIsRight(void) {
  uint32_t pixels[] = {pixel(10, 0, 255, 7), pixel(20, 1, 255, 8), pixel(100, 5, 0, 9), pixel(100, 6, 0, 10),
                       pixel(30, 2, 255, 11), pixel(41, 3, 254, 12), pixel(100, 7, 0, 13), pixel(101, 8, 1, 14)};
  if (resizeBitmapData(pixels, 2, 1, 4, 2) != 1) return 3;
  if (resizeBitmapData(pixels, 5, 1, 4, 2) != 0) return 4;  // larger than the bitmap: refused
  return pixels[0] == pixel(15, 0, 255, 7) && pixels[1] == pixel(100, 5, 0, 8) ? 0 : 5;
}

static int check(void) {
  const int crop = cropIsRight();
  return crop != 0 ? crop : resizeIsRight();
}

#if defined(_WIN32)
int start(void) { return check(); }
#else
int main(void) { return check(); }
#endif
