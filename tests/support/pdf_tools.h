#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace lumaret::test {

// Output of one of poppler's tools run on a PDF (empty when it fails).
inline QString popplerOutput(const QString &tool, const QStringList &arguments)
{
    QProcess p;
    p.start(tool, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The PDF's text as pdftotext lays it out, pages separated by form feeds.
inline QString pdfText(const QString &path)
{
    return popplerOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

// One field of pdfinfo ("Pages", "Title", "Page size"); empty when absent.
inline QString pdfInfo(const QString &path, const QString &field)
{
    for (const QString &line : popplerOutput(QStringLiteral("pdfinfo"), {path}).split(u'\n')) {
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    }
    return {};
}

// The PDF's outline as pdftohtml's XML gives it: "<item page=\"1\">Title</item>" for each entry.
inline QString pdfOutlineXml(const QString &path)
{
    const QString xml = popplerOutput(QStringLiteral("pdftohtml"),
                                      {QStringLiteral("-xml"), QStringLiteral("-stdout"),
                                       QStringLiteral("-i"), QStringLiteral("-q"), path});
    const qsizetype start = xml.indexOf(QStringLiteral("<outline>"));
    const qsizetype end = xml.indexOf(QStringLiteral("</outline>"), start);
    return start < 0 || end < 0 ? QString() : xml.mid(start, end + 10 - start);
}

inline int pdfPages(const QString &path)
{
    const QString pages = pdfInfo(path, QStringLiteral("Pages"));
    return pages.isEmpty() ? -1 : pages.toInt();
}

// One word of a PDF as pdftotext -bbox finds it: its page (from 1), its box in points from the
// page's top left, and its text. Right-to-left letters often come one per word.
struct PdfWord {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
};

// Every word of the PDF, by page, then line (from the top), then from left to right.
inline QList<PdfWord> pdfWords(const QString &path)
{
    QXmlStreamReader xml(popplerOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path,
                                                                     QStringLiteral("-")}));
    QList<PdfWord> words;
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const QXmlStreamAttributes a = xml.attributes();
            PdfWord w{page, a.value(QLatin1String("xMin")).toDouble(),
                      a.value(QLatin1String("yMin")).toDouble(),
                      a.value(QLatin1String("xMax")).toDouble(),
                      a.value(QLatin1String("yMax")).toDouble(), {}};
            w.text = xml.readElementText();
            words.append(w);
        }
    }
    // Words of one line share their baseline within a point or so, whatever their script.
    std::stable_sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) {
        return a.page != b.page ? a.page < b.page : a.yMax < b.yMax;
    });
    for (qsizetype start = 0; start < words.size();) {
        qsizetype end = start + 1;
        while (end < words.size() && words[end].page == words[start].page
               && words[end].yMax - words[start].yMax < 2)
            ++end;
        std::stable_sort(words.begin() + start, words.begin() + end,
                         [](const PdfWord &a, const PdfWord &b) { return a.xMin < b.xMin; });
        start = end;
    }
    return words;
}

}  // namespace lumaret::test
