// A stand-in for the library, for testing vesk-host alone: it exports GetPga_Monumenten, shows a
// modal window "Frm_Hoofd" with the named widgets that the state event reads, talks to the host
// recorder like the real library does, hides and restores the host window, and on closing
// writes the text of Edit1 as an expense line into the database of the alias VESK13.
// FAKE_PLUGIN_WINDOW=unsized shows the window at no size (never mapped, so never active);
// FAKE_PLUGIN_WINDOW=stuck never returns and never serves the event loop again.

#include "Dadudazeru.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <chrono>
#include <cstdint>
#include <sqlite3.h>
#include <thread>

namespace {

// The host's recorder is found by object name among the direct children of the application object,
// so the two sides share no header, only names.
QObject* recorder() {
    return qApp->findChild<QObject*>(QStringLiteral("vesk_host_recorder"),
                                     Qt::FindDirectChildrenOnly);
}

// The direct connection runs the slot before invokeMethod returns, so answer is filled in by then.
// Slot name and argument types are matched at run time: a mismatch still compiles, and leaves
// answer empty.
QString ask(const QString& kind, const QString& text, const QStringList& buttons) {
    QString answer;
    QMetaObject::invokeMethod(recorder(), "messageBox", Qt::DirectConnection,
                              Q_RETURN_ARG(QString, answer), Q_ARG(QString, kind),
                              Q_ARG(QString, text), Q_ARG(QStringList, buttons));
    return answer;
}

// Gives "-" when the file cannot be opened, which keeps a missing file apart from an empty one. It
// is opened without text translation, so CR LF pairs stay as they are.
QString readFile(const QByteArray& path) {
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("-");
}

// Takes the folder from the alias text and adds one row for the client. VESK13="/tmp/x/host" gives
// /tmp/x/host; section() runs to the end of the text, so a further = in the folder is kept.
void writeLine(std::int32_t client, const QString& text) {
    const QString aliases = readFile(qgetenv("DADUDAZERU_ALIASES"));
    // vesk-host quotes the folder; the tests' folders hold nothing that it escapes.
    QString folder = aliases.section(QLatin1Char('='), 1).trimmed();
    // Taking size - 2 characters from position 1 drops the opening and the closing quote.
    if (folder.startsWith(QLatin1Char('"')))
        folder = folder.mid(1, folder.size() - 2);
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + QStringLiteral("/vesk.sqlite")).toUtf8().constData(), &db) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // NR is one above the highest in the whole table, whichever client has it, or 1 when the
        // table is empty. ID ties the row to the client.
        sqlite3_prepare_v2(db,
                           "INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, OMSCHRIJVING) "
                           "VALUES ((SELECT IFNULL(MAX(NR), 0) + 1 FROM Pga_Monumenten), ?1, "
                           "'1', '1', ?2)",
                           -1, &stmt, nullptr);
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_int(stmt, 1, client);
        // SQLITE_TRANSIENT makes SQLite copy the text at once; -1 lets it read up to the
        // terminating zero.
        sqlite3_bind_text(stmt, 2, utf8.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    // Outside the if because sqlite3_open usually hands out a handle even when it fails, and that
    // has to be closed too; closing null does nothing.
    sqlite3_close(db);
}

// The name is both the caption and the object name, which is the one that scripts give to click.
// The parent owns the button.
QPushButton* button(const char* name, QWidget* parent, QLayout* layout) {
    auto* b = new QPushButton(QString::fromLatin1(name), parent);
    b->setObjectName(QString::fromLatin1(name));
    layout->addWidget(b);
    return b;
}

} // namespace

// Builds the window, blocks in its modal loop until it is closed, then shows the host again,
// writes the line and sets the result. C linkage keeps the exported name unmangled, so that it can
// be looked up by that name.
extern "C" DADUDAZERU_EXPORT void GetPga_Monumenten(std::int32_t, std::int32_t clientId,
                                                    std::uintptr_t hostWindow,
                                                    const DzWindowPlacement* placement,
                                                    std::int32_t* result) {
    // find() gives null when the handle is 0 or belongs to no widget of this process, so both uses
    // of host check it.
    QWidget* host = QWidget::find(static_cast<WId>(hostWindow));
    // On the stack, so the dialog and its child widgets live until the function returns; that is
    // why edit can still be read after exec().
    QDialog window;
    window.setObjectName(QStringLiteral("Frm_Hoofd"));
    window.setWindowTitle(QStringLiteral("Fake client %1").arg(clientId));
    auto* layout = new QVBoxLayout(&window);

    auto* toolbar = new QWidget(&window);
    toolbar->setObjectName(QStringLiteral("ToolBar"));
    toolbar->setFixedHeight(30);
    // A plain widget with dynamic properties takes the place of the toolbar; the state event
    // reports this colour as #0080C0.
    toolbar->setProperty("barColor", QColor(0x00, 0x80, 0xC0));
    toolbar->setProperty("titleText", QStringLiteral("Fiscaal partner"));
    layout->addWidget(toolbar);

    auto* pages = new QTabWidget(&window);
    pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(pages);

    auto* first = new QWidget;
    auto* firstLayout = new QVBoxLayout(first);
    auto* edit = new QLineEdit(first);
    edit->setObjectName(QStringLiteral("Edit1"));
    firstLayout->addWidget(edit);
    auto* label = new QLabel(QStringLiteral("Omschrijving"), first);
    label->setObjectName(QStringLiteral("Label1"));
    label->setFixedHeight(17);
    firstLayout->addWidget(label);
    auto* grid = new QTableView(first);
    grid->setObjectName(QStringLiteral("DBGrid_Monumenten"));
    auto* model = new QStandardItemModel(2, 4, grid);
    const char* fields[] = {"CAT", "WONING", "OMSCHRIJVING", "BEDRAG"};
    for (int c = 0; c < 4; ++c) {
        // The display role holds the visible title in lower case, Qt::UserRole the field name as
        // it is spelt in the table above.
        model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(fields[c]).toLower(),
                             Qt::DisplayRole);
        model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(fields[c]), Qt::UserRole);
        for (int r = 0; r < 2; ++r) {
            auto* item = new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c));
            item->setBackground(r == 0 ? QColor(0xFF, 0xFF, 0x00) : QColor(Qt::white));
            item->setForeground(QColor(Qt::black));
            model->setItem(r, c, item);
        }
    }
    grid->setModel(model);
    grid->setProperty("dataSetState", QStringLiteral("browse"));
    // Reports row before column, so a click on the last cell of the grid gives "cel 1,3".
    QObject::connect(grid, &QTableView::clicked, grid, [](const QModelIndex& index) {
        ask(QStringLiteral("information"),
            QStringLiteral("cel %1,%2").arg(index.row()).arg(index.column()),
            {QStringLiteral("OK")});
    });
    firstLayout->addWidget(grid);
    auto* memo = new QPlainTextEdit(QStringLiteral("regel 1\nregel 2"), first);
    memo->setObjectName(QStringLiteral("MemoMonumenten"));
    firstLayout->addWidget(memo);
    auto* progress = new QProgressBar(first);
    progress->setObjectName(QStringLiteral("ProgressBar_Monumenten"));
    progress->setRange(0, 4);
    progress->setValue(2);
    firstLayout->addWidget(progress);
    auto* status = new QWidget(first);
    status->setObjectName(QStringLiteral("StatusBar_Monumenten"));
    // Texts and widths belong together by index, so both lists need the same length.
    status->setProperty("panelTexts", QStringList{QStringLiteral("Bladeren"), QStringLiteral(""),
                                                  QStringLiteral("Jan"), QStringLiteral("")});
    status->setProperty("panelWidths", QVariantList{120, 200, 150, 50});
    firstLayout->addWidget(status);

    // Two boxes per click: the question, then an echo of the answer, which lets a test see what
    // the library got back.
    QObject::connect(button("Button_Ask", first, firstLayout), &QPushButton::clicked, [] {
        const QString answer =
            ask(QStringLiteral("confirmation"), QStringLiteral("Opslaan?"),
                {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")});
        ask(QStringLiteral("information"), QStringLiteral("Antwoord: ") + answer,
            {QStringLiteral("OK")});
    });
    // Neither branch starts a program; they only show which way the recordLaunches property sent
    // the library. The extra parentheses around the map keep its commas from splitting the macro's
    // arguments.
    QObject::connect(button("Button_Launch", first, firstLayout), &QPushButton::clicked, [] {
        if (recorder()->property("recordLaunches").toBool())
            QMetaObject::invokeMethod(
                recorder(), "recordLaunch", Qt::DirectConnection,
                Q_ARG(QVariantMap, (QVariantMap{{QStringLiteral("what"), QStringLiteral("exec")},
                                                {QStringLiteral("program"), QStringLiteral("calc")},
                                                {QStringLiteral("arguments"), QStringList{}}})));
        else
            ask(QStringLiteral("information"), QStringLiteral("started"), {QStringLiteral("OK")});
    });
    QObject::connect(button("Button_Beep", first, firstLayout), &QPushButton::clicked, [] {
        QMetaObject::invokeMethod(recorder(), "recordBeep", Qt::DirectConnection);
    });
    // The environment variables are read when the button is clicked, not when the window is built.
    QObject::connect(button("Button_Env", first, firstLayout), &QPushButton::clicked, [] {
        ask(QStringLiteral("plain"),
            readFile(qgetenv("DADUDAZERU_ALIASES")).trimmed() + QStringLiteral(" | ") +
                readFile(qgetenv("DADUDAZERU_REGISTRY")).trimmed(),
            {QStringLiteral("OK")});
    });
    // The order of the addTab calls gives the page numbers that scripts use: 0 here, then 1 and 2.
    // The tab widget also takes ownership of the page, which was made without a parent.
    pages->addTab(first, QStringLiteral("Uitgaven"));

    auto* second = new QWidget;
    auto* share = new QLineEdit(QStringLiteral("40"), second);
    share->setObjectName(QStringLiteral("DBEdit4"));
    QPalette palette = share->palette();
    // The state event gives these two as the colour and text colour of the share field.
    palette.setColor(QPalette::Base, QColor(0xA8, 0xA8, 0xA8));
    palette.setColor(QPalette::Text, QColor(0xFF, 0x00, 0x00));
    share->setPalette(palette);
    (new QVBoxLayout(second))->addWidget(share);
    pages->addTab(second, QStringLiteral("Aandeel"));

    auto* third = new QWidget;
    auto* thirdLayout = new QVBoxLayout(third);
    for (const char* name : {"DBEdit1", "DBEdit2"}) {
        auto* e = new QLineEdit(QString::fromLatin1(name) + QStringLiteral(" tekst"), third);
        e->setObjectName(QString::fromLatin1(name));
        thirdLayout->addWidget(e);
    }
    pages->addTab(third, QStringLiteral("Overzicht"));

    auto* quit = new QAction(QStringLiteral("Afsluiten"), &window);
    quit->setObjectName(QStringLiteral("Afsluiten"));
    quit->setShortcut(Qt::Key_F12);
    // A shortcut works only while its action belongs to a widget, so without this line F12 would
    // do nothing.
    window.addAction(quit);
    QObject::connect(quit, &QAction::triggered, &window, &QDialog::close);

    // Unset gives an empty value, which matches neither mode and leads to the normal window.
    const QByteArray mode = qgetenv("FAKE_PLUGIN_WINDOW");
    window.move(placement->left, placement->top);
    if (mode == "unsized") {
        // Otherwise the layout would impose its minimum size on the window and undo the resize to
        // nothing.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        window.resize(0, 0);
    } else
        window.resize(640, 480);
    // Lets type and key commands reach Edit1 without a click first.
    edit->setFocus();
    if (host != nullptr)
        host->hide();
    // Comes after the window is built and the host hidden but before exec(), so the dialog is
    // never shown and the thread does not get back to an event loop.
    if (mode == "stuck") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // The script's commands run inside this nested event loop; it returns once the dialog is
    // closed.
    window.exec();
    if (host != nullptr)
        host->show();
    // A script that types nothing leaves the table as it was.
    if (!edit->text().isEmpty())
        writeLine(clientId, edit->text());
    *result = 1;
}
