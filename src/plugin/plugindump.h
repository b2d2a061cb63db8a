#pragma once

#include "plugin/pluginstream.h"

#include <cstdio>
#include <string>

/// Walks the records of a plug-in from the stream's current position to its
/// end. For each record it prints the header line ("TAG Size: N Flags1 : F
/// Flags2 : F") to standard output and, for the kinds this library knows
/// (TES3, LTEX, STAT, CELL, LAND, GMST, GLOB, CLAS, FACT), reads the record and
/// prints its dump; other kinds are listed by their header line and skipped.
///
/// Nothing in the file is trusted: an empty file, a truncated record header,
/// a record larger than the rest of the file or a corrupt subrecord ends with
/// one error line on `errors` (standard error by default),
/// "<label>: offset N: ...". A corrupt
/// record is skipped by its size (already checked against the file) and the
/// walk goes on; a truncated file ends it.
/// Returns 0 when the whole file was read cleanly, 1 otherwise.
int dumpPlugin(PluginStream& stream, const std::string& label, std::FILE* errors = stderr);

/// Opens the file and walks it as dumpPlugin does. Returns 0 when the file
/// was read cleanly, 1 when it is corrupt or truncated, 2 when it cannot be
/// opened (with a message on standard error).
int dumpPluginFile(const std::string& path);
