// A framework executable that is a loadable library without SHRepair.

extern "C" __attribute__((visibility("default"))) int SHSomethingElse() { return 1; }
