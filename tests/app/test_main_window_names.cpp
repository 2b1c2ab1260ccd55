#include "dictation_table.h"
#include "main_window.h"
#include "wav_fixture.h"
#include "window_test_home.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

// How `label` looks, and how the same label would look showing its text as plain or rich text.
QImage drawn(QLabel *label)
{
    return label->grab().toImage();
}

QImage drawn_as(QLabel *label, Qt::TextFormat format)
{
    QLabel twin;
    twin.setAttribute(Qt::WA_DontShowOnScreen);
    twin.setStyleSheet(label->styleSheet());
    twin.setFont(label->font());
    twin.setTextFormat(format);
    twin.setText(label->text());
    twin.setAlignment(label->alignment());
    twin.resize(label->size());
    twin.setParent(label->parentWidget()); // the same inherited style
    twin.setGeometry(label->geometry());
    twin.show();
    return twin.grab().toImage();
}

// What a tooltip shows: the toolkit reads a text that looks like markup as rich text.
QString tooltip_shown(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

} // namespace

class TestMainWindowNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    // Folder and file names that look like markup are shown as the characters they are.
    void names_are_plain_text_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        // A name holds no '/', so no closing tag: an open one is markup enough.
        QTest::newRow("bold") << "<b>x"
                              << "<i>note.wav";
        QTest::newRow("image") << "<img src=a.png>"
                               << "<img src=b.png>.wav";
        QTest::newRow("entity and mnemonic") << "a &amp; b & c"
                                             << "&lt;1&gt;.wav";
    }

    void names_are_plain_text()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QTemporaryDir dir;
        const QString path = dir.filePath(folder);
        QVERIFY(QDir().mkpath(path));
        QVERIFY(write_wav(path + QLatin1Char('/') + file, 0.5));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._load_folder(path);
        QCOMPARE(w.table->rowCount(), 1);
        w.table->selectRow(0);

        for (QLabel *label : {w._dir_label, w._lbl_format}) {
            const QByteArray name = label->objectName().toUtf8();
            const QImage image = drawn(label);
            QVERIFY2(image == drawn_as(label, Qt::PlainText), name);
            QVERIFY2(image != drawn_as(label, Qt::RichText), name); // the check can tell them apart
        }

        // The recent-folders entry: no mnemonic made of a '&', the whole path in its tooltip.
        const QList<QAction *> entries = w._m_recent->actions();
        QVERIFY(!entries.isEmpty());
        QAction *entry = entries.first();
        QVERIFY(QKeySequence::mnemonic(entry->text()).isEmpty());
        QCOMPARE(entry->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral("📁  ") +
                     (path.size() <= 60 ? path : QString(QChar(0x2026)) + path.right(57)));
        QCOMPARE(tooltip_shown(entry->toolTip()), path);
    }

    // A 255-byte file name is elided in the status bar; the counts stay in view, whole.
    void longest_name_leaves_the_counts_in_view()
    {
        QTemporaryDir dir;
        const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".wav");
        QVERIFY(write_wav(dir.filePath(name), 0.5));
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._load_folder(dir.path());
        w.table->selectRow(0);
        QVERIFY(w._lbl_format->text().contains(name));
        QTest::qWait(50);
        const QRect bar = w.status_bar->rect();
        const QRect files = w._lbl_files->geometry();
        QVERIFY2(w._lbl_format->width() <= 360,
                 qPrintable(QString::number(w._lbl_format->width())));
        QVERIFY(bar.contains(files));
        QVERIFY2(files.width() >= w._lbl_files->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 of %2")
                                .arg(files.width())
                                .arg(w._lbl_files->sizeHint().width())));
        QVERIFY(!files.intersects(w._lbl_format->geometry()));
    }

    void markup_in_the_pedal_status_is_shown_as_text()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString status = QStringLiteral("Pédalier déconnecté (<b>x</b> & y)");
        w._on_pedal_status(status);
        QCOMPARE(tooltip_shown(w._tb_pedal_lbl->toolTip()), QStringLiteral("🦶 ") + status);
        const QImage image = drawn(w._lbl_pedal);
        QVERIFY(image == drawn_as(w._lbl_pedal, Qt::PlainText));
        QVERIFY(image != drawn_as(w._lbl_pedal, Qt::RichText));
    }
};

QTEST_MAIN(TestMainWindowNames)
#include "test_main_window_names.moc"
