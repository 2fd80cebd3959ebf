#include "services/evidence/evidence_pages.h"

namespace lumaret {

EvidencePagePlan EvidencePagePlan::measure(const QList<double> &rowHeights, double room)
{
    EvidencePagePlan plan;
    plan._items = int(rowHeights.size());
    int onPage = 0;
    double used = 0;
    for (double height : rowHeights) {
        if (onPage > 0 && (onPage == kMaxRows || used + height > room)) {
            plan._rows.append(onPage);
            onPage = 0;
            used = 0;
        }
        ++onPage;
        used += height;
    }
    if (onPage > 0 || plan._rows.isEmpty())
        plan._rows.append(onPage);
    return plan;
}

EvidencePagePlan EvidencePagePlan::uniform(int items)
{
    return measure(QList<double>(items, 0.0), 1.0);
}

}  // namespace lumaret
