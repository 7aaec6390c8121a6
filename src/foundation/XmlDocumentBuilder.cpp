#include "foundation/XmlDocumentBuilder.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/XmlDocument.h"

namespace {

const xmlChar* AsXml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* AsChars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string QualifiedName(const xmlChar* prefix, const xmlChar* localName) {
  std::string name;
  if (prefix) {
    name = AsChars(prefix);
    name += ':';
  }
  name += AsChars(localName);
  return name;
}

// Without entity substitution, libxml2 leaves "&" in an attribute value only as
// "&#38;" (a literal ampersand) or as "&name;" (a reference to a non-predefined
// entity). The first is the character; the second leaves nothing.
std::string DecodeAttributeValue(const char* begin, const char* end) {
  const char* amp = static_cast<const char*>(std::memchr(begin, '&', end - begin));
  if (!amp) return std::string(begin, end);
  std::string value(begin, amp);
  const char* at = amp;
  while (at < end) {
    if (*at != '&') {
      value += *at++;
      continue;
    }
    if (end - at >= 5 && std::memcmp(at, "&#38;", 5) == 0) {
      value += '&';
      at += 5;
      continue;
    }
    const char* semicolon = static_cast<const char*>(std::memchr(at, ';', end - at));
    at = semicolon ? semicolon + 1 : end;
  }
  return value;
}

}  // namespace

class XmlDocumentBuilder::SaxBuilder {
 public:
  explicit SaxBuilder(xmlParserCtxtPtr context) : context_(context) {
    std::memset(&emptyEntity_, 0, sizeof emptyEntity_);
    emptyEntity_.type = XML_ENTITY_DECL;
    emptyEntity_.etype = XML_INTERNAL_GENERAL_ENTITY;
    emptyEntity_.name = AsXml("empty");
    emptyEntity_.content = const_cast<xmlChar*>(AsXml(""));
    emptyEntity_.orig = nullptr;
    emptyEntity_.length = 0;
  }

  // The parser keeps the raw text of a declared entity in the entity that
  // stands for it, here the shared empty one.
  ~SaxBuilder() {
    if (emptyEntity_.orig) xmlFree(emptyEntity_.orig);
    if (emptyEntity_.children) xmlFreeNodeList(emptyEntity_.children);
  }
  SaxBuilder(const SaxBuilder&) = delete;
  SaxBuilder& operator=(const SaxBuilder&) = delete;

  static void Install(xmlSAXHandler& sax) {
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &SaxBuilder::StartElement;
    sax.endElementNs = &SaxBuilder::EndElement;
    sax.characters = &SaxBuilder::Characters;
    sax.ignorableWhitespace = &SaxBuilder::Characters;
    sax.cdataBlock = &SaxBuilder::CData;
    sax.comment = &SaxBuilder::Comment;
    sax.processingInstruction = &SaxBuilder::ProcessingInstruction;
    sax.reference = &SaxBuilder::Reference;
    sax.getEntity = &SaxBuilder::GetEntity;
    sax.getParameterEntity = &SaxBuilder::GetParameterEntity;
    sax.serror = &SaxBuilder::StructuredError;
    // Declarations, external subsets and entity resolution stay unset: nothing a
    // file declares is stored, loaded or expanded.
  }

  std::shared_ptr<XmlDocument> document;
  std::string errorMessage;
  int errorLine = 0;
  bool failed = false;

 private:
  using Impl = XmlNode::XmlNodeImpl;

  static SaxBuilder& From(void* context) { return *static_cast<SaxBuilder*>(context); }

  // A C++ exception must not unwind through libxml2's C frames.
  template <typename Step>
  void Guard(Step step) {
    if (failed) return;
    try {
      step();
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

  void Fail(const std::string& message) {
    if (!failed) {
      failed = true;
      errorMessage = message;
      errorLine = xmlSAX2GetLineNumber(context_);
    }
    xmlStopParser(context_);
  }

  void Flush() {
    if (pending_.empty()) return;
    if (!open_.empty()) {
      // Whitespace next to a whitespace-only CDATA section is part of a value
      // the writer spelled out that way (it cannot put a carriage return in
      // CDATA); any other whitespace-only run is indentation.
      if (keepWhitespace_ == open_.size()) {
        std::vector<char>& value = open_.back()->value;
        value.insert(value.end(), pending_.begin(), pending_.end());
        pending_.clear();
        return;
      }
      for (char c : pending_) {
        if (!IsXmlSpace(c)) {
          std::vector<char>& value = open_.back()->value;
          value.insert(value.end(), pending_.begin(), pending_.end());
          break;
        }
      }
    }
    pending_.clear();
  }

  static void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                           const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                           int attributeCount, int defaultedCount, const xmlChar** attributes) {
    SaxBuilder& self = From(context);
    self.Guard([&] {
      self.Flush();
      std::string name = QualifiedName(prefix, localName);
      std::shared_ptr<Impl> element;
      if (!self.document) {
        XmlDocument::CreateDocument(name, self.document);
        element = self.document->impl_->documentElement;
        self.root_ = element;
      } else {
        element = std::make_shared<Impl>();
        element->name = std::move(name);
        element->documentRoot = self.root_;
      }
      // Namespace declarations are attributes to this model, as they are to a
      // reader that knows nothing of namespaces.
      for (int i = 0; i < namespaceCount; ++i) {
        const xmlChar* declared = namespaces[2 * i];
        std::string attribute = declared ? "xmlns:" + std::string(AsChars(declared)) : "xmlns";
        // The parser hands the value over with "&" left as a reference, as it
        // does for any attribute value.
        const char* uri = namespaces[2 * i + 1] ? AsChars(namespaces[2 * i + 1]) : "";
        std::string value = DecodeAttributeValue(uri, uri + std::strlen(uri));
        // A prefix cannot be bound to nothing: written back, such a
        // declaration would be dropped by the reader, so it is not kept.
        if (declared && value.empty()) continue;
        element->attributes[attribute] = std::move(value);
      }
      // Defaults that a document type declaration gives its attributes are
      // not applied, as nothing else it declares is: applied to every
      // element, a small file could grow into a huge model.
      attributeCount -= defaultedCount;
      for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        element->attributes[QualifiedName(attribute[1], attribute[0])] =
            DecodeAttributeValue(AsChars(attribute[3]), AsChars(attribute[4]));
      }
      if (!self.open_.empty()) {
        self.open_.back()->children.push_back(element);
        element->parent = self.open_.back();
      }
      self.open_.push_back(std::move(element));
    });
  }

  static void EndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    SaxBuilder& self = From(context);
    self.Guard([&] {
      self.Flush();
      if (!self.open_.empty()) {
        if (self.keepWhitespace_ == self.open_.size()) self.keepWhitespace_ = 0;
        self.open_.pop_back();
      }
    });
  }

  static void Characters(void* context, const xmlChar* text, int length) {
    SaxBuilder& self = From(context);
    self.Guard([&] { self.pending_.append(AsChars(text), length); });
  }

  static void CData(void* context, const xmlChar* text, int length) {
    SaxBuilder& self = From(context);
    self.Guard([&] {
      self.Flush();
      if (!self.open_.empty()) {
        std::vector<char>& value = self.open_.back()->value;
        value.insert(value.end(), AsChars(text), AsChars(text) + length);
        bool whitespace = true;
        for (int i = 0; i < length && whitespace; ++i) whitespace = IsXmlSpace(char(text[i]));
        if (whitespace) self.keepWhitespace_ = self.open_.size();
      }
    });
  }

  // Comments, processing instructions and references to non-predefined
  // entities leave nothing, but they do end a run of character data.
  static void Comment(void* context, const xmlChar*) {
    SaxBuilder& self = From(context);
    self.Guard([&] { self.Flush(); });
  }
  static void ProcessingInstruction(void* context, const xmlChar*, const xmlChar*) {
    SaxBuilder& self = From(context);
    self.Guard([&] { self.Flush(); });
  }
  static void Reference(void* context, const xmlChar*) {
    SaxBuilder& self = From(context);
    self.Guard([&] { self.Flush(); });
  }

  static xmlEntityPtr GetEntity(void* context, const xmlChar*) {
    return &From(context).emptyEntity_;
  }
  static xmlEntityPtr GetParameterEntity(void*, const xmlChar*) { return nullptr; }

  static void StructuredError(void* context, xmlErrorPtr error) {
    SaxBuilder& self = From(context);
    if (!error || error->level < XML_ERR_ERROR || !self.errorMessage.empty()) return;
    self.errorMessage = error->message ? error->message : "XML error";
    while (!self.errorMessage.empty() && IsXmlSpace(self.errorMessage.back())) {
      self.errorMessage.pop_back();
    }
    self.errorLine = error->line;
  }

  xmlParserCtxtPtr context_;
  xmlEntity emptyEntity_;
  std::shared_ptr<Impl> root_;
  std::vector<std::shared_ptr<Impl>> open_;
  std::string pending_;
  // The depth of the open element that had a whitespace-only CDATA section
  // (0 for none).
  size_t keepWhitespace_ = 0;
};

namespace {

struct ContextDeleter {
  void operator()(xmlParserCtxtPtr context) const {
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
  }
};

}  // namespace

void XmlDocumentBuilder::InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

bool XmlDocumentBuilder::Parse(const char* data, size_t size, const std::string& name,
                               std::shared_ptr<XmlDocument>& document, std::string& error) {
  InitialiseLibrary();
  if (size > static_cast<size_t>(INT_MAX)) {
    error = name + ": file too large to parse";
    return false;
  }
  if (size == 0) {
    error = name + ":1: Document is empty";
    return false;
  }
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(
      xmlCreateMemoryParserCtxt(data, static_cast<int>(size)));
  if (!context) {
    error = name + ": cannot create an XML parser";
    return false;
  }
  xmlSAXHandler sax;
  XmlDocumentBuilder::SaxBuilder::Install(sax);
  XmlDocumentBuilder::SaxBuilder builder(context.get());
  // The context owns the handler it was made with; ours lives on this stack
  // frame and is swapped back before the context is freed.
  xmlSAXHandlerPtr ownHandler = context->sax;
  context->sax = &sax;
  context->userData = &builder;
  struct RestoreHandler {
    xmlParserCtxtPtr context;
    xmlSAXHandlerPtr handler;
    ~RestoreHandler() {
      context->sax = handler;
      context->userData = context;
    }
  } restore{context.get(), ownHandler};
  xmlCtxtUseOptions(context.get(), XML_PARSE_NONET);

  int result = xmlParseDocument(context.get());
  bool wellFormed = result == 0 && context->wellFormed && !builder.failed && builder.document;
  if (!wellFormed) {
    std::string message =
        builder.errorMessage.empty() ? "not well-formed XML" : builder.errorMessage;
    if (!builder.document && builder.errorMessage.empty()) message = "no root element";
    error = name + ":" + std::to_string(builder.errorLine) + ": " + message;
    return false;
  }
  document = std::move(builder.document);
  return true;
}
