// jpeg_reader.cpp: libjpeg behind a small interface: errors and warnings by long jump, the scan limit, a file source.
#include "formats/jpeg/jpeg_reader.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <algorithm>
#include <cstring>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h
#include <limits>
#include <string>
#include <vector>

namespace tessik32_tool {

namespace {

// As TurboJPEG's own limit.
constexpr int kMaxScans = 500;

// The most blocks all scans together may cover, in whole pictures' worth of
// blocks: each scan costs the decoder a pass over the blocks it covers, and
// an encoder's progressive file covers its picture about 3 to 6 times (each
// component's AC coefficients once or twice, the DC coefficients once or
// twice), while a file of hundreds of scans that each cover every block
// keeps the decoder busy for minutes.
constexpr std::uint64_t kMaxCoverings = 32;
// Pictures small enough to decode in a few milliseconds however often they
// are covered are held to this many blocks instead.
constexpr std::uint64_t kLeastBlockBudget = std::uint64_t{1} << 21;

// The file is read in pieces of this size, after the bytes already in memory.
constexpr std::size_t kPiece = std::size_t{64} << 10;

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// libjpeg's managers, each with the way back to the reader's state.
struct ErrorManager {
  jpeg_error_mgr base;
  JpegReader::State *state;
};
struct SourceManager {
  jpeg_source_mgr base;
  JpegReader::State *state;
};

}  // namespace

// Everything libjpeg reaches through its callbacks. The jump buffer is set by
// each method before it calls libjpeg, whose errors come back there.
struct JpegReader::State {
  jpeg_decompress_struct decompressor{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  SourceManager source{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  // The file source: the bytes in memory first, then the descriptor.
  const std::uint8_t *start = nullptr;
  std::size_t startSize = 0;
  bool startServed = false;
  int descriptor = -1;
  std::vector<JOCTET> piece;
  bool created = false;
  bool overLimit = false;
  bool readFailed = false;
  // The scans begun so far, and the blocks they cover together.
  int scansCounted = 0;
  std::uint64_t blocksCovered = 0;
  std::vector<std::string> warnings;
};

namespace {

JpegReader::State &stateOf(j_common_ptr common) { return *reinterpret_cast<ErrorManager *>(common->err)->state; }

[[noreturn]] void fail(j_common_ptr common) {
  JpegReader::State &state = stateOf(common);
  if (common->err->msg_code == JERR_NO_BACKING_STORE) {
    // libjpeg's word for a whole-picture buffer over the memory limit.
    state.overLimit = true;
    const long most = common->mem->max_memory_to_use;
    const bool mebibytes = most >= (1L << 20);
    std::snprintf(state.message, sizeof state.message,
                  "a progressive JPEG this large needs over %ld %s of working memory, more than the limit allows",
                  mebibytes ? most >> 20 : most >> 10, mebibytes ? "MiB" : "KiB");
  } else {
    (*common->err->format_message)(common, state.message);
  }
  std::longjmp(state.jump, 1);
}

// Whether libjpeg's warning leaves every pixel as the file meant it: bytes
// between segments that are no marker, or a header field it does not know.
// Any other warning (a truncated scan, corrupt entropy data) means grey or
// garbled parts, and ends the decoding as an error.
bool isHarmless(int code) {
  return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
         code == JWRN_BOGUS_ICC;
}

// Warnings are level -1; trace messages are ignored. A harmless warning is
// kept, once, for the caller to pass on.
void warn(j_common_ptr common, int level) {
  if (level >= 0) {
    return;
  }
  if (!isHarmless(common->err->msg_code)) {
    fail(common);
  }
  JpegReader::State &state = stateOf(common);
  char message[JMSG_LENGTH_MAX] = {};
  (*common->err->format_message)(common, message);
  if (std::find(state.warnings.begin(), state.warnings.end(), message) == state.warnings.end()) {
    state.warnings.emplace_back(message);
  }
}

// Blocks in the picture, summed over its components.
std::uint64_t pictureBlocks(const jpeg_decompress_struct &decompressor) {
  std::uint64_t blocks = 0;
  for (int index = 0; index < decompressor.num_components; ++index) {
    const jpeg_component_info &component = decompressor.comp_info[index];
    blocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
  }
  return blocks;
}

// Blocks the current scan covers.
std::uint64_t scanBlocks(const jpeg_decompress_struct &decompressor) {
  std::uint64_t blocks = 0;
  for (int index = 0; index < decompressor.comps_in_scan; ++index) {
    const jpeg_component_info *component = decompressor.cur_comp_info[index];
    blocks += std::uint64_t{component->width_in_blocks} * component->height_in_blocks;
  }
  return blocks;
}

// Called as the decoder reads a scan's rows: the scans' work is bounded at
// the start of each, before it is spent.
void countScans(j_common_ptr common) {
  if (!common->is_decompressor) {
    return;
  }
  const auto &decompressor = *reinterpret_cast<j_decompress_ptr>(common);
  JpegReader::State &state = stateOf(common);
  if (decompressor.input_scan_number == state.scansCounted) {
    return;
  }
  state.scansCounted = decompressor.input_scan_number;
  if (decompressor.input_scan_number > kMaxScans) {
    state.overLimit = true;
    std::snprintf(state.message, sizeof state.message, "the progressive JPEG has more than %d scans", kMaxScans);
    std::longjmp(state.jump, 1);
  }
  state.blocksCovered += scanBlocks(decompressor);
  const std::uint64_t budget = std::max(kMaxCoverings * pictureBlocks(decompressor), kLeastBlockBudget);
  if (state.blocksCovered > budget) {
    state.overLimit = true;
    std::snprintf(state.message, sizeof state.message,
                  "the progressive JPEG's %d scans cover its picture more than %d times over, far more work "
                  "than any encoder's file needs",
                  decompressor.input_scan_number, static_cast<int>(kMaxCoverings));
    std::longjmp(state.jump, 1);
  }
}

JpegReader::State &stateOf(j_decompress_ptr decompressor) {
  return *reinterpret_cast<SourceManager *>(decompressor->src)->state;
}

void startSource(j_decompress_ptr) {}

// The next bytes: those in memory first, then a piece of the file. At the
// file's end, a warning (an error here) as libjpeg's own sources give.
boolean fillSource(j_decompress_ptr decompressor) {
  JpegReader::State &state = stateOf(decompressor);
  if (!state.startServed) {
    state.startServed = true;
    if (state.startSize > 0) {
      state.source.base.next_input_byte = state.start;
      state.source.base.bytes_in_buffer = state.startSize;
      return TRUE;
    }
  }
  ssize_t got = 0;
  do {
    got = read(state.descriptor, state.piece.data(), state.piece.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // The disk or the network failed, not the file: said as such.
    state.readFailed = true;
    std::snprintf(state.message, sizeof state.message, "cannot read: %s", std::strerror(errno));
    std::longjmp(state.jump, 1);
  }
  if (got == 0) {
    WARNMS(decompressor, JWRN_JPEG_EOF);
    state.source.base.next_input_byte = kEndOfImage;
    state.source.base.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  state.source.base.next_input_byte = state.piece.data();
  state.source.base.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void skipSource(j_decompress_ptr decompressor, long count) {
  jpeg_source_mgr &source = *decompressor->src;
  while (count > 0) {
    if (source.bytes_in_buffer == 0) {
      fillSource(decompressor);
    }
    const std::size_t step = std::min(source.bytes_in_buffer, static_cast<std::size_t>(count));
    source.next_input_byte += step;
    source.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
  }
}

void endSource(j_decompress_ptr) {}

// Sets up the decompressor; false if libjpeg fails even that.
bool create(JpegReader::State &state) {
  state.errors.state = &state;
  state.decompressor.err = jpeg_std_error(&state.errors.base);
  state.errors.base.error_exit = fail;
  state.errors.base.emit_message = warn;
  if (setjmp(state.jump)) {
    return false;
  }
  jpeg_create_decompress(&state.decompressor);
  state.created = true;
  state.progress.progress_monitor = countScans;
  state.decompressor.progress = &state.progress;
  return true;
}

bool readHeaderOf(JpegReader::State &state, JpegHeader &header) {
  if (setjmp(state.jump)) {
    return false;
  }
  jpeg_read_header(&state.decompressor, TRUE);
  header.width = static_cast<int>(state.decompressor.image_width);
  header.height = static_cast<int>(state.decompressor.image_height);
  header.inks = state.decompressor.jpeg_color_space == JCS_CMYK || state.decompressor.jpeg_color_space == JCS_YCCK;
  const jpeg_decompress_struct &decompressor = state.decompressor;
  if (decompressor.progressive_mode || decompressor.comps_in_scan < decompressor.num_components) {
    header.coefficientBytes = pictureBlocks(decompressor) * DCTSIZE2 * sizeof(JCOEF);
  }
  return true;
}

bool startDecoding(JpegReader::State &state, int denominator, bool inks, int width, int height) {
  if (setjmp(state.jump)) {
    return false;
  }
  jpeg_decompress_struct &decompressor = state.decompressor;
  // libjpeg turns YCCK into CMYK but neither into RGB: those come out as
  // CMYK, four bytes a pixel like RGBA, for the caller to convert.
  decompressor.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
  decompressor.scale_num = 1;
  decompressor.scale_denom = static_cast<unsigned>(denominator);
  jpeg_start_decompress(&decompressor);
  if (static_cast<int>(decompressor.output_width) != width || static_cast<int>(decompressor.output_height) != height) {
    std::snprintf(state.message, sizeof state.message, "the decoder's size is not the one the header gave");
    return false;
  }
  return true;
}

bool readRowsInto(JpegReader::State &state, std::uint8_t *pixels, int count) {
  if (setjmp(state.jump)) {
    return false;
  }
  jpeg_decompress_struct &decompressor = state.decompressor;
  if (count < 0 || static_cast<JDIMENSION>(count) > decompressor.output_height - decompressor.output_scanline) {
    std::snprintf(state.message, sizeof state.message, "more rows asked for than the picture has left");
    return false;
  }
  const std::size_t stride = std::size_t{decompressor.output_width} * 4;
  for (int row = 0; row < count;) {
    JSAMPROW next = pixels + static_cast<std::size_t>(row) * stride;
    row += static_cast<int>(jpeg_read_scanlines(&decompressor, &next, 1));
  }
  return true;
}

bool finishDecoding(JpegReader::State &state) {
  if (setjmp(state.jump)) {
    return false;
  }
  jpeg_finish_decompress(&state.decompressor);
  return true;
}

}  // namespace

JpegReader::JpegReader(const std::uint8_t *bytes, std::size_t size) : state_(new State) {
  if (create(*state_)) {
    // libjpeg takes the size as unsigned long; files are at most 1 GiB.
    jpeg_mem_src(&state_->decompressor, bytes, static_cast<unsigned long>(size));
  }
}

JpegReader::JpegReader(const std::uint8_t *start, std::size_t size, int descriptor) : state_(new State) {
  State &state = *state_;
  state.start = start;
  state.startSize = size;
  state.descriptor = descriptor;
  state.piece.resize(kPiece);
  if (create(state)) {
    state.source.state = &state;
    state.source.base.init_source = startSource;
    state.source.base.fill_input_buffer = fillSource;
    state.source.base.skip_input_data = skipSource;
    state.source.base.resync_to_restart = jpeg_resync_to_restart;
    state.source.base.term_source = endSource;
    state.decompressor.src = &state.source.base;
  }
}

JpegReader::~JpegReader() {
  if (state_->created) {
    jpeg_destroy_decompress(&state_->decompressor);
  }
}

bool JpegReader::readHeader(JpegHeader &header) {
  const bool read = state_->created && readHeaderOf(*state_, header);
  message_ = state_->created ? state_->message : "cannot start the JPEG decoder";
  return read;
}

void JpegReader::limitMemory(std::uint64_t bytes) {
  if (state_->created) {
    const auto most = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    state_->decompressor.mem->max_memory_to_use = static_cast<long>(std::min(bytes, most));
  }
}

bool JpegReader::overLimit() const { return state_->overLimit; }

bool JpegReader::readFailed() const { return state_->readFailed; }

const std::vector<std::string> &JpegReader::warnings() const { return state_->warnings; }

bool JpegReader::decode(int denominator, bool inks, std::uint8_t *pixels, int width, int height) {
  return start(denominator, inks, width, height) && readRows(pixels, height) && finish();
}

bool JpegReader::start(int denominator, bool inks, int width, int height) {
  return noted(startDecoding(*state_, denominator, inks, width, height));
}

bool JpegReader::readRows(std::uint8_t *pixels, int count) { return noted(readRowsInto(*state_, pixels, count)); }

bool JpegReader::finish() { return noted(finishDecoding(*state_)); }

bool JpegReader::noted(bool succeeded) {
  message_ = state_->message;
  return succeeded;
}

}  // namespace tessik32_tool
