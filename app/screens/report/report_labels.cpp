/*
 * Turns stored keys and values into display text by exact comparison, falling through to the input
 * itself when nothing matches, so an unknown key shows up raw instead of blank. The catalogue is
 * fetched anew on each call and no translated text is kept, so a change of language shows at the
 * next call. The functions hold no other state and can be called in any order; messageDisplayText
 * alone builds on another of them, mediaLabel.
 */
#include "report_labels.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_data_model.h"

#include <QHash>

namespace lumaret {

// The comparison is exact, accents and case included. The result is for display: code that tests a
// value must use the stored one, since this text changes with the language.
QString valueLabel(const QString &value)
{
    const AppLocalizations &t = l10n::tr();
    if (value == stored::sent)
        return t.reportDirSent();
    if (value == stored::received)
        return t.reportDirReceived();
    if (value == stored::outgoing)
        return t.reportCallOutgoing();
    if (value == stored::incoming)
        return t.reportCallIncoming();
    if (value == stored::missed)
        return t.reportCallMissed();
    if (value == stored::photo)
        return t.reportMediaPhoto();
    if (value == stored::video)
        return t.reportMediaVideo();
    if (value == stored::noName)
        return t.reportNoName();
    if (value == stored::noTitle)
        return t.reportUntitled();
    return value;
}

// The fault decides first and the unread flag only afterwards, so a note that is too large or
// damaged gets its own sentence even when bodyUnread is set too.
QString noteBodyText(const NoteRow &note)
{
    const AppLocalizations &t = l10n::tr();
    switch (note.bodyFault) {
    case NoteBodyFault::TooLarge:
        return t.reportNoteTooLarge();
    case NoteBodyFault::Damaged:
        return t.reportNoteDamaged();
    // The part that was read goes into the sentence, so it stays visible.
    case NoteBodyFault::Cut:
        return t.reportNoteCut(note.body);
    // These two have no sentence of their own: bodyUnread then chooses between the unread sentence
    // and the body.
    case NoteBodyFault::Budget:
    case NoteBodyFault::None:
        break;
    }
    return note.bodyUnread ? t.reportNoteUnread() : note.body;
}

// Not interchangeable with kindLabel: "audio" here gives the voice text meant for one medium,
// there the text of a filter chip.
QString mediaLabel(const QString &kind)
{
    const AppLocalizations &t = l10n::tr();
    if (kind == u"audio")
        return t.reportMediaVoice();
    if (kind == u"image")
        return t.reportMediaPhoto();
    if (kind == u"video")
        return t.reportMediaVideo();
    if (kind == u"file")
        return t.reportMediaFile();
    return kind;
}

QString kindLabel(const QString &kind)
{
    const AppLocalizations &t = l10n::tr();
    if (kind == u"all")
        return t.reportKindAll();
    if (kind == u"text")
        return t.reportKindText();
    if (kind == u"audio")
        return t.reportKindAudio();
    if (kind == u"image")
        return t.reportKindImage();
    if (kind == u"video")
        return t.reportKindVideo();
    if (kind == u"file")
        return t.reportKindFile();
    return kind;
}

QString catLabel(const QString &cat)
{
    const AppLocalizations &t = l10n::tr();
    if (cat == u"sms")
        return t.reportCatSms();
    // Proper names are the same in each language, so they are literals and not catalogue texts.
    if (cat == u"whatsapp")
        return QStringLiteral("WhatsApp");
    if (cat == u"calls")
        return t.reportCatCalls();
    if (cat == u"contacts")
        return t.reportCatContacts();
    if (cat == u"notes")
        return t.reportCatNotes();
    if (cat == u"calendar")
        return t.reportCatCalendar();
    if (cat == u"safari")
        return QStringLiteral("Safari");
    if (cat == u"photos")
        return t.reportCatPhotos();
    return cat;
}

// Only "datetime" and "title" depend on the category: "datetime" is the modified column for
// "notes", the start for "calendar" and the plain date for "sms". They must be settled before the
// table below, which knows nothing of categories.
QString colLabel(const QString &cat, const QString &column)
{
    const AppLocalizations &t = l10n::tr();
    if (column == u"datetime") {
        if (cat == u"notes")
            return t.reportColModified();
        if (cat == u"calendar")
            return t.reportColStart();
        if (cat == u"photos")
            return t.reportColTakenOn();
        return t.reportColDate();
    }
    if (column == u"title")
        return cat == u"calendar" ? t.reportColEvent() : t.reportColTitle();
    using Getter = QString (AppLocalizations::*)() const;
    // The table is built once but holds member functions, not texts; storing the texts would
    // freeze the language of the first call.
    static const QHash<QString, Getter> plain = {
        {"direction", &AppLocalizations::reportColDirection},
        {"contact", &AppLocalizations::reportColContact},
        {"chat", &AppLocalizations::reportColChat},
        {"text", &AppLocalizations::reportColMessage},
        {"number", &AppLocalizations::reportColNumber},
        {"duration", &AppLocalizations::reportColDuration},
        {"name", &AppLocalizations::reportColName},
        {"phones", &AppLocalizations::reportColPhones},
        {"emails", &AppLocalizations::reportColEmails},
        {"body", &AppLocalizations::reportColBody},
        {"location", &AppLocalizations::reportColLocation},
        {"url", &AppLocalizations::reportColUrl},
        {"filename", &AppLocalizations::reportColFilename},
        {"type", &AppLocalizations::reportColType},
        {"geo", &AppLocalizations::reportColGeo},
    };
    // A column missing from the table yields a null member pointer, which must be tested before
    // the call.
    const Getter getter = plain.value(column);
    return getter ? (t.*getter)() : column;
}

// first() needs a non-empty list, so this line relies on hasRealText being true whenever there are
// no media.
QString messageDisplayText(const QString &text, const QList<MediaItem> &media)
{
    return hasRealText(text, media) ? text : mediaLabel(media.first().kind);
}

}  // namespace lumaret
