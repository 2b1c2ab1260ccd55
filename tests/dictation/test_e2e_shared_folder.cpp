#include "dictation_test_support.h"
#include "e2e_support.h"
#include "json_layout.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace {

Json parse_file(const QString &path)
{
    const auto parsed = parse_json(read_all(path).toStdString());
    return parsed.value ? *parsed.value : Json();
}

// Each record's file name and status as the list file holds them.
QStringList statuses_on_disk(const QString &list)
{
    QStringList out;
    const Json saved = parse_file(list);
    if (!saved.is_array())
        return {QStringLiteral("<unreadable>")};
    for (const Json &rec : saved)
        out << QFileInfo(QString::fromStdString(rec["path"].get<std::string>())).fileName() +
                   QLatin1Char('=') + QString::fromStdString(rec["status"].get<std::string>());
    return out;
}

// The status cells of the table's rows, top to bottom, found by the light theme's status
// colours in a screenshot of the window: where the typist would right-click, and what colour
// each row shows.
struct StatusCell
{
    QPoint centre;
    QRgb colour;
};

const QRgb TODO_COLOUR = QColor(QStringLiteral("#D98B12")).rgb();
const QRgb IN_PROGRESS_COLOUR = QColor(QStringLiteral("#2E6BE6")).rgb();
const QRgb DONE_COLOUR = QColor(QStringLiteral("#1FA971")).rgb();

QList<StatusCell> status_cells(E2eSession &app, const QString &path)
{
    if (!app.raise() || !app.screenshot(path))
        return {};
    const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
    auto is_status = [](QRgb c, bool with_accent) {
        c |= 0xff000000;
        return c == TODO_COLOUR || c == DONE_COLOUR || (with_accent && c == IN_PROGRESS_COLOUR);
    };
    // The status column: the leftmost long vertical run of a to-do or done colour (the
    // accent colour also marks the tree's selection).
    int column = -1;
    for (int x = 0; x < shot.width() && column < 0; ++x) {
        int run = 0;
        for (int y = 0; y < shot.height() && column < 0; ++y) {
            run = is_status(shot.pixel(x, y), false) ? run + 1 : 0;
            if (run >= 20)
                column = x + 4;
        }
    }
    QList<StatusCell> cells;
    if (column < 0)
        return cells;
    int top = -1;
    for (int y = 0; y <= shot.height(); ++y) {
        const QRgb c = y < shot.height() ? shot.pixel(column, y) | 0xff000000 : 0;
        const bool inside = y < shot.height() && is_status(c, true);
        if (inside && (top < 0 || c != (shot.pixel(column, top) | 0xff000000))) {
            if (top >= 0 && y - top >= 20)
                cells.append({QPoint(column, (top + y) / 2), shot.pixel(column, top) | 0xff000000});
            top = y;
        } else if (!inside && top >= 0) {
            if (y - top >= 20)
                cells.append({QPoint(column, (top + y) / 2), shot.pixel(column, top) | 0xff000000});
            top = -1;
        }
    }
    return cells;
}

QString colours_of(const QList<StatusCell> &cells)
{
    QString out;
    for (const StatusCell &cell : cells)
        out += cell.colour == DONE_COLOUR          ? QLatin1Char('D')
               : cell.colour == IN_PROGRESS_COLOUR ? QLatin1Char('I')
                                                   : QLatin1Char('T');
    return out;
}

// A right-click on a row's status cell, then the status submenu down to "Terminé".
bool mark_done(E2eSession &app, const QString &shot, int row)
{
    // The window may not have painted its rows yet.
    QList<StatusCell> cells;
    for (int tries = 0; tries < 50 && cells.size() <= row; ++tries) {
        cells = status_cells(app, shot);
        if (cells.size() <= row)
            QTest::qWait(100);
    }
    if (cells.size() <= row)
        return false;
    return app.click(cells[row].centre.x(), cells[row].centre.y(), 3) &&
           app.send_keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right"),
                          QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                          QStringLiteral("Return")},
                         250);
}

QByteArray settings_at(const QString &folder, int x)
{
    const Json settings = {{"recent", Json::array({folder.toStdString()})},
                           {"window", {{"x", x}, {"y", 40}, {"width", 940}, {"height", 700}}}};
    return QByteArray::fromStdString(write_json(settings));
}

} // namespace

// Two typists, each with the real program and a HOME of their own, on one shared folder.
class TestE2eSharedFolder : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    void two_windows_mark_different_records_done()
    {
        QTemporaryDir folder;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            write_wav(folder.filePath(QString::fromLatin1(name)));
        const QString list = folder.filePath(QStringLiteral(".quillory.json"));
        const QString shot = QDir(folder.path()).filePath(QStringLiteral("shot.png"));

        // Side by side, as two typists' screens would be, each in a session of its own (on
        // one session bus the second start would hand its work to the first window).
        QTemporaryDir runtime;
        E2eSession first, second;
        for (E2eSession *app : {&first, &second}) {
            app->set_env(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            app->set_env(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        }
        first.write_settings(settings_at(folder.path(), 0));
        QVERIFY2(first.start(), first.output().constData());
        QVERIFY(first.send_keys({QStringLiteral("ctrl+s")}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(list), 10000);
        second.write_settings(settings_at(folder.path(), 960));
        QVERIFY2(second.start(), second.output().constData());
        QTRY_COMPARE_WITH_TIMEOUT(colours_of(status_cells(second, shot)), QStringLiteral("TTT"),
                                  5000);

        // The first typist marks a.wav (the first row) done and saves.
        QVERIFY(mark_done(first, shot, 0));
        QVERIFY(first.send_keys({QStringLiteral("ctrl+s")}));
        QTRY_COMPARE_WITH_TIMEOUT(statuses_on_disk(list),
                                  (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=TODO"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(colours_of(status_cells(first, shot)), QStringLiteral("DTT"),
                                  5000);
        // The second sees it without reopening anything.
        QTRY_COMPARE_WITH_TIMEOUT(colours_of(status_cells(second, shot)), QStringLiteral("DTT"),
                                  5000);

        // The second marks c.wav (the last row) done and saves: the file keeps both.
        QVERIFY(mark_done(second, shot, 2));
        QVERIFY(second.send_keys({QStringLiteral("ctrl+s")}));
        QTRY_COMPARE_WITH_TIMEOUT(statuses_on_disk(list),
                                  (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=DONE"}), 10000);
        // And the first window's table shows the second's change without a reopen.
        QTRY_COMPARE_WITH_TIMEOUT(colours_of(status_cells(first, shot)), QStringLiteral("DTD"),
                                  5000);

        // Closing both saves again and loses neither.
        QCOMPARE(first.close_window(), 0);
        QCOMPARE(second.close_window(), 0);
        QCOMPARE(statuses_on_disk(list), (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=DONE"}));
    }

    // Status changes, then the program is killed (kill -9, a power cut, a logout that kills
    // the session) before any save: the next start shows them again, and its close saves them.
    void status_changes_survive_a_kill()
    {
        QTemporaryDir folder;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            write_wav(folder.filePath(QString::fromLatin1(name)));
        const QString list = folder.filePath(QStringLiteral(".quillory.json"));
        const QString shot = QDir(folder.path()).filePath(QStringLiteral("shot.png"));
        E2eSession app;
        app.write_settings(settings_at(folder.path(), 0));
        QVERIFY2(app.start(), app.output().constData());
        QVERIFY(app.send_keys({QStringLiteral("ctrl+s")}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(list), 10000);
        QVERIFY(mark_done(app, shot, 0));
        QTRY_COMPARE_WITH_TIMEOUT(colours_of(status_cells(app, shot)), QStringLiteral("DTT"), 5000);
        QVERIFY(mark_done(app, shot, 2));
        QTRY_COMPARE_WITH_TIMEOUT(colours_of(status_cells(app, shot)), QStringLiteral("DTD"), 5000);

        // Each change is in the journal, under the user's state directory, as soon as it is
        // made; the list file is not touched.
        const QDir journals(app.home() + QStringLiteral("/.local/state/Quillory/journal"));
        auto journal_lines = [&] {
            const QStringList files = journals.entryList({QStringLiteral("*.jsonl")}, QDir::Files);
            return files.size() == 1 ? read_all(journals.filePath(files[0])).count('\n') : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(journal_lines(), 3, 5000); // its heading and two changes
        QCOMPARE(::kill(pid_t(app.pid()), SIGKILL), 0);
        QCOMPARE(app.wait_for_exit(), -1);
        QCOMPARE(statuses_on_disk(list), (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO"}));

        QVERIFY2(app.start(), app.output().constData());
        QTRY_COMPARE_WITH_TIMEOUT(colours_of(status_cells(app, shot)), QStringLiteral("DTD"), 5000);
        QCOMPARE(app.close_window(), 0);
        QCOMPARE(statuses_on_disk(list), (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=DONE"}));
        QCOMPARE(journal_lines(), -1); // saved: nothing left to take in
    }
};

QTEST_GUILESS_MAIN(TestE2eSharedFolder)
#include "test_e2e_shared_folder.moc"
