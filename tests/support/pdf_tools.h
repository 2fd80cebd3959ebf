#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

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

}  // namespace lumaret::test
