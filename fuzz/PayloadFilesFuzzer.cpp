// The medium's own files: a payload's proxy, "Setup.xml" and deployment
// files. The first byte picks the kind; every query runs over what loads, and
// a file that loads saves and loads back with the same answer to each query
// (a documented XML error included).
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/DeploymentFileDataStore.h"
#include "payload/ProxyFileDataStore.h"

namespace {

// Every answer of the queries below, in order, as one text.
class Answers {
 public:
  // Ends each value with \x1F so that neighbours cannot run together: "ab" then "c" gives a
  // different text from "a" then "bc".
  template <typename T>
  void Add(const T& value) {
    out_ << value << '\x1F';
  }
  // Chosen over the template for string maps, which have no stream operator. The map's key order
  // makes the text repeatable: {a:1, b:2} becomes a=1, \x1E, b=2, \x1E, \x1F, and an empty map
  // still leaves its \x1F.
  void Add(const std::map<std::string, std::string>& map) {
    for (const auto& [key, value] : map) out_ << key << '=' << value << '\x1E';
    out_ << '\x1F';
  }
  // Turns an exception into part of the answer, so the saved file must fail with the same message
  // as the first one. Answers added before the throw stay, and the next Run still goes ahead.
  template <typename Query>
  void Run(Query query) {
    try {
      query();
    } catch (const std::exception& e) {
      // The views raise their documented XML errors; nothing else may escape.
      out_ << "!error " << e.what() << '\x1F';
    }
  }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Each query has its own Run, so an error in one does not hide the others. Outputs are initialised
// inside the lambda and recorded with the return value, so a query that leaves them untouched
// still gives a repeatable answer.
void Proxy(PayloadProxy::ProxyFileDataStore& store, Answers& answers) {
  answers.Run([&] {
    std::string folder, name;
    bool flag = false;
    answers.Add(store.GetInstallDirInfoForPlatform("osx10", folder, name, flag));
    answers.Add(folder + '|' + name + '|' + (flag ? '1' : '0'));
  });
  answers.Run([&] {
    std::map<std::string, bool> processes;
    answers.Add(store.GetConflictingProcessesForPlatform("osx10", processes));
    for (const auto& [process, flag] : processes) answers.Add(process + (flag ? "+" : "-"));
  });
  answers.Run([&] {
    std::map<std::string, std::map<std::string, std::string>> info;
    answers.Add(store.GetAllAddRemoveInfoData(info));
    for (const auto& [language, properties] : info) {
      answers.Add(language);
      answers.Add(properties);
    }
  });
  answers.Run([&] {
    std::map<std::string, std::string> properties;
    answers.Add(store.GetAddRemoveInfoForLanguage("{CODE}", "en_US", properties));
    answers.Add(properties);
  });
  answers.Run([&] {
    bool flag = false;
    answers.Add(store.GetSuppressUninstallerForPlatform("osx10", flag));
    answers.Add(flag);
  });
  answers.Run([&] {
    bool flag = false;
    answers.Add(store.IsLanguageIndependent(flag));
    answers.Add(flag);
  });
  answers.Run([&] {
    std::map<std::string, std::string> map;
    answers.Add(store.InstallerProperties().Get(map));
    answers.Add(map);
  });
  answers.Run([&] {
    std::map<std::string, std::string> map;
    answers.Add(store.EULAFiles().Get(map));
    answers.Add(map);
  });
  answers.Run([&] {
    std::vector<PayloadProxy::SatisfiesProductInfoData> satisfies;
    auto out = std::back_inserter(satisfies);
    answers.Add(store.Satisfies().Get(out));
    // The entries share one Run: an error in one entry's family or version ends the walk, and the
    // error text follows the answers given so far.
    for (auto& entry : satisfies) {
      std::string family, version;
      answers.Add(entry.Family().Get(family));
      answers.Add(family);
      answers.Add(entry.Version().Get(version));
      answers.Add(version);
    }
  });
}

void Configuration(ConfigurationData::ConfigurationDataStore& store, Answers& answers) {
  answers.Run([&] {
    std::string text;
    answers.Add(store.DriverPayload().Folder().Get(text));
    answers.Add(text);
  });
  answers.Run([&] {
    std::vector<ConfigurationData::VolumeInfo> volumes;
    auto out = std::back_inserter(volumes);
    answers.Add(store.VolumeInfoList().Get(out));
    // Walks the volumes and then each volume's payload locations in the order Get delivers them,
    // so a changed order counts as a different answer.
    for (auto& volume : volumes) {
      std::string text;
      answers.Add(volume.Name().Get(text));
      answers.Add(text);
      std::vector<ConfigurationData::PayloadLocation> locations;
      auto at = std::back_inserter(locations);
      answers.Add(volume.PayloadLocations().Get(at));
      for (auto& location : locations) answers.Add(location.Path());
    }
  });
}

void Deployment(DeploymentFile::DeploymentFileDataStore& store, Answers& answers) {
  answers.Run([&] {
    std::map<std::string, std::string> properties;
    answers.Add(store.Properties().Get(properties));
    answers.Add(properties);
  });
  answers.Run([&] {
    std::vector<DeploymentFile::PayloadData> payloads;
    auto out = std::back_inserter(payloads);
    answers.Add(store.Payloads().Get(out));
    for (auto& payload : payloads) {
      std::string code, action;
      answers.Add(payload.VeltoCode().Get(code));
      answers.Add(code);
      answers.Add(payload.Action().Get(action));
      answers.Add(action);
    }
  });
}

// Loads `path` into a new store of the kind, answers every query, and saves
// the file to `saveTo` when given; false when the file does not load.
template <typename Store, typename Queries>
bool LoadAndAnswer(const std::string& path, Queries queries, std::string& text,
                   const std::string* saveTo) {
  // A new store for each call keeps anything held from the first load from making up for something
  // lost in the saved file.
  Store store;
  if (!store.Load(path)) return false;
  Answers answers;
  queries(store, answers);
  text = answers.Text();
  if (saveTo) {
    // An exception from Save leaves this false, so a throw and a refusal both end in the Require
    // below.
    bool saved = false;
    try {
      saved = store.Save(*saveTo, true);
    } catch (const std::exception&) {
    }
    fuzzsupport::Require(saved, "a medium file that loads also saves");
  }
  return true;
}

template <typename Store, typename Queries>
void RoundTrip(const std::string& path, Queries queries) {
  // The name differs from the input's file.xml, so saving leaves the input in place.
  const std::string saved = fuzzsupport::ScratchFolder() + "/saved.xml";
  std::string before, after;
  if (!LoadAndAnswer<Store>(path, queries, before, &saved)) return;
  // The second pass gets no saveTo, so it only loads and answers.
  fuzzsupport::Require(LoadAndAnswer<Store>(saved, queries, after, nullptr),
                       "a saved medium file loads");
  fuzzsupport::Require(before == after, "a saved medium file answers every query the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The selector byte is left out of the file, so a one-byte input gives an empty file. The size
  // check above keeps data[0] readable and size - 1 from wrapping.
  std::string path = fuzzsupport::WriteScratchFile("file.xml", data + 1, size - 1);
  // The remainder spreads the byte values over the three kinds: 7 gives 1 and runs Configuration,
  // 5 gives 2 and runs Deployment.
  switch (data[0] % 3) {
    case 0:
      RoundTrip<PayloadProxy::ProxyFileDataStore>(path, Proxy);
      break;
    case 1:
      RoundTrip<ConfigurationData::ConfigurationDataStore>(path, Configuration);
      break;
    default:
      RoundTrip<DeploymentFile::DeploymentFileDataStore>(path, Deployment);
      break;
  }
  return 0;
}
