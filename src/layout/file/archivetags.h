#pragma once

#include "layout/model/layoutshape.h"

#include <memory>
#include <string>

/// The class tags by which the layout archive names its shape classes. They
/// are words of the .lay format, fixed for good whatever the classes are
/// called in the code: every tag the reader and the writer use comes from
/// here.
namespace ArchiveTags {

inline constexpr const char* kBox = "CDrawRect";
inline constexpr const char* kPoly = "CDrawPoly";
inline constexpr const char* kText = "CDrawText";
/// Embedded items of old layouts; this build neither reads nor writes them.
inline constexpr const char* kEmbedded = "CDrawOleObj";
inline constexpr const char* kEmbeddedContainer = "CDrawCntrItem";

/// The tag the archive writes for a shape of this kind.
const char* tagOf(ShapeKind kind);
/// A new, empty shape of the class the tag names; null for an embedded item
/// or an unknown tag.
std::unique_ptr<LayoutShape> createShape(const std::string& tag);
/// Whether the tag names an embedded item.
bool isEmbedded(const std::string& tag);

} // namespace ArchiveTags
