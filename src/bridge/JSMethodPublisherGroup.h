#pragma once
// Several publishers joined into one. A method's id in the group is its position
// in the group, not its id in the member publisher. A name published by several
// members reaches the one registered last.
//
// Threads: main thread only. The group shares ownership of its members.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/JSMethodPublisherInterface.h"

class JSMethodPublisherGroup : public JSMethodPublisherInterface {
 public:
  explicit JSMethodPublisherGroup(
      std::vector<std::shared_ptr<JSMethodPublisherInterface>>& publishers);

  // Appends the publisher's methods in ascending byte order of their names.
  void RegisterPublisher(std::shared_ptr<JSMethodPublisherInterface> publisher);

  std::map<std::string, unsigned int> GetAllMethods() override;
  bool InvokeMethodByName(std::string const& name, std::vector<std::string> const& args,
                          std::string& result) override;
  bool InvokeMethodByID(unsigned int position, std::vector<std::string> const& args,
                        std::string& result) override;

 private:
  std::vector<
      std::pair<std::string, std::pair<std::shared_ptr<JSMethodPublisherInterface>, unsigned int>>>
      entries_;
  std::map<std::string, unsigned int> names_;
};
