// jpeg_decode.cpp: TurboJPEG alone, reading a JPEG file and decoding it to RGBA, as the yardstick the thumbnailer's time is held against.
//
// Usage: tessik32_jpeg_decode FILE [DENOMINATOR]. Reads the file whole and
// decodes it, at full size or scaled by 1/DENOMINATOR (2, 4 or 8), into
// memory taken as the command takes it (tool/picture/image.h: not zero-filled, on
// huge pages when large), then exits. It does what any program decoding the
// file must do and nothing more, so the command's time over this one is the
// cost of everything else it does.
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "picture/image.h"

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tessik32_jpeg_decode FILE [DENOMINATOR]\n");
    return 2;
  }
  const int denominator = argc == 3 ? std::atoi(argv[2]) : 1;
  std::FILE *file = std::fopen(argv[1], "rb");
  if (!file || std::fseek(file, 0, SEEK_END) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const long size = std::ftell(file);
  std::rewind(file);
  auto *bytes = static_cast<unsigned char *>(tessik32_tool::takeLargeMemory(static_cast<std::size_t>(size)));
  if (size <= 0 || std::fread(bytes, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  std::fclose(file);

  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  const auto length = static_cast<unsigned long>(size);
  if (!decoder || tjDecompressHeader3(decoder, bytes, length, &width, &height, &subsampling, &colourSpace) != 0) {
    std::fprintf(stderr, "%s: not a JPEG\n", argv[1]);
    return 1;
  }
  const int scaledWidth = TJSCALED(width, (tjscalingfactor{1, denominator}));
  const int scaledHeight = TJSCALED(height, (tjscalingfactor{1, denominator}));
  auto *pixels = static_cast<unsigned char *>(
      tessik32_tool::takeLargeMemory(static_cast<std::size_t>(scaledWidth) * static_cast<std::size_t>(scaledHeight) * 4));
  if (tjDecompress2(decoder, bytes, length, pixels, scaledWidth, 0, scaledHeight, TJPF_RGBA,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    std::fprintf(stderr, "%s: cannot decode\n", argv[1]);
    return 1;
  }
  std::printf("%dx%d\n", scaledWidth, scaledHeight);
  tessik32_tool::giveBackLargeMemory(pixels);
  tessik32_tool::giveBackLargeMemory(bytes);
  tjDestroy(decoder);
  return 0;
}
