#pragma once
// Small install media made by the payload tests: a "payloads" folder with one
// folder per payload holding its proxy file (and, when asked, an image), and an
// optional "Setup.xml".

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestSystemRoot.h"

namespace payloadtest {

// What goes into one proxy file; an empty field leaves its element out.
struct Proxy {
  std::string code;
  std::string productName = "Sample Product";
  std::string productVersion = "1.0";
  std::string created = "20260101";
  std::string family{};  // first Satisfies entry's family, when set
  std::string extra{};   // further elements of the root, as XML, put in as given
};

// A payload made for this installer: Update tells it from a third party one by
// its Satisfies entry, so a payload that is updated needs one.
inline Proxy Native(std::string code) {
  Proxy proxy;
  proxy.code = std::move(code);
  proxy.family = "Sample Family";
  return proxy;
}

inline std::string ProxyXml(Proxy const& proxy) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PayloadInfo version=\"1\">\n";
  xml += "  <InstallerProperties>\n";
  if (!proxy.code.empty())
    xml += "    <Property name=\"VeltoCode\">" + proxy.code + "</Property>\n";
  if (!proxy.productName.empty()) {
    xml += "    <Property name=\"ProductName\">" + proxy.productName + "</Property>\n";
  }
  if (!proxy.productVersion.empty()) {
    xml += "    <Property name=\"ProductVersion\">" + proxy.productVersion + "</Property>\n";
  }
  xml += "  </InstallerProperties>\n";
  if (!proxy.created.empty()) {
    xml += "  <BuildInfo><Property name=\"Created\">" + proxy.created + "</Property></BuildInfo>\n";
  }
  if (!proxy.family.empty()) {
    xml += "  <Satisfies><ProductInfo><Family>" + proxy.family +
           "</Family></ProductInfo></Satisfies>\n";
  }
  xml += proxy.extra;
  xml += "</PayloadInfo>\n";
  return xml;
}

inline void Write(std::string const& path, std::string const& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testsupport::WriteFile(path, contents);
}

// A medium at `root` (the folder that holds "payloads").
class Medium {
 public:
  explicit Medium(std::string root) : root_(std::move(root)) {
    std::filesystem::create_directories(Payloads());
  }

  std::string const& Root() const { return root_; }
  std::string Payloads() const { return root_ + "/payloads"; }

  // "<folder>/<base><ending>" with the proxy's XML; the image "<base>.dmg"
  // too when `withImage`. Returns the proxy's path.
  std::string Add(std::string const& folder, Proxy const& proxy, bool withImage = true,
                  std::string const& ending = ".proxy.xml") {
    const std::string base = Payloads() + "/" + folder + "/" + folder;
    Write(base + ending, ProxyXml(proxy));
    if (withImage) Write(base + ".dmg", "image of " + folder);
    return base + ending;
  }

  // A file of any content in the payload's folder.
  std::string AddFile(std::string const& folder, std::string const& name,
                      std::string const& contents) {
    const std::string path = Payloads() + "/" + folder + "/" + name;
    Write(path, contents);
    return path;
  }

  void Setup(std::string const& xml) { Write(Payloads() + "/Setup.xml", xml); }

 private:
  std::string root_;
};

// Declares `macPath` (a folder inside the current root, made here) as a
// simulated volume with the given facts.
inline std::string DeclareVolume(std::string const& macPath, std::string const& facts) {
  const std::string real = testsupport::CurrentRoot().Resolve(macPath);
  std::filesystem::create_directories(real);
  std::ofstream conf(testsupport::CurrentRoot().Resolve("/etc/simulated-volumes.conf"),
                     std::ios::app);
  conf << "\"" << macPath << "\" " << facts << "\n";
  if (!conf) throw std::runtime_error("cannot declare volume " + macPath);
  return real;
}

}  // namespace payloadtest
