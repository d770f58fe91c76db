/* consumer.c: a C program built against the installed tessik32 package; exits 0 when both calls give the known results. */
#include <stdint.h>
#include <stdio.h>

#include "tessik32.h"

enum { WIDTH = 8, HEIGHT = 6 };

int main(void) {
  /* Two black columns at each side of a picture whose columns and rows all
   * differ: each band keeps its innermost column, and the 6 rows are within
   * three quarters of the 6 columns left, so no row goes. */
  uint32_t pixels[WIDTH * HEIGHT];
  for (uint32_t row = 0; row < HEIGHT; ++row) {
    for (uint32_t column = 0; column < WIDTH; ++column) {
      const int band = column < 2 || column >= WIDTH - 2;
      pixels[row * WIDTH + column] = band ? 0xFF000000u : 0xFF000000u | (row * 16 + column);
    }
  }
  uint32_t left = 0, top = 0, width = 0, height = 0;
  const int32_t cropped = cropBitmapData(pixels, WIDTH, HEIGHT, &left, &top, &width, &height);
  const int32_t resized = resizeBitmapData(pixels, WIDTH / 2, HEIGHT / 2, WIDTH, HEIGHT);
  printf("crop %d: %u %u %u %u, resize %d\n", (int)cropped, (unsigned)left, (unsigned)top, (unsigned)width,
         (unsigned)height, (int)resized);
  return cropped == 1 && left == 1 && top == 0 && width == 6 && height == 6 && resized == 1 ? 0 : 1;
}
