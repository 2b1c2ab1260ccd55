/*
 * Compares the filter text built from a set of voice choices with the exact text expected, byte
 * for byte. A channel choice comes first, then noise reduction, then levelling, joined by commas,
 * and a choice that has no effect on the file adds nothing. The names of the channels are checked
 * separately, since the data rows reach the enum through them.
 */
#include "voice_filters.h"

#include <QTest>

// The filter list libmpv is given for each choice: the whole text, as libmpv reads it.
class TestVoiceFilters : public QObject
{
    Q_OBJECT

private slots:
    void chain_data()
    {
        QTest::addColumn<bool>("noise");
        QTest::addColumn<bool>("level");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("chain");

        // Both outputs take the same input channel, so one side of the recording is heard on both
        // speakers.
        const QByteArray left = "@quillory_channel:lavfi=[pan=stereo|c0=c0|c1=c0]";
        const QByteArray right = "@quillory_channel:lavfi=[pan=stereo|c0=c1|c1=c1]";
        // Each side counts half, so two full-scale inputs add up to 0.5 + 0.5 = 1 and stay within
        // range.
        const QByteArray mono =
            "@quillory_channel:lavfi=[pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1]";
        const QByteArray noise =
            "@quillory_noise:lavfi=[highpass=f=80,lowpass=f=5000,afftdn=nr=24:nf=-22:tn=1]";
        const QByteArray level =
            "@quillory_level:lavfi=[speechnorm=p=0.8:e=16:r=0.008:f=0.001:c=1:t=0.004]";

        QTest::newRow("all off") << false << false << "both" << 2 << QByteArray();
        QTest::newRow("all off, mono file") << false << false << "both" << 1 << QByteArray();
        QTest::newRow("noise") << true << false << "both" << 2 << noise;
        QTest::newRow("level") << false << true << "both" << 2 << level;
        QTest::newRow("noise and level") << true << true << "both" << 1 << noise + ',' + level;
        QTest::newRow("left") << false << false << "left" << 2 << left;
        QTest::newRow("right") << false << false << "right" << 2 << right;
        QTest::newRow("mono") << false << false << "mono" << 2 << mono;
        // With more than two channels the right side is still the second one, and the output is
        // still stereo.
        QTest::newRow("right, six channels") << false << false << "right" << 6 << right;
        QTest::newRow("all three")
            << true << true << "right" << 2 << right + ',' + noise + ',' + level;
        QTest::newRow("mono mix, noise") << true << false << "mono" << 2 << mono + ',' + noise;
        // One side of a mono file is the file itself.
        QTest::newRow("left, mono file") << false << false << "left" << 1 << QByteArray();
        // The dropped side doesn't take the levelling with it, and no stray comma is left in
        // front.
        QTest::newRow("right, mono file, level") << false << true << "right" << 1 << level;
        // Until libmpv has said how many channels the file has, no side is picked.
        QTest::newRow("left, channels unknown") << true << false << "left" << 0 << noise;
    }

    void chain()
    {
        QFETCH(bool, noise);
        QFETCH(bool, level);
        QFETCH(QString, channel);
        QFETCH(int, channels);
        QFETCH(QByteArray, chain);
        VoiceFilters filters;
        filters.noise_reduction = noise;
        filters.steady_level = level;
        // value() throws on an unknown name, so a misspelt row can't pass as some default channel.
        filters.channel = voice_channel_from_name(channel).value();
        QCOMPARE(voice_filter_chain(filters, channels), chain);
        // any() reflects the choices, not the resulting text: left on a mono file gives an empty
        // chain, yet any() is true.
        QCOMPARE(filters.any(), noise || level || channel != QLatin1String("both"));
    }

    void channel_names()
    {
        // Converting to a name and back must give the same channel, which fails if two channels
        // share a name.
        for (VoiceChannel channel :
             {VoiceChannel::Both, VoiceChannel::Left, VoiceChannel::Right, VoiceChannel::Mono})
            QCOMPARE(voice_channel_from_name(voice_channel_name(channel)), channel);
        QCOMPARE(voice_channel_name(VoiceChannel::Mono), QStringLiteral("mono"));
        // Names are matched with their case, so a capital letter gives no channel.
        QVERIFY(!voice_channel_from_name(QStringLiteral("Left")));
        QVERIFY(!voice_channel_from_name(QString()));
    }
};

QTEST_GUILESS_MAIN(TestVoiceFilters)
#include "test_voice_filters.moc"
