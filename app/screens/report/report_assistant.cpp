/*
 * Passes the open conversation to the assistant panel and leads back from an answer into the
 * report. openAssistant picks the thread's rows and wraps them in a closure through which
 * assistantMessages builds the messages on request. The handler given to the panel and to the
 * history ends in showInThread, which rewrites the filter state and then calls filtersChanged().
 * The automated start goes through the same two openers, once the report's views are shown.
 */
#include "screens/report/report_assistant.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_screen.h"
#include "widgets/assistant_panel/assistant_panel.h"
#include "widgets/ui/formatters.h"

#include <QPointer>
#include <QTimer>

namespace lumaret {

namespace {

// Serves both message row types, which share these field names. The result is filled by position,
// so the order here must follow AiMessage's fields.
template <typename Row>
AiMessage aiMessageOf(const Row &row, const QString &handle, qint32 ref)
{
    return {row.datetime.text(), row.direction, handle, row.name.value_or(QString()), row.text, ref};
}

}  // namespace

QString aiFiltersCaption(const ReportFilters &filters)
{
    const AppLocalizations &t = l10n::tr();
    QStringList parts;
    // Equal ends read as a single day, two different ends as a range, and one end alone as "from"
    // or "until".
    if (filters.from && filters.to) {
        parts << (*filters.from == *filters.to
                      ? t.reportFilterDay(fmtDayShort(*filters.from))
                      : t.reportFilterRange(fmtDayShort(*filters.from), fmtDayShort(*filters.to)));
    } else if (filters.from) {
        parts << t.reportFilterFrom(fmtDayShort(*filters.from));
    } else if (filters.to) {
        parts << t.reportFilterUntil(fmtDayShort(*filters.to));
    }
    if (filters.kind != u"all")
        parts << t.reportFilterKind(filters.kind);
    if (!filters.search.isEmpty())
        parts << t.reportFilterSearch(filters.search);
    return parts.join(QStringLiteral(" · "));
}

QList<AiMessage> assistantMessages(const ReportIndex &index, const QString &cat,
                                   const QList<qint32> &rows)
{
    const ReportData &data = index.data();
    QList<AiMessage> out;
    out.reserve(rows.size());
    // A row out of range or of another category is skipped, so the result can be shorter than
    // rows: with 6 SMS, rows {4, 9} give one message whose reference is 4.
    for (const qint32 r : rows) {
        if (cat == u"sms" && r >= 0 && r < data.sms.size())
            out.append(aiMessageOf(data.sms[r], data.sms[r].handle, r));
        else if (cat == u"whatsapp" && r >= 0 && r < data.whatsapp.size())
            // WhatsApp records carry no handle: a participant is known by name.
            out.append(aiMessageOf(data.whatsapp[r], QString(), r));
    }
    return out;
}

void ReportScreen::openAssistant(const std::optional<QString> &autoAsk)
{
    const Convo *open = openConversation();
    if (!open || !isVisible() || _assistantOpening)
        return;
    const ReportFilters filters = _state.filters();
    QList<qint32> rows = threadMessages(*_state.data, *open, filters);
    if (rows.isEmpty())
        return;
    AssistantRequest request;
    request.topic = {_setup.path, filters.cat, open->key, open->title, aiFilters()};
    request.handle = open->key;
    // The closure carries the index, the category and the rows itself, so building the messages
    // later does not depend on the filters the screen has by then.
    request.messages = [index = _state.data, cat = filters.cat, rows = std::move(rows)] {
        return assistantMessages(*index, cat, rows);
    };
    request.autoAsk = autoAsk;
    request.onShowInThread = showInThreadHandler();
    request.service = _setup.assistant;
    _assistantOpening = true;
    QPointer<ReportScreen> self(this);
    const auto opened = [self] {
        if (self)
            self->_assistantOpening = false;
    };
    // A cancelled future skips then(), so the flag is cleared on both paths; otherwise it would
    // stay set and the guard above would turn down every later call.
    showAssistant(this, std::move(request)).then(this, opened).onCanceled(this, opened);
}

QString ReportScreen::aiFilters() const
{
    return aiFiltersCaption(_state.filters());
}

void ReportScreen::openAiHistory()
{
    showAiHistory(this, _setup.path, showInThreadHandler());
}

ShowInThread ReportScreen::showInThreadHandler()
{
    // The handler may be called after the screen is gone; the QPointer is null then and the call
    // does nothing.
    QPointer<ReportScreen> self(this);
    return [self](const QString &cat, const QString &key, const std::optional<QDate> &day) {
        if (self)
            self->showInThread(cat, key, day);
    };
}

void ReportScreen::showInThread(const QString &cat, const QString &key,
                                const std::optional<QDate> &day)
{
    // An unknown category leaves the current one in place, while key and day below still apply.
    if (cat != _state.cat && kCategoryKeys.contains(cat)) {
        _state.cat = cat;
        _state.kind = QStringLiteral("all");
    }
    if (day) {
        _state.from = QDateTime(*day, QTime(0, 0));
        _state.to = _state.from;
    } else {
        _state.from.reset();
        _state.to.reset();
    }
    // A leftover search could drop the wanted conversation from the list, and openConvo would then
    // fall back to the first one.
    _state.search.clear();
    _state.openKey = key;
    filtersChanged();
}

void ReportScreen::scheduleAssistantAutomation(const SnapshotSettings &settings)
{
    const std::optional<QString> ask = settings.snapshotAsk;
    const bool history = settings.snapshotAiHistory;
    if (!ask && !history)
        return;
    // After the first frame of the loaded report, once its views are on screen.
    QTimer::singleShot(0, this, [this, ask, history] {
        auto run = [this, ask, history] {
            if (ask)
                openAssistant(*ask == u"-" ? std::nullopt : ask);
            if (history)
                openAiHistory();
        };
        if (!viewsPending()) {
            run();
            return;
        }
        // The slot needs its own connection to end it, but connect() returns that only after the
        // lambda is made, hence the shared holder. Disconnecting before run() keeps it to a single
        // run.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(this, &ReportScreen::viewsShown, this, [once, run] {
            QObject::disconnect(*once);
            run();
        });
    });
}

}  // namespace lumaret
