// colour.cpp: colour profiles through Debian's LittleCMS: one cached transform per profile, pixels converted in place.
#include "picture/colour.h"

#include <lcms2.h>

#include <map>
#include <memory>
#include <mutex>

namespace tessik32_tool {
namespace {

struct ProfileClose {
  void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

// A transform, shared by the cache and the pictures converting with it.
using Transform = std::shared_ptr<void>;

// Grey pixels are read from byte 0 of each RGBA pixel (R = G = B), the other
// three bytes passed over as extra channels.
constexpr cmsUInt32Number kGreyInRgba = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);

// Transforms by profile bytes and pixel layout. A batch of photos from one
// camera carries one profile many times over, and building a transform costs
// far more than running it over a thumbnail; a transform only reads its own
// state while converting, so threads share it. Refused profiles are kept
// as null, so that each later picture still gets its warning but no retry.
class TransformCache {
 public:
  // The transform, or null when LittleCMS refuses the profile; `why` then
  // says what was wrong.
  Transform get(const std::vector<std::uint8_t> &profile, cmsUInt32Number inputFormat, std::string &why) {
    std::string key(reinterpret_cast<const char *>(profile.data()), profile.size());
    key.append(reinterpret_cast<const char *>(&inputFormat), sizeof inputFormat);
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = transforms_.find(key);
    if (found != transforms_.end()) {
      why = found->second.why;
      return found->second.transform;
    }
    Entry entry;
    entry.transform = build(profile, inputFormat, entry.why);
    why = entry.why;
    // A run over thousands of files with as many profiles keeps only the first ones.
    if (transforms_.size() < kEntries) {
      transforms_.emplace(std::move(key), entry);
    }
    return entry.transform;
  }

 private:
  static constexpr std::size_t kEntries = 32;
  struct Entry {
    Transform transform;
    std::string why;
  };

  static Transform build(const std::vector<std::uint8_t> &bytes, cmsUInt32Number inputFormat, std::string &why) {
    const Profile source(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!source) {
      why = "the colour profile is damaged or not an ICC profile";
      return nullptr;
    }
    const cmsUInt32Number pixelSpace = T_COLORSPACE(inputFormat);
    const cmsColorSpaceSignature wanted = pixelSpace == PT_GRAY  ? cmsSigGrayData
                                          : pixelSpace == PT_CMYK ? cmsSigCmykData
                                                                  : cmsSigRgbData;
    if (cmsGetColorSpace(source.get()) != wanted) {
      why = "the colour profile is for other colours than the picture's";
      return nullptr;
    }
    const Profile srgb(cmsCreate_sRGBProfile());
    // Screen profiles are converted colorimetrically, so that a colour sRGB
    // can show keeps its exact value; press profiles carry perceptual tables
    // made to bring ink onto a screen, which are their intended use.
    const bool inks = T_COLORSPACE(inputFormat) == PT_CMYK;
    // Alpha is not copied: the conversion runs in place, where byte 3 stays
    // as it was, and a grey input has three extra bytes against RGBA's one.
    cmsHTRANSFORM transform = cmsCreateTransform(source.get(), inputFormat, srgb.get(), TYPE_RGBA_8,
                                                 inks ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!transform) {
      why = "LittleCMS cannot use the colour profile";
      return nullptr;
    }
    return Transform(transform, cmsDeleteTransform);
  }

  std::mutex mutex_;
  std::map<std::string, Entry> transforms_;
};

TransformCache &transformCache() {
  static TransformCache cache;
  return cache;
}

// The profile's colour space as LittleCMS reads it, or 0 for a profile it refuses.
cmsColorSpaceSignature profileSpace(const std::vector<std::uint8_t> &bytes) {
  const Profile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  return profile ? cmsGetColorSpace(profile.get()) : cmsColorSpaceSignature{};
}

// Every pixel through the transform, in place, in one call: LittleCMS reads
// each pixel before it writes it, and all the layouts used are 4 bytes a pixel.
void convertInPlace(Image &image, const Transform &transform) {
  cmsDoTransform(transform.get(), image.pixels.data(), image.pixels.data(),
                 static_cast<cmsUInt32Number>(image.pixels.size()));
}

// Ink to light, in place: each pixel arrives as the bytes C, M, Y, K and
// leaves as R, G, B, 255. With plain samples a colour is
// (255 - ink) * (255 - K) / 255; inverted samples already hold 255 - ink, so it
// is ink * K / 255. Both round to nearest; 255 is odd, so there are no halves.
void cmykToRgba(Image &image, bool inverted) {
  for (std::uint32_t &pixel : image.pixels) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(&pixel);
    const unsigned key = inverted ? bytes[3] : 255u - bytes[3];
    for (int channel = 0; channel < 3; ++channel) {
      const unsigned light = inverted ? bytes[channel] : 255u - bytes[channel];
      bytes[channel] = static_cast<std::uint8_t>((light * key + 127) / 255);
    }
    bytes[3] = 255;
  }
}

// Ink has no colour of its own: only a press profile says what the samples
// look like, and without one (or with one LittleCMS refuses) the plain
// arithmetic stands in.
void inksThroughProfile(Image &image, const std::vector<std::uint8_t> &profile, bool inverted) {
  const bool pressProfile = isCmykProfile(profile);
  if (!profile.empty() && !pressProfile) {
    warn("the colour profile is not a CMYK one, as the picture is; the inks are converted without it");
  }
  if (pressProfile && inksToSrgb(image, profile, inverted)) {
    return;
  }
  if (pressProfile) {
    warn("LittleCMS cannot use the colour profile; the inks are converted without it");
  }
  cmykToRgba(image, inverted);
}

}  // namespace

bool isCmykProfile(const std::vector<std::uint8_t> &profile) {
  return !profile.empty() && profileSpace(profile) == cmsSigCmykData;
}

bool inksToSrgb(Image &image, const std::vector<std::uint8_t> &profile, bool inverted) {
  std::string why;
  const Transform transform = transformCache().get(profile, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, why);
  if (!transform) {
    return false;
  }
  convertInPlace(image, transform);
  for (std::uint32_t &pixel : image.pixels) {
    reinterpret_cast<std::uint8_t *>(&pixel)[3] = 255;  // was K
  }
  return true;
}

void settleProfile(Image &image, bool keep) {
  if (image.iccProfile.empty()) {
    return;
  }
  const cmsColorSpaceSignature space = profileSpace(image.iccProfile);
  if (space != cmsSigRgbData && space != cmsSigGrayData) {
    warn(space == cmsColorSpaceSignature{}
         ? "the colour profile is damaged or not an ICC profile; the colours are taken as sRGB"
         : "the colour profile is not an RGB or grey one; the colours are taken as sRGB");
    image.iccProfile.clear();
    return;
  }
  if (keep && space == cmsSigRgbData) {
    return;
  }
  std::string why;
  const Transform transform = transformCache().get(image.iccProfile, space == cmsSigRgbData ? TYPE_RGBA_8 : kGreyInRgba,
                                                 why);
  if (transform) {
    convertInPlace(image, transform);
  } else {
    warn(why + "; the colours are taken as sRGB");
  }
  image.iccProfile.clear();
}

std::vector<std::uint8_t> profileFromDescription(const Chromaticities &colours, int transfer) {
  // Each curve as LittleCMS's parametric type 4, from code value to light:
  // (a x + b)^g above d, c x below it; types 1 are plain powers.
  std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve *)> curve(nullptr, cmsFreeToneCurve);
  switch (transfer) {
    case 1: case 6: case 14: case 15: {  // BT.709 and the curves equal to it
      const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
      curve.reset(cmsBuildParametricToneCurve(nullptr, 4, bt709));
      break;
    }
    case 2: case 13: {  // unspecified is taken as sRGB's curve
      const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      curve.reset(cmsBuildParametricToneCurve(nullptr, 4, srgb));
      break;
    }
    case 4: case 5: case 8: {  // gamma 2.2, gamma 2.8, linear
      const cmsFloat64Number gamma[1] = {transfer == 4 ? 2.2 : transfer == 5 ? 2.8 : 1.0};
      curve.reset(cmsBuildParametricToneCurve(nullptr, 1, gamma));
      break;
    }
    default:
      return {};
  }
  if (!curve) {
    return {};
  }
  const cmsCIExyY white{colours.whiteX, colours.whiteY, 1.0};
  const cmsCIExyYTRIPLE primaries{{colours.redX, colours.redY, 1.0},
                                  {colours.greenX, colours.greenY, 1.0},
                                  {colours.blueX, colours.blueY, 1.0}};
  cmsToneCurve *curves[3] = {curve.get(), curve.get(), curve.get()};
  const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) {
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

void inksToRgb(Image &image) {
  if (image.samples == Samples::kRgba) {
    return;
  }
  inksThroughProfile(image, image.iccProfile, image.samples == Samples::kInvertedInks);
  // The pixels are opaque sRGB now, whatever profile they came with.
  image.iccProfile.clear();
  image.samples = Samples::kRgba;
  image.knownOpaque = true;
}

}  // namespace tessik32_tool
