/* tessik32.h: trim uniform borders from, and shrink, 32-bit bitmaps held in the caller's memory. */
#ifndef TESSIK32_H
#define TESSIK32_H

#include <stdint.h>

/* TESSIK32_CALL is the calling convention of both functions: cdecl on 32-bit
 * Windows (the caller pops the arguments), the platform default elsewhere.
 * TESSIK32_API marks the two exported functions. Define TESSIK32_STATIC when
 * linking the library's code straight into a Windows program. */
#if defined(_WIN32)
#  define TESSIK32_CALL __cdecl
#  if defined(TESSIK32_BUILDING) || defined(TESSIK32_STATIC)
#    define TESSIK32_API
#  else
#    define TESSIK32_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define TESSIK32_CALL
#  define TESSIK32_API __attribute__((visibility("default")))
#else
#  define TESSIK32_CALL
#  define TESSIK32_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A bitmap is `width` x `height` pixels of 4 bytes, row-major, top row first,
 * rows packed with no gap (stride `width` pixels). Bytes 0 to 2 of a pixel, in
 * memory order, are colour channels; byte 3 is carried along. Both functions
 * return 1 on success and 0 on refusal, and check every argument before they
 * write anything, so a refused call leaves all memory as it was. They keep no
 * state: calls on different buffers may run at the same time on any thread. */

/* Reports the rectangle left after trimming, at each edge, a band of identical
 * neighbouring columns (or rows) down to its innermost line. Rows are trimmed
 * only while the rectangle is taller than floor(3 * cropWidth / 4), and the top
 * trim stops at row ceil(height / 2). Pixels are compared as whole 32-bit
 * values. Reads only; writes the four results. Refused (0): a null pointer
 * among the arguments, or a zero width or height. */
TESSIK32_API int32_t TESSIK32_CALL cropBitmapData(const uint32_t *pixels, uint32_t width, uint32_t height,
                                                  uint32_t *cropLeft, uint32_t *cropTop,
                                                  uint32_t *cropWidth, uint32_t *cropHeight);

/* Shrinks the bitmap in place with a box filter stepped in fixed point: first
 * along every row, then down the first newWidth columns. Afterwards target pixel
 * (y, x) is element y * width + x of the same buffer, for x < newWidth and
 * y < newHeight; the rest of the buffer holds what the passes left there.
 * Channel averages are truncated; byte 3 of every pixel is neither read nor
 * written. Takes one scratch block of O(newWidth) bytes from the heap and
 * releases it before returning. Refused (0): a zero target side, a target
 * larger than the bitmap, a null pixels, or a heap that refuses the block. */
TESSIK32_API int32_t TESSIK32_CALL resizeBitmapData(uint32_t *pixels, uint32_t newWidth, uint32_t newHeight,
                                                    uint32_t width, uint32_t height);

#ifdef __cplusplus
}
#endif

#endif /* TESSIK32_H */
