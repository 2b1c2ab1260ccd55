/*
 * Sends mouse events to the main window's native handle and checks which recording they act on.
 * Each test loads a temporary folder into a shown window, finds a row through its record and
 * converts the centre of a cell with in_window(). Qt then delivers the event to the widget under
 * that point, as it does for a real click.
 */
#include "dictation_table.h"
#include "main_window.h"
#include "playback_engine.h"
#include "player_panel.h"
#include "wav_fixture.h"
#include "window_records.h"
#include "window_test_home.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Item rectangles are relative to the viewport, while events sent to the window handle need window
// coordinates.
QPoint in_window(MainWindow &w, const QPoint &viewport_pos)
{
    return w.table->viewport()->mapTo(&w, viewport_pos);
}

} // namespace

// Clicks on the table of the real window, sent as the platform sends them.
class TestMainWindowClicks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    void double_click_while_sorted_by_status_plays_the_clicked_file()
    {
        QTemporaryDir dir;
        for (const char *name : {"x.wav", "y.wav", "z.wav"})
            QVERIFY(write_wav(dir.filePath(QString::fromLatin1(name)), 0.3));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._load_folder(dir.path());
        record_named(w, QStringLiteral("z.wav"))->status = DictationStatus::DONE;
        // The status was set on the record directly, so the table must be refreshed before it
        // sorts by it.
        w.table->_refresh();
        w.table->horizontalHeader()->setSortIndicator(7, Qt::AscendingOrder);
        const DictationFilePtr x = record_named(w, QStringLiteral("x.wav"));
        const int row = w.table->row_of(x);
        const QPoint where = in_window(w, w.table->visualItemRect(w.table->item(row, 1)).center());
        QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, where);
        QCOMPARE(x->status, DictationStatus::IN_PROGRESS);
        QCOMPARE(record_named(w, QStringLiteral("y.wav"))->status, DictationStatus::TODO);
        QCOMPARE(record_named(w, QStringLiteral("z.wav"))->status, DictationStatus::DONE);
        QCOMPARE(w.player->engine()->source(), x->path);
        QCOMPARE(w.table->record_at(w.table->currentRow()), x);
    }

    void right_button_press_changes_nothing_but_opens_the_menu()
    {
        QTemporaryDir dir;
        for (const char *name : {"a.wav", "b.wav"})
            QVERIFY(write_wav(dir.filePath(QString::fromLatin1(name)), 0.3));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._load_folder(dir.path());
        const DictationFilePtr b = record_named(w, QStringLiteral("b.wav"));
        bool shown = false;
        QTimer close_menu;
        // The menu may block in its own event loop, so a repeating timer looks for it every 20 ms,
        // notes it and closes it.
        connect(&close_menu, &QTimer::timeout, &w, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                shown = true;
                menu->close();
            }
        });
        close_menu.start(20);
        const QPoint where =
            in_window(w, w.table->visualItemRect(w.table->item(w.table->row_of(b), 3)).center());
        QTest::mousePress(w.windowHandle(), Qt::RightButton, {}, where);
        QTest::mouseRelease(w.windowHandle(), Qt::RightButton, {}, where);
        QTRY_VERIFY(shown);
        QCOMPARE(b->status, DictationStatus::TODO);
        QVERIFY(w.player->engine()->source().isEmpty());
        QCOMPARE(w.player->engine()->state(), PlaybackState::Stopped);
    }
};

QTEST_MAIN(TestMainWindowClicks)
#include "test_main_window_clicks.moc"
