/* host.c: loads tessik32 at run time by file name, crops and shrinks a letterboxed bitmap. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tessik32.h"

/* Loads the library at run time, looks up two functions by name and runs both on one generated
   bitmap: the first reports a rectangle, the second shrinks the whole picture in place. The
   platform branch puts the Windows and POSIX loaders behind the same three functions, so main has
   no platform code of its own. The module has to stay open until the last call through either
   pointer, so each exit after a successful load closes it, and frees the pixels once they exist. */
typedef void (*Function)(void);

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Module;
static Module openModule(const char *path) { return LoadLibraryA(path); }
static Function findFunction(Module module, const char *name) { return (Function)GetProcAddress(module, name); }
static void closeModule(Module module) { FreeLibrary(module); }
#define DEFAULT_MODULE "tessik32.dll"
#else
#include <dlfcn.h>
typedef void *Module;
/* RTLD_NOW resolves the library's undefined symbols here, so a missing dependency fails at load
   and not in the middle of a later call. */
static Module openModule(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
/* ISO C has no cast from an object pointer to a function pointer; POSIX
 * guarantees that their representations agree, so copy the bits. */
static Function findFunction(Module module, const char *name) {
  void *symbol = dlsym(module, name);
  Function function;
  memcpy(&function, &symbol, sizeof function);
  return function;
}
static void closeModule(Module module) { dlclose(module); }
#define DEFAULT_MODULE "libtessik32.so.1"
#endif

/* A lookup by name gives the compiler nothing to check, so parameters and calling convention must
   match the library's own declaration exactly. */
typedef int32_t(TESSIK32_CALL *CropFunction)(const uint32_t *, uint32_t, uint32_t, uint32_t *, uint32_t *, uint32_t *,
                                             uint32_t *);
typedef int32_t(TESSIK32_CALL *ResizeFunction)(uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t);

enum { WIDTH = 64, HEIGHT = 48, BAND_COLUMNS = 8, BAND_ROWS = 6 };

/* Bytes 0..2 are the channels, byte 3 is carried: pack them in memory order. */
static uint32_t pixel(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3) {
  uint32_t value;
  /* Writing through bytes keeps the memory order on any machine; pixel(1, 2, 3, 255) reads as
     0xFF030201 on a little-endian one. */
  uint8_t *bytes = (uint8_t *)&value;
  bytes[0] = byte0;
  bytes[1] = byte1;
  bytes[2] = byte2;
  bytes[3] = byte3;
  return value;
}

static void printPixel(const uint32_t *pixels, uint32_t width, uint32_t row, uint32_t column) {
  /* width is the buffer's stride, not the shrunk picture's width: (6, 8) at stride 64 is element
     392. */
  const uint8_t *bytes = (const uint8_t *)&pixels[row * width + column];
  printf("  (%2u, %2u) = %3u %3u %3u %3u\n", (unsigned)row, (unsigned)column, bytes[0], bytes[1], bytes[2], bytes[3]);
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : DEFAULT_MODULE;
  Module module = openModule(path);
  if (!module) {
    fprintf(stderr, "host: cannot load %s\n", path);
    return 1;
  }
  CropFunction crop = (CropFunction)findFunction(module, "cropBitmapData");
  ResizeFunction resize = (ResizeFunction)findFunction(module, "resizeBitmapData");
  if (!crop || !resize) {
    fprintf(stderr, "host: %s lacks cropBitmapData or resizeBitmapData\n", path);
    closeModule(module);
    return 1;
  }

  /* A gradient picture letterboxed by black bands, as a video frame might be. */
  uint32_t *pixels = malloc(sizeof(uint32_t) * WIDTH * HEIGHT);
  if (!pixels) {
    closeModule(module);
    return 1;
  }
  for (uint32_t row = 0; row < HEIGHT; ++row) {
    for (uint32_t column = 0; column < WIDTH; ++column) {
      /* True for rows 6 to 41 and columns 8 to 55, a 48x36 area. The channels there peak at 220,
         205 and 192, so the byte casts lose nothing. */
      const int inside = row >= BAND_ROWS && row < HEIGHT - BAND_ROWS && column >= BAND_COLUMNS &&
                         column < WIDTH - BAND_COLUMNS;
      pixels[row * WIDTH + column] =
          inside ? pixel((uint8_t)(column * 4), (uint8_t)(row * 5), (uint8_t)((row + column) * 2), 255) : pixel(0, 0, 0, 255);
    }
  }

  /* Left uninitialised, so they may be read only after crop has returned 1. */
  uint32_t left, top, width, height;
  if (crop(pixels, WIDTH, HEIGHT, &left, &top, &width, &height) != 1) {
    fprintf(stderr, "host: cropBitmapData refused the bitmap\n");
    free(pixels);
    closeModule(module);
    return 1;
  }
  printf("loaded %s\n", path);
  printf("crop of a %dx%d bitmap with %d-column and %d-row black bands: left %u top %u width %u height %u\n", WIDTH,
         HEIGHT, BAND_COLUMNS, BAND_ROWS, (unsigned)left, (unsigned)top, (unsigned)width, (unsigned)height);

  const uint32_t newWidth = WIDTH / 4, newHeight = HEIGHT / 4;
  if (resize(pixels, newWidth, newHeight, WIDTH, HEIGHT) != 1) {
    fprintf(stderr, "host: resizeBitmapData refused the bitmap\n");
    free(pixels);
    closeModule(module);
    return 1;
  }
  printf("resize to %ux%u, corner pixels at the old stride of %d (bytes 0 1 2 3):\n", (unsigned)newWidth,
         (unsigned)newHeight, WIDTH);
  printPixel(pixels, WIDTH, 0, 0);
  /* Rows still start 64 pixels apart after the shrink to 16x12, hence WIDTH here and not newWidth. */
  printPixel(pixels, WIDTH, newHeight / 2, newWidth / 2);
  printPixel(pixels, WIDTH, newHeight - 1, newWidth - 1);

  /* Refused arguments come back as 0 with nothing written. */
  printf("resize to a larger size returns %d\n", (int)resize(pixels, WIDTH + 1, HEIGHT, WIDTH, HEIGHT));

  free(pixels);
  closeModule(module);
  return 0;
}
