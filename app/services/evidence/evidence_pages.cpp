/*
 * Fills index pages greedily from measured row heights; the resulting counts give the dossier's
 * page numbers.
 */
#include "services/evidence/evidence_pages.h"

#include <algorithm>

namespace lumaret {

EvidencePagePlan EvidencePagePlan::measure(const QList<double> &rowHeights, double room,
                                           const QList<int> &rowPages)
{
    EvidencePagePlan plan;
    plan._items = int(rowHeights.size());
    int onPage = 0;
    double used = 0;
    for (qsizetype i = 0; i < rowHeights.size(); ++i) {
        const double height = rowHeights[i];
        // An empty page accepts a row of any height, so one that is too tall leaves no blank page
        // before it.
        if (onPage > 0 && (onPage == kMaxRows || used + height > room)) {
            plan._rows.append(onPage);
            onPage = 0;
            used = 0;
        }
        ++onPage;
        used += height;
        plan._continued += std::max(1, rowPages.value(i, 1)) - 1;
    }
    if (onPage > 0 || plan._rows.isEmpty())
        plan._rows.append(onPage);
    return plan;
}

EvidencePagePlan EvidencePagePlan::uniform(int items)
{
    // Zero heights never fill the room, so only kMaxRows breaks pages: 33 items give 32 and 1.
    return measure(QList<double>(items, 0.0), 1.0);
}

}  // namespace lumaret
