#pragma once

#include "gamedata/gamedata.h"
#include "gamedata/gamepaths.h"

#include <filesystem>

/// Reads openmw.cfg as OpenMW does, starting from the given file and
/// following its chain of `config=` folders, and gathers the data folders,
/// archives, content files and groundcover plug-ins the engine would load.
///
/// The file's rules, as the engine reads them:
/// - One setting per line, `name=value`, spaces around both trimmed; a line
///   whose first non-blank character is `#` is a comment (a `#` later in a
///   line is part of the value); settings under a `[section]` line are not
///   the engine's own. Any other line makes the engine refuse the file: it
///   is an error here too.
/// - Path settings (`config`, `data`, `data-local`, `user-data`,
///   `resources`) may be quoted: `"..."`, in which `&` takes the next
///   character literally (`&&` is `&`, `&"` is `"`); text after the closing
///   quote is ignored. A path starting with `?local?`, `?userconfig?`,
///   `?userdata?` or `?global?` starts in that folder (GamePaths); any other
///   `?token?` drops the setting. A relative path is taken from the folder of
///   the file that holds it.
/// - `config=DIR` reads DIR/openmw.cfg after this file, depth first, in the
///   order given; a folder already read is read once.
/// - `data`, `content`, `groundcover` and `fallback-archive` add up over the
///   files in the order read; `replace=NAME` in a file drops the NAME values
///   of every file read before it (its own stay). `replace=config` drops
///   every file read before it but the first. `data-local` (and any other
///   single value) is that of the last file setting it, and comes after the
///   `data` folders.
/// - Content, groundcover and archive files are looked for in the data
///   folders without regard to case; the last folder holding one wins.
///   Folders that do not exist are left out. `.omwscripts` entries (Lua
///   scripts, no records) are not content files here.
GameData readOpenMWConfig(const std::filesystem::path& file, const GamePaths& paths);

/// Finds the configuration the engine starts from and reads it: the local
/// openmw.cfg (in paths.local) when there is one, else the global one, with
/// their chains; when that chain does not reach the user's configuration
/// folder, the user's openmw.cfg is read last (as engines before `config=`
/// did). Without local and global files, the first user openmw.cfg found
/// (paths.userConfig, then paths.otherUserConfigs) is read with its chain.
/// Nothing found is an error naming the folders looked in.
GameData findOpenMWConfig(const GamePaths& paths);
