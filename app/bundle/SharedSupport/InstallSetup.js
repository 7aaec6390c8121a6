// The installer's framing of every payload operation: the functions that the
// install-action engine calls around a payload's own scripts, and the progress
// function that saved uninstall scripts call. Every operation evaluates this
// file first, in the script engine that then runs the payload's scripts, so
// whatever is defined here stays visible to them.
//
// The sequences call, in order:
//   install: PayloadPrefix(id, 'remove') ... PayloadSuffix() for each payload
//            that the install upgrades, then UninstallSuffix() once; then
//            PayloadPrefix(id, 'install'), the conditions, Instructions.js,
//            PayloadSuffix(), InstallSuffix()
//   repair:  PayloadPrefix(id, 'repair'), the conditions, Instructions.js,
//            PayloadSuffix(), RepairSuffix()
//   removal: PayloadPrefix(id, 'remove'), the saved uninstall script,
//            PayloadSuffix(), UninstallSuffix()
// A function that throws fails the operation, which is then rolled back.
//
// Nothing here changes the system: the framing only logs and reports
// progress. The payload's scripts save the uninstall script themselves
// (QIMSaveUninstallScript), since each save appends to it.

var QIMFrame = {
  // The payload (or session) whose scripts are running, and what they do:
  // 'install', 'repair' or 'remove'.
  identifier: '',
  mode: '',
  // How many payload scripts ran in each mode during this operation.
  counts: { install: 0, repair: 0, remove: 0 }
};

function PayloadPrefix(identifier, mode) {
  if (mode !== 'install' && mode !== 'repair' && mode !== 'remove') {
    throw new Error('Unknown payload operation mode: ' + mode);
  }
  QIMFrame.identifier = String(identifier);
  QIMFrame.mode = mode;
  QIMLogMessage(1, 'Begin ' + mode + ' of payload ' + QIMFrame.identifier);
}

function PayloadSuffix() {
  QIMFrame.counts[QIMFrame.mode] += 1;
  QIMLogMessage(1, 'End ' + QIMFrame.mode + ' of payload ' + QIMFrame.identifier);
}

function InstallSuffix() {
  QIMLogMessage(0, 'Installation scripts completed.');
}

function RepairSuffix() {
  QIMLogMessage(0, 'Repair scripts completed.');
}

function UninstallSuffix() {
  QIMLogMessage(0, 'Removal scripts completed for ' + QIMFrame.counts.remove + ' payload(s).');
}

// Progress of a saved uninstall script: `done` of `total` steps.
function SetFractionComplete(done, total) {
  QIMSetFractionComplete(done, total);
}
