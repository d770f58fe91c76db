// pe_arm64.h: a 64-bit ARM Windows DLL mapped into this (aarch64 Linux) test process by hand, for tests under qemu-aarch64.
#ifndef TESSIK32_TESTS_ARM64_PE_ARM64_H
#define TESSIK32_TESTS_ARM64_PE_ARM64_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe_arm64 {

// A platform function the DLL may import, and the function this process
// offers in its place. Windows on ARM64 calls as AAPCS64 does, so plain C
// functions of the same signature serve.
struct ImportBinding {
  const char *module;
  const char *name;
  const void *address;
};

struct Export {
  std::string name;
  std::uint32_t ordinal;
};

// Why a DLL could not be loaded, naming what it asked for.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A loaded image: away from its preferred base, which stays reserved (no
// access) while the image lives, so that an address the relocations missed
// faults; sections mapped with their protections; imports bound to the given
// functions. The entry point is not called here.
class Image {
 public:
  static std::vector<std::uint8_t> readFile(const std::string &path);

  // Throws LoadError for anything this loader does not handle: not an ARM64
  // DLL, thread-local storage, delay-loaded imports, imports by ordinal or
  // not among `bindings`, a relocation type other than DIR64, a section
  // outside the image.
  Image(const std::vector<std::uint8_t> &file, const std::vector<ImportBinding> &bindings);
  ~Image();
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;

  std::uint8_t *base() const { return base_; }
  std::uint64_t preferredBase() const { return preferredBase_; }
  void *entryPoint() const { return entryRva_ == 0 ? nullptr : base_ + entryRva_; }

  std::vector<Export> exports() const;
  // Through the sorted name table, as Windows looks names up; null if absent.
  void *exportByName(const std::string &name) const;
  void *exportByOrdinal(std::uint32_t ordinal) const;

 private:
  void parseHeaders(const std::vector<std::uint8_t> &file);
  void unmap();
  void map(const std::vector<std::uint8_t> &file);
  void applyRelocations();
  void bindImports(const std::vector<ImportBinding> &bindings);
  void protectSections();
  std::uint8_t *at(std::uint32_t rva, std::uint32_t size) const;
  const char *stringAt(std::uint32_t rva) const;
  void *exportAddress(std::uint32_t index) const;

  struct Section {
    std::uint32_t rva, virtualSize, rawSize, rawOffset, characteristics;
  };
  std::vector<Section> sections_;
  std::uint64_t preferredBase_ = 0;
  std::uint32_t imageSize_ = 0;
  std::uint32_t headersSize_ = 0;
  std::uint32_t entryRva_ = 0;
  std::uint32_t directories_[16][2] = {};  // RVA and size of each data directory
  std::uint8_t *base_ = nullptr;
  void *reservation_ = nullptr;
};

}  // namespace pe_arm64

#endif  // TESSIK32_TESTS_ARM64_PE_ARM64_H
