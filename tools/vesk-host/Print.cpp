#include "Print.h"

#include "Platform.h"
#include "Runner.h"
#include "hostdb/Json.h"
#include "platform/db/AliasFile.h"
#include "platform/db/Session.h"
#include "platform/errors/Errors.h"
#include "report/Statement.h"
#include "report/StatementPrinter.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <string>

namespace veskhost {

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A font folder that is missing is told in the command's own line, once.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
        message.startsWith(QLatin1String("QFontDatabase:")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// One line on stderr: the engine's messages put the user's line and the technical detail on
// lines of their own.
int failure(std::string what) {
    for (char& c : what) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::fprintf(stderr, "vesk-host: print: %s\n", what.c_str());
    return 1;
}

} // namespace

int print(const PrintOptions& options) {
    // A PDF needs fonts, not a screen.
    choosePlatform(true);
    qInstallMessageHandler(quietMessages);
    static int argc = 1;
    static char name[] = "vesk-host";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    // Without a font every text of the statement would be painted as nothing: a document that
    // looks written and says nothing.
    if (!anyFontFound()) {
        const QByteArray folder = qgetenv("QT_QPA_FONTDIR");
        return failure("no font found to write the statement with" +
                       (folder.isEmpty() ? std::string()
                                         : " (QT_QPA_FONTDIR is " + folder.toStdString() + ")"));
    }

    // The alias VESK13 names DIR for this session only, read as the alias file's line that run
    // writes; the user's alias file is not consulted for it.
    platform::db::Session session;
    {
        const auto aliases =
            platform::db::parseAliasFile(aliasLine("VESK13", options.dir).toStdString(), "/", "");
        const auto alias = aliases.find("VESK13");
        if (alias == aliases.end() || !alias->second.error.empty())
            return failure(alias == aliases.end() ? "cannot name " + options.dir.toStdString()
                                                  : alias->second.error);
        session.setAlias(alias->second.info);
    }
    std::optional<report::Statement> statement;
    try {
        statement = report::loadStatement(options.client, session);
    } catch (const platform::Exception& e) {
        return failure(e.message());
    }
    if (!statement)
        return failure("no client " + std::to_string(options.client) + " in " +
                       options.dir.toStdString());

    QString error;
    const int pages = report::writeStatementPdf(*statement, options.pdf, &error);
    if (pages == 0)
        return failure("cannot write " + options.pdf.toStdString() + ": " + error.toStdString());

    hostdb::json::Value event = hostdb::json::Value::object();
    event["event"] = "print";
    event["client"] = options.client;
    event["pages"] = pages;
    event["file"] = QFileInfo(options.pdf).absoluteFilePath().toStdString();
    std::string line = hostdb::json::write(event);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

} // namespace veskhost
