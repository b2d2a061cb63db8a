#pragma once

#include "base/logsink.h"
#include "plugin/pluginstream.h"

#include <string>

/// Walks the records of a plug-in from the stream's current position to its
/// end. For each record it logs the header line ("TAG Size: N Flags1 : F
/// Flags2 : F") as info and, for the kinds this library knows (TES3, LTEX,
/// STAT, CELL, LAND, GMST, GLOB, CLAS, FACT), reads the record and logs its
/// dump; other kinds are listed by their header line and skipped.
///
/// Nothing in the file is trusted: an empty file, a truncated record header,
/// a record larger than the rest of the file or a corrupt subrecord ends with
/// one error line, "<label>: offset N: ...". A corrupt
/// record is skipped by its size (already checked against the file) and the
/// walk goes on; a truncated file ends it.
/// Returns 0 when the whole file was read cleanly, 1 otherwise.
int dumpPlugin(PluginStream& stream, const std::string& label, LogSink& log = consoleLogSink());

/// Opens the file and walks it as dumpPlugin does. Returns 0 when the file
/// was read cleanly, 1 when it is corrupt or truncated, 2 when it cannot be
/// opened (with an error line).
int dumpPluginFile(const std::string& path, LogSink& log = consoleLogSink());
