/*
 * Builds a modal dialog that mirrors a running export. Its widgets start from the run's current
 * numbers and then follow the run's progress signal, while the button sends the stop request the
 * other way. Nothing here closes the dialog: the caller keeps the returned pointer for that.
 */
#include "widgets/overlays/export_progress.h"

#include "theme.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_controls.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaret {

namespace {

QWidget *progressContent(ExportRun *run, const ExportProgressTexts &texts)
{
    auto *content = new QWidget;
    content->setFixedWidth(360);
    auto *column = new QVBoxLayout(content);
    column->addWidget(makeDialogTitle(texts.title));
    auto *bar = new QProgressBar;
    // A range of 0 to 0 is Qt's busy indicator, which is how an unknown total shows. The range is
    // set again at each progress step because the total can change.
    bar->setRange(0, run->total());
    bar->setValue(run->done());
    bar->setTextVisible(false);
    column->addWidget(bar);
    QLabel *counter = makeLabel(texts.counter(run->done(), run->total()), uiFont(13));
    column->addWidget(counter);
    QPushButton *stop = makeButton(texts.stop, ButtonKind::Text);
    stop->setObjectName(QStringLiteral("exportStop"));
    column->addWidget(stop, 0, Qt::AlignRight);
    QObject::connect(stop, &QPushButton::clicked, run, &ExportRun::stop);
    // `content` is the context object, so the connection ends with the dialog and a run that
    // outlives it cannot reach the deleted bar or counter.
    QObject::connect(run, &ExportRun::progressed, content,
                     [bar, counter, count = texts.counter](int done, int total) {
                         bar->setRange(0, total);
                         bar->setValue(done);
                         counter->setText(count(done, total));
                     });
    return content;
}

}  // namespace

QPointer<ModalRoute> openExportProgress(QWidget *over, ExportRun *run,
                                        const ExportProgressTexts &texts)
{
    ModalHost *host = ModalHost::of(over);
    // Checked before the content is built, which would otherwise be left without an owner.
    if (!host)
        return nullptr;
    ModalOptions options;
    options.dismissible = false;
    options.escapeCloses = false;
    return host->open(progressContent(run, texts), options, {});
}

}  // namespace lumaret
