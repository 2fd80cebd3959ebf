#include "screens/exports/dossier_thread.h"

#include "screens/report/report_thread.h"
#include "screens/thread/thread_view.h"
#include "theme.h"

#include <algorithm>

namespace lumaret {

DossierThread::DossierThread(const QWidget *themeFrom) : _themeFrom(themeFrom) {}

DossierThread::~DossierThread() = default;

std::optional<DossierThread::Opened>
DossierThread::open(const std::shared_ptr<const ReportIndex> &index, const QString &cat,
                    const QString &key, qint32 row, int around)
{
    if (!index)
        return std::nullopt;
    if (_index != index || _cat != cat || _key != key) {
        const ConvoIndex *convos = index->convos(cat);
        if (!convos)
            return std::nullopt;
        const auto convo = std::find_if(convos->all.cbegin(), convos->all.cend(),
                                        [&key](const Convo &c) { return c.key == key; });
        if (convo == convos->all.cend())
            return std::nullopt;
        _thread = reportThreadConvo(*index, cat, *convo);
        _rows = convo->messages;
        _index = index;
        _cat = cat;
        _key = key;
    }
    const int at = int(_rows.indexOf(row));
    if (at < 0)
        return std::nullopt;
    const int count = int(_rows.size());
    const CaptureWindow window{key, std::clamp(at - around, 0, count),
                               std::clamp(at + around + 1, 0, count)};
    if (!_view) {
        _view = std::make_unique<ThreadView>();
        // Rendered, never shown: no window appears, and the size is its own.
        _view->setAttribute(Qt::WA_DontShowOnScreen);
        // Never what keeps the program running once the user's windows are closed.
        _view->setAttribute(Qt::WA_QuitOnClose, false);
        // Painted only when captured: no window shows it in between.
        _view->setUpdatesEnabled(false);
        installColors(_view.get(), AppColorsX::c(_themeFrom));
        _view->resize(kSize);
    }
    _view->setInput(ThreadInput{cat, QString(), _thread, window});
    _view->show();
    return Opened{at, window, ++_openings};
}

QImage DossierThread::image() const
{
    if (!_view || !_view->isVisible())
        return {};
    _view->setUpdatesEnabled(true);
    // A document's pixels: the same whatever screen the window is on.
    QImage out = _view->captureImage(2.0);
    _view->setUpdatesEnabled(false);
    return out;
}

void DossierThread::close(quint64 opening)
{
    if (_view && opening == _openings)
        _view->hide();
}

}  // namespace lumaret
