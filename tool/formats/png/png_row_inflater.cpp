// png_row_inflater.cpp: ISA-L's inflate over a PNG's IDAT pieces into blocks of rows, produced on a thread and handed out row by row.
#include "formats/png/png_row_inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "picture/diagnostics.h"
#include "picture/image.h"

namespace tessik32_tool {
namespace {

// Three blocks: one being inflated, one being read, one spare, so that
// neither side waits for the other while both keep pace.
constexpr int kBlocks = 3;
// inflate runs fastest with room for many rows at once.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

[[noreturn]] void refuse(const std::string &reason) {
  throw Failure("corrupt or truncated PNG: " + reason);
}

}  // namespace

struct PngRowInflater::State {
  const PngImageData &data;
  const std::size_t rowLength;
  const std::uint32_t rows;
  const std::uint32_t rowsPerBlock;
  // The inflater's side, touched by the producer only until it is joined.
  inflate_state stream{};
  std::size_t piece = 0;
  bool ended = false;
  std::vector<std::uint8_t> blocks[kBlocks];
  std::uint32_t blockRows[kBlocks] = {};
  // Shared: blocks inflated and blocks given back, in order, and the failure
  // that stopped the producer.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t produced = 0;
  std::uint64_t released = 0;
  std::exception_ptr failure;
  bool stop = false;
  std::thread producer;
  // The reader's side.
  std::uint64_t reading = 0;
  std::uint32_t rowInBlock = 0;
  bool holding = false;
  bool inlineProduction = false;

  State(const PngImageData &imageData, std::size_t rowBytes, std::uint32_t rowCount)
      : data(imageData), rowLength(rowBytes + 1), rows(rowCount),
        rowsPerBlock(static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / (rowBytes + 1)))) {
    for (std::vector<std::uint8_t> &block : blocks) {  // cppcheck-suppress constVariable ; resized here
      block.resize(std::size_t{rowsPerBlock} * rowLength);
    }
  }

  // Inflates into out[0, size); returns the bytes written, having fed the
  // pieces in turn. Throws for a damaged stream, or one cut short.
  std::size_t inflateInto(std::uint8_t *out, std::size_t size) {
    stream.next_out = out;
    stream.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    while (stream.avail_out > 0 && !ended) {
      if (stream.avail_in == 0 && piece < data.pieces.size()) {
        stream.next_in = const_cast<std::uint8_t *>(data.pieces[piece].bytes);  // the interface is not const
        stream.avail_in = static_cast<std::uint32_t>(data.pieces[piece].size);
        ++piece;
      }
      const std::uint8_t *const outBefore = stream.next_out;
      const std::uint32_t inBefore = stream.avail_in;
      if (isal_inflate(&stream) != ISAL_DECOMP_OK) {
        refuse("the image data is damaged or cut short");
      }
      ended = stream.block_state == ISAL_BLOCK_FINISH;
      // With every piece fed, a call that neither reads nor writes means the
      // stream stops before its end.
      if (!ended && stream.next_out == outBefore && stream.avail_in == inBefore && piece == data.pieces.size()) {
        refuse("the image data is damaged or cut short");
      }
    }
    return static_cast<std::size_t>(stream.next_out - out);
  }

  // Inflates block `index`, the rows that follow the blocks before it.
  void produce(std::uint64_t index) {
    const std::uint64_t first = index * rowsPerBlock;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerBlock, rows - first));
    std::uint8_t *block = blocks[index % kBlocks].data();
    if (inflateInto(block, std::size_t{count} * rowLength) < std::size_t{count} * rowLength) {
      refuse("the image data holds fewer bytes than the picture's rows");
    }
    blockRows[index % kBlocks] = count;
  }

  std::uint64_t blockCount() const { return (std::uint64_t{rows} + rowsPerBlock - 1) / rowsPerBlock; }

  // The producer's loop: each block once the reader has given back the one
  // that used its memory before.
  void produceAll() {
    for (std::uint64_t index = 0; index < blockCount(); ++index) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || index - released < kBlocks; });
        if (stop) {
          return;
        }
      }
      try {
        produce(index);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        failure = std::current_exception();
        changed.notify_all();
        return;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      ++produced;
      changed.notify_all();
    }
  }

  // Waits for the block the reader is on; rethrows the producer's failure
  // once every block before it is read.
  void awaitBlock() {
    if (inlineProduction) {
      produce(reading);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return produced > reading || failure; });
    if (produced <= reading) {
      std::rethrow_exception(failure);
    }
  }

  void stopProducer() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      changed.notify_all();
    }
    if (producer.joinable()) {
      producer.join();
    }
  }
};

PngRowInflater::PngRowInflater(const PngImageData &data, std::size_t rowBytes, std::uint32_t rows)
    : state_(new State(data, rowBytes, rows)) {
  // The zlib wrapper is read and its checksum checked.
  isal_inflate_init(&state_->stream);
  state_->stream.crc_flag = ISAL_ZLIB;
  try {
    // The producer's failures name the picture, as the decoding thread's do.
    state_->producer = std::thread([state = state_.get(), name = pictureName()] {
      const PictureName scope(name);
      state->produceAll();
    });
  } catch (const std::system_error &) {
    state_->inlineProduction = true;
  }
}

PngRowInflater::~PngRowInflater() {
  state_->stopProducer();
}

std::uint64_t PngRowInflater::memoryFor(std::size_t rowBytes) {
  return kBlocks * std::max<std::uint64_t>(kBlockBytes, rowBytes + 1) + sizeof(inflate_state);
}

const std::uint8_t *PngRowInflater::next() {
  State &state = *state_;
  if (!state.holding || state.rowInBlock == state.blockRows[state.reading % kBlocks]) {
    if (state.holding) {
      const std::lock_guard<std::mutex> lock(state.mutex);
      ++state.released;
      ++state.reading;
      state.changed.notify_all();
    }
    state.awaitBlock();
    state.holding = true;
    state.rowInBlock = 0;
  }
  return state.blocks[state.reading % kBlocks].data() + std::size_t{state.rowInBlock++} * state.rowLength;
}

void PngRowInflater::finish() {
  State &state = *state_;
  // Every row is out, so the producer has ended; the stream is the reader's now.
  if (state.producer.joinable()) {
    state.producer.join();
  }
  std::uint8_t surplus = 0;
  if (state.inflateInto(&surplus, 1) != 0) {
    refuse("the image data holds more than the picture's rows");
  }
  if (!state.ended) {
    refuse("the image data is damaged or cut short");
  }
  bool surplusInput = state.stream.avail_in != 0;
  for (std::size_t piece = state.piece; piece < state.data.pieces.size(); ++piece) {
    surplusInput = surplusInput || state.data.pieces[piece].size != 0;
  }
  if (surplusInput) {
    warn("the image data goes on after the end of its stream; the rest is ignored");
  }
}

}  // namespace tessik32_tool
