#include "services/media/openable_files.h"

#include "services/base/utf8.h"

#include <QHash>

namespace lumaret {

namespace {

enum class Kind {
    Jpeg, Png, Gif, Webp, Bmp, Tiff, IsoMedia, QuickTime, Pdf, Mp3, Aac, Wav, Caf, Amr, Ogg, Flac,
    Zip, Ole, Rtf, Text
};

const QHash<QString, Kind> &kindsByExtension()
{
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("jpg"), Kind::Jpeg},      {QStringLiteral("jpeg"), Kind::Jpeg},
        {QStringLiteral("png"), Kind::Png},       {QStringLiteral("gif"), Kind::Gif},
        {QStringLiteral("webp"), Kind::Webp},     {QStringLiteral("bmp"), Kind::Bmp},
        {QStringLiteral("tif"), Kind::Tiff},      {QStringLiteral("tiff"), Kind::Tiff},
        {QStringLiteral("heic"), Kind::IsoMedia}, {QStringLiteral("heif"), Kind::IsoMedia},
        {QStringLiteral("mp4"), Kind::IsoMedia},  {QStringLiteral("m4v"), Kind::IsoMedia},
        {QStringLiteral("m4a"), Kind::IsoMedia},  {QStringLiteral("3gp"), Kind::IsoMedia},
        {QStringLiteral("mov"), Kind::QuickTime}, {QStringLiteral("pdf"), Kind::Pdf},
        {QStringLiteral("mp3"), Kind::Mp3},       {QStringLiteral("aac"), Kind::Aac},
        {QStringLiteral("wav"), Kind::Wav},       {QStringLiteral("caf"), Kind::Caf},
        {QStringLiteral("amr"), Kind::Amr},       {QStringLiteral("ogg"), Kind::Ogg},
        {QStringLiteral("opus"), Kind::Ogg},      {QStringLiteral("flac"), Kind::Flac},
        {QStringLiteral("docx"), Kind::Zip},      {QStringLiteral("xlsx"), Kind::Zip},
        {QStringLiteral("pptx"), Kind::Zip},      {QStringLiteral("odt"), Kind::Zip},
        {QStringLiteral("ods"), Kind::Zip},       {QStringLiteral("odp"), Kind::Zip},
        {QStringLiteral("doc"), Kind::Ole},       {QStringLiteral("xls"), Kind::Ole},
        {QStringLiteral("ppt"), Kind::Ole},       {QStringLiteral("rtf"), Kind::Rtf},
        {QStringLiteral("txt"), Kind::Text},
    };
    return kinds;
}

bool at(QByteArrayView head, qsizetype pos, QByteArrayView bytes)
{
    return head.size() >= pos + bytes.size() && head.sliced(pos, bytes.size()) == bytes;
}

// An ISO base media file (MP4, HEIC, M4A, 3GP) opens with its "ftyp" box.
bool isIsoMedia(QByteArrayView head) { return at(head, 4, "ftyp"); }

// Older QuickTime files may open with any of the movie's top-level atoms.
bool isQuickTime(QByteArrayView head)
{
    for (const char *atom : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"}) {
        if (at(head, 4, atom))
            return true;
    }
    return false;
}

bool isMpegAudioFrame(QByteArrayView head)
{
    return head.size() >= 2 && quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0;
}

// Text: well-formed UTF-8 (the sample may cut the last character) with no control characters
// besides line breaks, tabs and form feeds.
bool isPlainText(QByteArrayView head)
{
    for (char c : head) {
        const auto u = quint8(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || u == 0x7F)
            return false;
    }
    for (qsizetype cut = 0; cut < 4 && cut <= head.size(); ++cut) {
        if (isWellFormedUtf8(head.chopped(cut)))
            return cut == 0 || head.size() >= kSniffBytes;
    }
    return false;
}

// Text that starts like markup (after blanks and a byte order mark): a desktop that sniffs
// content hands it to a browser or an XML viewer, whatever its extension, and a page runs its
// scripts there. "<" then a letter, "!", "?" or "/" covers <!DOCTYPE, <html, <script, <?xml, <svg
// and comments, in any letter case; "<3" or "< 5" stay text.
bool startsLikeMarkup(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    qsizetype at = 0;
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' ||
                                head[at] == '\r' || head[at] == '\f'))
        ++at;
    if (at + 1 >= head.size() || head[at] != '<')
        return false;
    const auto next = quint8(head[at + 1]);
    return next == '!' || next == '?' || next == '/' || (next >= 'a' && next <= 'z') ||
           (next >= 'A' && next <= 'Z');
}

bool matches(Kind kind, QByteArrayView head)
{
    switch (kind) {
    case Kind::Jpeg: return at(head, 0, "\xFF\xD8\xFF");
    case Kind::Png: return at(head, 0, "\x89PNG\r\n\x1A\n");
    case Kind::Gif: return at(head, 0, "GIF87a") || at(head, 0, "GIF89a");
    case Kind::Webp: return at(head, 0, "RIFF") && at(head, 8, "WEBP");
    case Kind::Bmp: return at(head, 0, "BM");
    case Kind::Tiff: return at(head, 0, QByteArrayView("II*\0", 4)) || at(head, 0, QByteArrayView("MM\0*", 4));
    case Kind::IsoMedia: return isIsoMedia(head);
    case Kind::QuickTime: return isQuickTime(head);
    // Readers accept the signature anywhere in the first kilobyte, which lets a page with
    // "%PDF-" in a comment pass for a document: only a file that begins with it is one.
    case Kind::Pdf: return at(head, 0, "%PDF-");
    case Kind::Mp3: return at(head, 0, "ID3") || isMpegAudioFrame(head);
    // ADTS: twelve sync bits and layer 0.
    case Kind::Aac: return at(head, 0, "ID3") || (head.size() >= 2 && quint8(head[0]) == 0xFF &&
                                                  (quint8(head[1]) & 0xF6) == 0xF0);
    case Kind::Wav: return at(head, 0, "RIFF") && at(head, 8, "WAVE");
    case Kind::Caf: return at(head, 0, "caff");
    case Kind::Amr: return at(head, 0, "#!AMR");
    case Kind::Ogg: return at(head, 0, "OggS");
    case Kind::Flac: return at(head, 0, "fLaC");
    case Kind::Zip: return at(head, 0, "PK\x03\x04");
    case Kind::Ole: return at(head, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    case Kind::Rtf: return at(head, 0, "{\\rtf");
    case Kind::Text: return isPlainText(head) && !startsLikeMarkup(head);
    }
    return false;
}

}  // namespace

QString openableExtension(const QString &ext)
{
    const QString lower = ext.toLower();
    return kindsByExtension().contains(lower) ? lower : QString();
}

bool isOpenableAttachment(const QString &ext, QByteArrayView head)
{
    const auto kind = kindsByExtension().constFind(ext.toLower());
    return kind != kindsByExtension().constEnd() && matches(*kind, head);
}

}  // namespace lumaret
