#include "native_path.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class TestNativePath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytes_survive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("raw");
        QTest::newRow("ASCII") << QByteArray("/home/ana/a.wav") << false;
        QTest::newRow("UTF-8") << QByteArray("/d/Émile 🎙.wav") << false;
        // The literal is split because a hex escape takes in every hex digit after it: `\xe9e`
        // would be read as one escape.
        QTest::newRow("Latin-1 é") << QByteArray("/d/dict\xe9"
                                                 "e.wav")
                                   << true;
        QTest::newRow("lone continuation") << QByteArray("/d/\x80.mp3") << true;
        QTest::newRow("truncated sequence") << QByteArray("/d/\xe2\x82.mp3") << true;
        // c0 af is an overlong form of `/`, which UTF-8 forbids. A lenient decoder would turn it
        // into a path separator.
        QTest::newRow("overlong slash") << QByteArray("/d/\xc0\xaf.mp3") << true;
        // These bytes would decode to U+DC80, a lone surrogate, which valid UTF-8 cannot contain.
        QTest::newRow("encoded surrogate") << QByteArray("/d/\xed\xb2\x80.mp3") << true;
        QTest::newRow("above U+10FFFF") << QByteArray("/d/\xf4\x90\x80\x80") << true;
        // `%41` is part of the name here, so the URL must escape the percent sign, or it would
        // read back as `A`.
        QTest::newRow("percent and file: inside") << QByteArray("/d/file:%41\xff.wav") << true;
    }

    void bytes_survive()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, raw);
        const QString text = path_from_bytes(bytes);
        QCOMPARE(path_to_bytes(text), bytes);
        QCOMPARE(holds_raw_bytes(text), raw);
        // What the list file stores is valid UTF-8 and reads back to the same bytes.
        const std::string stored = path_to_stored_text(text);
        // Decoding replaces invalid bytes with U+FFFD, so encoding again gives the same bytes only
        // if the stored text was valid.
        QVERIFY(QString::fromUtf8(stored.data(), qsizetype(stored.size())).toUtf8() ==
                QByteArray::fromStdString(stored));
        const std::optional<QString> back = path_from_stored_text(stored);
        QVERIFY(back);
        QCOMPARE(path_to_bytes(*back), bytes);
        if (raw) {
            QVERIFY(stored.rfind("file:///", 0) == 0);
            QVERIFY(path_for_display(text).contains(QChar(0xFFFD)));
        } else {
            // Other tools keep reading plain paths.
            QCOMPARE(QByteArray::fromStdString(stored), bytes);
            QCOMPARE(path_for_display(text), QString::fromUtf8(bytes));
        }
    }

    void random_bytes_survive()
    {
        auto *rng = QRandomGenerator::global();
        for (int round = 0; round < 2000; ++round) {
            // The upper bound is exclusive: lengths run from 1 to 39 and bytes from 1 to 255. Zero
            // is left out because a Unix path cannot contain it.
            QByteArray bytes(int(rng->bounded(1, 40)), '\0');
            for (char &c : bytes)
                c = char(rng->bounded(1, 256));
            QCOMPARE(path_to_bytes(path_from_bytes(bytes)), bytes);
            QCOMPARE(path_to_bytes(
                         *path_from_stored_text(path_to_stored_text(path_from_bytes("/" + bytes)))),
                     "/" + bytes);
        }
    }

    // The rows hold an escape with one digit, one with letters that are not hex, a host before the
    // path, and a zero byte, which would end the name early in C calls.
    void malformed_file_urls_are_refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cut escape") << QByteArray("file:///d/a%F");
        QTest::newRow("bad hex") << QByteArray("file:///d/a%GG");
        QTest::newRow("another host") << QByteArray("file://server/d/a");
        QTest::newRow("NUL byte") << QByteArray("file:///d/a%00b");
    }

    void malformed_file_urls_are_refused()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!path_from_stored_text(text.toStdString()));
    }

    // The player reaches such a file through a path that is valid text.
    void openable_path_reaches_the_file()
    {
        QTemporaryDir dir;
        const QByteArray name = QFile::encodeName(dir.path()) + "/dict\xe9.wav";
        // `fopen` takes the bytes as they are, so the file is created without the conversions
        // under test.
        FILE *raw = std::fopen(name.constData(), "wb");
        QVERIFY(raw);
        std::fputs("RIFF-bytes", raw);
        std::fclose(raw);
        OpenablePath openable;
        const QString path = openable.for_path(path_from_bytes(name));
        QVERIFY(!holds_raw_bytes(path));
        QFile alias(path);
        QVERIFY(alias.open(QIODevice::ReadOnly));
        QCOMPARE(alias.readAll(), QByteArray("RIFF-bytes"));
        const QString plain = dir.filePath(QStringLiteral("plain.wav"));
        // A path that is already valid text comes back unchanged.
        QCOMPARE(openable.for_path(plain), plain);
    }
};

QTEST_GUILESS_MAIN(TestNativePath)
#include "test_native_path.moc"
