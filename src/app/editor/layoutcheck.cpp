#include "app/editor/layoutcheck.h"

#include "app/common/importranges.h"
#include "app/layoutexport/layoutexport.h"
#include "layout/model/layoutdocument.h"

std::string layoutFault(const LayoutDocument& doc) {
    const std::string fault = layoutexport::settingsFault(doc);
    if (!fault.empty())
        return fault;
    // The origin the layout brings, checked as vekr-cli checks it before an
    // export: cell numbers must never run past the int range.
    const LayoutSettings& s = doc.settings();
    if (std::string origin = importranges::originFault(s.cellOriginX, s.cellOriginY);
        !origin.empty())
        return origin;
    if (doc.pageCount() < 1)
        return "the page count is " + std::to_string(doc.pageCount()) + "; it must be at least 1";
    if (doc.currentPage() < 1 || doc.currentPage() > doc.pageCount())
        return "the current page is " + std::to_string(doc.currentPage()) +
               "; it must be from 1 to " + std::to_string(doc.pageCount());
    return {};
}
