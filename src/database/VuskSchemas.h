#pragma once
// The statement lists from which each kind of database file is created.
//
// A schema table is indexed by schema version minus one; each entry is a
// NULL-terminated list of SQL texts, run in order inside one transaction when a
// file reaches that version. Entries past the newest version are NULL. Every
// file this system writes carries exactly these CREATE statements, so the
// texts are part of the stored format and must not change.

// Newest schema version this system knows, and so the highest compatibility
// version of a file that it accepts.
inline constexpr int kVuskiSchemaVersion = 1;

// Number of slots of every schema table.
inline constexpr int kVuskiSchemaSlots = 8;

using VuskiSchemaList = char const* const*;

extern const VuskiSchemaList gVuskSchemas[kVuskiSchemaSlots];       // "vusk.db"
extern const VuskiSchemaList gKdwSchemas[kVuskiSchemaSlots];        // "kdw.db"
extern const VuskiSchemaList gHbSchemas[kVuskiSchemaSlots];         // "cache.db"
extern const VuskiSchemaList gUninstallSchemas[kVuskiSchemaSlots];  // uninstall data

extern char const* const gVuskSchema_v1[];
extern char const* const gKdwSchema_v1[];
extern char const* const gHbSchema_v1[];
extern char const* const gUninstallSchema_v1[];
