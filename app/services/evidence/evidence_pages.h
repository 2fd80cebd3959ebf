#pragma once

#include <QList>

namespace lumaret {

// Where the dossier's pages fall. The cover is page 1, the index pages follow, then one page per
// kept item, then the notes. Index rows are measured: a page holds the rows that fit its room,
// at most kMaxRows, and page numbers follow that real layout.
class EvidencePagePlan final {
public:
    static constexpr int kMaxRows = 32;

    // rowHeights: every index row's height; room: the height for rows below the heading and the
    // header row of an index page. A row taller than the room gets a page to itself and goes on
    // over as many more as rowPages gives for it (the pages it takes in all; none: one).
    static EvidencePagePlan measure(const QList<double> &rowHeights, double room,
                                    const QList<int> &rowPages = {});
    // The plan when every row fits: kMaxRows per page.
    static EvidencePagePlan uniform(int items);

    // Rows starting on each index page, in order (at least one page, which may hold no row);
    // the pages over which a tall row goes on are not in this list.
    const QList<int> &rowsPerPage() const { return _rows; }
    int indexPages() const { return int(_rows.size()) + _continued; }
    int items() const { return _items; }
    // The page of the i-th kept item, i from 1.
    int itemPage(int i) const { return indexPages() + i + 1; }
    // The first notes page.
    int notesPage() const { return indexPages() + _items + 2; }

private:
    QList<int> _rows;
    int _continued = 0;  // pages over which tall rows go on
    int _items = 0;
};

}  // namespace lumaret
