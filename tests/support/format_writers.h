// format_writers.h: GIF, TIFF, JPEG XL and libjpeg's own JPEG files written in memory with the libraries directly, for the tests and the fuzzer's seeds.
#ifndef TESSIK32_TESTS_FORMAT_WRITERS_H
#define TESSIK32_TESTS_FORMAT_WRITERS_H

#include <gif_lib.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace format_writers {

using Bytes = std::vector<std::uint8_t>;

// ---- GIF ----

struct GifFrame {
  std::uint16_t left, top, width, height;
  bool interlaced;
  int transparent;  // a colour index, or -1
  Bytes indexes;    // width x height colour indexes, rows top first
};

inline int appendGif(GifFileType *file, const GifByteType *data, int length) {
  auto &bytes = *static_cast<Bytes *>(file->UserData);
  bytes.insert(bytes.end(), data, data + length);
  return length;
}

// The rows of a frame in the order an interlaced GIF stores them.
inline std::vector<std::uint16_t> gifRowOrder(std::uint16_t height, bool interlaced) {
  std::vector<std::uint16_t> rows;
  const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    for (int row = interlaced ? starts[pass] : 0; row < height; row += interlaced ? steps[pass] : 1) {
      rows.push_back(static_cast<std::uint16_t>(row));
    }
  }
  return rows;
}

// A GIF89a with one global colour map of 256 entries (colours beyond
// `palette` black) and the frames in order, each after its graphic control
// extension.
inline Bytes gifBytes(std::uint16_t screenWidth, std::uint16_t screenHeight,
                      const std::vector<std::array<std::uint8_t, 3>> &palette, const std::vector<GifFrame> &frames) {
  Bytes bytes;
  int error = 0;
  GifFileType *file = EGifOpen(&bytes, appendGif, &error);
  ColorMapObject *map = GifMakeMapObject(256, nullptr);
  for (std::size_t entry = 0; entry < palette.size(); ++entry) {
    map->Colors[entry] = {palette[entry][0], palette[entry][1], palette[entry][2]};
  }
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, screenWidth, screenHeight, 8, 0, map);
  for (const GifFrame &frame : frames) {
    GraphicsControlBlock control{};
    control.DelayTime = 10;
    control.TransparentColor = frame.transparent < 0 ? NO_TRANSPARENT_COLOR : frame.transparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr);
    for (std::uint16_t row : gifRowOrder(frame.height, frame.interlaced)) {
      Bytes line(frame.indexes.begin() + row * frame.width, frame.indexes.begin() + (row + 1) * frame.width);
      EGifPutLine(file, line.data(), frame.width);
    }
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return bytes;
}

// ---- TIFF ----

// A growing file in memory for libtiff to write.
struct TiffMemory {
  Bytes bytes;
  std::size_t position = 0;
};

inline tmsize_t tiffRead(thandle_t handle, void *out, tmsize_t length) {
  auto &file = *static_cast<TiffMemory *>(handle);
  const std::size_t step = std::min(file.bytes.size() - std::min(file.position, file.bytes.size()),
                                    static_cast<std::size_t>(length));
  std::memcpy(out, file.bytes.data() + file.position, step);
  file.position += step;
  return static_cast<tmsize_t>(step);
}
inline tmsize_t tiffWrite(thandle_t handle, void *data, tmsize_t length) {
  auto &file = *static_cast<TiffMemory *>(handle);
  if (file.bytes.size() < file.position + static_cast<std::size_t>(length)) file.bytes.resize(file.position + length);
  std::memcpy(file.bytes.data() + file.position, data, static_cast<std::size_t>(length));
  file.position += static_cast<std::size_t>(length);
  return length;
}
inline toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto &file = *static_cast<TiffMemory *>(handle);
  file.position = static_cast<std::size_t>(whence == SEEK_SET ? offset
                                           : whence == SEEK_CUR ? file.position + offset
                                                                : file.bytes.size() + offset);
  return file.position;
}
inline int tiffClose(thandle_t) { return 0; }
inline toff_t tiffSize(thandle_t handle) { return static_cast<TiffMemory *>(handle)->bytes.size(); }

struct TiffLayout {
  std::uint16_t samplesPerPixel;  // colour samples and alpha
  std::uint16_t bitsPerSample;    // 8 or 16
  std::uint16_t photometric;      // PHOTOMETRIC_RGB, _MINISBLACK or _SEPARATED (CMYK)
  bool separatePlanes;
  bool tiled;                     // 16 x 16 tiles; otherwise strips of 3 rows
  std::uint16_t alpha;            // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA for the last sample, or 0 for none
  std::uint16_t orientation;      // 1 to 8
  Bytes profile;                  // the ICC profile tag, if not empty
};

// An uncompressed TIFF of `samples`, interleaved per pixel, rows top first,
// each value at the layout's depth.
inline Bytes tiffBytes(std::uint32_t width, std::uint32_t height, const TiffLayout &layout,
                       const std::vector<std::uint16_t> &samples) {
  TiffMemory memory;
  TIFF *tiff = TIFFClientOpen("fixture", "w", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, nullptr,
                              nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (layout.alpha != 0) {
    const std::uint16_t kinds[1] = {layout.alpha};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  if (!layout.profile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(layout.profile.size()), layout.profile.data());
  }
  const std::uint32_t side = 16;
  if (layout.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3u);
  }
  const unsigned planes = layout.separatePlanes ? layout.samplesPerPixel : 1;
  const unsigned perPixel = layout.separatePlanes ? 1 : layout.samplesPerPixel;
  const unsigned bytesPerSample = layout.bitsPerSample / 8;
  // Each plane's samples as stored: whole rows for strips, tiles padded out.
  for (unsigned plane = 0; plane < planes; ++plane) {
    const auto sampleAt = [&](std::uint32_t x, std::uint32_t y, unsigned channel, std::uint8_t *out) {
      const std::uint16_t value =
          x < width && y < height ? samples[(std::size_t{y} * width + x) * layout.samplesPerPixel + channel] : 0;
      std::memcpy(out, &value, bytesPerSample);  // native byte order, as libtiff writes it
    };
    if (layout.tiled) {
      Bytes tile(std::size_t{side} * side * perPixel * bytesPerSample);
      for (std::uint32_t top = 0; top < height; top += side) {
        for (std::uint32_t left = 0; left < width; left += side) {
          for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
              for (unsigned c = 0; c < perPixel; ++c)
                sampleAt(left + x, top + y, plane + c, &tile[((y * side + x) * perPixel + c) * bytesPerSample]);
          TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<std::uint16_t>(plane));
        }
      }
    } else {
      Bytes row(std::size_t{width} * perPixel * bytesPerSample);
      for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
          for (unsigned c = 0; c < perPixel; ++c) sampleAt(x, y, plane + c, &row[(x * perPixel + c) * bytesPerSample]);
        TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane));
      }
    }
  }
  TIFFClose(tiff);
  return memory.bytes;
}

// ---- JPEG XL ----

struct JxlFrame {
  Bytes rgba;  // 4 bytes a pixel
};

// A lossless JPEG XL of 8-bit RGB(A) frames, one after another with a
// duration each when there are several, with the orientation in its header
// and, with `displayP3`, Display P3 primaries rather than sRGB's.
inline Bytes jxlBytes(std::uint32_t width, std::uint32_t height, bool alpha, const std::vector<JxlFrame> &frames,
                      std::uint32_t orientation = 1, bool displayP3 = false) {
  const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
  JxlBasicInfo info{};
  JxlEncoderInitBasicInfo(&info);
  info.xsize = width;
  info.ysize = height;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.alpha_bits = alpha ? 8 : 0;
  info.num_extra_channels = alpha ? 1 : 0;
  info.uses_original_profile = JXL_TRUE;
  info.orientation = static_cast<JxlOrientation>(orientation);
  if (frames.size() > 1) {
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
  }
  if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS) throw std::runtime_error("basic info");
  JxlColorEncoding colour{};
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  if (displayP3) colour.primaries = JXL_PRIMARIES_P3;
  JxlEncoderSetColorEncoding(encoder.get(), &colour);
  JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (const JxlFrame &frame : frames) {
    if (frames.size() > 1) {
      JxlFrameHeader header{};
      JxlEncoderInitFrameHeader(&header);
      header.duration = 1;
      JxlEncoderSetFrameHeader(settings, &header);
    }
    Bytes samples;
    for (std::size_t index = 0; index < frame.rgba.size(); index += 4) {
      samples.insert(samples.end(), frame.rgba.begin() + index, frame.rgba.begin() + index + (alpha ? 4 : 3));
    }
    if (JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) != JXL_ENC_SUCCESS) {
      throw std::runtime_error("frame");
    }
  }
  JxlEncoderCloseInput(encoder.get());
  Bytes bytes(1 << 16);
  std::uint8_t *next = bytes.data();
  std::size_t left = bytes.size();
  while (JxlEncoderProcessOutput(encoder.get(), &next, &left) == JXL_ENC_NEED_MORE_OUTPUT) {
    const std::size_t used = static_cast<std::size_t>(next - bytes.data());
    bytes.resize(bytes.size() * 2);
    next = bytes.data() + used;
    left = bytes.size() - used;
  }
  bytes.resize(static_cast<std::size_t>(next - bytes.data()));
  return bytes;
}

// ---- JPEG through libjpeg ----

// What TurboJPEG does not write (a progressive script of one's own, CMYK
// stored plainly): `components` samples a pixel in `colourSpace`, the rows
// of `samples` top first; `configure` sets the rest after libjpeg's defaults.
inline Bytes libjpegBytes(std::uint32_t width, std::uint32_t height, int components, J_COLOR_SPACE colourSpace,
                          const Bytes &samples, const std::function<void(jpeg_compress_struct &)> &configure) {
  jpeg_compress_struct compressor{};
  jpeg_error_mgr errors{};
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&compressor, &encoded, &size);
  compressor.image_width = width;
  compressor.image_height = height;
  compressor.input_components = components;
  compressor.in_color_space = colourSpace;
  jpeg_set_defaults(&compressor);
  configure(compressor);
  jpeg_start_compress(&compressor, TRUE);
  const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(components);
  for (std::uint32_t row = 0; row < height; ++row) {
    auto line = const_cast<JSAMPROW>(samples.data() + row * rowBytes);  // libjpeg only reads it
    jpeg_write_scanlines(&compressor, &line, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  Bytes bytes(encoded, encoded + size);
  std::free(encoded);
  return bytes;
}

}  // namespace format_writers

#endif  // TESSIK32_TESTS_FORMAT_WRITERS_H
