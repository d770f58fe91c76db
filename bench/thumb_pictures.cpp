// thumb_pictures.cpp: writes the photo-like pictures that the thumbnail benchmark hands to every tool.
//
// Usage: tessik32_thumb_pictures FOLDER. Writes FOLDER/photo.jpg and
// FOLDER/photo.png (6000x4000), FOLDER/frame.png (1920x1080: a 1920x800 scene
// inside black bands, as a film still) and FOLDER/batch/picture-NNN.jpg (100
// pictures of 800x600), FOLDER/huge.jpg (20480x13680, drawn a row at a
// time), and the pictures of the PNG and WebP memory cases: FOLDER/12mp.png,
// FOLDER/12mp.webp (4000x3000) and FOLDER/50mp.png (8660x5774). Everything is drawn from fixed seeds, so every run times the same
// files. `tessik32_thumb_pictures --twelve FOLDER` writes only
// FOLDER/twelve/photo-NN.jpg: 20 distinct 4000x3000 photos, for the batch of
// 1,000 (bench/pool_batch.py).
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Picture {
  std::uint32_t width, height;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows packed
};

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t value = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  value ^= value >> 15;
  value *= 0x2c1b3c6du;
  value ^= value >> 12;
  value *= 0x297a2d39u;
  value ^= value >> 15;
  return value;
}

// Smooth noise in [0, 1): a lattice of random values every `cell` pixels,
// blended bilinearly, as the texture of grass, rock or cloud.
double latticeNoise(std::uint32_t x, std::uint32_t y, std::uint32_t cell, std::uint32_t seed) {
  const std::uint32_t cellX = x / cell;
  const std::uint32_t cellY = y / cell;
  const double fractionX = static_cast<double>(x % cell) / cell;
  const double fractionY = static_cast<double>(y % cell) / cell;
  const auto corner = [&](std::uint32_t dx, std::uint32_t dy) {
    return (hash(cellX + dx, cellY + dy, seed) >> 8) / 16777216.0;
  };
  const double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * fractionX;
  const double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * fractionX;
  return top + (bottom - top) * fractionY;
}

unsigned char channel(double value) { return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0)); }

// A landscape: a sky gradient with a sun and clouds, a ridge of hills, and
// textured ground, with a little sensor noise everywhere, so that it
// compresses about as a photo does. Drawn a row at a time, so that a picture
// too large to hold can be written as it is drawn.
class Scene {
 public:
  Scene(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
      : width_(width), height_(height), seed_(seed), scale_(width / 1000.0), ridge_(width) {
    sunX_ = 0.2 + 0.6 * (hash(1, 2, seed) % 1000) / 1000.0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double t = static_cast<double>(x) / width;
      ridge_[x] = height * (0.55 + 0.06 * std::sin(t * 9.0 + seed) + 0.03 * std::sin(t * 23.0 + seed * 1.7)) +
                  height * 0.04 * latticeNoise(x, 0, cell(20), seed + 1);
    }
  }

  // Row y of the scene as 3 bytes a pixel.
  void drawRow(std::uint32_t y, unsigned char *row) const {
    const double v = static_cast<double>(y) / height_;
    for (std::uint32_t x = 0; x < width_; ++x) {
      const double u = static_cast<double>(x) / width_;
      const double grain = static_cast<double>(hash(x, y, seed_ + 7) & 7) - 3.5;
      double red, green, blue;
      if (y < ridge_[x]) {
        const double cloud = std::max(0.0, latticeNoise(x, y, cell(60), seed_ + 2) - 0.55) * 2.2;
        const double sun = std::max(0.0, 1.0 - std::hypot(u - sunX_, v - 0.18) * 9.0);
        red = 70 + 120 * v + 150 * sun + 160 * cloud;
        green = 110 + 90 * v + 130 * sun + 150 * cloud;
        blue = 200 + 40 * v + 40 * sun + 60 * cloud;
      } else {
        const double texture =
            0.6 * latticeNoise(x, y, cell(3), seed_ + 3) + 0.4 * latticeNoise(x, y, cell(25), seed_ + 4);
        const double depth = (y - ridge_[x]) / height_;
        red = 40 + 70 * texture + 60 * depth;
        green = 70 + 100 * texture + 40 * depth;
        blue = 30 + 40 * texture;
      }
      row[x * 3] = channel(red + grain);
      row[x * 3 + 1] = channel(green + grain);
      row[x * 3 + 2] = channel(blue + grain);
    }
  }

 private:
  std::uint32_t cell(double size) const {
    return std::max<std::uint32_t>(2, static_cast<std::uint32_t>(size * scale_));
  }

  std::uint32_t width_, height_, seed_;
  double scale_, sunX_;
  std::vector<double> ridge_;
};

void drawScene(Picture &picture, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
               std::uint32_t seed) {
  const Scene scene(width, height, seed);
  for (std::uint32_t y = 0; y < height; ++y) {
    scene.drawRow(y, &picture.rgb[(std::size_t{top + y} * picture.width + left) * 3]);
  }
}

Picture blank(std::uint32_t width, std::uint32_t height) {
  return Picture{width, height, std::vector<unsigned char>(std::size_t{width} * height * 3, 0)};
}

void writeFile(const std::string &path, const void *data, std::size_t size) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Lossy at quality 90, as cwebp's photo preset writes.
void writeWebp(const std::string &path, const Picture &picture) {
  std::uint8_t *encoded = nullptr;
  const std::size_t size = WebPEncodeRGB(picture.rgb.data(), static_cast<int>(picture.width),
                                         static_cast<int>(picture.height), static_cast<int>(picture.width * 3), 90,
                                         &encoded);
  if (size == 0) {
    std::fprintf(stderr, "cannot encode %s\n", path.c_str());
    std::exit(1);
  }
  writeFile(path, encoded, size);
  WebPFree(encoded);
}

// Baseline, 4:2:0, quality 90: what cameras and phones write.
void writeJpeg(const std::string &path, const Picture &picture) {
  tjhandle encoder = tjInitCompress();
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  if (!encoder || tjCompress2(encoder, picture.rgb.data(), static_cast<int>(picture.width), 0,
                              static_cast<int>(picture.height), TJPF_RGB, &encoded, &size, TJSAMP_420, 90, 0) != 0) {
    std::fprintf(stderr, "cannot encode %s\n", path.c_str());
    std::exit(1);
  }
  writeFile(path, encoded, size);
  tjFree(encoded);
  tjDestroy(encoder);
}

void writePng(const std::string &path, const Picture &picture) {
  spng_ctx *encoder = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(encoder, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = picture.width;
  header.height = picture.height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int error = spng_set_ihdr(encoder, &header);
  if (error == 0) {
    error = spng_encode_image(encoder, picture.rgb.data(), picture.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::size_t size = 0;
  void *encoded = error == 0 ? spng_get_png_buffer(encoder, &size, &error) : nullptr;
  if (!encoded) {
    std::fprintf(stderr, "cannot encode %s: %s\n", path.c_str(), spng_strerror(error));
    std::exit(1);
  }
  writeFile(path, encoded, size);
  std::free(encoded);
  spng_ctx_free(encoder);
}

// A scene too large to hold, as a big camera's or a stitched panorama's JPEG:
// baseline, 4:2:0, quality 90, drawn and compressed a row at a time.
void writeHugeJpeg(const std::string &path, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  jpeg_compress_struct compressor{};
  jpeg_error_mgr errors{};
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  jpeg_stdio_dest(&compressor, file);
  compressor.image_width = width;
  compressor.image_height = height;
  compressor.input_components = 3;
  compressor.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compressor);
  jpeg_set_quality(&compressor, 90, TRUE);
  jpeg_start_compress(&compressor, TRUE);
  const Scene scene(width, height, seed);
  std::vector<unsigned char> row(std::size_t{width} * 3);
  while (compressor.next_scanline < height) {
    scene.drawRow(compressor.next_scanline, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&compressor, rows, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A picture of the benchmark: a scene drawn over the band of `sceneHeight`
// rows from `top` (the rest black, as a letterboxed frame), written in each
// format of `formats`, as name.jpg, name.png, name.webp.
enum Format : unsigned { kJpeg = 1, kPng = 2, kWebp = 4 };
struct DrawnPicture {
  std::string name;
  std::uint32_t width, height, top, sceneHeight, seed;
  unsigned formats;
};

// The photo at a camera's 24 MP, a letterboxed video frame, and 12 and 50
// megapixels as PNG, the first as lossy WebP too.
const DrawnPicture kDrawnPictures[] = {
    {"photo", 6000, 4000, 0, 4000, 1, kJpeg | kPng},
    {"frame", 1920, 1080, 140, 800, 2, kPng},
    {"12mp", 4000, 3000, 0, 3000, 4, kPng | kWebp},
    {"50mp", 8660, 5774, 0, 5774, 5, kPng},
};

void writeDrawn(const std::string &folder, const DrawnPicture &drawn) {
  Picture picture = blank(drawn.width, drawn.height);
  drawScene(picture, 0, drawn.top, drawn.width, drawn.sceneHeight, drawn.seed);
  const std::string path = folder + "/" + drawn.name;
  if (drawn.formats & kJpeg) writeJpeg(path + ".jpg", picture);
  if (drawn.formats & kPng) writePng(path + ".png", picture);
  if (drawn.formats & kWebp) writeWebp(path + ".webp", picture);
}

}  // namespace

// 20 distinct 12-megapixel landscapes, as a phone's or a camera's JPEGs.
void writeTwelves(const std::string &folder) {
  mkdir(folder.c_str(), 0777);
  mkdir((folder + "/twelve").c_str(), 0777);
  for (std::uint32_t index = 0; index < 20; ++index) {
    Picture picture = blank(4000, 3000);
    drawScene(picture, 0, 0, 4000, 3000, 200 + index);
    char name[32];
    std::snprintf(name, sizeof name, "/twelve/photo-%02u.jpg", static_cast<unsigned>(index));
    writeJpeg(folder + name, picture);
  }
}

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--twelve") {
    writeTwelves(argv[2]);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessik32_thumb_pictures [--twelve] FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  mkdir(folder.c_str(), 0777);
  mkdir((folder + "/batch").c_str(), 0777);

  for (const DrawnPicture &picture : kDrawnPictures) writeDrawn(folder, picture);
  for (std::uint32_t index = 0; index < 100; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "batch/picture-%03u", static_cast<unsigned>(index));
    writeDrawn(folder, {name, 800, 600, 0, 600, 100 + index, kJpeg});
  }
  // 20480x13680, 280 megapixels: more than the command decodes whole.
  writeHugeJpeg(folder + "/huge.jpg", 20480, 13680, 3);
  return 0;
}
