/*
 * Holds the table of remote actions to a set of rules: well-formed, unique names, filled-in texts,
 * a lookup that agrees with the table, and a fixed set of names that must stay.
 */
#include "remote_actions.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestRemoteActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every name is an option, a bus action name and a desktop action id at once: small
    // letters, digits and dashes, each once.
    void names_fit_every_use()
    {
        // "volume-up" fits; "Mute", "2x" and an empty name do not.
        static const QRegularExpression id(QStringLiteral("^[a-z][a-z0-9-]*$"));
        QSet<QString> seen;
        for (const RemoteAction &action : remote_actions()) {
            QVERIFY2(id.match(action.name).hasMatch(), qPrintable(action.name));
            QVERIFY2(!seen.contains(action.name), qPrintable(action.name));
            seen.insert(action.name);
            QVERIFY(!action.label.isEmpty());
            QVERIFY(!action.description.isEmpty());
            QCOMPARE(find_remote_action(action.name)->label, action.label);
        }
        // Names listed here must exist; the table may hold more.
        for (const char *name :
             {"play-pause", "play", "pause", "stop", "rewind", "forward", "slower", "faster",
              "volume-up", "volume-down", "mute", "next", "previous", "done-next", "timestamp"})
            QVERIFY2(seen.contains(QLatin1String(name)), name);
        // A name outside the table must find nothing rather than a default action.
        QVERIFY(!find_remote_action(QStringLiteral("quit")));
        QCOMPARE(global_shortcut_settings_key(QStringLiteral("mute")),
                 QStringLiteral("global_shortcuts.mute"));
    }
};

QTEST_GUILESS_MAIN(TestRemoteActions)
#include "test_remote_actions.moc"
