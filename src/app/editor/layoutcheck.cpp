#include "app/editor/layoutcheck.h"

#include "app/layoutexport/layoutexport.h"
#include "layout/model/layoutdocument.h"

std::string layoutFault(const LayoutDocument& doc) {
    const std::string fault = layoutexport::settingsFault(doc);
    if (!fault.empty())
        return fault;
    if (doc.pageCount() < 1)
        return "the page count is " + std::to_string(doc.pageCount()) + "; it must be at least 1";
    if (doc.currentPage() < 1 || doc.currentPage() > doc.pageCount())
        return "the current page is " + std::to_string(doc.currentPage()) +
               "; it must be from 1 to " + std::to_string(doc.pageCount());
    return {};
}
