#include "foundation/XmlDocument.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/MacUtils.h"
#include "foundation/XmlDocumentBuilder.h"
#include "foundation/XmlException.h"
#include "platform/UniqueFd.h"

namespace {

const xmlChar* AsXml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

enum class TextCheck { kOk, kNotUtf8, kNotXml };

// Whether `text` is UTF-8 made only of characters that an XML 1.0 document can
// carry (a control character other than tab, line feed and carriage return, or
// U+FFFE and U+FFFF, cannot be written even as a character reference).
TextCheck CheckText(const char* text, size_t size) {
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = at + size;
  bool xmlOk = true;
  while (at < end) {
    unsigned char c = *at;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') xmlOk = false;
      ++at;
      continue;
    }
    int length;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return TextCheck::kNotUtf8;
    }
    if (end - at < length) return TextCheck::kNotUtf8;
    for (int i = 1; i < length; ++i) {
      if ((at[i] & 0xC0) != 0x80) return TextCheck::kNotUtf8;
      code = (code << 6) | (at[i] & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return TextCheck::kNotUtf8;
    }
    if (code == 0xFFFE || code == 0xFFFF) xmlOk = false;
    at += length;
  }
  return xmlOk ? TextCheck::kOk : TextCheck::kNotXml;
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
bool OnlyWhitespace(const std::string& value) {
  if (value.empty()) return false;
  for (char c : value)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// Adds a whitespace-only value to `node` as CDATA sections and carriage
// returns; false when a node cannot be made.
bool AddWhitespaceValue(xmlDocPtr doc, xmlNodePtr node, const std::string& value) {
  std::string run;
  auto addSection = [&] {
    xmlNodePtr section = xmlNewCDataBlock(doc, AsXml(run.c_str()), static_cast<int>(run.size()));
    run.clear();
    return section && xmlAddChild(node, section);
  };
  for (char c : value) {
    if (c != '\r') {
      run += c;
      continue;
    }
    if (!addSection()) return false;
    xmlNodePtr text = xmlNewDocText(doc, AsXml("\r"));
    if (!text || !xmlAddChild(node, text)) return false;
  }
  return addSection();
}

void WriteWhitespaceValue(xmlOutputBufferPtr out, const std::string& value) {
  xmlOutputBufferWriteString(out, "<![CDATA[");
  for (char c : value) {
    if (c == '\r')
      xmlOutputBufferWriteString(out, "]]>&#13;<![CDATA[");
    else
      xmlOutputBufferWrite(out, 1, &c);
  }
  xmlOutputBufferWriteString(out, "]]>");
}

struct DocDeleter {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct NodeDeleter {
  void operator()(xmlNodePtr node) const { xmlFreeNode(node); }
};
struct BufferDeleter {
  void operator()(xmlBufferPtr buffer) const { xmlBufferFree(buffer); }
};
struct OutputDeleter {
  void operator()(xmlOutputBufferPtr out) const { xmlOutputBufferClose(out); }
};

// Adds the attributes of `element` to `node`; false when one cannot be written.
bool AddAttributes(const XmlNode::XmlNodeImpl& element, xmlNodePtr node) {
  for (const auto& [name, value] : element.attributes) {
    if (!WritableName(name) || !WritableText(value.data(), value.size())) return false;
    if (!xmlNewProp(node, AsXml(name.c_str()), AsXml(value.c_str()))) return false;
  }
  return true;
}

// The libxml2 tree of one element and its subtree, in the model's orders:
// attributes by name, the value as the element's first child, then the
// children in order. Null when some name or text cannot be written.
xmlNodePtr BuildSubtree(const XmlNode::XmlNodeImpl& top, xmlDocPtr doc) {
  std::string text;
  auto makeElement = [&](const XmlNode::XmlNodeImpl& element, xmlNodePtr parent) -> xmlNodePtr {
    if (!WritableName(element.name)) return nullptr;
    text.assign(element.value.begin(), element.value.end());
    if (!WritableText(text.data(), text.size())) return nullptr;
    const bool whitespace = OnlyWhitespace(text);
    const xmlChar* content = text.empty() || whitespace ? nullptr : AsXml(text.c_str());
    xmlNodePtr node;
    if (parent) {
      // Literal text: "&" and "<" in the value are written escaped.
      node = xmlNewTextChild(parent, nullptr, AsXml(element.name.c_str()), content);
    } else {
      node = xmlNewDocNode(doc, nullptr, AsXml(element.name.c_str()), nullptr);
      if (node && content && !xmlAddChild(node, xmlNewDocText(doc, content))) {
        xmlFreeNode(node);
        return nullptr;
      }
    }
    if (node &&
        (!AddAttributes(element, node) || (whitespace && !AddWhitespaceValue(doc, node, text)))) {
      if (!parent) xmlFreeNode(node);
      return nullptr;
    }
    return node;
  };

  std::unique_ptr<xmlNode, NodeDeleter> subtree(makeElement(top, nullptr));
  if (!subtree) return nullptr;
  struct Pending {
    const XmlNode::XmlNodeImpl* element;
    xmlNodePtr parent;
  };
  std::vector<Pending> pending;
  for (auto it = top.children.rbegin(); it != top.children.rend(); ++it) {
    pending.push_back({it->get(), subtree.get()});
  }
  while (!pending.empty()) {
    Pending next = pending.back();
    pending.pop_back();
    xmlNodePtr node = makeElement(*next.element, next.parent);
    if (!node) return nullptr;
    const auto& children = next.element->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      pending.push_back({it->get(), node});
    }
  }
  return subtree.release();
}

// Writes the document to `out` through libxml2's serializer. The root's own
// tags are written here and each child of the root is built, serialised and
// freed in turn, so a large document never exists twice in memory; the output
// is what serialising the whole tree at once would give. False when a name or
// text cannot be written or the output fails.
bool WriteDocument(const XmlNode::XmlNodeImpl& root, xmlOutputBufferPtr out) {
  std::unique_ptr<xmlDoc, DocDeleter> doc(xmlNewDoc(AsXml("1.0")));
  if (!doc) return false;
  // Names shared through a dictionary: one copy per distinct name rather than
  // one per element and attribute. The document frees it.
  doc->dict = xmlDictCreate();
  if (!doc->dict) return false;

  // The root without its children gives the start tag's attributes.
  std::unique_ptr<xmlNode, NodeDeleter> shell(
      xmlNewDocNode(doc.get(), nullptr, AsXml(root.name.c_str()), nullptr));
  if (!WritableName(root.name) || !shell || !AddAttributes(root, shell.get())) return false;
  std::string value(root.value.begin(), root.value.end());
  if (!WritableText(value.data(), value.size())) return false;

  xmlOutputBufferWriteString(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<");
  xmlOutputBufferWriteString(out, root.name.c_str());
  std::unique_ptr<xmlBuffer, BufferDeleter> escaped(xmlBufferCreate());
  if (!escaped) return false;
  for (xmlAttrPtr attribute = shell->properties; attribute; attribute = attribute->next) {
    xmlBufferEmpty(escaped.get());
    const xmlChar* text = attribute->children ? attribute->children->content : AsXml("");
    xmlAttrSerializeTxtContent(escaped.get(), doc.get(), attribute, text);
    xmlOutputBufferWriteString(out, " ");
    xmlOutputBufferWriteString(out, reinterpret_cast<const char*>(attribute->name));
    xmlOutputBufferWriteString(out, "=\"");
    xmlOutputBufferWrite(out, xmlBufferLength(escaped.get()),
                         reinterpret_cast<const char*>(xmlBufferContent(escaped.get())));
    xmlOutputBufferWriteString(out, "\"");
  }
  if (value.empty() && root.children.empty()) {
    xmlOutputBufferWriteString(out, "/>\n");
  } else {
    xmlOutputBufferWriteString(out, ">");
    // The serializer indents only elements without text: mixed content keeps
    // its exact characters.
    const bool indent = value.empty();
    if (OnlyWhitespace(value))
      WriteWhitespaceValue(out, value);
    else if (!value.empty())
      xmlOutputBufferWriteEscape(out, AsXml(value.c_str()), nullptr);
    for (const auto& child : root.children) {
      std::unique_ptr<xmlNode, NodeDeleter> subtree(BuildSubtree(*child, doc.get()));
      if (!subtree) return false;
      if (indent) xmlOutputBufferWriteString(out, "\n  ");
      xmlNodeDumpOutput(out, doc.get(), subtree.get(), 1, indent ? 1 : 0, "utf-8");
      if (out->error) return false;
    }
    if (indent) xmlOutputBufferWriteString(out, "\n");
    xmlOutputBufferWriteString(out, "</");
    xmlOutputBufferWriteString(out, root.name.c_str());
    xmlOutputBufferWriteString(out, ">\n");
  }
  return out->error == 0 && xmlOutputBufferFlush(out) >= 0 && out->error == 0;
}

// Keeps libxml2's messages about a failing write off the standard error for
// the life of the object; the save reports through its result. The handler is
// the calling thread's own, so other threads are not affected.
class QuietLibraryErrors {
 public:
  QuietLibraryErrors()
      : previous_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
  }
  ~QuietLibraryErrors() { xmlSetStructuredErrorFunc(previousContext_, previous_); }
  QuietLibraryErrors(const QuietLibraryErrors&) = delete;
  QuietLibraryErrors& operator=(const QuietLibraryErrors&) = delete;

 private:
  xmlStructuredErrorFunc previous_;
  void* previousContext_;
};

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
  XmlDocumentBuilder::InitialiseLibrary();
  QuietLibraryErrors quiet;
  const XmlNode::XmlNodeImpl& root = *impl_->documentElement;
  auto write = [&root](int fd) {
    // Closing the buffer leaves the descriptor open.
    std::unique_ptr<xmlOutputBuffer, OutputDeleter> out(xmlOutputBufferCreateFd(fd, nullptr));
    return out && WriteDocument(root, out.get());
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
