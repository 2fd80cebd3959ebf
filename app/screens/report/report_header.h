#pragma once

#include "widgets/ui/ui_base.h"

#include <QString>

class QMenu;
class QPushButton;
class QToolButton;

namespace lumaret {

class ElidedLabel;

// What the header shows; the actions exist only once the backup is loaded.
struct HeaderState {
    bool loaded = false;
    bool messaging = false;
    QString subtitle;
    bool assistantEnabled = false;
    bool exportEnabled = false;
    bool mediaEnabled = false;
};

// The report's header: back button, device name and backup line, then the actions. Below
// kCompactWidth the actions are icon buttons whose tooltips are their labels.
class ReportHeader final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 720;
    explicit ReportHeader(const QString &deviceName, QWidget *parent = nullptr);

    void setState(const HeaderState &state);
    bool compact() const { return _compact; }

    QToolButton *backButton() const { return _back; }
    QPushButton *assistantButton() const { return _assistant; }
    QPushButton *evidenceButton() const { return _evidence; }
    QPushButton *csvButton() const { return _csv; }
    QPushButton *pdfButton() const { return _pdf; }
    QPushButton *mediaButton() const { return _media; }

Q_SIGNALS:
    void back();
    void askAi();
    void evidence();
    void exportCsv();
    void exportPdf();
    void exportMedia(bool all);

protected:
    void applyColors(const AppColors &c) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *action(const QString &label, int icon, bool outlined);
    void applyCompact();

    QToolButton *_back;
    ElidedLabel *_title;
    ElidedLabel *_subtitle;
    QPushButton *_assistant;
    QPushButton *_evidence;
    QPushButton *_csv;
    QPushButton *_pdf;
    QPushButton *_media;
    QMenu *_mediaMenu;
    HeaderState _state;
    bool _compact = false;
};

}  // namespace lumaret
