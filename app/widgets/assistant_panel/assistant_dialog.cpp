#include "widgets/assistant_panel/assistant_dialog.h"

#include "l10n/app_localizations.h"
#include "services/assistant/ai_history.h"
#include "services/assistant/assistant.h"
#include "services/base/text_utils.h"
#include "widgets/assistant_panel/assistant_panel.h"
#include "widgets/assistant_panel/assistant_parts.h"
#include "widgets/assistant_panel/citation_dialog.h"
#include "services/base/fs_error.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"

#include <QEvent>
#include <QDateTime>
#include <QDir>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

namespace lumaret {

namespace {

constexpr int kAssistantPadX = 22;

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString restoredCaption(const AiHistoryEntry &entry)
{
    return fmtDate(entry.at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))) + QStringLiteral(" · ")
           + entry.scope;
}

}  // namespace

AssistantDialog::AssistantDialog(AssistantSession session, QWidget *parent)
    : ThemedWidget(parent), _session(std::move(session)), _scrollAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("assistantDialog"));
    auto *column = makeColumn(this);
    column->addWidget(buildHeader());
    column->addWidget(new Divider);

    auto *turnsHost = new QWidget;
    _turnColumn = new QVBoxLayout(turnsHost);
    _turnColumn->setContentsMargins(kAssistantPadX, 18, kAssistantPadX, 18);
    _turnColumn->setSpacing(18);
    _turnColumn->addWidget(buildWelcome());
    _turnColumn->addStretch(1);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(turnsHost);
    turnsHost->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    column->addWidget(new Divider);
    column->addWidget(buildInputRow());

    QScrollBar *bar = _scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this,
            [this](int, int maximum) { scrollRangeChanged(maximum); });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        _fromBottom = bar->maximum() - value;
        olderWanted();
    });

    _scrollAnimation->setDuration(250);
    _scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { _scroll->verticalScrollBar()->setValue(v.toInt()); });
    // The user taking the wheel or the bar ends a scroll to the end; a new turn laid out after
    // the scroll started moves its end (scrollRangeChanged), and the bottom stays in view.
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::sliderPressed, _scrollAnimation,
            &QVariantAnimation::stop);

    restore(_session.history);
    refreshWelcome();
    if (_session.autoAsk)
        ask(*_session.autoAsk);
}

AssistantDialog::~AssistantDialog()
{
    _closed = true;
}

AssistantService &AssistantDialog::service() const
{
    return _session.service ? *_session.service : AssistantService::instance();
}

QWidget *AssistantDialog::buildHeader()
{
    const AppLocalizations &t = l10n::tr();
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kAssistantPadX, 16, 14, 14);
    row->setSpacing(12);
    auto *stars = new GlyphIcon(Glyph::Stars, 24);
    _stars << stars;
    row->addWidget(stars, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    _title = makeDialogTitle(t.assistantTitle());
    titles->addWidget(_title);
    const qsizetype rows = _session.payload->messages().size();
    _subtitle = new ElidedLabel(assistantSubtitle(_session.topic.title, rows, _session.handedIn));
    _subtitle->setFont(uiFont(12.5));
    titles->addWidget(_subtitle);
    row->addLayout(titles, 1);
    _history = makeButton(t.assistantHistory(), ButtonKind::Outlined);
    connect(_history, &QPushButton::clicked, this, &AssistantDialog::openHistory);
    row->addWidget(_history, 0, Qt::AlignVCenter);
    _close = dialogCloseButton(this);
    row->addWidget(_close, 0, Qt::AlignVCenter);
    return header;
}

QWidget *AssistantDialog::buildWelcome()
{
    const AppLocalizations &t = l10n::tr();
    _welcome = new QWidget;
    auto *column = makeColumn(_welcome, 8);
    _welcomeDivider = new Divider;
    column->addWidget(_welcomeDivider);
    column->addSpacing(6);
    _welcomeHeading = makeLabel(QString(), uiFont(16, 700));
    _welcomeHeading->setWordWrap(true);
    column->addWidget(_welcomeHeading);
    _welcomeText = makeLabel(t.assistantWelcomeText(), uiFont(13.5));
    _welcomeText->setWordWrap(true);
    column->addWidget(_welcomeText);
    column->addSpacing(6);
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 8);
    for (const AssistantPreset &preset : assistantPresets(t)) {
        QPushButton *chip = makeButton(preset.label, ButtonKind::Outlined);
        connect(chip, &QPushButton::clicked, this, [this, q = preset.question] { ask(q); });
        flow->addWidget(chip);
        _chips << chip;
    }
    column->addWidget(chips);
    return _welcome;
}

QWidget *AssistantDialog::buildInputRow()
{
    const AppLocalizations &t = l10n::tr();
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(kAssistantPadX, 12, kAssistantPadX, 12);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    _input = new QuestionField([this](const QString &text) { ask(text); });
    _input->setPlaceholderText(t.assistantInputHint());
    row->addWidget(_input, 1);
    _ask = makeButton(t.assistantAsk(), ButtonKind::Filled);
    connect(_ask, &QPushButton::clicked, this, [this] { ask(_input->toPlainText()); });
    row->addWidget(_ask, 0, Qt::AlignBottom);
    column->addLayout(row);
    _disclaimer = makeLabel(QString(), uiFont(11.5));
    setWrappedText(_disclaimer, t.assistantDisclaimer(), 1.3);
    column->addWidget(_disclaimer);
    return box;
}

QString AssistantDialog::subtitle() const
{
    return _subtitle->text();
}

bool AssistantDialog::welcomeShown() const
{
    return !_welcome->isHidden();
}

QString AssistantDialog::welcomeHeading() const
{
    return _welcomeHeading->text();
}

QSize AssistantDialog::sizeHint() const
{
    const ModalHost *host = ModalHost::of(this);
    const QSize window = host ? host->size() : QSize(1000, 760);
    return {std::clamp(int(window.width() * 0.7), 560, 860), int(window.height() * 0.86)};
}

void AssistantDialog::applyColors(const AppColors &c)
{
    // Button glyphs read the theme where the button sits, known once the dialog is placed.
    if (!_glyphsInstalled) {
        _glyphsInstalled = true;
        ButtonGlyph::install(_history, Glyph::History);
        ButtonGlyph::install(_ask, Glyph::Send);
        for (QPushButton *chip : _chips) {
            chip->setProperty(ButtonGlyph::kAccentProperty, true);
            ButtonGlyph::install(chip, Glyph::Stars);
        }
    }
    for (QWidget *w : _stars)
        static_cast<GlyphIcon *>(w)->setColor(c.accent);
    setLabelColor(_title, c.text);
    setLabelColor(_subtitle, c.textSecondary);
    setLabelColor(_welcomeHeading, c.text);
    setLabelColor(_welcomeText, c.textSecondary);
    setLabelColor(_disclaimer, c.textTertiary);
    _close->setColor(c.textSecondary);
}

void AssistantDialog::restore(const AiHistory::Read &history)
{
    // An unreadable history must not pass for an empty one; said once the dialog shows.
    if (!history.keptAside.isEmpty()) {
        const QString file = QDir::toNativeSeparators(history.keptAside);
        const AppLocalizations &t = l10n::tr();
        const QString notice = history.entries.isEmpty()
                                   ? t.assistantHistoryKeptAside(file)
                                   : t.assistantHistorySomeKeptAside(int(history.skipped), file);
        QTimer::singleShot(0, this, [this, notice] { showNotice(notice); });
    }
    _restoredEntries = restoredEntries(history.entries, _session.topic.cat, _session.topic.convoKey);
    _restored = _restoredEntries.size();
    // The list keeps its distance from the bottom, none yet, as it is laid out: it is shown on
    // the newest turns without a scroll.
    buildOlderTurns();
}

// The next batch of older turns, above those built. They are made inside one hidden box that joins
// the list whole: each turn shown on its own in the visible list would lay the whole list out
// again, a cost that grows with every turn already there.
void AssistantDialog::buildOlderTurns()
{
    const qsizetype end = _restored - _restoredBuilt;
    const qsizetype begin = std::max<qsizetype>(0, end - kTurnBatch);
    if (begin == end || _closed)
        return;
    auto *batch = new QWidget;
    auto *column = makeColumn(batch, _turnColumn->spacing());
    for (qsizetype i = begin; i < end; ++i) {
        const AiHistoryEntry &entry = _restoredEntries[i];
        auto *turn = new AssistantTurnView(entry.question, restoredCaption(entry));
        const CitedMessages cited = entry.cited;
        turn->setAnswer(AiAnswer{entry.answer, std::nullopt}, cited,
                        [this, cited](int n) { openCitation(cited, n); });
        column->addWidget(turn);
        _turns.insert(i - begin, turn);
    }
    _restoredBuilt += end - begin;
    // Restored turns go before every turn asked here, whichever came first.
    _turnColumn->insertWidget(0, batch);
}

void AssistantDialog::scrollRangeChanged(int maximum)
{
    // A scroll to the end heads for the end as it is now, not as it was when it started.
    if (_scrollAnimation->state() == QAbstractAnimation::Running) {
        _scrollAnimation->setEndValue(maximum);
        return;
    }
    // Turns built above, and answers laid out, leave what is in view where it was.
    _scroll->verticalScrollBar()->setValue(maximum - _fromBottom);
    olderWanted();
}

// Older turns are built once the list comes within a screen of its top; the batch is built on the
// next turn of the event loop, outside the scroll bar's signals.
void AssistantDialog::olderWanted()
{
    if (_olderQueued || _restoredBuilt >= _restored
        || _scroll->verticalScrollBar()->value() >= _scroll->viewport()->height())
        return;
    _olderQueued = true;
    QTimer::singleShot(0, this, [this] {
        _olderQueued = false;
        buildOlderTurns();
    });
}

void AssistantDialog::ask(const QString &text)
{
    const QString question = trimText(text);
    if (question.isEmpty() || _busy || _closed)
        return;
    auto *turn = new AssistantTurnView(question, std::nullopt);
    _turnColumn->insertWidget(_turnColumn->indexOf(_welcome), turn);
    _turns.append(turn);
    setBusy(true);
    _input->clear();
    refreshWelcome();
    toBottom();
    if (!service().hasServiceAddress()) {
        // Without a usable address nothing is sent, and the turn says where to set one.
        answered(turn, question, AiAnswer::failed(aierror::noService));
        return;
    }
    QPointer<AssistantTurnView> guard(turn);
    service()
        .ask(question, *_session.payload, _session.topic.whatsapp())
        .then(this, [this, guard, question](const AiAnswer &answer) {
            if (_closed || !guard)
                return;  // the dialog was closed meanwhile: the reply is dropped
            answered(guard, question, answer);
        });
}

void AssistantDialog::answered(AssistantTurnView *turn, const QString &question,
                               const AiAnswer &answer)
{
    // The cited messages and their neighbours are all that the answer's chips and citation
    // dialogs can reach, so one map serves the view and the stored entry.
    const CitedMessages cited = answer.text ? citedOf(*answer.text, _session.payload->byId())
                                            : CitedMessages();
    turn->setAnswer(answer, cited, [this, cited](int n) { openCitation(cited, n); });
    setBusy(false);
    toBottom();
    if (answer.text)
        store(question, *answer.text, cited);
}

void AssistantDialog::store(const QString &question, const QString &answer,
                            const CitedMessages &cited)
{
    const QString scope =
        assistantScope(_session.payload->messages().size(), _session.topic.scopeExtra);
    const AiHistoryEntry entry =
        historyEntry(_session.topic, question, answer, scope, cited, nowMicros());
    // A failed save leaves the answer on screen and the earlier file as it was, and says why.
    AiHistory::add(_session.topic.backupPath, entry)
        .then(this, [](QFuture<void> saved) { saved.waitForFinished(); })
        .onFailed(this, [this](const FileSystemError &failure) {
            showNotice(l10n::tr().assistantHistoryNotSaved(writeProblemText(failure)));
        });
    ++_stored;
}

void AssistantDialog::showNotice(const QString &text)
{
    if (SnackBarHost *bars = SnackBarHost::of(this))
        bars->show(text);
}

void AssistantDialog::setBusy(bool busy)
{
    _busy = busy;
    _input->setEnabled(!busy);
    _ask->setEnabled(!busy);
    for (QPushButton *chip : _chips)
        chip->setEnabled(!busy);
}

void AssistantDialog::refreshWelcome()
{
    const bool live = _turns.size() > _restoredBuilt;
    _welcome->setVisible(!live);
    _welcomeDivider->setVisible(_restored > 0);
    const AppLocalizations &t = l10n::tr();
    _welcomeHeading->setText(_restored > 0 ? t.assistantNewQuestion() : t.assistantWelcomeTitle());
}

void AssistantDialog::toBottom()
{
    QTimer::singleShot(0, this, [this] {
        QScrollBar *bar = _scroll->verticalScrollBar();
        _scrollAnimation->stop();
        _scrollAnimation->setStartValue(bar->value());
        _scrollAnimation->setEndValue(bar->maximum());
        _scrollAnimation->start();
    });
}

bool AssistantDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel)
        _scrollAnimation->stop();
    return ThemedWidget::eventFilter(watched, event);
}

void AssistantDialog::openCitation(const CitedMessages &cited, int n)
{
    const ShowInThread show = _session.onShowInThread;
    const QString cat = _session.topic.cat;
    const QString key = _session.topic.convoKey;
    showCitation(this, cited, n, [show, cat, key](const QDateTime &day) {
        if (show)
            show(cat, key, day.date());
    });
}

void AssistantDialog::openHistory()
{
    showAiHistory(this, _session.topic.backupPath, _session.onShowInThread);
}

}  // namespace lumaret
