// heif_boxes.cpp: a strict, bounds-checked walk over a HEIF file's item boxes, to read what its derived images declare.
#include "formats/heif/heif_boxes.h"

#include <algorithm>
#include <optional>

#include "picture/byte_order.h"

namespace tessik32_tool {
namespace {

// A window on the file that reads big-endian numbers; a read past its end
// gives 0 and marks it failed, so a walk can check once at the end.
class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const std::uint8_t *begin, std::size_t size) : at_(begin), left_(size) {}

  std::uint64_t read(unsigned bytes) {
    if (bytes > left_) {
      failed_ = true;
      left_ = 0;
      return 0;
    }
    std::uint64_t value = 0;
    for (unsigned index = 0; index < bytes; ++index) {
      value = value << 8 | at_[index];
    }
    at_ += bytes;
    left_ -= bytes;
    return value;
  }
  // The next `bytes` as a window of their own; the caller has checked them.
  ByteReader take(std::size_t bytes) {
    const ByteReader part(at_, bytes);
    at_ += bytes;
    left_ -= bytes;
    return part;
  }
  bool failed() const { return failed_; }
  std::size_t left() const { return left_; }
  const std::uint8_t *here() const { return at_; }

 private:
  const std::uint8_t *at_ = nullptr;
  std::size_t left_ = 0;
  bool failed_ = false;
};

struct Box {
  std::uint32_t type = 0;
  ByteReader body;
};

// The next box inside `parent`; false, with `parent` as it was, at its end
// or at a box that overruns it.
bool nextBox(ByteReader &parent, Box &box) {
  ByteReader rest = parent;
  std::uint64_t size = rest.read(4);
  box.type = static_cast<std::uint32_t>(rest.read(4));
  std::uint64_t header = 8;
  if (size == 1) {
    size = rest.read(8);
    header = 16;
  } else if (size == 0) {
    size = header + rest.left();
  }
  if (rest.failed() || size < header || size - header > rest.left()) {
    return false;
  }
  box.body = rest.take(static_cast<std::size_t>(size - header));
  parent = rest;
  return true;
}

// Hands each box inside `parent` to `visit` until it returns false. True
// only when every box was visited and together they fill `parent` exactly:
// libheif reads some of these boxes without heeding their sizes, so bytes
// left over could mean something else to it.
template <typename Visit>
bool forEachBox(ByteReader parent, Visit visit) {
  Box box;
  while (nextBox(parent, box)) {
    if (!visit(box)) {
      return false;
    }
  }
  return parent.left() == 0 && !parent.failed();
}

// The version byte of a full box; its flags are skipped.
unsigned readVersion(ByteReader &body) {
  const auto version = static_cast<unsigned>(body.read(1));
  body.read(3);
  return version;
}

struct Item {
  std::uint32_t id = 0;
  std::uint32_t type = 0;
  // A grid's or overlay's data, as far as its canvas size.
  std::uint8_t data[18] = {};
  std::size_t dataSize = 0;
  bool located = false;
};

bool composes(std::uint32_t type) { return type == fourCc("grid") || type == fourCc("iovl"); }
bool derives(std::uint32_t type) { return composes(type) || type == fourCc("iden"); }

// The item types libheif 1.15 decodes as images: HEVC, AV1, and the three
// derivations from other images.
bool isImage(std::uint32_t type) {
  return type == fourCc("hvc1") || type == fourCc("av01") || derives(type);
}

// The items the item information box lists with a type; false when its
// entries do not fill it.
bool listItems(ByteReader body, std::vector<Item> &items) {
  body.read(readVersion(body) == 0 ? 2 : 4);  // the entry count; the entries are boxes
  return forEachBox(body, [&](Box &entry) {
    if (entry.type != fourCc("infe")) {
      return true;
    }
    const unsigned version = readVersion(entry.body);
    if (version < 2) {
      return true;  // no item type before version 2
    }
    Item item;
    item.id = static_cast<std::uint32_t>(entry.body.read(version == 2 ? 2 : 4));
    entry.body.read(2);  // the protection index
    item.type = static_cast<std::uint32_t>(entry.body.read(4));
    if (!entry.body.failed()) {
      items.push_back(item);
    }
    return true;
  });
}

template <typename Items>
auto find(Items &items, std::uint32_t id) -> decltype(&items[0]) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const Item &item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

// Whether every image derived from others refers only to listed images:
// libheif 1.15 stops the process on an assertion when one does not. Each
// reference box must hold exactly its list, as libheif reads them one after
// another whatever their sizes say.
bool derivationsResolve(ByteReader body, const std::vector<Item> &items) {
  const unsigned idSize = readVersion(body) == 0 ? 2 : 4;
  return forEachBox(body, [&](Box &reference) {
    const Item *from = find(items, static_cast<std::uint32_t>(reference.body.read(idSize)));
    const std::uint64_t count = reference.body.read(2);
    const bool derived = reference.type == fourCc("dimg") && from && derives(from->type);
    for (std::uint64_t index = 0; index < count && !reference.body.failed(); ++index) {
      const Item *to = find(items, static_cast<std::uint32_t>(reference.body.read(idSize)));
      if (derived && (!to || !isImage(to->type))) {
        return false;
      }
    }
    return !reference.body.failed() && reference.body.left() == 0;
  });
}

// Appends the bytes of one extent to the item's data, up to what it needs;
// a length of 0 stands for the rest of the source. False past the source's end.
bool gather(Item &item, const ByteReader &source, std::uint64_t base, std::uint64_t offset,
            std::uint64_t length) {
  if (offset > UINT64_MAX - base || base + offset > source.left()) {
    return false;
  }
  const std::uint64_t start = base + offset, available = source.left() - start;
  const std::uint64_t wanted = sizeof(item.data) - item.dataSize;
  const auto count = static_cast<std::size_t>(std::min({length == 0 ? available : length, available, wanted}));
  std::copy_n(source.here() + start, count, item.data + item.dataSize);
  item.dataSize += count;
  return length <= available;
}

// Reads the composed items' data from the places the item location box gives,
// in the file (construction method 0) or in the item data box (method 1).
void locate(ByteReader body, const ByteReader &file, const ByteReader &itemData, std::vector<Item> &items) {
  const unsigned version = readVersion(body);
  const auto sizes = static_cast<unsigned>(body.read(1)), more = static_cast<unsigned>(body.read(1));
  const unsigned offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
  const bool withMethod = version == 1 || version == 2;
  const unsigned indexSize = withMethod ? more & 15 : 0;
  const std::uint64_t count = body.read(version < 2 ? 2 : 4);
  for (std::uint64_t entry = 0; entry < count && !body.failed(); ++entry) {
    const auto id = static_cast<std::uint32_t>(body.read(version < 2 ? 2 : 4));
    const unsigned method = withMethod ? body.read(2) & 15 : 0;
    body.read(2);  // the data reference index
    const std::uint64_t base = body.read(baseSize);
    std::uint64_t extents = body.read(2);
    // Extents of no bytes at all are all the same one.
    if (indexSize + offsetSize + lengthSize == 0) {
      extents = std::min<std::uint64_t>(extents, 1);
    }
    Item *item = find(items, id);
    const bool wanted = item && composes(item->type) && !item->located && method <= 1;
    bool whole = true;
    for (std::uint64_t extent = 0; extent < extents && !body.failed(); ++extent) {
      body.read(indexSize);
      const std::uint64_t offset = body.read(offsetSize), length = body.read(lengthSize);
      whole = whole && (!wanted || gather(*item, method == 0 ? file : itemData, base, offset, length));
    }
    if (wanted && whole && !body.failed()) {
      item->located = true;
    }
  }
}

// The canvas a grid or overlay item's data declares; false when it is too short.
bool canvasSize(const Item &item, Size &size) {
  // A grid has its version, flags and rows and columns less one before the
  // size; an overlay its version, flags and a fill colour of four 16-bit values.
  const std::size_t at = item.type == fourCc("grid") ? 4 : 10;
  const bool wide = item.dataSize >= 2 && (item.data[1] & 1) != 0;
  ByteReader data(item.data, item.dataSize);
  data.read(static_cast<unsigned>(at));
  size.width = static_cast<std::uint32_t>(data.read(wide ? 4 : 2));
  size.height = static_cast<std::uint32_t>(data.read(wide ? 4 : 2));
  return !data.failed();
}

}  // namespace

bool readDerivedImages(const std::uint8_t *bytes, std::size_t size, std::vector<Size> &canvases) {
  canvases.clear();
  const ByteReader file(bytes, size);
  ByteReader top = file;
  Box box;
  while (nextBox(top, box) && box.type != fourCc("meta")) {
  }
  // libheif found the item boxes; a reading that does not is refused.
  if (box.type != fourCc("meta")) {
    return false;
  }
  ByteReader meta = box.body;
  readVersion(meta);
  // Each box as libheif takes it: the first of its type.
  std::optional<ByteReader> info, locations, references, itemData;
  const bool walked = forEachBox(meta, [&](const Box &child) {
    std::optional<ByteReader> *kept = child.type == fourCc("iinf")   ? &info
                                      : child.type == fourCc("iloc") ? &locations
                                      : child.type == fourCc("iref") ? &references
                                      : child.type == fourCc("idat") ? &itemData
                                                                     : nullptr;
    if (kept && !*kept) {
      *kept = child.body;
    }
    return true;
  });
  std::vector<Item> items;
  // A file without references has no derived images.
  if (!walked || !info || !listItems(*info, items) || (references && !derivationsResolve(*references, items))) {
    return false;
  }
  locate(locations.value_or(ByteReader()), file, itemData.value_or(ByteReader()), items);
  for (const Item &item : items) {
    if (!composes(item.type)) {
      continue;
    }
    Size canvas;
    if (!item.located || !canvasSize(item, canvas)) {
      return false;
    }
    canvases.push_back(canvas);
  }
  return true;
}

}  // namespace tessik32_tool
