/*
 * Checks parse_hex_id() against a table of texts: which are accepted as hexadecimal, with or
 * without prefix, sign and outer blanks, and which give no value. Accepted numbers may be negative
 * or larger than a USB id, so a caller has to check the range.
 */
#include "hex_id.h"

#include <QTest>

class TestHexId : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("value");
        // 7 × 256 + 11 × 16 + 4 = 1972.
        QTest::newRow("prefixed") << "0x7b4" << true << 1972LL;
        QTest::newRow("upper prefix") << "0X7B4" << true << 1972LL;
        QTest::newRow("bare") << "7b4" << true << 1972LL;
        QTest::newRow("blanks") << "  7B4 \t" << true << 1972LL;
        QTest::newRow("negative") << "-0x10" << true << -16LL;
        QTest::newRow("plus") << "+110" << true << 272LL;
        QTest::newRow("no range check") << "0x123456" << true << 0x123456LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("prefix alone") << "0x" << false << 0LL;
        QTest::newRow("trailing junk") << "7b4z" << false << 0LL;
        QTest::newRow("inner blank") << "7 b4" << false << 0LL;
        QTest::newRow("two signs") << "--1" << false << 0LL;
        // A 1 followed by sixteen F digits needs 65 bits.
        QTest::newRow("too long") << "0x1FFFFFFFFFFFFFFFF" << false << 0LL;
        // The largest signed 64-bit value, the upper limit of what is accepted.
        QTest::newRow("just fits") << "7FFFFFFFFFFFFFFF" << true << 0x7FFFFFFFFFFFFFFFLL;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qlonglong, value);
        const auto r = parse_hex_id(text);
        // The value is read only when one is expected, since dereferencing an empty optional is
        // undefined.
        QCOMPARE(r.has_value(), ok);
        if (ok)
            QCOMPARE(qlonglong(*r), value);
    }
};

QTEST_GUILESS_MAIN(TestHexId)
#include "test_hex_id.moc"
