// resize_kernels.h: the sweep's kernels: loads, averages, sums and stores of a few groups of pixels at a time.
//
// Each kernel reads only inside the groups it is given (or, where it says so,
// inside the row) and returns or stores finished values; none knows about
// rows or the vertical pass. The kernels that the walks run along most of a
// row are written once for a vector width V (vector.h): the byte averages of
// groups of one or two pixels, the sums of groups of three, and the sums of
// groups of more than four; the kernels for the odd blocks between runs and
// for a row's end work at 128 bits in both builds. Expects what
// resize_sweep_impl.h lists, and vector.h before it.



// Asks for the cache line `aheadBytes` past `pointer` ahead of its use. Walks
// along two or three rows at once are several streams 16 KB or so apart,
// which the hardware prefetcher follows poorly; these hints fill that gap.
// The address may lie past the buffer: a prefetch never faults, and it is
// formed as an integer, so no pointer leaves its array.
TESSIK32_INLINE void prefetchAhead(const void *pointer, std::size_t aheadBytes) {
  // The integer address is the point: it may be past the buffer, and the
  // pointer made from it is only a hint, never dereferenced.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<std::uintptr_t>(pointer) + aheadBytes), _MM_HINT_T0);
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

// Loads and stores of 2, 4 (and, in the AVX2 build, 8) pixels, and the
// vector type whose operations merge them.
template <std::size_t kPixels>
struct PixelBlock;
template <>
struct PixelBlock<2> {
  using Vector = V128;
  static TESSIK32_INLINE __m128i load(const std::uint32_t *pixel) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pixel));
  }
  static TESSIK32_INLINE void store(std::uint32_t *pixel, __m128i value) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pixel), value);
  }
};
template <>
struct PixelBlock<4> {
  using Vector = V128;
  static TESSIK32_INLINE __m128i load(const std::uint32_t *pixel) { return V128::load(pixel); }
  static TESSIK32_INLINE void store(std::uint32_t *pixel, __m128i value) { V128::store(pixel, value); }
};
#if defined(TESSIK32_SWEEP_AVX2)
template <>
struct PixelBlock<8> {
  using Vector = V256;
  static TESSIK32_INLINE __m256i load(const std::uint32_t *pixel) { return V256::load(pixel); }
  static TESSIK32_INLINE void store(std::uint32_t *pixel, __m256i value) { V256::store(pixel, value); }
};
#endif

// Writes bytes 0 to 2 of kPixels pixels (1, 2, 4 or 8) from the bytes of
// `value`, in memory order, and keeps each pixel's own byte 3. Nobody else
// touches the buffer during the call, so rewriting byte 3 with its own value
// is unobservable. Complemented bytes merge as
// pixel ^ (~(pixel ^ value) & 0x00FFFFFF), which leaves byte 3 and puts
// ~value in the others with no separate complement. A single pixel goes
// through a general register and needs no vector constant.
template <std::size_t kPixels, Bytes kBytes, typename Bits>
TESSIK32_INLINE void storeChannels(std::uint32_t *pixel, Bits value) {
  if constexpr (kPixels == 1) {
    const std::uint32_t old = loadPixel(pixel);
    const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(value));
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
#if defined(TESSIK32_SWEEP_AVX2)
    if constexpr (kPixels == 8) {
      // AVX2 picks bytes by a mask in one instruction.
      const Bits bytes = kBytes == Bytes::Complemented ? V::xorOf(value, V::allOnes()) : value;
      Block::store(pixel, _mm256_blendv_epi8(bytes, old, V::topBytes()));
      return;
    }
#endif
    if constexpr (kBytes == Bytes::Complemented) {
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
TESSIK32_INLINE void storeLanes(std::uint32_t *pixel, __m128i lanes) {
  storeChannels<kPixels, kBytes>(pixel, _mm_packus_epi16(lanes, lanes));
}


// Byte masks that keep the first n of four pixels, n = 0 to 4.
alignas(16) constexpr std::uint32_t kKeepFirst[5][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};

TESSIK32_INLINE __m128i keepFirst(std::uint32_t members) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(kKeepFirst[members]));
}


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
                                       const std::uint32_t *secondMasks, __m128i &firsts, __m128i &lasts) {
  auto pairAt = [&](std::uint32_t first, std::uint32_t second) TESSIK32_INLINE_LAMBDA {
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + first)));
    // The pointer type is the intrinsic's; the bits are moved, never read as a double.
    // cppcheck-suppress invalidPointerCast
    return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double *>(row + second)));
  };
  const __m128 front = pairAt(start, ends[0]);
  const __m128 back = pairAt(ends[1], ends[2]);
  firsts = _mm_castps_si128(_mm_shuffle_ps(front, back, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i nexts = _mm_castps_si128(_mm_shuffle_ps(front, back, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(secondMasks));
  lasts = _mm_or_si128(_mm_and_si128(second, nexts), _mm_andnot_si128(second, firsts));
}

// The averages of four groups of one or two members from `start`: a group's
// average is that of its first and its last pixel. Such blocks come singly
// between runs of a pattern, so this kernel has no wider form.
template <bool kComplemented>
TESSIK32_INLINE __m128i averagesOfOnesAndTwos(const std::uint32_t *row, std::size_t start, const std::uint32_t *ends,
                                              const std::uint32_t *secondMasks) {
  __m128i firsts;
  __m128i lasts;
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
  const auto front = V::asFloats(V::loadFours(row + start, row + start + 6));
  const auto middle = V::asFloats(V::loadFours(row + start + 2, row + start + 8));
  if constexpr (kPattern == kTwoOne) {
    firsts = V::asBits(V::template pickFromTwo<_MM_SHUFFLE(3, 1, 2, 0)>(front, middle));
    lasts = V::asBits(V::template pickFromTwo<_MM_SHUFFLE(3, 2, 2, 1)>(front, middle));
  } else {
    firsts = V::asBits(V::template pickFromTwo<_MM_SHUFFLE(2, 1, 1, 0)>(front, middle));
    lasts = V::asBits(V::template pickFromTwo<_MM_SHUFFLE(3, 1, 2, 0)>(front, middle));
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

// Blocks of four pixels as eight 16-bit lanes. GCC keeps a loop-carried
// __m128i sum of _mm_add_epi16 apart from its register and copies it back on
// every step (the intrinsics cast to 16-bit lanes and back); a sum of a
// 16-bit lane type it adds in place. `reuse` tells it that a block added to
// one sum is changed in its register, so that it shifts that register for
// the next sum instead of a copy, one instruction less per block.
#if defined(__GNUC__) || defined(__clang__)
typedef std::uint16_t Lanes16 __attribute__((vector_size(16)));
TESSIK32_INLINE Lanes16 lanes16(__m128i value) { return (Lanes16)value; }
TESSIK32_INLINE __m128i vectorOf(Lanes16 lanes) { return (__m128i)lanes; }
TESSIK32_INLINE Lanes16 highBytes(Lanes16 lanes) { return lanes >> 8; }
TESSIK32_INLINE void reuse(Lanes16 &lanes) { __asm__("" : "+x"(lanes)); }
#else
using Lanes16 = __m128i;
TESSIK32_INLINE void reuse(Lanes16 &) {}
TESSIK32_INLINE Lanes16 lanes16(__m128i value) { return value; }
TESSIK32_INLINE __m128i vectorOf(Lanes16 lanes) { return lanes; }
TESSIK32_INLINE Lanes16 operator+(Lanes16 a, Lanes16 b) { return _mm_add_epi16(a, b); }
TESSIK32_INLINE Lanes16 &operator+=(Lanes16 &a, Lanes16 b) { return a = _mm_add_epi16(a, b); }
TESSIK32_INLINE Lanes16 highBytes(Lanes16 lanes) { return _mm_srli_epi16(lanes, 8); }
#endif

#if defined(TESSIK32_SWEEP_AVX2)
// The same at 256 bits, where two groups' blocks share a register.
typedef std::uint16_t Lanes16x16 __attribute__((vector_size(32)));
TESSIK32_INLINE Lanes16x16 highBytes(Lanes16x16 lanes) { return lanes >> 8; }
// No hint here: GCC does not see 256-bit registers inside an asm statement,
// and with one it left out the vzeroupper at the walks' ends, which slows
// the caller's SSE code after them.
TESSIK32_INLINE void reuse(Lanes16x16 &) {}
#endif

// The sums of one group of Any (or, at 256 bits, of two, one to each half),
// in 16-bit lanes 2k and 2k + 1 for pixel k of its blocks: `words` adds each
// block as eight 16-bit words, byte 0 (or 2) plus 256 times byte 1 (or 3),
// wrapping; `oddBytes` adds bytes 1 and 3 shifted down, exact.
template <typename Lanes>
struct WideSums {
  Lanes words;
  Lanes oddBytes;

  TESSIK32_INLINE explicit WideSums(Lanes block) : words(block), oddBytes(highBytes(block)) {}
  TESSIK32_INLINE void add(Lanes block) {
    words += block;
    reuse(block);
    oddBytes += highBytes(block);
  }
};

// Adding the four pixels of each group's sums leaves group g in 32-bit lane
// g: four groups' sums of 16-bit lanes folded into one register.
TESSIK32_INLINE __m128i foldFour(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = V128::addLanes(V128::interleaveLow32(a, b), V128::interleaveHigh32(a, b));
  const __m128i cd = V128::addLanes(V128::interleaveLow32(c, d), V128::interleaveHigh32(c, d));
  return V128::addLanes(V128::interleaveLow64(ab, cd), V128::interleaveHigh64(ab, cd));
}

// How a vector width sums the blocks of a wide group: in registers of kWhole
// bytes, blocks of 16 widened to one, and the four groups' sums folded.
template <typename V>
struct WideLanes;
template <>
struct WideLanes<V128> {
  using Lanes = Lanes16;
  static constexpr std::size_t kWhole = 16;
  static TESSIK32_INLINE Lanes load(const std::uint8_t *block) { return lanes16(V128::loadBytes(block)); }
  static TESSIK32_INLINE Lanes widen(__m128i value) { return lanes16(value); }
  static TESSIK32_INLINE __m128i fold(Lanes a, Lanes b, Lanes c, Lanes d) {
    return foldFour(vectorOf(a), vectorOf(b), vectorOf(c), vectorOf(d));
  }
};
#if defined(TESSIK32_SWEEP_AVX2)
// Eight pixels of a group to a register, the halves added at the end, which
// runs fewer instructions than a pair of groups to a register. The fold
// works within each half, then adds the halves: the word sums wrap alike in
// either half, so they stay exact modulo 2^16, and the odd-byte sums stay
// exact.
template <>
struct WideLanes<V256> {
  using Lanes = Lanes16x16;
  static constexpr std::size_t kWhole = 32;
  static TESSIK32_INLINE Lanes load(const std::uint8_t *block) { return (Lanes)V256::loadBytes(block); }
  static TESSIK32_INLINE Lanes widen(__m128i value) { return (Lanes)V256::fromLow128(value); }
  static TESSIK32_INLINE __m128i fold(Lanes a, Lanes b, Lanes c, Lanes d) {
    using W = V256;
    const W::Bits ab = W::addLanes(W::interleaveLow32((W::Bits)a, (W::Bits)b), W::interleaveHigh32((W::Bits)a, (W::Bits)b));
    const W::Bits cd = W::addLanes(W::interleaveLow32((W::Bits)c, (W::Bits)d), W::interleaveHigh32((W::Bits)c, (W::Bits)d));
    const W::Bits abcd = W::addLanes(W::interleaveLow64(ab, cd), W::interleaveHigh64(ab, cd));
    return V128::addLanes(W::lowHalf(abcd), W::highHalf(abcd));
  }
};
#endif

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
                                       const std::uint8_t *remainderMasks, __m128i &foldedWords, __m128i &foldedOdd) {
  using L = WideLanes<V>;
  constexpr std::size_t kWhole = L::kWhole;
  const std::size_t toSecond = offsets[0];
  const std::size_t toThird = offsets[1];
  const std::size_t toFourth = offsets[2];
  const bool firstIsWhole = blockBytes >= kWhole;
  auto opening = [&](const std::uint8_t *group) { return firstIsWhole ? L::load(group) : L::widen(V128::loadBytes(group)); };
  WideSums<typename L::Lanes> sums0(opening(first));
  WideSums<typename L::Lanes> sums1(opening(first + toSecond));
  WideSums<typename L::Lanes> sums2(opening(first + toThird));
  WideSums<typename L::Lanes> sums3(opening(first + toFourth));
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
TESSIK32_INLINE __m128i lastPixelsOfFour(const std::uint8_t *first, const std::uint16_t *offsets, std::uint8_t flags) {
  auto lastPixel = [&](std::size_t groupEnd) {
    return _mm_cvtsi32_si128(static_cast<int>(loadPixel(reinterpret_cast<const std::uint32_t *>(first + groupEnd) - 1)));
  };
  const __m128i pixels = V128::interleaveLow64(V128::interleaveLow32(lastPixel(offsets[0]), lastPixel(offsets[1])),
                                               V128::interleaveLow32(lastPixel(offsets[2]), lastPixel(offsets[3])));
  return V128::andOf(pixels, _mm_load_si128(reinterpret_cast<const __m128i *>(kLastPixels[flags])));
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
                                      std::size_t blockBytes, const std::uint8_t *remainderMasks, __m128i &firstTwo,
                                      __m128i &lastTwo) {
  prefetchAhead(first, kWidePrefetchDistance);
  __m128i foldedWords;
  __m128i foldedOdd;
  sumFourWideGroups<V, kRemainder>(first, offsets, blockBytes, remainderMasks, foldedWords, foldedOdd);
  prefetchAhead(first, kWidePrefetchDistance + 4 * blockBytes);
  const __m128i lastPixels =
      kRemainder == kRemainderOfOne ? lastPixelsOfFour(first, offsets, lastPixelFlags) : _mm_setzero_si128();
  const __m128i odd = V128::addLanes(foldedOdd, _mm_srli_epi16(lastPixels, 8));
  const __m128i even = _mm_sub_epi16(V128::addLanes(foldedWords, lastPixels), _mm_slli_epi16(odd, 8));
  firstTwo = _mm_unpacklo_epi16(even, odd);
  lastTwo = _mm_unpackhi_epi16(even, odd);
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
TESSIK32_INLINE __m128i biasedSumsOfTwoGroups(const std::uint32_t *row, std::uint32_t start, std::uint32_t middle,
                                              std::uint32_t end) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_and_si128(V128::load(row + start), keepFirst(middle - start));
  const __m128i second = _mm_and_si128(V128::load(row + middle), keepFirst(end - middle));
  const __m128i firstPairs = _mm_add_epi16(_mm_unpacklo_epi8(first, zero), _mm_unpackhi_epi8(first, zero));
  const __m128i secondPairs = _mm_add_epi16(_mm_unpacklo_epi8(second, zero), _mm_unpackhi_epi8(second, zero));
  return _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(firstPairs, secondPairs), _mm_unpackhi_epi64(firstPairs, secondPairs)),
                       _mm_set1_epi16(1));
}



// The channel sums of `count` pixels from `member`, plus 1, in the low four
// 16-bit lanes: eight pixels per step, then four, two and one. Groups have
// at most kLargestLaneGroup members, so the sums stay far inside 16 bits.
TESSIK32_INLINE __m128i biasedSumOfPixels(const std::uint32_t *member, std::uint32_t count) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = _mm_set_epi16(0, 0, 0, 0, 1, 1, 1, 1);
  std::uint32_t left = count;
  for (; left >= 8; left -= 8, member += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(member));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(member + 4));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(first, zero), _mm_unpackhi_epi8(first, zero)),
                                           _mm_add_epi16(_mm_unpacklo_epi8(second, zero), _mm_unpackhi_epi8(second, zero))));
  }
  if (left >= 4) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(member));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_unpacklo_epi8(block, zero), _mm_unpackhi_epi8(block, zero)));
    left -= 4;
    member += 4;
  }
  if (left >= 2) {
    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(member)), zero));
    left -= 2;
    member += 2;
  }
  if (left != 0) {
    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(loadPixel(member))), zero));
  }
  // The bias sits in the low half only, so folding the halves adds it once.
  return _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
}


// floor(sum / members) in each 16-bit lane of biased sums, as
// tessik32::divideLane: times the lane's multiplier, shifted down by 16 + the
// shift in the low bits of `shift`.
TESSIK32_INLINE __m128i divideLanes(__m128i biasedSums, __m128i multipliers, __m128i shift) {
  return V128::shiftLanesRight(V128::multiplyHighLanes(biasedSums, multipliers), shift);
}

// The shift of a LaneDivisor as divideLanes takes it.
TESSIK32_INLINE __m128i laneShiftCount(std::uint32_t shift) { return _mm_cvtsi32_si128(static_cast<int>(shift)); }

// The same with one divisor for every lane.
TESSIK32_INLINE __m128i divideLanes(__m128i biasedSums, LaneDivisor divisor) {
  return divideLanes(biasedSums, _mm_set1_epi16(static_cast<short>(divisor.multiplier)), laneShiftCount(divisor.shift));
}
