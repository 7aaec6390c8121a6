/*
 * Converts between property-list bytes and the plain value tree, with a libplist tree as the step
 * between. Reading checks the objects of a binary list, lets libplist parse the bytes and copies
 * the nodes recursively into values. Writing builds nodes from values, turns them into XML text
 * and puts that into a temporary file which is renamed over the target. A Node owns the root of a
 * libplist tree, and a child passes to its parent once attached. Both recursions share one depth
 * limit, and failures come back as false or null with the reason in `error`.
 */
#include "platform/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/ChildProcess.h"
#include "platform/TextConversion.h"

namespace platform {
namespace {

// plist_t is an untyped pointer, so the owner is a unique_ptr to void. plist_free releases the
// children along with the node; hold only a root or a node not yet attached this way, never a
// child borrowed from a tree.
struct NodeDeleter {
  void operator()(void* node) const {
    if (node) plist_free(static_cast<plist_t>(node));
  }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct MallocDeleter {
  void operator()(char* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, MallocDeleter>;

// libplist nests without limit; a hostile file must not exhaust the stack.
constexpr int kMaxDepth = 512;

// libplist aborts the process (an assertion) when it hands out a dictionary
// key whose UTF-16 text holds U+0000, and any Info.plist or tool output may
// carry one. So the objects of a binary list are looked over first: a UTF-16
// string with a zero unit, or an object table that points outside the bytes,
// is refused here. Everything else is left to the library.
bool CheckBinaryObjects(std::string_view bytes, std::string& error) {
  auto refuse = [&](const char* what) {
    error = std::string("malformed binary property list: ") + what;
    return false;
  };
  const size_t size = bytes.size();
  // Eight bytes of signature and a 32-byte trailer are the least a list needs; the test also keeps
  // `size - 32` below from wrapping.
  if (size < 8 + 32) return refuse("too short");
  auto byteAt = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
  // Does no bounds check of its own: each caller must first have shown that `width` bytes from
  // `at` lie inside the list.
  auto bigEndian = [&](size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | byteAt(at + i);
    return value;
  };
  const size_t trailer = size - 32;
  const size_t offsetWidth = byteAt(trailer + 6);
  const uint64_t objectCount = bigEndian(trailer + 8, 8);
  const uint64_t tableOffset = bigEndian(trailer + 24, 8);
  // A width of 0 would divide by zero in the next test, and more than 8 bytes would not fit the
  // 64-bit value.
  if (offsetWidth < 1 || offsetWidth > 8) return refuse("bad offset size");
  // Dividing the room, rather than multiplying the count, keeps a huge count from overflowing.
  // With the table at byte 20, the trailer at 30 and 2-byte offsets, at most 5 objects are
  // accepted.
  if (tableOffset < 8 || tableOffset > trailer ||
      objectCount > (trailer - tableOffset) / offsetWidth)
    return refuse("object table outside the list");
  for (uint64_t i = 0; i < objectCount; ++i) {
    const uint64_t offset = bigEndian(tableOffset + i * offsetWidth, offsetWidth);
    if (offset < 8 || offset >= tableOffset) return refuse("object outside the list");
    const unsigned marker = byteAt(offset);
    if ((marker >> 4) != 0x6) continue;  // only UTF-16 strings
    // The low four bits give the number of 16-bit units, unless they are 15; then an integer
    // object with the count follows. Marker 0x63 means three units. The bytes 0x6F 0x10 0x14 mean
    // 20 units, and the text starts three bytes after the marker's own place.
    uint64_t count = marker & 0xF;
    size_t start = offset + 1;
    if (count == 0xF) {
      if (start >= tableOffset) return refuse("string length outside the list");
      const unsigned lengthMarker = byteAt(start);
      const size_t width = size_t(1) << (lengthMarker & 0x3);
      if ((lengthMarker >> 4) != 0x1 || start + 1 + width > tableOffset)
        return refuse("bad string length");
      count = bigEndian(start + 1, width);
      start += 1 + width;
    }
    // The room is halved instead of the count doubled, since a count read from 8 bytes could
    // overflow when doubled.
    if (count > (tableOffset - start) / 2) return refuse("string outside the list");
    // A unit counts as zero only when both its bytes are: "A" is stored as 0x00 0x41 and passes.
    for (uint64_t unit = 0; unit < count; ++unit) {
      if (byteAt(start + 2 * unit) == 0 && byteAt(start + 2 * unit + 1) == 0)
        return refuse("string holds a zero character");
    }
  }
  return true;
}

// The list library hands dates out only as 32-bit seconds, which wrap after
// 2069 and shift moments before 2001, although it keeps them exactly as a
// double. The exact value is read from, and a node made from, the one-object
// binary form of a date: "bplist00", the date object (0x33 and a big-endian
// double of seconds since 2001-01-01), a one-entry offset table and the
// trailer.
constexpr double kEarliestDate = -63113904000.0;  // 0001-01-01T00:00:00Z
constexpr double kLatestDate = 252423993599.0;    // 9999-12-31T23:59:59Z

// The upper bound is open and lies one second past the last one, so half a second after 23:59:59
// on the last day of 9999 still passes; ToNode then rounds it down to a second that can be
// written. NaN and the infinities are refused.
bool InDateRange(double seconds) {
  return std::isfinite(seconds) && seconds >= kEarliestDate && seconds < kLatestDate + 1;
}

// Serialises the single node, so that the date is the first object, right after the 8-byte
// signature: its marker is byte 8 and its double fills bytes 9 to 16, hence the minimum of 17. On
// failure `seconds` is left as it was.
bool DateSeconds(plist_t node, double& seconds) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  std::unique_ptr<char, decltype(&std::free)> holder(bytes, &std::free);
  if (!bytes || length < 17 || std::memcmp(bytes, "bplist00", 8) != 0 ||
      static_cast<unsigned char>(bytes[8]) != 0x33)
    return false;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(bytes[9 + i]);
  // The bits were put together by shifting, so they are already in the host's byte order and only
  // need to be reinterpreted as a double.
  std::memcpy(&seconds, &bits, sizeof seconds);
  return true;
}

// The 50 bytes are 8 of signature, 9 of date object, 1 of offset table and 32 of trailer. Bytes
// not set here stay zero, which also names object 0 as the root. The caller owns the returned
// node; it is null when libplist did not make a date of the bytes.
plist_t DateNode(double seconds) {
  unsigned char list[50] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
  uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  for (int i = 0; i < 8; ++i) list[9 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  list[17] = 8;  // the offset table: the object at byte 8
  unsigned char* trailer = list + 18;
  trailer[6] = 1;    // offset size
  trailer[7] = 1;    // object reference size
  trailer[15] = 1;   // one object
  trailer[31] = 17;  // the offset table's place
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(list), sizeof list, &node);
  if (node && plist_get_node_type(node) != PLIST_DATE) {
    plist_free(node);
    node = nullptr;
  }
  return node;
}

// Copies a node and everything below it into `out`, which is assigned only once the whole subtree
// has converted. The node is borrowed and stays with its tree. The root has depth 0, so 513 levels
// pass and the next one is refused before recursion goes further.
bool FromNode(plist_t node, PlistValue& out, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "property list nested too deeply";
    return false;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      out = PlistValue(flag != 0);
      return true;
    }
    case PLIST_UINT: {
      // libplist keeps every integer in 64 bits; negative ones come back in
      // two's complement, which is what the signed reading gives.
      uint64_t number = 0;
      plist_get_uint_val(node, &number);
      out = PlistValue(static_cast<int64_t>(number));
      return true;
    }
    case PLIST_REAL: {
      double number = 0;
      plist_get_real_val(node, &number);
      out = PlistValue(number);
      return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      // The text still belongs to the node, so it is copied, by its reported length rather than up
      // to a zero byte.
      out = PlistValue(std::string(text ? text : "", text ? length : 0));
      return true;
    }
    case PLIST_DATE: {
      double seconds = 0;
      if (!DateSeconds(node, seconds)) {
        error = "unreadable date in property list";
        return false;
      }
      if (!InDateRange(seconds)) {
        error = "date in property list outside the years 1 to 9999";
        return false;
      }
      out = PlistValue(PlistDate{seconds});
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      PlistData data;
      if (bytes) data.assign(bytes, bytes + length);
      out = PlistValue(std::move(data));
      return true;
    }
    case PLIST_ARRAY: {
      PlistArray array;
      uint32_t count = plist_array_get_size(node);
      array.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        PlistValue item;
        if (!FromNode(plist_array_get_item(node, i), item, depth + 1, error)) return false;
        array.push_back(std::move(item));
      }
      out = PlistValue(std::move(array));
      return true;
    }
    case PLIST_DICT: {
      PlistDict dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      // The iterator is the caller's to free; the holder does that also on the early return when a
      // child fails to convert.
      std::unique_ptr<void, decltype(&std::free)> iterHolder(it, &std::free);
      for (;;) {
        char* rawKey = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &rawKey, &child);
        // Each step hands out a fresh copy of the key, which has to be freed even for a repeated
        // key that is then not stored.
        MallocText key(rawKey);
        if (!child) break;
        PlistValue item;
        if (!FromNode(child, item, depth + 1, error)) return false;
        // The first occurrence of a repeated key wins, as the XML reader keeps it.
        dict.emplace(key ? key.get() : "", std::move(item));
      }
      out = PlistValue(std::move(dict));
      return true;
    }
    // The value model has no UID type, so a UID becomes a plain integer and is written back as an
    // integer.
    case PLIST_UID: {
      uint64_t number = 0;
      plist_get_uid_val(node, &number);
      out = PlistValue(static_cast<int64_t>(number));
      return true;
    }
    default:
      error = "property list holds a value of unknown type";
      return false;
  }
}

// The reverse of FromNode: picks the overload for the type the value holds and recurses through
// arrays and dictionaries. When a child fails, null travels up and each partly built container is
// freed by its Node on the way.
Node ToNode(const PlistValue& value, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "property list nested too deeply";
    return nullptr;
  }
  struct Visitor {
    int depth;
    std::string& error;
    Node operator()(const std::string& text) const {
      // Tested before c_str() is used, because libplist reads that pointer only up to the first
      // zero byte and would cut the text short.
      if (!IsXmlText(text)) {
        error = "a property-list string holds text XML cannot carry";
        return nullptr;
      }
      return Node(plist_new_string(text.c_str()));
    }
    Node operator()(int64_t number) const {
      return Node(plist_new_uint(static_cast<uint64_t>(number)));
    }
    Node operator()(double number) const { return Node(plist_new_real(number)); }
    Node operator()(bool flag) const { return Node(plist_new_bool(flag ? 1 : 0)); }
    Node operator()(const PlistDate& date) const {
      if (!InDateRange(date.secondsSinceReference)) {
        error = "date outside the years 1 to 9999";
        return nullptr;
      }
      // The XML form holds whole seconds; the second that holds the moment
      // is written, also before the reference date.
      Node node(DateNode(std::floor(date.secondsSinceReference)));
      if (!node) error = "cannot make a date";
      return node;
    }
    Node operator()(const PlistData& data) const {
      return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    Node operator()(const PlistArray& array) const {
      Node node(plist_new_array());
      for (const auto& item : array) {
        Node child = ToNode(item, depth + 1, error);
        if (!child) return nullptr;
        // The array takes ownership of the child, so the Node must let go of it here; otherwise
        // the child would be freed twice.
        plist_array_append_item(node.get(), child.release());
      }
      return node;
    }
    Node operator()(const PlistDict& dict) const {
      Node node(plist_new_dict());
      // std::map iterates in ascending byte order, so the keys are written sorted.
      for (const auto& [key, item] : dict) {
        if (!IsXmlText(key)) {
          error = "a property-list key holds text XML cannot carry";
          return nullptr;
        }
        Node child = ToNode(item, depth + 1, error);
        if (!child) return nullptr;
        plist_dict_set_item(node.get(), key.c_str(), child.release());
      }
      return node;
    }
  };
  return std::visit(Visitor{depth, error}, value.storage());
}

// write may take fewer bytes than asked for, so the loop moves on by what was accepted. A call
// interrupted by a signal is repeated; any other error ends the loop with errno still set for the
// caller's message.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string Describe(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

const PlistValue* PlistValue::Find(const std::string& key) const {
  const auto* dict = Get<PlistDict>();
  if (!dict) return nullptr;
  auto it = dict->find(key);
  return it == dict->end() ? nullptr : &it->second;
}

bool PropertyList::Parse(std::string_view bytes, PlistValue& out, std::string& error) {
  if (bytes.empty()) {
    error = "empty property list";
    return false;
  }
  // libplist takes the length as 32 bits, and the cast below would silently shorten a larger one.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
    error = "property list too large";
    return false;
  }
  // This has to come before plist_from_memory, as the library's assertion would end the process
  // before an error could be returned.
  if (bytes.substr(0, 8) == "bplist00" && !CheckBinaryObjects(bytes, error)) return false;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  Node root(raw);
  if (!root) {
    error = bytes.substr(0, 8) == "bplist00" ? "malformed binary property list"
                                             : "malformed XML property list";
    return false;
  }
  // Converting into a local value keeps a failure halfway through the tree from reaching `out`.
  PlistValue value;
  if (!FromNode(root.get(), value, 0, error)) return false;
  out = std::move(value);
  return true;
}

bool PropertyList::ReadFile(const std::string& path, PlistValue& out, std::string& error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = Describe("cannot open property list", path, errno);
    return false;
  }
  std::string bytes;
  char buffer[16384];
  // Reads until end of file instead of relying on a size asked for beforehand.
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Describe("cannot read property list", path, errno);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  std::string why;
  if (!Parse(bytes, out, why)) {
    error = why + " in " + path;
    return false;
  }
  return true;
}

bool PropertyList::ToXml(const PlistValue& value, std::string& xml, std::string& error) {
  Node root = ToNode(value, 0, error);
  if (!root) return false;
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &text, &length);
  MallocText holder(text);
  if (!text) {
    error = "cannot form the XML property list";
    return false;
  }
  xml.assign(text, length);
  return true;
}

bool PropertyList::WriteXmlFile(const std::string& path, const PlistValue& value,
                                std::string& error, unsigned newFileMode) {
  std::string xml;
  // The XML is formed before the disk is touched, so a value that cannot be written creates no
  // temporary file.
  if (!ToXml(value, xml, error)) {
    error += " (writing " + path + ")";
    return false;
  }
  struct stat old {};
  bool exists = ::stat(path.c_str(), &old) == 0;

  std::string::size_type slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "/a/b.plist" gives "/a/.b.plist.XXXXXX". The same folder means the same file system, which
  // rename needs; mkostemp replaces the X's in `temp` itself, so the later calls use the real
  // name.
  std::string temp = folder + "." + base + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) {
    error = Describe("cannot create a temporary file for", path, errno);
    return false;
  }
  auto fail = [&](const char* what) {
    // Saved first, because unlink may overwrite errno before the message is formed.
    int err = errno;
    ::unlink(temp.c_str());
    error = Describe(what, path, err);
    return false;
  };
  if (!WriteAll(fd.Get(), xml.data(), xml.size())) return fail("cannot write");
  if (exists) {
    // Owner first: changing it clears the setuid bit, which the mode then restores.
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
      return fail("cannot set the owner of");
    // mkostemp makes the file readable and writable by its owner only, so the mode must be set
    // explicitly. The mask drops the file-type bits that st_mode also holds.
    if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) return fail("cannot set the mode of");
  } else if (::fchmod(fd.Get(), newFileMode & 07777) != 0) {
    return fail("cannot set the mode of");
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd.Get()) != 0) return fail("cannot write");
  // close can still report a write error, so its result counts. Release gives up the descriptor
  // first, so that UniqueFd does not close it again.
  if (::close(fd.Release()) != 0) return fail("cannot write");
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");
  return true;
}

}  // namespace platform
