/*
 * Builds the Debian package once from the finished build, then inspects it with dpkg-deb without
 * installing it. initTestCase leaves the package's path in _deb, and the other tests read its
 * listing, control data, scripts and unpacked files from there. The expected files and udev rule
 * come from the shared install helpers, so a change to either shows up here as well.
 */
#include "app_info.h"
#include "install_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString APP_ID = QStringLiteral(QUILLORY_APP_ID);

// Reads one control field. The exit code is not looked at, so a failed call and an absent field
// both give an empty string. simplified() removes the final line break and turns folded lines into
// single spaces, which lets callers split on ", ".
QString field(const QString &deb, const QString &name)
{
    return QString::fromUtf8(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, name}).out)
        .simplified();
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir _work;
    // Empty until initTestCase has built the package.
    QString _deb;

private slots:
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        // The empty environment means the caller's own is inherited; it is passed only to reach
        // the time limit after it, here four minutes instead of the default two.
        const Run cpack =
            run(QStringLiteral(QUILLORY_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(QUILLORY_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                 _work.path()},
                QProcessEnvironment(), 240000);
        QVERIFY2(cpack.exit_code == 0, (cpack.out + cpack.err).constData());
        const QStringList debs =
            QDir(_work.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Must come before first(), which needs a list that is not empty.
        QCOMPARE(debs.size(), 1);
        _deb = _work.filePath(debs.first());
        // The architecture is part of the expected name, so this passes only for an amd64 package.
        QCOMPARE(debs.first(),
                 QStringLiteral("quillory_%1_amd64.deb").arg(QString::fromUtf8(APP_VERSION)));
    }

    void package_lists_the_installed_files()
    {
        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), _deb});
        QCOMPARE(contents.exit_code, 0);
        const QString listing = QString::fromUtf8(contents.out);
        // The leading " ./usr/" and the line break pin the whole path: "bin/quillory" must appear
        // as " ./usr/bin/quillory" at the end of a line, not as part of a longer name.
        for (const QString &file : installed_files(APP_ID))
            QVERIFY2(listing.contains(QStringLiteral(" ./usr/") + file + QLatin1Char('\n')),
                     qPrintable(file));
        // Nothing from the build or the tests rides along.
        QVERIFY(!listing.contains(QLatin1String("test_")));
        QVERIFY(!listing.contains(QLatin1String("render_app_icon")));
    }

    void package_depends_on_what_the_program_needs()
    {
        const Run info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), _deb});
        QCOMPARE(info.exit_code, 0);
        QVERIFY(info.out.contains(" Package: quillory\n"));
        QVERIFY(info.out.contains(" Version: " + QByteArray(APP_VERSION) + "\n"));
        const QStringList depends =
            field(_deb, QStringLiteral("Depends")).split(QStringLiteral(", "));
        // The lambda is called at once, so `names` is a list. Each entry is cut at its first
        // space: "libc6 (>= 2.34)" becomes "libc6", and of alternatives joined by "|" only the
        // first counts.
        auto names = [&depends] {
            QStringList out;
            for (const QString &d : depends)
                out.append(d.section(QLatin1Char(' '), 0, 0));
            return out;
        }();
        // Found from the linked libraries, with the versions their symbols need...
        for (const char *lib :
             {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6dbus6"})
            QVERIFY2(names.contains(QString::fromLatin1(lib)),
                     qPrintable(depends.join(QStringLiteral(", "))));
        // Looks in the uncut entries, because `names` has lost the version bounds.
        QVERIFY(depends.filter(QStringLiteral("libqt6widgets6 (>=")).size() == 1);
        // ...and the libraries loaded at run time, which no linker sees.
        QVERIFY(names.contains(QStringLiteral("libhidapi-hidraw0")));
        QVERIFY(names.contains(QStringLiteral("libsndfile1")));
        // The numbers belong to the package names, so a dependency on another major version of
        // these libraries fails here.
        for (const char *lib : {"libmpv2", "libavformat59", "libavcodec59", "libavutil57"})
            QVERIFY2(names.contains(QString::fromLatin1(lib)),
                     qPrintable(depends.join(QStringLiteral(", "))));
    }

    void maintainer_scripts_refresh_the_rules_and_caches()
    {
        QTemporaryDir control;
        QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), _deb, control.path()})
                    .exit_code == 0);
        for (const char *name : {"postinst", "postrm"}) {
            const QString script = control.filePath(QString::fromLatin1(name));
            QVERIFY2(QFileInfo(script).isExecutable(), name);
            // -n only parses the script; running it would refresh the caches of the test machine.
            QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-n"), script}).exit_code, 0);
            QFile file(script);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            QVERIFY(text.contains("udevadm control --reload-rules"));
            QVERIFY(text.contains("gtk-update-icon-cache -q -t -f \"/usr/share/icons/hicolor\""));
            QVERIFY(text.contains("update-desktop-database -q \"/usr/share/applications\""));
            QVERIFY(text.contains("update-mime-database \"/usr/share/mime\""));
        }
        // Reloading rules affects later device events only. The trigger replays events for devices
        // already plugged in, which matters after installing, so only postinst is checked for it.
        QFile postinst(control.filePath(QStringLiteral("postinst")));
        QVERIFY(postinst.open(QIODevice::ReadOnly));
        QVERIFY(postinst.readAll().contains("udevadm trigger --subsystem-match=hidraw"));
    }

    void unpacked_program_runs()
    {
        QTemporaryDir root;
        // -x extracts the files alone: no maintainer script runs and no root rights are needed.
        QCOMPARE(
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), _deb, root.path()}).exit_code,
            0);
        const QString program = root.filePath(QStringLiteral("usr/bin/quillory"));
        const Run version = run(program, {QStringLiteral("--version")}, headless_environment());
        QCOMPARE(version.exit_code, 0);
        QCOMPARE(version.out, "Quillory " + QByteArray(APP_VERSION) + "\n");
        // Stripped for the package: no debugging sections left.
        const Run sections = run(QStringLiteral("readelf"), {QStringLiteral("-S"), program});
        // Without this check, a readelf that failed would leave empty output and the next line
        // would pass.
        QCOMPARE(sections.exit_code, 0);
        QVERIFY(!sections.out.contains(".debug_info"));
        QFile rule(root.filePath(QStringLiteral("usr/lib/udev/rules.d/70-%1.rules").arg(APP_ID)));
        QVERIFY(rule.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(rule.readAll()), expected_udev_rule_file());
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
