/*
 * Turns script calls that add or remove a firewall entry into commands for the engine. Arguments
 * are checked in full before a command exists, so a refused call changes nothing. Both functions
 * address the entry by its name.
 */
#include "actions/QIMAddFirewallEntryCommand.h"
#include "actions/QIMFunctions.h"
#include "actions/QIMRemoveFirewallEntryCommand.h"

namespace QIMFunctions {

int QIMAddFirewallEntry(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 2) return QIMGlobalsLC::kWrongArgumentCount;
  std::string name = QIMGlobalsLC::TextArgument(args[0]);
  // Flat pairs: protocol, port, protocol, port ... and only TCP.
  ZvCore::Array const* pairs = QIMGlobalsLC::ArrayArgument(args[1]);
  // A null pointer means no usable array. An empty array passes, since 0 % 2 is 0, and gives a
  // command without ports.
  if (!pairs || pairs->getCount() % 2 != 0) return QIMGlobalsLC::kRefusedArgument;
  std::vector<unsigned int> ports;
  // ["tcp", 80, "tcp", 443] gives the ports 80 and 443; ["tcp", 80, "udp", 53] is refused at the
  // second pair.
  for (std::size_t i = 0; i < pairs->getCount(); i += 2) {
    // The match is exact, so "TCP" is refused too.
    if (QIMGlobalsLC::TextArgument((*pairs)[i]) != "tcp") return QIMGlobalsLC::kRefusedArgument;
    ports.push_back(unsigned(QIMGlobalsLC::IntegerArgument((*pairs)[i + 1])));
  }
  return globals.ProcessCommand(
      std::make_shared<QIMAddFirewallEntryCommand>(globals.Log(), name, ports), result);
}

int QIMRemoveFirewallEntry(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result) {
  if (args.getCount() != 1) return QIMGlobalsLC::kWrongArgumentCount;
  std::string name = QIMGlobalsLC::TextArgument(args[0]);
  return globals.ProcessCommand(
      std::make_shared<QIMRemoveFirewallEntryCommand>(globals.Log(), name), result);
}

}  // namespace QIMFunctions
