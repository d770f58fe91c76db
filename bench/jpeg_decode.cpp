// jpeg_decode.cpp: TurboJPEG alone, reading a JPEG file and decoding it to RGBA, as the yardstick the thumbnailer's time is held against.
//
// Usage: tessik32_jpeg_decode FILE [DENOMINATOR]. Reads the file whole, decodes
// it into memory that is not zero-filled, at full size or scaled by
// 1/DENOMINATOR (2, 4 or 8), and exits. It does what any program decoding the
// file must do and nothing more, so a thumbnailer's time over this one is the
// cost of everything else it does.
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tessik32_jpeg_decode FILE [DENOMINATOR]\n");
    return 2;
  }
  const int denominator = argc == 3 ? std::atoi(argv[2]) : 1;
  std::FILE *file = std::fopen(argv[1], "rb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  unsigned char piece[1 << 16];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
    bytes.insert(bytes.end(), piece, piece + got);
  }
  std::fclose(file);

  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  if (!decoder || tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling,
                                      &colourSpace) != 0) {
    std::fprintf(stderr, "%s: not a JPEG\n", argv[1]);
    return 1;
  }
  const int scaledWidth = TJSCALED(width, (tjscalingfactor{1, denominator}));
  const int scaledHeight = TJSCALED(height, (tjscalingfactor{1, denominator}));
  auto *pixels = static_cast<unsigned char *>(std::malloc(std::size_t(scaledWidth) * scaledHeight * 4));
  if (!pixels || tjDecompress2(decoder, bytes.data(), bytes.size(), pixels, scaledWidth, 0, scaledHeight, TJPF_RGBA,
                               TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    std::fprintf(stderr, "%s: cannot decode\n", argv[1]);
    return 1;
  }
  std::printf("%dx%d\n", scaledWidth, scaledHeight);
  std::free(pixels);
  tjDestroy(decoder);
  return 0;
}
