#pragma once

#include "services/assistant/ai_history.h"
#include "services/assistant/ai_history_entry.h"
#include "widgets/assistant_panel/assistant_rules.h"
#include "widgets/ui/ui_base.h"

#include <QFutureWatcher>

#include <optional>

class QAction;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace lumaret {

class GlyphButton;
class HistoryListModel;

// Every question asked about one backup: a searchable list on the left, the selected question
// and its rendered answer on the right, the way back to its conversation, and deletion of one
// entry or of all. Reads and changes only the backup's history file. Shown by showAiHistory
// inside the window's modal host; UI thread only.
class HistoryDialog final : public ThemedWidget {
public:
    HistoryDialog(QString backupPath, ShowInThread onShowInThread, QWidget *parent = nullptr);
    ~HistoryDialog() override;

    bool loading() const { return !_entries.has_value(); }
    // Newest first; empty while loading.
    QList<AiHistoryEntry> entries() const { return _entries.value_or(QList<AiHistoryEntry>()); }
    const std::optional<QString> &selectedId() const { return _selected; }
    // The entries the search keeps, and the one the detail pane shows.
    QList<AiHistoryEntry> shown() const;
    std::optional<AiHistoryEntry> current() const;

    void setSearch(const QString &text);
    void select(const QString &id);
    // Closes every dialog down to the report, then shows the current entry's conversation.
    void openConversation();
    // Each asks first; a refused question changes nothing.
    void deleteCurrent();
    void clearAll();

    QString subtitle() const;
    QPushButton *clearButton() const { return _clear; }
    QLineEdit *searchField() const { return _search; }
    QListView *list() const { return _list; }
    // The page of the body now shown: "loading", "empty", "unreadable" (nothing of the history
    // could be read), "entries".
    QString page() const;
    bool noMatchShown() const;
    QPushButton *openButton() const { return _open; }

    // A share of the window's size, whatever the content would like.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return false; }

protected:
    void applyColors(const AppColors &c) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The history as read, with each entry's search text, both made on a worker.
    struct Loaded {
        AiHistory::Read read;
        QStringList searchTexts;
    };

    QWidget *buildHeader();
    QWidget *buildPanes();
    QWidget *buildDetail();
    void reload();
    void loaded(const Loaded &history);
    void showUnreadable(const QString &keptAside);
    void refresh();
    void showDetail(const AiHistoryEntry &entry);
    void openCitation(const AiHistoryEntry &entry, int n);

    QString _backupPath;
    ShowInThread _onShowInThread;
    std::optional<QList<AiHistoryEntry>> _entries;
    QStringList _searchTexts;
    // Positions in _entries of the entries the search keeps; the list shows them once refreshed.
    QList<qsizetype> _shown;
    bool _shownChanged = false;
    std::optional<QString> _selected;
    QString _searchText;
    std::optional<QString> _detailId;  // the entry the detail pane was built for
    QFutureWatcher<Loaded> _loadWatcher;

    QList<GlyphIcon *> _accentIcons;
    QLabel *_title;
    QLabel *_subtitle;
    QPushButton *_clear;
    GlyphButton *_close;
    QStackedWidget *_body;
    QWidget *_loadingPage;
    QWidget *_emptyPage;
    // Shown instead of _emptyPage when nothing of the history could be read: says where it went.
    QWidget *_unreadablePage = nullptr;
    QString _keptAside;
    QWidget *_panes;
    QWidget *_listPane;
    QLineEdit *_search;
    QAction *_searchAction;
    QListView *_list;
    HistoryListModel *_model;
    QStackedWidget *_right;
    QWidget *_noMatch;
    QScrollArea *_detailScroll;
    QLabel *_detailTitle = nullptr;
    QLabel *_detailSource = nullptr;
    QPushButton *_open = nullptr;
};

}  // namespace lumaret
