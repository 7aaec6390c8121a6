// The payload's conditions follow: named tests (functions of QIMConditions
// that answer true or false) that guard the entries of its uninstall script.
// Definitions only: a removal evaluates this text twice.
var QIMConditions = QIMConditions || {};
