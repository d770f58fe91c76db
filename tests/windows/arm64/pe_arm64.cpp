// pe_arm64.cpp: maps a PE32+ ARM64 DLL, applies its base relocations, binds its imports, and reads its export table.
#include "pe_arm64.h"

#include <sys/mman.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pe_arm64 {
namespace {

constexpr std::uint16_t kMachineArm64 = 0xAA64;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint32_t kSectionExecute = 0x20000000, kSectionRead = 0x40000000, kSectionWrite = 0x80000000;
enum Directory { kExports = 0, kImports = 1, kRelocations = 5, kThreadLocalStorage = 9, kDelayImports = 13 };
constexpr unsigned kRelocationAbsolute = 0, kRelocationDir64 = 10;
constexpr std::size_t kPageSize = 4096;

template <typename T>
T read(const std::uint8_t *bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
T readFrom(const std::vector<std::uint8_t> &file, std::size_t offset) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) throw LoadError("the file ends inside its headers");
  return read<T>(file.data() + offset);
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::vector<std::uint8_t> Image::readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LoadError("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Image::Image(const std::vector<std::uint8_t> &file, const std::vector<ImportBinding> &bindings) {
  parseHeaders(file);
  try {
    map(file);
    applyRelocations();
    bindImports(bindings);
    protectSections();
  } catch (...) {
    unmap();
    throw;
  }
}

Image::~Image() { unmap(); }

void Image::unmap() {
  if (base_ != nullptr) munmap(base_, imageSize_);
  if (reservation_ != nullptr) munmap(reservation_, imageSize_);
  base_ = nullptr;
  reservation_ = nullptr;
}

void Image::parseHeaders(const std::vector<std::uint8_t> &file) {
  if (readFrom<std::uint16_t>(file, 0) != 0x5A4D) throw LoadError("no MZ header");
  const std::uint32_t pe = readFrom<std::uint32_t>(file, 0x3C);
  if (readFrom<std::uint32_t>(file, pe) != 0x00004550) throw LoadError("no PE signature");
  const std::size_t coff = pe + 4, optional = coff + 20;
  if (readFrom<std::uint16_t>(file, coff) != kMachineArm64) throw LoadError("not an ARM64 image");
  if ((readFrom<std::uint16_t>(file, coff + 18) & kFileDll) == 0) throw LoadError("not a DLL");
  if (readFrom<std::uint16_t>(file, optional) != kPe32PlusMagic) throw LoadError("not PE32+");
  entryRva_ = readFrom<std::uint32_t>(file, optional + 16);
  preferredBase_ = readFrom<std::uint64_t>(file, optional + 24);
  imageSize_ = readFrom<std::uint32_t>(file, optional + 56);
  headersSize_ = readFrom<std::uint32_t>(file, optional + 60);
  const std::uint32_t directoryCount = std::min<std::uint32_t>(readFrom<std::uint32_t>(file, optional + 108), 16);
  for (std::uint32_t index = 0; index < directoryCount; index++) {
    directories_[index][0] = readFrom<std::uint32_t>(file, optional + 112 + 8 * index);
    directories_[index][1] = readFrom<std::uint32_t>(file, optional + 116 + 8 * index);
  }
  if (directories_[kThreadLocalStorage][1] != 0) throw LoadError("the DLL has thread-local storage");
  if (directories_[kDelayImports][1] != 0) throw LoadError("the DLL has delay-loaded imports");
  const std::size_t sectionTable = optional + readFrom<std::uint16_t>(file, coff + 16);
  for (std::uint16_t index = 0; index < readFrom<std::uint16_t>(file, coff + 2); index++) {
    const std::size_t header = sectionTable + 40 * std::size_t{index};
    sections_.push_back({readFrom<std::uint32_t>(file, header + 12), readFrom<std::uint32_t>(file, header + 8),
                         readFrom<std::uint32_t>(file, header + 16), readFrom<std::uint32_t>(file, header + 20),
                         readFrom<std::uint32_t>(file, header + 36)});
    const Section &section = sections_.back();
    if (section.rva < headersSize_ || section.rva > imageSize_ ||
        std::max(section.virtualSize, section.rawSize) > imageSize_ - section.rva ||
        section.rawOffset + std::uint64_t{section.rawSize} > file.size()) {
      throw LoadError("a section lies outside the image or the file");
    }
  }
}

void Image::map(const std::vector<std::uint8_t> &file) {
  void *wanted = reinterpret_cast<void *>(preferredBase_);
  reservation_ = mmap(wanted, imageSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reservation_ != wanted) {
    if (reservation_ != MAP_FAILED) munmap(reservation_, imageSize_);
    reservation_ = nullptr;
    throw LoadError("the preferred base " + hex(preferredBase_) + " is not free to hold");
  }
  void *mapped = mmap(nullptr, imageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw LoadError("cannot map " + std::to_string(imageSize_) + " bytes");
  base_ = static_cast<std::uint8_t *>(mapped);
  std::memcpy(base_, file.data(), std::min<std::size_t>(headersSize_, file.size()));
  for (const Section &section : sections_) {
    std::memcpy(base_ + section.rva, file.data() + section.rawOffset, std::min(section.rawSize, section.virtualSize));
  }
}

std::uint8_t *Image::at(std::uint32_t rva, std::uint32_t size) const {
  if (rva > imageSize_ || size > imageSize_ - rva) throw LoadError("a reference " + hex(rva) + " outside the image");
  return base_ + rva;
}

const char *Image::stringAt(std::uint32_t rva) const {
  const char *text = reinterpret_cast<const char *>(at(rva, 1));
  if (std::memchr(text, 0, imageSize_ - rva) == nullptr) throw LoadError("a name runs past the image's end");
  return text;
}

void Image::applyRelocations() {
  const std::uint64_t delta = reinterpret_cast<std::uint64_t>(base_) - preferredBase_;
  std::uint32_t offset = 0;
  const std::uint32_t start = directories_[kRelocations][0], size = directories_[kRelocations][1];
  while (offset + 8 <= size) {
    const std::uint32_t page = read<std::uint32_t>(at(start + offset, 8));
    const std::uint32_t blockSize = read<std::uint32_t>(at(start + offset + 4, 4));
    if (blockSize < 8 || blockSize > size - offset) throw LoadError("a relocation block of bad size");
    for (std::uint32_t entry = 8; entry + 2 <= blockSize; entry += 2) {
      const std::uint16_t word = read<std::uint16_t>(at(start + offset + entry, 2));
      const unsigned type = word >> 12;
      if (type == kRelocationAbsolute) continue;
      if (type != kRelocationDir64) throw LoadError("relocation type " + std::to_string(type));
      std::uint8_t *target = at(page + (word & 0xFFF), 8);
      const std::uint64_t value = read<std::uint64_t>(target) + delta;
      std::memcpy(target, &value, sizeof value);
    }
    offset += blockSize;
  }
}

void Image::bindImports(const std::vector<ImportBinding> &bindings) {
  for (std::uint32_t descriptor = directories_[kImports][0];
       directories_[kImports][1] != 0 && read<std::uint32_t>(at(descriptor + 12, 4)) != 0; descriptor += 20) {
    const char *module = stringAt(read<std::uint32_t>(at(descriptor + 12, 4)));
    const std::uint32_t names = read<std::uint32_t>(at(descriptor, 4));
    const std::uint32_t slots = read<std::uint32_t>(at(descriptor + 16, 4));
    for (std::uint32_t index = 0;; index++) {
      const std::uint64_t thunk = read<std::uint64_t>(at((names != 0 ? names : slots) + 8 * index, 8));
      if (thunk == 0) break;
      if (thunk >> 63) throw LoadError(std::string("an import by ordinal from ") + module);
      const char *name = stringAt(static_cast<std::uint32_t>(thunk) + 2);
      const auto binding = std::find_if(bindings.begin(), bindings.end(), [&](const ImportBinding &candidate) {
        return strcasecmp(candidate.module, module) == 0 && std::strcmp(candidate.name, name) == 0;
      });
      if (binding == bindings.end()) throw LoadError(std::string("no stub for ") + module + "!" + name);
      std::memcpy(at(slots + 8 * index, 8), &binding->address, 8);
    }
  }
}

void Image::protectSections() {
  if (mprotect(base_, headersSize_, PROT_READ) != 0) throw LoadError("cannot protect the headers");
  for (const Section &section : sections_) {
    const std::size_t start = section.rva / kPageSize * kPageSize;
    const std::size_t end = section.rva + std::max(section.virtualSize, section.rawSize);
    const int protection = ((section.characteristics & kSectionRead) ? PROT_READ : 0) |
                           ((section.characteristics & kSectionWrite) ? PROT_WRITE : 0) |
                           ((section.characteristics & kSectionExecute) ? PROT_EXEC : 0);
    if (mprotect(base_ + start, end - start, protection) != 0) throw LoadError("cannot protect a section");
  }
  __builtin___clear_cache(reinterpret_cast<char *>(base_), reinterpret_cast<char *>(base_ + imageSize_));
}

void *Image::exportAddress(std::uint32_t index) const {
  const std::uint32_t table = directories_[kExports][0];
  if (index >= read<std::uint32_t>(at(table + 20, 4))) return nullptr;
  const std::uint32_t rva = read<std::uint32_t>(at(read<std::uint32_t>(at(table + 28, 4)) + 4 * index, 4));
  const bool forwarder = rva >= table && rva < table + directories_[kExports][1];
  return rva == 0 || forwarder ? nullptr : at(rva, 1);
}

std::vector<Export> Image::exports() const {
  std::vector<Export> found;
  const std::uint32_t table = directories_[kExports][0];
  if (directories_[kExports][1] == 0) return found;
  const std::uint32_t names = read<std::uint32_t>(at(table + 32, 4));
  const std::uint32_t ordinals = read<std::uint32_t>(at(table + 36, 4));
  for (std::uint32_t index = 0; index < read<std::uint32_t>(at(table + 24, 4)); index++) {
    found.push_back({stringAt(read<std::uint32_t>(at(names + 4 * index, 4))),
                     read<std::uint32_t>(at(table + 16, 4)) + read<std::uint16_t>(at(ordinals + 2 * index, 2))});
  }
  return found;
}

void *Image::exportByName(const std::string &name) const {
  const std::uint32_t table = directories_[kExports][0];
  if (directories_[kExports][1] == 0) return nullptr;
  const std::uint32_t names = read<std::uint32_t>(at(table + 32, 4));
  std::uint32_t low = 0, high = read<std::uint32_t>(at(table + 24, 4));
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const int order = std::strcmp(stringAt(read<std::uint32_t>(at(names + 4 * middle, 4))), name.c_str());
    if (order == 0) {
      const std::uint32_t ordinals = read<std::uint32_t>(at(table + 36, 4));
      return exportAddress(read<std::uint16_t>(at(ordinals + 2 * middle, 2)));
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

void *Image::exportByOrdinal(std::uint32_t ordinal) const {
  if (directories_[kExports][1] == 0) return nullptr;
  const std::uint32_t base = read<std::uint32_t>(at(directories_[kExports][0] + 16, 4));
  return ordinal < base ? nullptr : exportAddress(ordinal - base);
}

}  // namespace pe_arm64
