// heif_library.h: libheif, loaded when the command first meets a HEIC or AVIF picture rather than when it starts.
#ifndef TESSIK32_TOOL_HEIF_LIBRARY_H
#define TESSIK32_TOOL_HEIF_LIBRARY_H

#include <libheif/heif.h>

#include <string>

#include "formats/lazy_library.h"
#include "picture/handles.h"

namespace tessik32_tool {

// Every libheif function the command calls.
#define TESSIK32_HEIF_FUNCTIONS(X)                                                                            \
  X(heif_context_alloc)                                                                                       \
  X(heif_context_free)                                                                                        \
  X(heif_context_set_max_decoding_threads)                                                                    \
  X(heif_context_read_from_memory_without_copy)                                                               \
  X(heif_context_get_primary_image_handle)                                                                    \
  X(heif_context_get_encoder_for_format)                                                                      \
  X(heif_context_encode_image)                                                                                \
  X(heif_context_write)                                                                                       \
  X(heif_image_handle_release)                                                                                \
  X(heif_image_handle_get_width)                                                                              \
  X(heif_image_handle_get_height)                                                                             \
  X(heif_image_handle_get_ispe_width)                                                                         \
  X(heif_image_handle_get_ispe_height)                                                                        \
  X(heif_image_handle_has_alpha_channel)                                                                      \
  X(heif_image_handle_get_luma_bits_per_pixel)                                                                \
  X(heif_image_handle_is_premultiplied_alpha)                                                                 \
  X(heif_image_handle_get_number_of_thumbnails)                                                               \
  X(heif_image_handle_get_list_of_thumbnail_IDs)                                                              \
  X(heif_image_handle_get_thumbnail)                                                                          \
  X(heif_image_handle_get_raw_color_profile_size)                                                             \
  X(heif_image_handle_get_raw_color_profile)                                                                  \
  X(heif_image_handle_get_nclx_color_profile)                                                                 \
  X(heif_nclx_color_profile_free)                                                                             \
  X(heif_decoding_options_alloc)                                                                              \
  X(heif_decoding_options_free)                                                                               \
  X(heif_decode_image)                                                                                        \
  X(heif_image_get_decoding_warnings)                                                                         \
  X(heif_image_create)                                                                                        \
  X(heif_image_release)                                                                                       \
  X(heif_image_add_plane)                                                                                     \
  X(heif_image_get_width)                                                                                     \
  X(heif_image_get_height)                                                                                    \
  X(heif_image_get_plane)                                                                                     \
  X(heif_image_get_plane_readonly)                                                                            \
  X(heif_image_set_raw_color_profile)                                                                         \
  X(heif_have_encoder_for_format)                                                                             \
  X(heif_encoder_release)                                                                                     \
  X(heif_encoder_set_lossy_quality)

// The functions, each under libheif's own name.
struct HeifLibrary {
  TESSIK32_HEIF_FUNCTIONS(TESSIK32_LAZY_POINTER)
};

// libheif, loaded at the first call from any thread and kept. Loading it
// starts its codecs, which takes longer than making a thumbnail of a phone
// photo's JPEG and several megabytes, so that a command that meets no HEIF
// file never pays for it.
const LazyLibrary<HeifLibrary> &lazyHeif();

// Its functions, null if it cannot be loaded.
inline const HeifLibrary *loadHeif() { return lazyHeif().functions(); }

// The same, or Failure for the picture when libheif cannot be loaded.
inline const HeifLibrary &heifLibrary() { return lazyHeif().require(); }

// Releases a handle through the loaded library's member `release`; only a
// loaded library hands out handles.
template <auto release, typename T>
void releaseHeif(T *handle) {
  (lazyHeif().loaded().*release)(handle);
}

// A libheif handle of type T, released when it goes out of scope:
// HeifOwned<heif_context, &HeifLibrary::heif_context_free>.
template <typename T, auto release>
using HeifOwned = Handle<T, releaseHeif<release, T>>;

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_HEIF_LIBRARY_H
