/*
 * Each method builds a runner as a local object, makes one call on it and hands back its return
 * code, while `status` is filled through the reference. Nothing outlives the call, so two runs
 * share no state here.
 */
#include "actions/QIMPayloadRunners.h"

#include "actions/BrelinQIMPayloadController.h"

// The installer gets the image, properties, operation and prompt objects at construction; only
// `status` goes to the call itself.
int QIMPayloadRunners::InstallPayload(FileSystemPath const& payloadImage,
                                      StringMap const& properties, ThreadOperation& operation,
                                      UIThreadOperationManager& prompts,
                                      std::vector<UserInterfaceMessagePrompt>& promptList,
                                      unsigned long& status) {
  QIMPayloadInstaller installer(payloadImage, properties, operation, prompts, promptList);
  return installer.InstallPayload(status);
}

int QIMPayloadRunners::RepairPayload(FileSystemPath const& payloadImage,
                                     StringMap const& properties, ThreadOperation& operation,
                                     UIThreadOperationManager& prompts,
                                     std::vector<UserInterfaceMessagePrompt>& promptList,
                                     unsigned long& status) {
  QIMPayloadRepairer repairer(payloadImage, properties, operation, prompts, promptList);
  return repairer.RepairPayload(status);
}

// Removal starts from the payload's identifier, not from an image. Note the constructor's order as
// well: the properties come last here, but second for the installer and the repairer.
int QIMPayloadRunners::UninstallPayload(std::string const& identifier, StringMap const& properties,
                                        ThreadOperation& operation,
                                        UIThreadOperationManager& prompts,
                                        std::vector<UserInterfaceMessagePrompt>& promptList,
                                        unsigned long& status) {
  QIMPayloadUninstaller uninstaller(identifier, operation, prompts, promptList, properties);
  return uninstaller.UninstallPayload(status);
}
