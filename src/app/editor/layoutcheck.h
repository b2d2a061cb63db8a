#pragma once

#include <string>

class LayoutDocument;

/// Why a layout read from a file cannot be used, or an empty text when it
/// can: its cell counts and heights must lie in the Import Settings ranges
/// (the import would otherwise run on values the dialog never gives), its
/// cell origin in the Export Map range (as vekr-cli checks it), and its
/// current page must be one of its pages.
std::string layoutFault(const LayoutDocument& doc);
