// decode_seeds.cpp: writes the decoder fuzzer's seed corpus: small files of every format read, in each layout a file may use.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <libheif/heif.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "format_writers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

void save(const fs::path &folder, const std::string &name, const Bytes &bytes) {
  std::ofstream file(folder / name, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A gradient with some variety in every channel, `channels` bytes a pixel.
Bytes samples(std::uint32_t width, std::uint32_t height, int channels, int bytesPerSample = 1) {
  Bytes data;
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      for (int channel = 0; channel < channels; ++channel) {
        const auto value = static_cast<unsigned char>(row * 37 + column * 11 + static_cast<std::uint32_t>(channel) * 85);
        for (int byte = 0; byte < bytesPerSample; ++byte) data.push_back(value);
      }
    }
  }
  return data;
}

struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};

Bytes png(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth, bool interlaced,
          bool transparency) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{width, height, depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)};
  spng_set_ihdr(context.get(), &header);
  int channels = 0;
  switch (colourType) {
    case SPNG_COLOR_TYPE_GRAYSCALE: channels = 1; break;
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_INDEXED: channels = 1; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    default: channels = 4; break;
  }
  if (colourType == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte palette{};
    palette.n_entries = 256;
    for (std::uint32_t entry = 0; entry < 256; ++entry) {
      palette.entries[entry] = {static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(255 - entry),
                                static_cast<std::uint8_t>(entry * 3), 0};
    }
    spng_set_plte(context.get(), &palette);
  }
  if (transparency) {
    spng_trns trns{};
    if (colourType == SPNG_COLOR_TYPE_INDEXED) {
      trns.n_type3_entries = 16;
      for (std::uint32_t entry = 0; entry < 16; ++entry) trns.type3_alpha[entry] = static_cast<std::uint8_t>(entry * 16);
    } else {
      trns.gray = 37;
      trns.red = 37;
      trns.green = 122;
      trns.blue = 207;
    }
    spng_set_trns(context.get(), &trns);
  }
  const Bytes data = samples(width, height, channels, depth / 8);
  spng_encode_image(context.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int error = 0;
  void *encoded = spng_get_png_buffer(context.get(), &size, &error);
  Bytes bytes(static_cast<unsigned char *>(encoded), static_cast<unsigned char *>(encoded) + size);
  std::free(encoded);
  return bytes;
}

std::uint32_t crc(const unsigned char *data, std::size_t size) {
  std::uint32_t value = 0xFFFFFFFFu;
  for (std::size_t index = 0; index < size; ++index) {
    value ^= data[index];
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
  }
  return ~value;
}

void putBig(Bytes &bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// A chunk with its length and checksum.
Bytes chunk(const char *type, const Bytes &body) {
  Bytes bytes;
  putBig(bytes, static_cast<std::uint32_t>(body.size()));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), body.begin(), body.end());
  putBig(bytes, crc(bytes.data() + 4, bytes.size() - 4));
  return bytes;
}

// The PNG with animation control chunks before its image data and a second
// frame after it, the layout of an animated PNG whose first frame is the
// default picture.
Bytes animated(const Bytes &still) {
  const std::size_t afterHeader = 8 + 25;
  Bytes control;
  putBig(control, 2);  // frames
  putBig(control, 0);  // plays
  Bytes frame;
  putBig(frame, 0);  // sequence
  const Bytes size(still.begin() + 16, still.begin() + 24);
  frame.insert(frame.end(), size.begin(), size.end());
  putBig(frame, 0);
  putBig(frame, 0);
  frame.insert(frame.end(), {0, 1, 0, 1, 0, 0});  // delay 1/1, no disposal, no blending
  Bytes bytes(still.begin(), still.begin() + afterHeader);
  const Bytes controlChunk = chunk("acTL", control), frameChunk = chunk("fcTL", frame);
  bytes.insert(bytes.end(), controlChunk.begin(), controlChunk.end());
  bytes.insert(bytes.end(), frameChunk.begin(), frameChunk.end());
  bytes.insert(bytes.end(), still.begin() + afterHeader, still.end() - 12);
  Bytes second = frame;
  second[3] = 1;
  const Bytes secondChunk = chunk("fcTL", second);
  bytes.insert(bytes.end(), secondChunk.begin(), secondChunk.end());
  Bytes data;
  putBig(data, 2);
  data.insert(data.end(), {0x78, 0x01});  // a zlib header; the frame's data is cut short on purpose
  const Bytes dataChunk = chunk("fdAT", data);
  bytes.insert(bytes.end(), dataChunk.begin(), dataChunk.end());
  bytes.insert(bytes.end(), still.end() - 12, still.end());
  return bytes;
}

Bytes jpeg(std::uint32_t width, std::uint32_t height, int pixelFormat, int subsampling, int flags) {
  tjhandle encoder = tjInitCompress();
  const Bytes data = samples(width, height, tjPixelSize[pixelFormat]);
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  tjCompress2(encoder, data.data(), static_cast<int>(width), 0, static_cast<int>(height), pixelFormat, &encoded,
              &size, subsampling, 90, flags);
  Bytes bytes(encoded, encoded + size);
  tjFree(encoded);
  tjDestroy(encoder);
  return bytes;
}

// CMYK stored plainly, without Adobe's segment: TurboJPEG writes CMYK only as
// YCCK, so this one goes through the library underneath it.
Bytes plainCmykJpeg(std::uint32_t width, std::uint32_t height) {
  return format_writers::libjpegBytes(width, height, 4, JCS_CMYK, samples(width, height, 4),
                                      [](jpeg_compress_struct &compressor) {
                                        jpeg_set_colorspace(&compressor, JCS_CMYK);
                                        compressor.write_Adobe_marker = FALSE;
                                      });
}

Bytes webp(std::uint32_t width, std::uint32_t height, bool lossless) {
  const Bytes data = samples(width, height, 4);
  std::uint8_t *encoded = nullptr;
  const auto stride = static_cast<int>(width * 4);
  const std::size_t size =
      lossless ? WebPEncodeLosslessRGBA(data.data(), static_cast<int>(width), static_cast<int>(height), stride, &encoded)
               : WebPEncodeRGBA(data.data(), static_cast<int>(width), static_cast<int>(height), stride, 80, &encoded);
  Bytes bytes(encoded, encoded + size);
  WebPFree(encoded);
  return bytes;
}

// The bytes libwebp assembled, its buffer freed.
Bytes takeWebpData(WebPData &data) {
  Bytes bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

// Two frames, the second changing only a part of the canvas, so that it is
// stored as a smaller rectangle over the first.
Bytes animatedWebp(std::uint32_t width, std::uint32_t height, bool lossless) {
  WebPAnimEncoderOptions options{};
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder *encoder = WebPAnimEncoderNew(static_cast<int>(width), static_cast<int>(height), &options);
  WebPConfig config{};
  WebPConfigInit(&config);
  config.lossless = lossless ? 1 : 0;
  Bytes data = samples(width, height, 4);
  int timestamp = 0;
  for (int frame = 0; frame < 2; ++frame) {
    WebPPicture picture{};
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    WebPPictureImportRGBA(&picture, data.data(), static_cast<int>(width * 4));
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2), data.end(), 0x40);
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, &config);
  WebPData assembled{};
  WebPAnimEncoderAssemble(encoder, &assembled);
  WebPAnimEncoderDelete(encoder);
  return takeWebpData(assembled);
}

// The WebP with a chunk (EXIF, ICCP) added, in the extended layout.
Bytes withWebpChunk(const Bytes &still, const char *type, const Bytes &body) {
  WebPMux *mux = WebPMuxCreate(std::vector<WebPData>{{still.data(), still.size()}}.data(), 1);
  const WebPData chunk{body.data(), body.size()};
  WebPMuxSetChunk(mux, type, &chunk, 1);
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  WebPMuxDelete(mux);
  return takeWebpData(assembled);
}

// A frame of `samples` indexes (wrapping past the 256 entries).
format_writers::GifFrame gifFrame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                                  bool interlaced, int transparent) {
  return {left, top, width, height, interlaced, transparent, samples(width, height, 1)};
}

// Interlaced with a transparent index, a frame inside a larger screen, and a
// second frame that the decoder skips.
void saveGifs(const fs::path &folder) {
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (int entry = 0; entry < 100; ++entry) {
    palette.push_back({static_cast<std::uint8_t>(entry * 2), static_cast<std::uint8_t>(255 - entry), 40});
  }
  save(folder, "interlaced-transparent.gif",
       format_writers::gifBytes(13, 11, palette, {gifFrame(0, 0, 13, 11, true, 7)}));
  save(folder, "offset-two-frames.gif",
       format_writers::gifBytes(20, 12, palette, {gifFrame(3, 2, 9, 7, false, -1), gifFrame(0, 0, 20, 12, false, 1)}));
}

// Strips and tiles, 8 and 16 bits, RGB, grey, CMYK and alpha, and an
// orientation tag.
void saveTiffs(const fs::path &folder) {
  using format_writers::TiffLayout;
  const struct {
    const char *name;
    TiffLayout layout;
  } layouts[] = {
      {"rgb8-strips.tif", {3, 8, PHOTOMETRIC_RGB, false, false, 0, 1, {}}},
      {"rgba16-tiles.tif", {4, 16, PHOTOMETRIC_RGB, false, true, EXTRASAMPLE_UNASSALPHA, 1, {}}},
      {"grey16-tiles.tif", {1, 16, PHOTOMETRIC_MINISBLACK, false, true, 0, 1, {}}},
      {"cmyk8-planes.tif", {4, 8, PHOTOMETRIC_SEPARATED, true, false, 0, 1, {}}},
      {"rgb8-turned.tif", {3, 8, PHOTOMETRIC_RGB, false, false, 0, 6, {}}},
  };
  for (const auto &entry : layouts) {
    const Bytes bytes = samples(19, 17, entry.layout.samplesPerPixel);
    std::vector<std::uint16_t> values(bytes.begin(), bytes.end());
    save(folder, entry.name, format_writers::tiffBytes(19, 17, entry.layout, values));
  }
}

// Lossless RGB turned a quarter, and a two-frame animation with alpha.
void saveJxls(const fs::path &folder) {
  const format_writers::JxlFrame frame{samples(12, 10, 4)};
  save(folder, "turned.jxl", format_writers::jxlBytes(12, 10, false, {frame}, 6));
  save(folder, "animated-alpha.jxl", format_writers::jxlBytes(12, 10, true, {frame, frame}));
}

heif_error appendBytes(heif_context *, const void *data, std::size_t size, void *bytes) {
  const auto *begin = static_cast<const unsigned char *>(data);
  static_cast<Bytes *>(bytes)->insert(static_cast<Bytes *>(bytes)->end(), begin, begin + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIC (HEVC) or AVIF (AV1) file, to be shown as the EXIF-numbered
// orientation says, with alpha when asked.
Bytes heif(std::uint32_t width, std::uint32_t height, heif_compression_format format, bool alpha, int orientation) {
  const int channels = alpha ? 4 : 3;
  const Bytes data = samples(width, height, channels);
  heif_context *context = heif_context_alloc();
  heif_image *image = nullptr;
  heif_image_create(static_cast<int>(width), static_cast<int>(height), heif_colorspace_RGB,
                    alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(width), static_cast<int>(height), 8);
  int stride = 0;
  std::uint8_t *rows = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (std::uint32_t row = 0; row < height; ++row) {
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(row * width * channels), width * channels,
                rows + static_cast<std::ptrdiff_t>(row) * stride);
  }
  heif_encoder *encoder = nullptr;
  heif_context_get_encoder_for_format(context, format, &encoder);
  Bytes bytes;
  if (encoder) {
    heif_encoder_set_lossy_quality(encoder, 50);
    heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_context_encode_image(context, image, encoder, options, nullptr);
    heif_writer writer{1, appendBytes};
    heif_context_write(context, &writer, &bytes);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
  }
  heif_image_release(image);
  heif_context_free(context);
  return bytes;
}

// An EXIF block saying the picture is to be turned a quarter clockwise:
// big-endian TIFF, one entry, orientation (0x0112) = 6.
const Bytes kExifTurned = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};

// The JPEG with an APP1 segment holding that block right after its start marker.
Bytes withExifSegment(const Bytes &jpegBytes) {
  Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), kExifTurned.begin(), kExifTurned.end());
  segment[3] = static_cast<unsigned char>(segment.size() - 2);
  Bytes bytes(jpegBytes.begin(), jpegBytes.begin() + 2);
  bytes.insert(bytes.end(), segment.begin(), segment.end());
  bytes.insert(bytes.end(), jpegBytes.begin() + 2, jpegBytes.end());
  return bytes;
}

// The PNG with a chunk inserted before its image data.
Bytes withChunkBefore(const Bytes &still, const char *type, const Bytes &body) {
  const std::size_t afterHeader = 8 + 25;
  const Bytes inserted = chunk(type, body);
  Bytes bytes(still.begin(), still.begin() + afterHeader);
  bytes.insert(bytes.end(), inserted.begin(), inserted.end());
  bytes.insert(bytes.end(), still.begin() + afterHeader, still.end());
  return bytes;
}

// The PNG with an eXIf chunk holding that block before its image data.
Bytes withExifChunk(const Bytes &still) { return withChunkBefore(still, "eXIf", kExifTurned); }

// A keyword, its zero byte and the compression method, then `text` deflated:
// the body of a zTXt chunk, or of an iCCP one.
Bytes deflatedBody(const char *keyword, const Bytes &text) {
  Bytes body(keyword, keyword + std::char_traits<char>::length(keyword));
  body.insert(body.end(), {0, 0});
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes deflated(size);
  compress(deflated.data(), &size, text.data(), static_cast<uLong>(text.size()));
  body.insert(body.end(), deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(size));
  return body;
}

// The files that peers read though they are not quite right, and that the
// decoders accept with a warning: text that inflates far past the file's
// size, a damaged profile, a missing end chunk, bytes after the image data,
// and stray bytes between a JPEG's segments.
void saveForgivenFiles(const fs::path &folder) {
  const Bytes still = png(11, 6, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, false);
  save(folder, "large-text.png", withChunkBefore(still, "zTXt", deflatedBody("XML:com.adobe.xmp", Bytes(9000, 'x'))));
  save(folder, "damaged-profile.png", withChunkBefore(still, "iCCP", deflatedBody("ICC", Bytes(300, 7))));
  save(folder, "no-end.png", Bytes(still.begin(), still.end() - 12));
  Bytes trailing(still.begin(), still.end() - 12);
  const Bytes extra = chunk("IDAT", {0x78, 0x01, 0x03, 0x00});
  trailing.insert(trailing.end(), extra.begin(), extra.end());
  trailing.insert(trailing.end(), still.end() - 12, still.end());
  save(folder, "idat-after-end.png", trailing);
  Bytes stray = jpeg(17, 9, TJPF_RGB, TJSAMP_420, 0);
  const std::size_t afterApp0 = 4 + ((std::size_t{stray[4]} << 8) | stray[5]);
  stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(afterApp0), {0, 0, 0, 0});
  save(folder, "stray-bytes.jpg", stray);
}

}  // namespace

// x265, which writes the HEIC seeds, keeps a few blocks until the process
// ends; the leak check would fail the run over them.
extern "C" const char *__lsan_default_suppressions() { return "leak:libx265.so\n"; }

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessik32_decode_seeds FOLDER\n");
    return 2;
  }
  const fs::path folder(argv[1]);
  fs::create_directories(folder);
  save(folder, "rgba8.png", png(13, 7, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, false));
  save(folder, "rgb8-trns.png", png(9, 11, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, true));
  save(folder, "rgb8-interlaced.png", png(17, 10, SPNG_COLOR_TYPE_TRUECOLOR, 8, true, false));
  save(folder, "grey8-trns.png", png(8, 8, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, true));
  save(folder, "grey-alpha8.png", png(6, 5, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, false, false));
  save(folder, "palette-trns.png", png(12, 4, SPNG_COLOR_TYPE_INDEXED, 8, false, true));
  save(folder, "rgba16-interlaced.png", png(10, 9, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, true, false));
  save(folder, "animated.png", animated(png(8, 6, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, false)));
  save(folder, "rgb-420.jpg", jpeg(19, 13, TJPF_RGB, TJSAMP_420, 0));
  save(folder, "rgb-444-progressive.jpg", jpeg(16, 16, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE));
  save(folder, "grey.jpg", jpeg(11, 7, TJPF_GRAY, TJSAMP_GRAY, 0));
  save(folder, "ycck-adobe.jpg", jpeg(10, 10, TJPF_CMYK, TJSAMP_420, 0));
  save(folder, "cmyk-plain.jpg", plainCmykJpeg(9, 8));
  // Large enough for every reduction down to 1/8 to leave pixels.
  save(folder, "rgb-422-exif.jpg", withExifSegment(jpeg(40, 24, TJPF_RGB, TJSAMP_422, 0)));
  save(folder, "rgba8-exif.png", withExifChunk(png(7, 5, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, false)));
  // A chunk declaring 1 GiB in a file of a few dozen bytes, which must be
  // refused before any memory is taken for it.
  Bytes overlong = withExifChunk(png(7, 5, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, false));
  overlong[8 + 25] = 0x40;
  save(folder, "overlong-chunk.png", overlong);
  save(folder, "lossy.webp", webp(14, 9, false));
  save(folder, "lossless.webp", webp(9, 14, true));
  save(folder, "turned-exif.webp", withWebpChunk(webp(14, 9, false), "EXIF", kExifTurned));
  save(folder, "animated-lossy.webp", animatedWebp(13, 9, false));
  save(folder, "animated-lossless.webp", animatedWebp(9, 7, true));
  save(folder, "plain.heic", heif(16, 12, heif_compression_HEVC, false, 1));
  save(folder, "turned-alpha.heic", heif(12, 8, heif_compression_HEVC, true, 6));
  save(folder, "mirrored-alpha.avif", heif(10, 8, heif_compression_AV1, true, 2));
  saveGifs(folder);
  saveTiffs(folder);
  saveJxls(folder);
  saveForgivenFiles(folder);
  return 0;
}
