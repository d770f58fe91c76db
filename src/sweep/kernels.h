// kernels.h: the sweep's kernels: loads, averages, sums and stores of a few groups of pixels at a time.
//
// Each kernel reads only inside the groups it is given (or, where it says so,
// inside the row) and returns or stores finished values; none knows about
// rows or the vertical pass. The kernels that the walks run along most of a
// row are written once for a vector width V (an instruction set's
// vector.h): the byte averages of groups of one or two pixels, the sums of
// groups of three, and the sums of groups of more than four; the kernels for
// the odd blocks between runs and for a row's end work at 128 bits (V128) in
// every build. Expects what sweep_impl.h lists.

using Bits128 = V128::Bits;

// Asks for the cache line `aheadBytes` past `pointer` ahead of its use. Walks
// along two or three rows at once are several streams 16 KB or so apart,
// which the hardware prefetcher follows poorly; these hints fill that gap.
// The address may lie past the buffer: a prefetch never faults, and it is
// formed as an integer, so no pointer leaves its array.
TESSIK32_INLINE void prefetchAhead(const void *pointer, std::size_t aheadBytes) {
  // The integer address is the point: it may be past the buffer, and the
  // pointer made from it is only a hint, never dereferenced.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  V128::prefetch(reinterpret_cast<const char *>(reinterpret_cast<std::uintptr_t>(pointer) + aheadBytes));
}

// How far ahead the row walks ask for lines: 2 KB on the rows being read,
// about 70 ns of reading at memory speed, and half that on the output row,
// which moves at half their pace at 2:1.
constexpr std::size_t kReadAheadBytes = 2048;
constexpr std::size_t kOutputAheadBytes = 1024;


TESSIK32_INLINE std::uint32_t loadPixel(const std::uint32_t *pixel) {
  std::uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}


// How the bytes handed to a store stand to the pixel's bytes 0 to 2: as
// they are (the value's byte 3 is ignored), complemented (the byte kernels
// average complemented bytes), or as they are with byte 3 already zero.
enum class Bytes { Plain, Complemented, ZeroTop };

// Loads and stores of 2, 4 (and, where the widest vector holds more, its
// width of) pixels, and the vector type whose operations merge them.
template <std::size_t kPixels>
struct PixelBlock {
  static_assert(kPixels == Widest::kPixels, "blocks are of 2 or 4 pixels or of the widest vector");
  using Vector = Widest;
  static TESSIK32_INLINE typename Widest::Bits load(const std::uint32_t *pixel) { return Widest::load(pixel); }
  static TESSIK32_INLINE void store(std::uint32_t *pixel, typename Widest::Bits value) { Widest::store(pixel, value); }
};
template <>
struct PixelBlock<2> {
  using Vector = V128;
  static TESSIK32_INLINE Bits128 load(const std::uint32_t *pixel) { return V128::loadTwo(pixel); }
  static TESSIK32_INLINE void store(std::uint32_t *pixel, Bits128 value) { V128::storeTwo(pixel, value); }
};
template <>
struct PixelBlock<4> {
  using Vector = V128;
  static TESSIK32_INLINE Bits128 load(const std::uint32_t *pixel) { return V128::load(pixel); }
  static TESSIK32_INLINE void store(std::uint32_t *pixel, Bits128 value) { V128::store(pixel, value); }
};

// Writes bytes 0 to 2 of kPixels pixels (1, 2, 4 or 8) from the bytes of
// `value`, in memory order, and keeps each pixel's own byte 3. Nobody else
// touches the buffer during the call, so rewriting byte 3 with its own value
// is unobservable. Where the vector type selects bytes in one instruction it
// does so; else complemented bytes merge as
// pixel ^ (~(pixel ^ value) & 0x00FFFFFF), which leaves byte 3 and puts
// ~value in the others with no separate complement. A single pixel goes
// through a general register and needs no vector constant.
template <std::size_t kPixels, Bytes kBytes, typename Bits>
TESSIK32_INLINE void storeChannels(std::uint32_t *pixel, Bits value) {
  if constexpr (kPixels == 1) {
    const std::uint32_t old = loadPixel(pixel);
    const std::uint32_t bytes = V128::lowPixel(value);
    std::uint32_t merged;
    if constexpr (kBytes == Bytes::Complemented) {
      merged = old ^ (~(old ^ bytes) & 0x00FFFFFFu);
    } else if constexpr (kBytes == Bytes::Plain) {
      merged = (bytes & 0x00FFFFFFu) | (old & 0xFF000000u);
    } else {
      merged = bytes | (old & 0xFF000000u);
    }
    std::memcpy(pixel, &merged, sizeof merged);
  } else {
    using Block = PixelBlock<kPixels>;
    using V = typename Block::Vector;
    const Bits old = Block::load(pixel);
    if constexpr (V::kSelectsBytes) {
      const Bits bytes = kBytes == Bytes::Complemented ? V::xorOf(value, V::allOnes()) : value;
      Block::store(pixel, V::selectBytes(V::topBytes(), old, bytes));
    } else if constexpr (kBytes == Bytes::Complemented) {
      Block::store(pixel, V::xorOf(old, V::andNotOf(V::xorOf(old, value), V::channelBytes())));
    } else if constexpr (kBytes == Bytes::Plain) {
      Block::store(pixel, V::orOf(V::andNotOf(V::topBytes(), value), V::andOf(old, V::topBytes())));
    } else {
      Block::store(pixel, V::orOf(value, V::andOf(old, V::topBytes())));
    }
  }
}

// The same from 16-bit lanes, each at most 255: the low four lanes for one
// pixel, all eight for two.
template <std::size_t kPixels, Bytes kBytes>
TESSIK32_INLINE void storeLanes(std::uint32_t *pixel, Bits128 lanes) {
  storeChannels<kPixels, kBytes>(pixel, V128::packLanes(lanes, lanes));
}


// Byte masks that keep the first n of four pixels, n = 0 to 4.
alignas(16) constexpr std::uint32_t kKeepFirst[5][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};

TESSIK32_INLINE Bits128 keepFirst(std::uint32_t members) { return V128::loadAligned(kKeepFirst[members]); }


// The byte average floor((a + b) / 2) is also 255 - ceil(((255 - a) + (255 - b)) / 2),
// and the rounded-up average of bytes is one instruction: on complemented
// bytes, a tree of floor averages becomes a tree of single instructions. So
// the byte kernels take kComplemented: with it, they read complemented bytes
// and return complemented averages; without, plain floor averages.
template <typename V, bool kComplemented>
TESSIK32_INLINE typename V::Bits averageOf(typename V::Bits a, typename V::Bits b) {
  if (kComplemented) return V::averageUp(a, b);
  // The rounded-up average less the low bit of a ^ b.
  return V::subtractBytes(V::averageUp(a, b), V::andOf(V::xorOf(a, b), V::lowBits()));
}

template <typename V, bool kComplemented>
TESSIK32_INLINE typename V::Bits complementedIf(typename V::Bits bytes) {
  return kComplemented ? V::xorOf(bytes, V::allOnes()) : bytes;
}

// The averages of groups `column` to `column` + V::kPixels - 1 when every
// group has two members: pixels 2 * column on, even and odd ones averaged.
template <typename V, bool kComplemented>
TESSIK32_INLINE typename V::Bits averagesOfTwos(const std::uint32_t *row, std::size_t column) {
  typename V::Bits even;
  typename V::Bits odd;
  if (kComplemented) {
    V::evenAndOddFlipped(row + 2 * column, even, odd);
  } else {
    V::evenAndOdd(row + 2 * column, even, odd);
  }
  return V::inOrder(averageOf<V, kComplemented>(even, odd));
}

// The first and last pixels of four groups of one or two members, the first
// starting at `start`; the last is the first in a group of one. Two pixels are
// read from each start; the second replaces the first where the group's mask
// is all ones.
TESSIK32_INLINE void endsOfOnesAndTwos(const std::uint32_t *row, std::size_t start, const std::uint32_t *ends,
                                       const std::uint32_t *secondMasks, Bits128 &firsts, Bits128 &lasts) {
  const Bits128 front = V128::loadPairs(row + start, row + ends[0]);
  const Bits128 back = V128::loadPairs(row + ends[1], row + ends[2]);
  Bits128 nexts;
  V128::splitEvenOdd(front, back, firsts, nexts);
  lasts = V128::selectBits(V128::load(secondMasks), nexts, firsts);
}

// The averages of four groups of one or two members from `start`: a group's
// average is that of its first and its last pixel. Such blocks come singly
// between runs of a pattern, so this kernel has no wider form.
template <bool kComplemented>
TESSIK32_INLINE Bits128 averagesOfOnesAndTwos(const std::uint32_t *row, std::size_t start, const std::uint32_t *ends,
                                              const std::uint32_t *secondMasks) {
  Bits128 firsts;
  Bits128 lasts;
  endsOfOnesAndTwos(row, start, ends, secondMasks, firsts, lasts);
  return averageOf<V128, kComplemented>(complementedIf<V128, kComplemented>(firsts),
                                        complementedIf<V128, kComplemented>(lasts));
}

// The first and last pixels of the groups of a pattern from `start`, four to
// each 128-bit half of V, pixels p0 on, all loads inside the groups. kTwoOne:
// [p0, p2, p3, p5] and [p1, p2, p4, p5]; kOneTwo: [p0, p1, p3, p4] and
// [p0, p2, p3, p5], picked from [p0..p3] and the overlapping [p2..p5]; AVX2's
// high half does the same for the next four groups, from p6 on. (kTwos
// takes averagesOfTwos.)
template <typename V, std::uint32_t kPattern>
TESSIK32_INLINE void endsOfPattern(const std::uint32_t *row, std::size_t start, typename V::Bits &firsts,
                                   typename V::Bits &lasts) {
  static_assert(kPattern == kTwoOne || kPattern == kOneTwo, "groups of two are read as even and odd pixels");
  const typename V::Bits front = V::loadFours(row + start, row + start + 6);
  const typename V::Bits middle = V::loadFours(row + start + 2, row + start + 8);
  if constexpr (kPattern == kTwoOne) {
    firsts = V::template pickFromTwo<pickLanes(0, 2, 1, 3)>(front, middle);
    lasts = V::template pickFromTwo<pickLanes(1, 2, 2, 3)>(front, middle);
  } else {
    firsts = V::template pickFromTwo<pickLanes(0, 1, 1, 2)>(front, middle);
    lasts = V::template pickFromTwo<pickLanes(0, 2, 1, 3)>(front, middle);
  }
}

// Pixels the four groups of a pattern span.
constexpr std::uint32_t patternSpan(std::uint32_t pattern) { return pattern == kTwos ? 8 : 6; }


// The averages of V::kPixels groups of a pattern from `start`.
template <typename V, std::uint32_t kPattern, bool kComplemented>
TESSIK32_INLINE typename V::Bits averagesOfPattern(const std::uint32_t *row, std::size_t start) {
  if constexpr (kPattern == kTwos) {
    return averagesOfTwos<V, kComplemented>(row + start, 0);
  } else {
    typename V::Bits firsts;
    typename V::Bits lasts;
    endsOfPattern<V, kPattern>(row, start, firsts, lasts);
    return averageOf<V, kComplemented>(complementedIf<V, kComplemented>(firsts), complementedIf<V, kComplemented>(lasts));
  }
}


// How far ahead of the groups being summed the wide loop asks for lines of
// 64 bytes: 4 KB, about what the memory delivers in the time it takes to
// answer; the hardware prefetcher alone falls behind a loop this dense.
constexpr std::size_t kWidePrefetchDistance = 4096;

// kLastPixels[flags]: keeps pixel g of four where bit g of the flags is set.
alignas(16) constexpr std::uint32_t kLastPixels[16][4] = {
    {0, 0, 0, 0},       {~0u, 0, 0, 0},       {0, ~0u, 0, 0},       {~0u, ~0u, 0, 0},
    {0, 0, ~0u, 0},     {~0u, 0, ~0u, 0},     {0, ~0u, ~0u, 0},     {~0u, ~0u, ~0u, 0},
    {0, 0, 0, ~0u},     {~0u, 0, 0, ~0u},     {0, ~0u, 0, ~0u},     {~0u, ~0u, 0, ~0u},
    {0, 0, ~0u, ~0u},   {~0u, 0, ~0u, ~0u},   {0, ~0u, ~0u, ~0u},   {~0u, ~0u, ~0u, ~0u}};

// Masks that keep the last n of four pixels, n = 0 to 4.
alignas(16) constexpr std::uint32_t kKeepLast[5][4] = {
    {0, 0, 0, 0}, {0, 0, 0, ~0u}, {0, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};

// The sums of one group of Any (or, at 256 bits, of two, one to each half),
// in 16-bit lanes 2k and 2k + 1 for pixel k of its blocks: `words` adds each
// block as eight 16-bit words, byte 0 (or 2) plus 256 times byte 1 (or 3),
// wrapping; `oddBytes` adds bytes 1 and 3 shifted down, exact. The lanes are
// the vector type's lane type (V::Lanes), which the compiler adds in place.
template <typename V>
struct WideSums {
  using Lanes = typename V::Lanes;
  Lanes words;
  Lanes oddBytes;

  TESSIK32_INLINE explicit WideSums(Lanes block) : words(block), oddBytes(V::highBytes(block)) {}
  TESSIK32_INLINE void add(Lanes block) {
    words += block;
    V::reuse(block);
    oddBytes += V::highBytes(block);
  }
};

// How a vector width sums the blocks of a wide group: in registers of kWhole
// bytes, blocks of 16 widened to one, and the four groups' sums folded.
// Adding the pixels of each group's sums leaves group g in 32-bit lane g.
// At 256 bits eight pixels of a group share a register, the halves added at
// the end, which runs fewer instructions than a pair of groups to a
// register. The fold works within each half, then adds the halves: the word
// sums wrap alike in either half, so they stay exact modulo 2^16, and the
// odd-byte sums stay exact.
template <typename V>
struct WideLanes {
  using Lanes = typename V::Lanes;
  using Bits = typename V::Bits;
  static constexpr std::size_t kWhole = 4 * V::kPixels;
  static TESSIK32_INLINE Lanes load(const std::uint8_t *block) { return V::asLanes(V::loadBytes(block)); }
  static TESSIK32_INLINE Lanes widen(Bits128 value) { return V::asLanes(V::fromLow128(value)); }
  static TESSIK32_INLINE Bits128 fold(Lanes a, Lanes b, Lanes c, Lanes d) {
    const Bits ab = V::addLanes(V::interleaveLow32(V::ofLanes(a), V::ofLanes(b)), V::interleaveHigh32(V::ofLanes(a), V::ofLanes(b)));
    const Bits cd = V::addLanes(V::interleaveLow32(V::ofLanes(c), V::ofLanes(d)), V::interleaveHigh32(V::ofLanes(c), V::ofLanes(d)));
    return V::sumOfHalves(V::addLanes(V::interleaveLow64(ab, cd), V::interleaveHigh64(ab, cd)));
  }
};

// The folded word and odd-byte sums (see WideSums) of four groups of Any, the
// first starting at byte `first` and the others at `offsets` from it: blocks
// of kWhole bytes from each group's start, then the block of 16 left when
// blockBytes is no multiple of kWhole, then the remainder, those two widened
// to a register. The remainder of a group lies in the block that ends with
// it, under the mask kKeepLast[size - 4 * blocks], which lies
// 16 * (size - 4 * blocks) = 4 * (the group's bytes - blockBytes) bytes into
// remainderMasks. Lines ahead are asked for as the blocks go: a block of four
// groups spans at most 64 * (blocks + 1) bytes, one line per step, one
// before and one after the steps make blocks + 1. Rows follow one another in
// memory, so the lines ahead are those of this row and then the next.
template <typename V, WideRemainder kRemainder>
TESSIK32_INLINE void sumFourWideGroups(const std::uint8_t *first, const std::uint16_t *offsets, std::size_t blockBytes,
                                       const std::uint8_t *remainderMasks, Bits128 &foldedWords, Bits128 &foldedOdd) {
  using L = WideLanes<V>;
  constexpr std::size_t kWhole = L::kWhole;
  const std::size_t toSecond = offsets[0];
  const std::size_t toThird = offsets[1];
  const std::size_t toFourth = offsets[2];
  const bool firstIsWhole = blockBytes >= kWhole;
  auto opening = [&](const std::uint8_t *group) { return firstIsWhole ? L::load(group) : L::widen(V128::loadBytes(group)); };
  WideSums<V> sums0(opening(first));
  WideSums<V> sums1(opening(first + toSecond));
  WideSums<V> sums2(opening(first + toThird));
  WideSums<V> sums3(opening(first + toFourth));
  std::size_t block = firstIsWhole ? kWhole : 16;
  for (; block + kWhole <= blockBytes; block += kWhole) {
    for (std::size_t line = 0; line < kWhole / 16; ++line) prefetchAhead(first, kWidePrefetchDistance + 4 * block + 64 * line);
    sums0.add(L::load(first + block));
    sums1.add(L::load(first + toSecond + block));
    sums2.add(L::load(first + toThird + block));
    sums3.add(L::load(first + toFourth + block));
  }
  auto addWidened = [&](auto blockAt) TESSIK32_INLINE_LAMBDA {
    sums0.add(L::widen(blockAt(0, toSecond)));
    sums1.add(L::widen(blockAt(toSecond, toThird)));
    sums2.add(L::widen(blockAt(toThird, toFourth)));
    sums3.add(L::widen(blockAt(toFourth, std::size_t{offsets[3]})));
  };
  if (kWhole > 16 && block != blockBytes) {
    prefetchAhead(first, kWidePrefetchDistance + 4 * block);
    addWidened([&](std::size_t groupStart, std::size_t) { return V128::loadBytes(first + groupStart + block); });
  }
  if (kRemainder == kRemainderInBlock) {
    addWidened([&](std::size_t groupStart, std::size_t groupEnd) {
      return V128::andOf(V128::loadBytes(first + groupEnd - 16),
                         V128::loadBytes(remainderMasks + 4 * (groupEnd - groupStart - blockBytes)));
    });
  }
  foldedWords = L::fold(sums0.words, sums1.words, sums2.words, sums3.words);
  foldedOdd = L::fold(sums0.oddBytes, sums1.oddBytes, sums2.oddBytes, sums3.oddBytes);
}

// The four groups' last pixels, group g's in 32-bit lane g as the folded sums
// have it, kept where bit g of `flags` says the group has one more than
// 4 * blocks.
TESSIK32_INLINE Bits128 lastPixelsOfFour(const std::uint8_t *first, const std::uint16_t *offsets, std::uint8_t flags) {
  auto lastPixel = [&](std::size_t groupEnd) {
    return V128::fromPixel(loadPixel(reinterpret_cast<const std::uint32_t *>(first + groupEnd) - 1));
  };
  const Bits128 pixels = V128::interleaveLow64(V128::interleaveLow32(lastPixel(offsets[0]), lastPixel(offsets[1])),
                                               V128::interleaveLow32(lastPixel(offsets[2]), lastPixel(offsets[3])));
  return V128::andOf(pixels, V128::loadAligned(kLastPixels[flags]));
}

// The channel sums of four groups of Any, groups 0 and 1 in `firstTwo`, 2
// and 3 in `lastTwo`, four 16-bit lanes each (byte 3's sum rides along). A
// group has at most kLargestLaneGroup = 100 pixels, so a channel sums to at
// most 25,500 < 2^16 and the odd-byte sums are exact. A word holds byte 0 (or
// 2) plus 256 times byte 1 (or 3), so the wrapped word sums less 256 times
// the odd-byte sums leave the even-byte sums, exact modulo 2^16 and so exact.
// That takes three operations per block where widening both halves takes
// four.
template <typename V, WideRemainder kRemainder>
TESSIK32_INLINE void sumsOfWideGroups(const std::uint8_t *first, const std::uint16_t *offsets, std::uint8_t lastPixelFlags,
                                      std::size_t blockBytes, const std::uint8_t *remainderMasks, Bits128 &firstTwo,
                                      Bits128 &lastTwo) {
  prefetchAhead(first, kWidePrefetchDistance);
  Bits128 foldedWords;
  Bits128 foldedOdd;
  sumFourWideGroups<V, kRemainder>(first, offsets, blockBytes, remainderMasks, foldedWords, foldedOdd);
  prefetchAhead(first, kWidePrefetchDistance + 4 * blockBytes);
  const Bits128 lastPixels =
      kRemainder == kRemainderOfOne ? lastPixelsOfFour(first, offsets, lastPixelFlags) : V128::zero();
  const Bits128 odd = V128::addLanes(foldedOdd, V128::shiftLanesRightBy<8>(lastPixels));
  const Bits128 even = V128::subtractLanes(V128::addLanes(foldedWords, lastPixels), V128::shiftLanesLeftBy<8>(odd));
  firstTwo = V128::interleaveLow16(even, odd);
  lastTwo = V128::interleaveHigh16(even, odd);
}


// Sums of groups of three pixels in 16-bit lanes, four groups to each 128-bit
// half of V: in each half, twelve pixels p0 to p11 give groups 0 and 1 in
// `low` and 2 and 3 in `high`, so that V::packLanes(low, high) has the groups
// in memory order. Interleaving pixels of two loads lines up [p0, p4, p1, p5]
// and [p6, p10, p7, p11], whose halves widen to [p0 | p4] + [p1 | p5] and
// [p6 | p10] + [p7 | p11]; the third member of each group then comes widened
// from the loads as they are: [p2 | p3] and [p8 | p9]. AVX2 takes 24 pixels:
// a blend and a cross-half permute of three loads put p0 to p11 in the low
// halves of a, b and c and p12 to p23 in the high ones.
template <typename V>
TESSIK32_INLINE void sumsOfThrees(const std::uint32_t *pixels, typename V::Bits &low, typename V::Bits &high) {
  using Bits = typename V::Bits;
  Bits a, b, c;
  V::loadTwelves(pixels, a, b, c);
  const Bits front = V::interleaveLow32(a, b);
  const Bits back = V::interleaveHigh32(b, c);
  low = V::addLanes(V::addLanes(V::widenLow8(front), V::widenHigh8(front)), V::widenHigh8(a));
  high = V::addLanes(V::addLanes(V::widenLow8(back), V::widenHigh8(back)), V::widenLow8(c));
}


// The biased sums of two neighbouring groups of at most four pixels, from
// `start` to `middle` and from `middle` to `end`, in the low and the high four
// 16-bit lanes: four pixels from each group's start, those past its end
// masked off. Reads up to three pixels past the second group's end.
TESSIK32_INLINE Bits128 biasedSumsOfTwoGroups(const std::uint32_t *row, std::uint32_t start, std::uint32_t middle,
                                              std::uint32_t end) {
  const Bits128 first = V128::andOf(V128::load(row + start), keepFirst(middle - start));
  const Bits128 second = V128::andOf(V128::load(row + middle), keepFirst(end - middle));
  const Bits128 firstPairs = V128::addLanes(V128::widenLow8(first), V128::widenHigh8(first));
  const Bits128 secondPairs = V128::addLanes(V128::widenLow8(second), V128::widenHigh8(second));
  return V128::addLanes(
      V128::addLanes(V128::interleaveLow64(firstPairs, secondPairs), V128::interleaveHigh64(firstPairs, secondPairs)),
      V128::setLanes(1));
}

// The sum of the four pixels of `block` in 16-bit lanes: the low and the
// high two pixels added lane by lane, the sums in all eight lanes.
TESSIK32_INLINE Bits128 pairSums(Bits128 block) { return V128::addLanes(V128::widenLow8(block), V128::widenHigh8(block)); }



// The channel sums of `count` pixels from `member`, plus 1, in the low four
// 16-bit lanes: eight pixels per step, then four, two and one. Groups have
// at most kLargestLaneGroup members, so the sums stay far inside 16 bits.
TESSIK32_INLINE Bits128 biasedSumOfPixels(const std::uint32_t *member, std::uint32_t count) {
  Bits128 sum = V128::fromLowLanes(0x0001000100010001u);
  std::uint32_t left = count;
  for (; left >= 8; left -= 8, member += 8) {
    sum = V128::addLanes(sum, V128::addLanes(pairSums(V128::load(member)), pairSums(V128::load(member + 4))));
  }
  if (left >= 4) {
    sum = V128::addLanes(sum, pairSums(V128::load(member)));
    left -= 4;
    member += 4;
  }
  if (left >= 2) {
    sum = V128::addLanes(sum, V128::widenLow8(V128::loadTwo(member)));
    left -= 2;
    member += 2;
  }
  if (left != 0) {
    sum = V128::addLanes(sum, V128::widenLow8(V128::fromPixel(loadPixel(member))));
  }
  // The bias sits in the low half only, so folding the halves adds it once.
  return V128::addLanes(sum, V128::highHalfDown(sum));
}


// floor(sum / members) in each 16-bit lane of biased sums, as
// tessik32::divideLane: times the lane's multiplier, shifted down by 16 + the
// shift in the low bits of `shift`.
TESSIK32_INLINE Bits128 divideLanes(Bits128 biasedSums, Bits128 multipliers, V128::ShiftCount shift) {
  return V128::shiftLanesRight(V128::multiplyHighLanes(biasedSums, multipliers), shift);
}

// The shift of a LaneDivisor as divideLanes takes it.
TESSIK32_INLINE V128::ShiftCount laneShiftCount(std::uint32_t shift) { return V128::shiftCount(shift); }

// The same with one divisor for every lane.
TESSIK32_INLINE Bits128 divideLanes(Bits128 biasedSums, LaneDivisor divisor) {
  return divideLanes(biasedSums, V128::setLanes(divisor.multiplier), laneShiftCount(divisor.shift));
}
