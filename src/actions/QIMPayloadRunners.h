#pragma once
// The install-action engine's payload runners: each run builds the runner
// class of its kind (BrelinQIMPayloadController.h) for that one call. The
// installer's main hands one of these to the engine library
// (PayloadRunners::SetInstance).
//
// Threads: the install thread of the operation it is given; holds no state.

#include "engine/PayloadRunners.h"

class QIMPayloadRunners : public PayloadRunners {
 public:
  int InstallPayload(FileSystemPath const& payloadImage, StringMap const& properties,
                     ThreadOperation& operation, UIThreadOperationManager& prompts,
                     std::vector<UserInterfaceMessagePrompt>& promptList,
                     unsigned long& status) override;
  int RepairPayload(FileSystemPath const& payloadImage, StringMap const& properties,
                    ThreadOperation& operation, UIThreadOperationManager& prompts,
                    std::vector<UserInterfaceMessagePrompt>& promptList,
                    unsigned long& status) override;
  int UninstallPayload(std::string const& identifier, StringMap const& properties,
                       ThreadOperation& operation, UIThreadOperationManager& prompts,
                       std::vector<UserInterfaceMessagePrompt>& promptList,
                       unsigned long& status) override;
};
