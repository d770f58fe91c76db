// crop.cpp: cropBitmapData, which finds the rectangle inside uniform border bands.
#include "tessik32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// SSE2 is the baseline on x86; TESSIK32_SCALAR forces the portable loops.
#if !defined(TESSIK32_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define TESSIK32_CROP_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// How many of the `limit` pixels from `first` on equal `value`: the scan stops
// at the first that differs.
std::size_t runForward(const std::uint32_t *first, std::size_t limit, std::uint32_t value) {
  std::size_t count = 0;
#if defined(TESSIK32_CROP_SSE2)
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(value));
  // Sixteen pixels per test, then four, while whole blocks fit in the limit.
  for (; count + 16 <= limit; count += 16) {
    const auto *block = reinterpret_cast<const __m128i *>(first + count);
    const __m128i equal = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(block), wanted), _mm_cmpeq_epi32(_mm_loadu_si128(block + 1), wanted)),
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(block + 2), wanted), _mm_cmpeq_epi32(_mm_loadu_si128(block + 3), wanted)));
    if (_mm_movemask_epi8(equal) != 0xFFFF) break;
  }
  for (; count + 4 <= limit; count += 4) {
    const __m128i equal = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first + count)), wanted);
    if (_mm_movemask_epi8(equal) != 0xFFFF) break;
  }
#endif
  while (count < limit && first[count] == value) ++count;
  return count;
}

// How many of the `limit` pixels before `end`, going backwards, equal `value`.
std::size_t runBackward(const std::uint32_t *end, std::size_t limit, std::uint32_t value) {
  std::size_t count = 0;
#if defined(TESSIK32_CROP_SSE2)
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(value));
  for (; count + 16 <= limit; count += 16) {
    const auto *block = reinterpret_cast<const __m128i *>(end - count - 16);
    const __m128i equal = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(block), wanted), _mm_cmpeq_epi32(_mm_loadu_si128(block + 1), wanted)),
        _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(block + 2), wanted), _mm_cmpeq_epi32(_mm_loadu_si128(block + 3), wanted)));
    if (_mm_movemask_epi8(equal) != 0xFFFF) break;
  }
  for (; count + 4 <= limit; count += 4) {
    const __m128i equal = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(end - count - 4)), wanted);
    if (_mm_movemask_epi8(equal) != 0xFFFF) break;
  }
#endif
  while (count < limit && end[-1 - static_cast<std::ptrdiff_t>(count)] == value) ++count;
  return count;
}

struct Bitmap {
  const std::uint32_t *pixels;
  std::size_t width;
  std::size_t height;

  const std::uint32_t *row(std::size_t index) const { return pixels + index * width; }

  // Rows compared over the columns [left, left + columns) only: every trimmed
  // column equals its nearest kept one, so the answer is that of whole rows.
  // memcmp stops at the first difference.
  bool rowsIdentical(std::size_t top, std::size_t left, std::size_t columns) const {
    return std::memcmp(row(top) + left, row(top + 1) + left, columns * sizeof(std::uint32_t)) == 0;
  }
};

// Asks for the pixels [first, first + count) to be fetched ahead of use. Each
// row scan reads only a short stretch of a row and then jumps a whole row
// ahead, a pattern the hardware prefetchers do not pick up on their own.
void prefetch(const std::uint32_t *first, std::size_t count) {
#if defined(__GNUC__) || defined(__clang__)
  constexpr std::size_t kLinePixels = 16;  // 64-byte cache lines
  for (std::size_t offset = 0; offset < count; offset += kLinePixels) __builtin_prefetch(first + offset);
#else
  (void)first;
  (void)count;
#endif
}

// Columns c and c + 1 are identical when they agree in every row, so the
// number of identical pairs from the left edge is, over all rows, the least
// run of pixels equal to the row's first, less one; the right edge is the
// same with runs counted backwards from the row's last pixel. Rows are read
// along their length, never down a column, each only as far as the least runs
// found so far, and the walk ends once both reach 0. Both edges are scanned in
// the same walk, so the end of one row and the start of the next, which lie
// next to each other in memory, are read together. The order of the rows does
// not change a minimum, so the middle row, the likeliest to hold the picture,
// goes first.
struct ColumnBands {
  std::size_t left;
  std::size_t right;
};

// The least run from one edge over the rows, each row read only as far as
// the least so far; `cap` bounds the runs.
std::size_t leastRightRun(const Bitmap &bitmap, std::size_t cap) {
  std::size_t right = cap;
  for (std::size_t row = 0; row < bitmap.height && right != 0; ++row) {
    const std::uint32_t *pixels = bitmap.row(row);
    const std::size_t run = runBackward(pixels + bitmap.width, right + 1, pixels[bitmap.width - 1]) - 1;
    if (run < right) right = run;
  }
  return right;
}

ColumnBands columnBands(const Bitmap &bitmap) {
  const std::size_t most = bitmap.width - 1;
  std::size_t left = most;
  std::size_t right = most;
  // The right scan may not pass the left one's last column, a cap that only
  // grows while the left minimum falls. A right run cut short by the cap
  // known at its row is exact only if the cap does not grow afterwards; the
  // smallest such cut is kept, and if the final cap exceeds it, the right
  // edge is scanned again on its own with the final cap.
  std::size_t smallestCut = most;
  const std::size_t middle = bitmap.height / 2;
  auto rowAt = [&](std::size_t step) {
    return bitmap.row(step == 0 ? middle : (step <= middle ? step - 1 : step));
  };
  for (std::size_t step = 0; step < bitmap.height && (left != 0 || right != 0); ++step) {
    const std::uint32_t *row = rowAt(step);
    // A few rows ahead, so the fetches overlap with the scans in between.
    // Long runs stream through whole rows, which the hardware follows well.
    constexpr std::size_t kRowsAhead = 4;
    constexpr std::size_t kLongestPrefetch = 512;
    if (step + kRowsAhead < bitmap.height) {
      const std::uint32_t *ahead = rowAt(step + kRowsAhead);
      if (left < kLongestPrefetch) prefetch(ahead, left + 1);
      if (right < kLongestPrefetch) prefetch(ahead + bitmap.width - (right + 1), right + 1);
    }
    if (left != 0) {
      const std::size_t run = runForward(row, left + 1, row[0]) - 1;
      if (run < left) left = run;
    }
    const std::size_t cap = most - left;
    const std::size_t limit = right < cap ? right : cap;
    const std::size_t run = runBackward(row + bitmap.width, limit + 1, row[bitmap.width - 1]) - 1;
    if (run == cap && cap < smallestCut) smallestCut = cap;
    if (run < right) right = run;
  }
  const std::size_t cap = most - left;
  if (smallestCut < cap) {
    right = leastRightRun(bitmap, cap);
  }
  return {left, right < cap ? right : cap};
}

}  // namespace

extern "C" TESSIK32_API std::int32_t TESSIK32_CALL cropBitmapData(const std::uint32_t *pixels, std::uint32_t width,
                                                                  std::uint32_t height, std::uint32_t *cropLeft,
                                                                  std::uint32_t *cropTop, std::uint32_t *cropWidth,
                                                                  std::uint32_t *cropHeight) {
  if (pixels == nullptr || width == 0 || height == 0 || cropLeft == nullptr || cropTop == nullptr ||
      cropWidth == nullptr || cropHeight == nullptr) {
    return 0;
  }
  const Bitmap bitmap{pixels, width, height};

  // Each band of identical columns keeps its innermost column. The scans see
  // the bitmap before any row is trimmed.
  // The right scan stops at the left one's last column, so at least one
  // column stays.
  const ColumnBands bands = columnBands(bitmap);
  const std::size_t left = bands.left;
  const std::size_t right = bands.right;
  const std::size_t columns = bitmap.width - left - right;

  // Rows go only while the rectangle is taller than three quarters of its
  // width, the limit worked out once from the trimmed width. In 64 bits,
  // 3 * columns cannot overflow.
  const std::uint64_t verticalLimit = std::uint64_t{3} * columns / 4;

  std::size_t top = 0;
  std::size_t rows = height;
  // Besides the limit, the top scan stops once its row index reaches the
  // remaining height, so it never passes row ceil(height / 2), even inside a
  // longer band.
  // Narrow rectangles compare a few pixels per row, one row apart, which the
  // hardware does not fetch ahead; those rows are asked for a few rows early.
  constexpr std::size_t kRowsAhead = 8;
  constexpr std::size_t kNarrowColumns = 64;
  const bool narrow = columns <= kNarrowColumns;
  while (rows > verticalLimit && top + 1 < height && bitmap.rowsIdentical(top, left, columns)) {
    if (narrow && top + 1 + kRowsAhead < height) prefetch(bitmap.row(top + 1 + kRowsAhead) + left, columns);
    ++top;
    --rows;
    if (top >= rows) {
      break;
    }
  }
  // The bottom scan compares the rectangle's last row with the one above it
  // and never removes the rectangle's first row.
  for (std::size_t bottom = top + rows; bottom >= top + 2 && rows > verticalLimit &&
                                        bitmap.rowsIdentical(bottom - 2, left, columns);
       --bottom) {
    if (narrow && bottom >= 2 + kRowsAhead) prefetch(bitmap.row(bottom - 2 - kRowsAhead) + left, columns);
    --rows;
  }

  *cropLeft = static_cast<std::uint32_t>(left);
  *cropTop = static_cast<std::uint32_t>(top);
  *cropWidth = static_cast<std::uint32_t>(columns);
  *cropHeight = static_cast<std::uint32_t>(rows);
  return 1;
}
