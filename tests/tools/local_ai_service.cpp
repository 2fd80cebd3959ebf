// A stand-in for the remote text-analysis service on this computer, for looking at the assistant
// and the evidence dossier by hand (screenshot mode, a real window):
//
//   local_ai_service SCRIPT.json [RECORD_DIR]
//
// prints its address ("http://127.0.0.1:<port>", for LUMARET_SERVICE_URL) on the first line of
// standard output, answers every request from the script (LocalHttpServer::loadScript) and, with
// RECORD_DIR, writes each request body there as <n>.json. Runs until it is killed.
#include "support/local_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: local_ai_service SCRIPT.json [RECORD_DIR]\n");
        return 2;
    }
    QFile script(args[1]);
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    try {
        lumaret::test::LocalHttpServer server;
        server.loadScript(script.readAll());
        const QString record = args.value(2);
        if (!record.isEmpty())
            QDir().mkpath(record);
        QObject::connect(&server, &lumaret::test::LocalHttpServer::requestReceived, &app, [&] {
            if (record.isEmpty())
                return;
            QFile out(QDir(record).filePath(QString::number(server.requests().size()) + ".json"));
            if (out.open(QIODevice::WriteOnly))
                out.write(server.requests().constLast().body);
        });
        std::printf("%s\n", qPrintable(server.url().toString()));
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
