#pragma once
// The call into the self-healing library that an installed application may
// carry as a framework: its executable is a shared library (platform/
// SharedLibrary.h) that exports the C function "SHRepair".
//
// On the Mac the library receives CoreFoundation bundles and a CoreFoundation
// dictionary of options. Here the two bundles are given by their folder paths
// and the options as a list of key and text pairs, a true flag as "true".
// Everything passed is owned by the caller and valid only during the call.
// The function answers 0 for success and any other value for a failure.
//
// Usable from C and C++; this header is what a self-healing library is built
// against.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The framework's bundle and the application's bundle, then two null words.
typedef struct VSHBundleRecord {
  const char* frameworkPath;
  const char* applicationPath;
  const void* reserved1;
  const void* reserved2;
} VSHBundleRecord;

typedef struct VSHOption {
  const char* key;
  const char* value;
} VSHOption;

typedef struct VSHOptions {
  size_t count;
  const VSHOption* entries;
} VSHOptions;

// SHRepair(&record, 0, &options), where `options` points to the options.
typedef uint32_t (*VSHRepairFunction)(const VSHBundleRecord* bundles, uint32_t flags,
                                      const VSHOptions* const* options);

#define VSH_REPAIR_FUNCTION_NAME "SHRepair"
#define VSH_TRUE "true"

#ifdef __cplusplus
}
#endif
