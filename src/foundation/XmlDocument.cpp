#include "foundation/XmlDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/MacUtils.h"
#include "foundation/XmlDocumentBuilder.h"
#include "foundation/XmlException.h"
#include "platform/TextConversion.h"
#include "platform/UniqueFd.h"

namespace {

enum class TextCheck { kOk, kNotUtf8, kNotXml };

// Whether `text` is UTF-8 made only of characters that an XML 1.0 document can
// carry.
TextCheck CheckText(const char* text, size_t size) {
  const std::string_view view(text, size);
  if (!platform::IsValidUtf8(view)) return TextCheck::kNotUtf8;
  return platform::IsXmlText(view) ? TextCheck::kOk : TextCheck::kNotXml;
}

// Checks one text for the file; false when XML cannot carry it. Text that is
// not UTF-8 raises the platform conversion's error, as it does everywhere else.
bool WritableText(const char* text, size_t size) {
  switch (CheckText(text, size)) {
    case TextCheck::kOk:
      return true;
    case TextCheck::kNotXml:
      return false;
    case TextCheck::kNotUtf8:
      // Throws unless the bad bytes lie after a zero byte, which XML cannot
      // carry either.
      MacUtils::UTF8StdStringCreateCFStringRef(std::string(text, size));
      return false;
  }
  return false;
}

// The Name production of XML 1.0 (fifth edition), the rule the reader applies:
// whatever name loads can be saved again, and nothing else is written.
bool IsNameStartChar(char32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool WritableName(const std::string& name) {
  if (name.empty() || !WritableText(name.data(), name.size())) return false;
  // The text is valid UTF-8 here.
  const auto* at = reinterpret_cast<const unsigned char*>(name.data());
  const unsigned char* end = at + name.size();
  bool first = true;
  while (at < end) {
    char32_t code = *at;
    int length = 1;
    if (code >= 0xF0) {
      length = 4;
      code &= 0x07;
    } else if (code >= 0xE0) {
      length = 3;
      code &= 0x0F;
    } else if (code >= 0xC0) {
      length = 2;
      code &= 0x1F;
    }
    for (int i = 1; i < length; ++i) code = (code << 6) | (at[i] & 0x3F);
    if (!(first ? IsNameStartChar(code) : IsNameChar(code))) return false;
    first = false;
    at += length;
  }
  return true;
}

// The reader drops text that is only whitespace (the indentation between
// elements), so a value made only of whitespace is written as CDATA, which it
// keeps. A carriage return cannot stand in CDATA (the reader would turn it
// into a line feed): it goes between sections as a character reference.
bool OnlyWhitespace(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// The document's bytes on their way to a descriptor, in large writes.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(kChunk + 4096); }
  void Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kChunk) Flush();
  }
  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kChunk) Flush();
  }
  // False once a write has failed; later output is dropped.
  bool Flush() {
    const char* at = buffer_.data();
    size_t left = failed_ ? 0 : buffer_.size();
    while (left > 0) {
      ssize_t written = ::write(fd_, at, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        failed_ = true;
        break;
      }
      at += written;
      left -= static_cast<size_t>(written);
    }
    buffer_.clear();
    return !failed_;
  }

 private:
  static constexpr size_t kChunk = 256 * 1024;
  int fd_;
  bool failed_ = false;
  std::string buffer_;
};

// The entity of a markup character, or the character reference of a carriage
// return (so that the reader gives it back rather than a line feed); null for
// any other character.
const char* MarkupEntity(char c) {
  switch (c) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '\r':
      return "&#13;";
    default:
      return nullptr;
  }
}

// Character data: markup characters and a carriage return escaped; everything
// else (non-ASCII included) as it is.
void PutText(Output& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = MarkupEntity(text[i]);
    if (!entity) continue;
    out.Put(text.substr(start, i - start));
    out.Put(entity);
    start = i + 1;
  }
  out.Put(text.substr(start));
}

// An attribute value between double quotes: the characters the reader would
// normalise (tab, line feed, carriage return) as references, markup and the
// quote as entities, and every non-ASCII character as a hexadecimal
// character reference. The text is valid UTF-8 here.
void PutAttributeValue(Output& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* entity;
    switch (c) {
      case '\n':
        entity = "&#10;";
        break;
      case '\t':
        entity = "&#9;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        entity = MarkupEntity(text[i]);
        break;
    }
    if (!entity && c < 0x80) {
      ++i;
      continue;
    }
    out.Put(text.substr(start, i - start));
    if (entity) {
      out.Put(entity);
      ++i;
    } else {
      int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      char32_t code = c & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
      for (int k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      char digits[8];
      int count = 0;
      do {
        digits[count++] = kHex[code & 0xF];
        code >>= 4;
      } while (code);
      out.Put("&#x");
      while (count) out.Put(digits[--count]);
      out.Put(';');
      i += length;
    }
    start = i;
  }
  out.Put(text.substr(start));
}

void PutWhitespaceValue(Output& out, std::string_view value) {
  out.Put("<![CDATA[");
  for (char c : value) {
    if (c == '\r')
      out.Put("]]>&#13;<![CDATA[");
    else
      out.Put(c);
  }
  out.Put("]]>");
}

// Indentation stops growing at 30 levels (60 spaces), as the reader's own
// serializer does, so that files written before keep their bytes.
void PutIndent(Output& out, int level) {
  static const std::string kSpaces(60, ' ');
  out.Put(std::string_view(kSpaces).substr(0, 2 * static_cast<size_t>(std::min(level, 30))));
}

bool WritableAttributes(const XmlNode::XmlNodeImpl& element) {
  for (const auto& [name, value] : element.attributes)
    if (!WritableName(name) || !WritableText(value.data(), value.size())) return false;
  return true;
}

void PutStartTag(Output& out, const XmlNode::XmlNodeImpl& element) {
  out.Put('<');
  out.Put(element.name);
  for (const auto& [name, value] : element.attributes) {
    out.Put(' ');
    out.Put(name);
    out.Put("=\"");
    PutAttributeValue(out, value);
    out.Put('"');
  }
}

// The element's value as its first content: CDATA when it is only whitespace.
void PutValue(Output& out, std::string_view value) {
  if (OnlyWhitespace(value))
    PutWhitespaceValue(out, value);
  else
    PutText(out, value);
}

// Writes one child of the root and its subtree, in the model's orders:
// attributes by name, the value first, then the children in order. With
// `indent`, elements without a value put each child on a line of its own,
// indented two spaces a level below `level`; an element with a value keeps
// its whole content on one line (mixed content keeps its exact characters).
// Each element's name and texts are checked before it is written; false when
// one cannot be written. Iterative, so a deep tree cannot overflow the stack.
bool WriteSubtree(Output& out, const XmlNode::XmlNodeImpl& top, bool indent, int level) {
  struct Open {
    const XmlNode::XmlNodeImpl* element;
    size_t next;  // the next child to write
    bool indent;  // whether its children go on lines of their own
    int level;    // the level of its children
  };
  std::vector<Open> open;
  // Writes the start of `element`: 1 when that completes it (an empty
  // element), 0 when it is left open for its children, -1 when it cannot be
  // written.
  auto start = [&](const XmlNode::XmlNodeImpl& element, bool outerIndent, int at) -> int {
    if (!WritableName(element.name) || !WritableText(element.value.data(), element.value.size()) ||
        !WritableAttributes(element))
      return -1;
    PutStartTag(out, element);
    if (element.value.empty() && element.children.empty()) {
      out.Put("/>");
      return 1;
    }
    out.Put('>');
    const bool inner = outerIndent && element.value.empty();
    if (inner) out.Put('\n');
    PutValue(out, std::string_view(element.value.data(), element.value.size()));
    open.push_back({&element, 0, inner, at + 1});
    return 0;
  };
  if (start(top, indent, level) < 0) return false;
  while (!open.empty()) {
    Open& current = open.back();
    if (current.next == current.element->children.size()) {
      if (current.indent) PutIndent(out, current.level - 1);
      out.Put("</");
      out.Put(current.element->name);
      out.Put('>');
      open.pop_back();
      if (!open.empty() && open.back().indent) out.Put('\n');
      continue;
    }
    const XmlNode::XmlNodeImpl& child = *current.element->children[current.next++];
    const bool childIndent = current.indent;
    const int childLevel = current.level;
    if (childIndent) PutIndent(out, childLevel);
    int done = start(child, childIndent, childLevel);  // may move `open`
    if (done < 0) return false;
    if (done == 1 && childIndent) out.Put('\n');
  }
  return true;
}

// Writes the document: the declaration, then the root with its attributes,
// its value and its children, each child of an element without a value on a
// line of its own. False when a name or text cannot be written or the output
// fails; what was written is then incomplete.
bool WriteDocument(const XmlNode::XmlNodeImpl& root, Output& out) {
  if (!WritableName(root.name) || !WritableAttributes(root)) return false;
  std::string_view value(root.value.data(), root.value.size());
  if (!WritableText(value.data(), value.size())) return false;

  out.Put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
  PutStartTag(out, root);
  if (value.empty() && root.children.empty()) {
    out.Put("/>\n");
  } else {
    out.Put('>');
    const bool indent = value.empty();
    PutValue(out, value);
    for (const auto& child : root.children) {
      if (indent) out.Put("\n  ");
      if (!WriteSubtree(out, *child, indent, 1)) return false;
    }
    if (indent) out.Put('\n');
    out.Put("</");
    out.Put(root.name);
    out.Put(">\n");
  }
  return out.Flush();
}

// A file under a temporary name that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    CloseFile();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Created exclusively and without following links; the mode is the one a
  // new file would get (0666 less the umask).
  bool Create(const std::string& folder, const std::string& baseName) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      std::string candidate = folder + "/." + baseName + "." + suffix + ".tmp";
      int fd =
          ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        path_ = candidate;
        fd_ = fd;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  int Fd() const { return fd_; }
  bool CloseFile() {
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  const std::string& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// Puts what `write` writes to a descriptor at `path`, as a whole or not at all.
bool ReplaceFile(const std::string& path, const std::function<bool(int)>& write, bool overwrite) {
  size_t slash = path.rfind('/');
  std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string baseName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (baseName.empty() || path.find('\0') != std::string::npos) return false;

  TemporaryFile temporary;
  if (!temporary.Create(folder, baseName)) return false;
  struct stat previous;
  if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
    // A replaced file keeps its mode and owner; setting the owner is allowed
    // only to root or when it does not change, so its failure is not an error.
    if (::fchown(temporary.Fd(), previous.st_uid, previous.st_gid) != 0) {
      (void)::fchown(temporary.Fd(), static_cast<uid_t>(-1), previous.st_gid);
    }
    if (::fchmod(temporary.Fd(), previous.st_mode & 07777) != 0) return false;
  }
  if (!write(temporary.Fd()) || ::fsync(temporary.Fd()) != 0 || !temporary.CloseFile()) {
    return false;
  }
  bool linked = false;
  if (overwrite) {
    if (::rename(temporary.Path().c_str(), path.c_str()) != 0) return false;
  } else if (::renameat2(AT_FDCWD, temporary.Path().c_str(), AT_FDCWD, path.c_str(),
                         RENAME_NOREPLACE) != 0) {
    // File systems without the flag: a hard link fails as well when the name
    // is taken (the temporary name is then removed as on failure).
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(temporary.Path().c_str(), path.c_str()) != 0) return false;
    linked = true;
  }
  if (!linked) temporary.Keep();  // renamed: the temporary name is gone
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) (void)::fsync(dir.Get());
  return true;
}

}  // namespace

XmlDocument::XmlDocument() : impl_(std::make_shared<XmlDocumentImpl>()) {}

XmlDocument::~XmlDocument() {
  if (impl_) impl_->Release();
}

XmlDocument::XmlDocumentImpl::~XmlDocumentImpl() { Release(); }

void XmlDocument::XmlDocumentImpl::Release() {
  if (documentElement) documentElement->Release();
  documentElement.reset();
}

bool XmlDocument::Load(const std::string& path, std::shared_ptr<XmlDocument>& document) {
  std::string error;
  return Load(path, document, error);
}

bool XmlDocument::Load(const std::string& path, std::shared_ptr<XmlDocument>& document,
                       std::string& error) {
  if (CheckText(path.data(), path.size()) == TextCheck::kNotUtf8) {
    MacUtils::UTF8StdStringCreateCFStringRef(path);
  }
  if (path.find('\0') != std::string::npos) {
    // The system would open a shorter path than the one asked for.
    error = path.c_str() + std::string(": path holds a zero byte");
    return false;
  }
  // Non-blocking, so that a FIFO put at the path cannot hang the load before
  // the type check refuses it.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status;
  if (::fstat(file.Get(), &status) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  // Read the size fstat gave, then go on in small steps while the file still
  // grows, without zero-filling a large block just to find its end.
  std::vector<char> data(static_cast<size_t>(status.st_size));
  size_t filled = 0;
  char more[4096];
  for (;;) {
    const bool full = filled == data.size();
    ssize_t got = full ? ::read(file.Get(), more, sizeof more)
                       : ::read(file.Get(), data.data() + filled, data.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    if (full) data.insert(data.end(), more, more + got);
    filled += static_cast<size_t>(got);
  }
  return XmlDocumentBuilder::Parse(data.data(), filled, path, document, error);
}

bool XmlDocument::CreateDocument(const std::string& rootName,
                                 std::shared_ptr<XmlDocument>& document) {
  if (rootName.empty()) throw XmlException("Invalid root element name");
  auto created = std::make_shared<XmlDocument>();
  auto root = std::make_shared<XmlNode::XmlNodeImpl>();
  root->name = rootName;
  root->documentRoot = root;
  created->impl_->documentElement = std::move(root);
  document = std::move(created);
  return true;
}

bool XmlDocument::Save(const std::string& path, bool overwrite) const {
  if (!overwrite && FileSystemUtils::Exists(FileSystemPath(path))) return false;
  if (!impl_->documentElement) return false;
  const XmlNode::XmlNodeImpl& root = *impl_->documentElement;
  auto write = [&root](int fd) {
    Output out(fd);
    return WriteDocument(root, out);
  };
  return ReplaceFile(path, write, overwrite);
}

XmlNode XmlDocument::CreateNode(const std::string& name) const {
  XmlNode node(this);
  node.impl_->name = name;
  node.impl_->documentRoot = impl_->documentElement;
  return node;
}

XmlNode XmlDocument::DocumentElement() const {
  if (!impl_->documentElement) return XmlNode(this);
  return XmlNode(this, impl_->documentElement);
}
