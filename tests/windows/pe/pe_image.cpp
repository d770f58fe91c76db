// pe_image.cpp: reads a PE32 or PE32+ DLL, maps its sections, relocates it, binds its imports and finds its exports.
#include "pe_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pe {
namespace {

// The image's kind follows this process's: its addresses are as wide as ours.
using Address = std::uintptr_t;
constexpr bool kPe32Plus = sizeof(Address) == 8;
#if defined(__i386__)
constexpr std::uint16_t kMachine = 0x014C;
constexpr const char *kMachineName = "i386";
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = 0xAA64;
constexpr const char *kMachineName = "ARM64";
#else
#error "the test loader runs DLLs for i386 or ARM64 only"
#endif

// Layout constants of the PE format (offsets in bytes).
constexpr std::uint16_t kOptionalMagic = kPe32Plus ? 0x020B : 0x010B;
constexpr std::uint16_t kFileRelocationsStripped = 0x0001;
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint32_t kDosNewHeaderOffset = 0x3C;  // where the DOS stub keeps the offset of "PE\0\0"
constexpr std::uint32_t kFileHeaderSize = 20;
constexpr std::uint32_t kSectionHeaderSize = 40;
// In the optional header: the preferred base, and the count of data
// directories, which follow it at 8 bytes each.
constexpr std::uint32_t kImageBaseOffset = kPe32Plus ? 24 : 28;
constexpr std::uint32_t kDirectoryCountOffset = kPe32Plus ? 108 : 92;
constexpr std::uint32_t kOptionalHeaderSize = kDirectoryCountOffset + 4 + 16 * 8;

// Data directories by index.
constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;
constexpr int kRelocationDirectory = 5;
constexpr int kTlsDirectory = 9;
constexpr int kDelayImportDirectory = 13;
constexpr int kClrDirectory = 14;

// Section characteristics.
constexpr std::uint32_t kSectionExecute = 0x20000000;
constexpr std::uint32_t kSectionRead = 0x40000000;
constexpr std::uint32_t kSectionWrite = 0x80000000;

// Base relocation types this loader applies: padding, and an address
// (HIGHLOW, 32 bits, or DIR64, 64 bits).
constexpr unsigned kRelocationAbsolute = 0;
constexpr unsigned kRelocationAddress = kPe32Plus ? 10 : 3;

// The high bit of an import thunk marks an import by ordinal.
constexpr Address kImportByOrdinal = Address{1} << (8 * sizeof(Address) - 1);

template <typename T>
T readAt(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) throw LoadError("the file ends inside its headers");
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
T readAt(const std::uint8_t *bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t roundUp(std::size_t value, std::size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Module names compare without regard to case, as on Windows.
bool sameModuleName(const char *a, const char *b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::vector<std::uint8_t> Image::readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LoadError("cannot open " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Image::Image(const std::vector<std::uint8_t> &file, Placement placement, const std::vector<ImportBinding> &bindings) {
  readHeaders(file);
  try {
    mapAt(placement);
    copySections(file);
    if (reinterpret_cast<Address>(base_) != preferredBase_) applyRelocations();
    bindImports(bindings);
    protectSections();
  } catch (...) {
    unmap();
    throw;
  }
}

void Image::readHeaders(const std::vector<std::uint8_t> &file) {
  if (readAt<std::uint16_t>(file, 0) != 0x5A4D) throw LoadError("no MZ signature: not a Windows module");
  const auto peOffset = readAt<std::uint32_t>(file, kDosNewHeaderOffset);
  if (readAt<std::uint32_t>(file, peOffset) != 0x00004550) throw LoadError("no PE signature");
  const std::size_t fileHeader = std::size_t{peOffset} + 4;
  if (readAt<std::uint16_t>(file, fileHeader) != kMachine) {
    throw LoadError(std::string("the module is not for ") + kMachineName);
  }
  const auto sectionCount = readAt<std::uint16_t>(file, fileHeader + 2);
  const auto optionalSize = readAt<std::uint16_t>(file, fileHeader + 16);
  const auto fileFlags = readAt<std::uint16_t>(file, fileHeader + 18);
  if ((fileFlags & kFileDll) == 0) throw LoadError("the module is not marked as a DLL");
  relocationsStripped_ = (fileFlags & kFileRelocationsStripped) != 0;

  const std::size_t optional = fileHeader + kFileHeaderSize;
  if (optionalSize < kOptionalHeaderSize || readAt<std::uint16_t>(file, optional) != kOptionalMagic) {
    throw LoadError(kPe32Plus ? "the optional header is not that of a PE32+ image"
                              : "the optional header is not that of a PE32 image");
  }
  entryRva_ = readAt<std::uint32_t>(file, optional + 16);
  preferredBase_ = readAt<Address>(file, optional + kImageBaseOffset);
  const auto sectionAlignment = readAt<std::uint32_t>(file, optional + 32);
  imageSize_ = readAt<std::uint32_t>(file, optional + 56);
  headersSize_ = readAt<std::uint32_t>(file, optional + 60);
  const auto directoryCount = std::min<std::uint32_t>(readAt<std::uint32_t>(file, optional + kDirectoryCountOffset), 16);
  for (std::uint32_t i = 0; i < directoryCount; ++i) {
    directories_[i][0] = readAt<std::uint32_t>(file, optional + kDirectoryCountOffset + 4 + 8 * i);
    directories_[i][1] = readAt<std::uint32_t>(file, optional + kDirectoryCountOffset + 8 + 8 * i);
  }
  if (directories_[kTlsDirectory][1] != 0) {
    throw LoadError("the module has thread-local storage (a TLS directory), which this loader does not set up");
  }
  if (directories_[kDelayImportDirectory][1] != 0) {
    throw LoadError("the module has delay-loaded imports, which this loader does not bind");
  }
  if (directories_[kClrDirectory][1] != 0) throw LoadError("the module is a .NET assembly");
  readSections(file, optional + optionalSize, sectionCount, sectionAlignment);
}

void Image::readSections(const std::vector<std::uint8_t> &file, std::size_t sectionTable, std::uint16_t count,
                         std::uint32_t alignment) {
  // Each section gets its own page protections, so sections must start on
  // page boundaries, as they do with the linkers' default 4 KiB alignment.
  if (alignment == 0 || alignment % pageSize() != 0) {
    throw LoadError("section alignment " + hex(alignment) + " is not a multiple of the page size");
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t header = sectionTable + std::size_t{i} * kSectionHeaderSize;
    Section section{};
    section.virtualSize = readAt<std::uint32_t>(file, header + 8);
    section.rva = readAt<std::uint32_t>(file, header + 12);
    section.rawSize = readAt<std::uint32_t>(file, header + 16);
    section.rawOffset = readAt<std::uint32_t>(file, header + 20);
    section.characteristics = readAt<std::uint32_t>(file, header + 36);
    if (section.virtualSize == 0) section.virtualSize = section.rawSize;
    if (section.rva % alignment != 0 || section.rva < headersSize_ ||
        section.virtualSize > imageSize_ - std::min(imageSize_, section.rva)) {
      throw LoadError("section " + std::to_string(i) + " lies outside the image or off its alignment");
    }
    sections_.push_back(section);
  }
  if (headersSize_ > imageSize_ || headersSize_ > file.size()) throw LoadError("the headers do not fit the image");
}

Image::~Image() { unmap(); }

void Image::unmap() {
  if (base_ != nullptr) munmap(base_, mappedSize_);
  if (reservation_ != nullptr) munmap(reservation_, mappedSize_);
  base_ = nullptr;
  reservation_ = nullptr;
}

// The image is mapped readable and writable while it is being prepared; the
// sections get their own protections at the end.
void Image::mapAt(Placement placement) {
  mappedSize_ = roundUp(imageSize_, pageSize());
  void *const preferred = reinterpret_cast<void *>(preferredBase_);
  // A hint, not MAP_FIXED: the kernel (or qemu) honours it only when the
  // range is free, and then the result says whether it did.
  const int access = placement == Placement::preferred ? PROT_READ | PROT_WRITE : PROT_NONE;
  void *first = mmap(preferred, mappedSize_, access, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (first == MAP_FAILED) throw LoadError("cannot map " + std::to_string(mappedSize_) + " bytes");
  if (first != preferred) {
    munmap(first, mappedSize_);
    throw LoadError("the preferred range at " + hex(preferredBase_) + " is already in use");
  }
  if (placement == Placement::preferred) {
    base_ = static_cast<std::uint8_t *>(first);
    return;
  }
  reservation_ = first;
  void *image = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (image == MAP_FAILED) throw LoadError("cannot map " + std::to_string(mappedSize_) + " bytes");
  base_ = static_cast<std::uint8_t *>(image);
}

// The headers, then each section's bytes from the file; whatever a section
// holds past its bytes in the file (uninitialised data) stays zero.
void Image::copySections(const std::vector<std::uint8_t> &file) {
  std::memcpy(base_, file.data(), headersSize_);
  for (const Section &section : sections_) {
    const std::uint32_t bytes = std::min(section.rawSize, section.virtualSize);
    if (bytes == 0) continue;
    if (section.rawOffset > file.size() || file.size() - section.rawOffset < bytes) {
      throw LoadError("a section's bytes run past the end of the file");
    }
    std::memcpy(base_ + section.rva, file.data() + section.rawOffset, bytes);
  }
}

// The base relocation table lists, page by page, every address in the image;
// each moves by the distance between where the image was linked to sit and
// where it sits. An image whose code holds no absolute address (ARM64's,
// which reaches everything relative to the instruction) may have no table
// and still move; one whose header says its relocations were stripped
// cannot.
void Image::applyRelocations() {
  const std::uint32_t tableRva = directories_[kRelocationDirectory][0];
  const std::uint32_t tableSize = directories_[kRelocationDirectory][1];
  if (relocationsStripped_) throw LoadError("the module has no relocations and cannot move");
  if (tableSize == 0) return;
  const Address delta = reinterpret_cast<Address>(base_) - preferredBase_;
  const std::uint8_t *block = at(tableRva, tableSize);
  const std::uint8_t *const end = block + tableSize;
  while (end - block >= 8) {
    const auto pageRva = readAt<std::uint32_t>(block);
    const auto blockSize = readAt<std::uint32_t>(block + 4);
    if (blockSize < 8 || blockSize > static_cast<std::uint32_t>(end - block)) throw LoadError("a relocation block is malformed");
    for (std::uint32_t entry = 8; entry + 2 <= blockSize; entry += 2) {
      const auto fixup = readAt<std::uint16_t>(block + entry);
      const unsigned type = fixup >> 12;
      if (type == kRelocationAbsolute) continue;
      if (type != kRelocationAddress) {
        throw LoadError("relocation type " + std::to_string(type) + " is not one of " + kMachineName + "'s");
      }
      std::uint8_t *const target = at(pageRva + (fixup & 0x0FFF), sizeof(Address));
      const Address address = readAt<Address>(target) + delta;
      std::memcpy(target, &address, sizeof address);
    }
    block += blockSize;
  }
}

// Each import descriptor names a DLL and points at its import address table,
// whose slots the module calls through; each slot gets the matching
// function's address, so the module calls this process's functions.
void Image::bindImports(const std::vector<ImportBinding> &bindings) {
  const std::uint32_t tableRva = directories_[kImportDirectory][0];
  if (directories_[kImportDirectory][1] == 0) return;
  constexpr std::uint32_t kDescriptorSize = 20;
  constexpr std::uint32_t kSlot = sizeof(Address);
  for (std::uint32_t descriptor = tableRva;; descriptor += kDescriptorSize) {
    const std::uint8_t *fields = at(descriptor, kDescriptorSize);
    const auto nameTable = readAt<std::uint32_t>(fields);
    const auto moduleName = readAt<std::uint32_t>(fields + 12);
    const auto addressTable = readAt<std::uint32_t>(fields + 16);
    if (moduleName == 0 && addressTable == 0) break;  // the all-zero descriptor ends the list
    const char *module = stringAt(moduleName);
    // The name table says what each slot imports; old linkers left it out
    // and put the names in the address table itself.
    const std::uint32_t names = nameTable != 0 ? nameTable : addressTable;
    for (std::uint32_t slot = 0;; ++slot) {
      const auto thunk = readAt<Address>(at(names + kSlot * slot, kSlot));
      if (thunk == 0) break;
      if (thunk & kImportByOrdinal) {
        throw LoadError(std::string("imports ") + module + " ordinal " + std::to_string(thunk & 0xFFFF) +
                        ", which this loader has no stub for");
      }
      const char *name = stringAt(static_cast<std::uint32_t>(thunk) + 2);  // past the two-byte hint
      const auto binding = std::find_if(bindings.begin(), bindings.end(), [&](const ImportBinding &candidate) {
        return sameModuleName(candidate.module, module) && std::strcmp(candidate.name, name) == 0;
      });
      if (binding == bindings.end()) {
        throw LoadError(std::string("imports ") + module + "!" + name + ", which this loader has no stub for");
      }
      const auto address = reinterpret_cast<Address>(binding->address);
      std::memcpy(at(addressTable + kSlot * slot, kSlot), &address, sizeof address);
    }
  }
}

// Headers read-only; each section as its characteristics say. A section
// without read, write or execute gets no access at all, as on Windows.
void Image::protectSections() {
  if (mprotect(base_, roundUp(headersSize_, pageSize()), PROT_READ) != 0) throw LoadError("mprotect failed");
  for (const Section &section : sections_) {
    int access = PROT_NONE;
    if (section.characteristics & kSectionRead) access |= PROT_READ;
    if (section.characteristics & kSectionWrite) access |= PROT_WRITE;
    if (section.characteristics & kSectionExecute) access |= PROT_EXEC;
    if (mprotect(base_ + section.rva, roundUp(section.virtualSize, pageSize()), access) != 0) {
      throw LoadError("mprotect failed");
    }
  }
  // The code was written as data: ARM's instruction cache does not see that
  // by itself (on x86 this does nothing).
  __builtin___clear_cache(reinterpret_cast<char *>(base_), reinterpret_cast<char *>(base_ + imageSize_));
}

std::uint8_t *Image::at(std::uint32_t rva, std::uint32_t size) const {
  if (rva > imageSize_ || imageSize_ - rva < size) throw LoadError("an address " + hex(rva) + " lies outside the image");
  return base_ + rva;
}

const char *Image::stringAt(std::uint32_t rva) const {
  const std::uint8_t *first = at(rva, 1);
  if (std::memchr(first, 0, imageSize_ - rva) == nullptr) throw LoadError("a name runs past the end of the image");
  return reinterpret_cast<const char *>(first);
}

void *Image::entryPoint() const { return entryRva_ == 0 ? nullptr : base_ + entryRva_; }

// The export directory holds the ordinal base (at 16), the address table
// (its length at 20, its RVA at 28, indexed by ordinal minus base), and the
// name table (its length at 24, its RVA at 32), sorted by name for binary
// search, with a parallel table of address-table indices (at 36).
std::uint32_t Image::exportField(std::uint32_t offset) const {
  return readAt<std::uint32_t>(at(directories_[kExportDirectory][0] + offset, 4));
}

std::vector<Export> Image::exports() const {
  std::vector<Export> found;
  if (directories_[kExportDirectory][1] == 0) return found;
  const std::uint32_t ordinalBase = exportField(16), addressCount = exportField(20), nameCount = exportField(24);
  const std::uint32_t addresses = exportField(28), names = exportField(32), nameIndices = exportField(36);
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    const auto index = readAt<std::uint16_t>(at(nameIndices + 2 * i, 2));
    const auto rva = index < addressCount ? readAt<std::uint32_t>(at(addresses + 4 * index, 4)) : 0;
    found.push_back({stringAt(readAt<std::uint32_t>(at(names + 4 * i, 4))), ordinalBase + index, rva});
  }
  return found;
}

void *Image::exportAddress(std::uint32_t index) const {
  if (index >= exportField(20)) return nullptr;
  const auto rva = readAt<std::uint32_t>(at(exportField(28) + 4 * index, 4));
  // An address inside the export directory is a forwarder, a "DLL.name"
  // string, not code; this loader follows none.
  const std::uint32_t start = directories_[kExportDirectory][0];
  if (rva == 0 || (rva >= start && rva - start < directories_[kExportDirectory][1])) return nullptr;
  return at(rva, 1);
}

void *Image::exportByName(const std::string &name) const {
  if (directories_[kExportDirectory][1] == 0) return nullptr;
  const std::uint32_t names = exportField(32), nameIndices = exportField(36);
  // Binary search over the sorted name table, as Windows does: an unsorted
  // table would make names impossible to find here as well.
  std::uint32_t low = 0, high = exportField(24);
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const int order = std::strcmp(stringAt(readAt<std::uint32_t>(at(names + 4 * middle, 4))), name.c_str());
    if (order == 0) return exportAddress(readAt<std::uint16_t>(at(nameIndices + 2 * middle, 2)));
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

void *Image::exportByOrdinal(std::uint32_t ordinal) const {
  if (directories_[kExportDirectory][1] == 0) return nullptr;
  const std::uint32_t ordinalBase = exportField(16);
  return ordinal < ordinalBase ? nullptr : exportAddress(ordinal - ordinalBase);
}

}  // namespace pe
