// pe_image.h: a Windows DLL of this test process's own architecture (i386 or ARM64) mapped into it by hand, for tests under qemu.
#ifndef TESSIK32_TESTS_PE_PE_IMAGE_H
#define TESSIK32_TESTS_PE_PE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

// Where the image goes.
enum class Placement {
  // At the base address the DLL was linked for, as Windows places it when
  // that range is free. Loading fails if it is not.
  preferred,
  // Somewhere else, with the preferred range reserved (no access) for as long
  // as the image lives, so that an address the relocations missed faults
  // rather than finding code or data there by luck.
  elsewhere,
};

// A platform function the DLL may import: the DLL it comes from, its name,
// and the function this process offers in its place, which must follow the
// calling convention the DLL was compiled against (see kernel32.h).
struct ImportBinding {
  const char *module;
  const char *name;
  const void *address;
};

struct Export {
  std::string name;
  std::uint32_t ordinal;
  std::uint32_t rva;
};

// Why a DLL could not be loaded, naming what it asked for.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A loaded image: its sections mapped with their protections, relocated to
// where it landed, its imports bound to the given functions. The image must
// be of this process's kind: PE32 for i386 in a 32-bit process, PE32+ for
// ARM64 in a 64-bit one. The entry point is not called here. The mapping
// goes with the object.
class Image {
 public:
  // Reads the whole file; LoadError if it cannot.
  static std::vector<std::uint8_t> readFile(const std::string &path);

  // Throws LoadError for anything this loader does not handle: another
  // machine, not a DLL, thread-local storage, delay-loaded imports, an import
  // by ordinal or not among `bindings`, a relocation type other than the
  // machine's address-sized one, a section layout it cannot map.
  Image(const std::vector<std::uint8_t> &file, Placement placement, const std::vector<ImportBinding> &bindings);
  ~Image();
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;

  std::uint8_t *base() const { return base_; }
  std::uintptr_t preferredBase() const { return preferredBase_; }
  std::uint32_t imageSize() const { return imageSize_; }
  // The DLL's entry point (DllMain, as linked), or null when it has none.
  void *entryPoint() const;

  // The export table as it stands: every named export with its ordinal.
  std::vector<Export> exports() const;
  // By name, through the sorted name table as Windows looks names up, or by
  // ordinal; null when there is no such export.
  void *exportByName(const std::string &name) const;
  void *exportByOrdinal(std::uint32_t ordinal) const;

 private:
  void readHeaders(const std::vector<std::uint8_t> &file);
  void readSections(const std::vector<std::uint8_t> &file, std::size_t sectionTable, std::uint16_t count,
                    std::uint32_t alignment);
  void mapAt(Placement placement);
  void unmap();
  void copySections(const std::vector<std::uint8_t> &file);
  void applyRelocations();
  void bindImports(const std::vector<ImportBinding> &bindings);
  void protectSections();
  // A pointer to `size` bytes at `rva` inside the image, or LoadError.
  std::uint8_t *at(std::uint32_t rva, std::uint32_t size) const;
  const char *stringAt(std::uint32_t rva) const;
  std::uint32_t exportField(std::uint32_t offset) const;
  void *exportAddress(std::uint32_t index) const;

  struct Section {
    std::uint32_t rva, virtualSize, rawSize, rawOffset, characteristics;
  };
  std::vector<Section> sections_;
  std::uintptr_t preferredBase_ = 0;
  std::uint32_t imageSize_ = 0;
  std::uint32_t headersSize_ = 0;
  std::uint32_t entryRva_ = 0;
  std::uint32_t directories_[16][2] = {};  // RVA and size of each data directory
  bool relocationsStripped_ = false;
  std::uint8_t *base_ = nullptr;
  std::size_t mappedSize_ = 0;
  void *reservation_ = nullptr;  // the preferred range, held while placed elsewhere
};

}  // namespace pe

#endif  // TESSIK32_TESTS_PE_PE_IMAGE_H
