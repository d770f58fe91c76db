// lazy_library.cpp: opening a codec library and finding its functions with the dynamic loader.
#include "formats/lazy_library.h"

#include <dlfcn.h>

#include "picture/image.h"

namespace tessik32_tool {

LibraryLoader::LibraryLoader(const char *soname) : library_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), soname_(soname) {
  if (library_ == nullptr) {
    const char *error = dlerror();
    why_ = error ? error : soname;
  }
}

void *LibraryLoader::symbol(const char *function) {
  if (library_ == nullptr) {
    return nullptr;
  }
  void *found = dlsym(library_, function);
  if (found == nullptr && why_.empty()) {
    why_ = std::string(soname_) + " has no " + function;
  }
  return found;
}

void failLoading(const std::string &what, const std::string &why) {
  throw Failure(what + ": " + why);
}

}  // namespace tessik32_tool
