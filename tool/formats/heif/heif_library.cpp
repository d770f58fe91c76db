// heif_library.cpp: finds libheif and its functions with the dynamic loader, once.
#include "formats/heif/heif_library.h"

#include <dlfcn.h>

#include "picture/image.h"

namespace tessik32_tool {
namespace {

// libheif has kept this name through all of its 1.x releases.
constexpr const char kSoname[] = "libheif.so.1";

struct Loaded {
  HeifLibrary functions;
  bool complete = false;
  std::string why;
};

Loaded load() {
  Loaded found;
  void *library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *error = dlerror();
    found.why = error ? error : kSoname;
    return found;
  }
  found.complete = true;
  // A function pointer and dlsym's object pointer have the same size and
  // representation on every platform with a dynamic loader.
#define TESSIK32_HEIF_FIND(function)                                                             \
  found.functions.function = reinterpret_cast<decltype(&::function)>(dlsym(library, #function)); \
  if (found.functions.function == nullptr) {                                                     \
    found.complete = false;                                                                      \
    found.why = std::string(kSoname) + " has no " #function;                                     \
  }
  TESSIK32_HEIF_FUNCTIONS(TESSIK32_HEIF_FIND)
#undef TESSIK32_HEIF_FIND
  return found;
}

const Loaded &loaded() {
  static const Loaded library = load();
  return library;
}

}  // namespace

const HeifLibrary *loadHeif() { return loaded().complete ? &loaded().functions : nullptr; }

const HeifLibrary &heifLibrary(const std::string &name) {
  if (!loaded().complete) {
    throw Failure(name, "cannot read or write HEIC and AVIF without libheif: " + loaded().why);
  }
  return loaded().functions;
}

}  // namespace tessik32_tool
