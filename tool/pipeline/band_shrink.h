// band_shrink.h: shrinks an opaque picture band by band while it is decoded, to the very pixels of shrinking it whole.
#ifndef TESSIK32_TOOL_BAND_SHRINK_H
#define TESSIK32_TOOL_BAND_SHRINK_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/decode.h"
#include "picture/image.h"
#include "pipeline/resample.h"

namespace tessik32_tool {

// A row sink that gives byte for byte what shrinking the whole picture with
// the same filter gives (shrink.h), alpha weighted as there. The command's
// filters take each row as it arrives (resample.h). The library's own shrinks
// each band across as it arrives and keeps only the columns it keeps, then
// shrinks those down once every row is in: memory for the narrow columns
// instead of the whole picture (twice that with alpha, which is shrunk beside
// the colour).
class BandShrink final : public RowSink {
 public:
  // `targetFor` gives the size to shrink a picture decoded at the given size,
  // shown as the orientation says, to; it returns the decoded size itself to
  // decline the picture, which is then decoded whole.
  explicit BandShrink(std::function<Size(Size, Orientation)> targetFor,
                      const ResampleOptions &resample = ResampleOptions{Filter::kLibrary, false});

  bool accepts(Size decoded, Orientation orientation) override { return start(decoded, orientation, false); }
  bool acceptsWithAlpha(Size decoded, Orientation orientation) override { return start(decoded, orientation, true); }
  std::uint32_t bandRows() const override { return bandRows_; }
  std::uint32_t *band() override { return band_.data(); }
  // Throws Failure if the library refuses, which only lack of memory causes.
  void take(std::uint32_t rows) override;
  void finish(Image &image) override;

 private:
  bool start(Size decoded, Orientation orientation, bool alpha);
  void shrinkAcross(PixelVector &band, PixelVector &columns, std::uint32_t rows) const;
  void shrinkDown(PixelVector &columns) const;

  std::function<Size(Size, Orientation)> targetFor_;
  ResampleOptions resample_;
  std::unique_ptr<Resampler> resampler_;
  PixelVector resampled_;
  Size source_{0, 0};
  Size target_{0, 0};
  std::uint32_t bandRows_ = 0;
  std::uint32_t rowsTaken_ = 0;
  PixelVector band_;
  // target_.width columns of every source row, packed.
  PixelVector columns_;
  // With alpha, for the library's shrink: the band's alpha and its columns,
  // beside the weighted colour in band_ and columns_.
  bool alpha_ = false;
  PixelVector alphaBand_;
  PixelVector alphaColumns_;
};

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_BAND_SHRINK_H
