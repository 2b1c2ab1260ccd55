/*
 * Installs the build once into a temporary prefix, then checks that tree the way a Linux desktop
 * would read it. initTestCase also builds the MIME database there and points the XDG data
 * variables at it, which the lookups by type depend on. The later tests only read the tree,
 * through at(), so they can run in any order. A tool that cannot be started, such as man or
 * appstreamcli, gives exit code -1 and fails its test.
 */
#include "folder_scan.h"
#include "icon.h"
#include "install_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString APP_ID = QStringLiteral(QUILLORY_APP_ID);

// Keeps the keys of the main group only, so the Name or Exec of an action group cannot replace the
// main one. A file that does not open gives an empty map, which callers then see as empty values.
QMap<QString, QString> desktop_entry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool in_entry = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Any other header, such as "[Desktop Action play-pause]", switches collecting off again.
        // Lines are cut at the first equals sign only, so a value may contain more of them.
        if (line.startsWith(QLatin1Char('[')))
            in_entry = line == QLatin1String("[Desktop Entry]");
        else if (in_entry && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// Mean difference per channel of two images of one size, 0 to 255.
double mean_difference(const QImage &a, const QImage &b)
{
    // One shared format, with colours not multiplied by alpha, so the channels mean the same in
    // both: render_svg returns premultiplied pixels.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    // The bounds come from the first image alone; the second must not be smaller.
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    // Four channels a pixel: in a 2 x 2 image where one pixel's alpha differs by 160 and nothing
    // else does, the result is 160 / 16 = 10.
    return sum / (4.0 * x.width() * x.height());
}

// Draws the file scaled to a square of `size` pixels. An SVG that does not load gives a fully
// transparent image instead of an error, so callers must check that something was drawn.
QImage render_svg(const QString &path, int size)
{
    QSvgRenderer renderer(path);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the drawing does not have to cover them all.
    image.fill(Qt::transparent);
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

class TestInstallTree : public QObject
{
    Q_OBJECT

    QTemporaryDir _prefix;

    // Only joins the path to the prefix; whether the file exists is for the caller to check.
    QString at(const QString &relative) const { return _prefix.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(_prefix.isValid());
        // This step copies what is already built and compiles nothing, so the build folder must be
        // complete. --prefix replaces the configured prefix for this run.
        const Run install = run(QStringLiteral(QUILLORY_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(QUILLORY_BUILD_DIR),
                                 QStringLiteral("--prefix"), _prefix.path()});
        QVERIFY2(install.exit_code == 0, install.err.constData());
        // The dictation types, as a desktop sees them with this tree in its data folders.
        const Run mime =
            run(QStringLiteral("update-mime-database"), {at(QStringLiteral("share/mime"))});
        QVERIFY2(mime.exit_code == 0, mime.err.constData());
        // The new tree comes first, with the system's types still behind it. The user's own data
        // folder is pointed at a path that is not created here, so types registered by whoever
        // runs the test do not mix in. Both variables have to be set before the first
        // QMimeDatabase lookup.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(at(QStringLiteral("share"))) + ":/usr/share");
        qputenv("XDG_DATA_HOME", QFile::encodeName(at(QStringLiteral("no-user-data"))));
    }

    void every_file_is_laid_out()
    {
        for (const QString &file : installed_files(APP_ID))
            QVERIFY2(QFileInfo(at(file)).isFile(), qPrintable(file));
        // The check for a plain file would pass even if the install had lost the execute
        // permission.
        QVERIFY(QFileInfo(at(QStringLiteral("bin/quillory"))).isExecutable());
    }

    void installed_program_answers_version_without_display()
    {
        const Run version = run(at(QStringLiteral("bin/quillory")), {QStringLiteral("--version")},
                                headless_environment());
        QCOMPARE(version.exit_code, 0);
        QCOMPARE(version.out, QByteArray("Quillory 1.0.0\n"));
        // A warning about the absent display or bus would show up here even with the right answer
        // on standard output.
        QCOMPARE(version.err, QByteArray());
    }

    void desktop_entry_validates()
    {
        const QString path = at(QStringLiteral("share/applications/%1.desktop").arg(APP_ID));
        const Run validate = run(QStringLiteral("desktop-file-validate"), {path});
        QCOMPARE(validate.exit_code, 0);
        // The validator can print warnings and hints and still exit with 0, so its output must be
        // empty as well.
        QCOMPARE(validate.out + validate.err, QByteArray());

        const QMap<QString, QString> keys = desktop_entry(path);
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Quillory"));
        QVERIFY(keys.contains(QStringLiteral("Name[fr]")));
        QCOMPARE(keys.value(QStringLiteral("GenericName[fr]")),
                 QStringLiteral("Transcription de dictées"));
        // %F lets a launcher pass several files to one start, each as its own argument.
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("quillory %F"));
        QCOMPARE(keys.value(QStringLiteral("Categories")),
                 QStringLiteral("AudioVideo;Audio;Player;"));
        // A bare name, without folder or extension, is looked up in the icon theme; the installed
        // icon files carry the same id.
        QCOMPARE(keys.value(QStringLiteral("Icon")), APP_ID);
    }

    // Each action of the launcher's menu runs a remote command that the installed program
    // knows (its --help lists it), with a French name.
    void desktop_actions_are_remote_commands()
    {
        const QString path = at(QStringLiteral("share/applications/%1.desktop").arg(APP_ID));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        // All groups are needed here, not just the main one that desktop_entry keeps, so the file
        // is parsed again into one map for each header.
        QMap<QString, QMap<QString, QString>> groups;
        QString group;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // The brackets are dropped: "[Desktop Action play-pause]" is stored as "Desktop Action
            // play-pause", the form looked up below.
            if (line.startsWith(QLatin1Char('[')))
                group = line.mid(1, line.size() - 2);
            else if (line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
                groups[group].insert(line.section(QLatin1Char('='), 0, 0),
                                     line.section(QLatin1Char('='), 1));
        }
        // The list may end with a semicolon; "play-pause;done-next;" still gives two actions, not
        // an empty third.
        const QStringList actions = groups.value(QStringLiteral("Desktop Entry"))
                                        .value(QStringLiteral("Actions"))
                                        .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Naming two actions keeps the loop below from passing over an empty list.
        QVERIFY(actions.contains(QStringLiteral("play-pause")));
        QVERIFY(actions.contains(QStringLiteral("done-next")));
        const Run help = run(at(QStringLiteral("bin/quillory")), {QStringLiteral("--help")},
                             headless_environment());
        QCOMPARE(help.exit_code, 0);
        for (const QString &action : actions) {
            // An action without a group of its own gives an empty map here and fails on Exec.
            const QMap<QString, QString> keys =
                groups.value(QStringLiteral("Desktop Action ") + action);
            QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("quillory --") + action);
            QVERIFY2(!keys.value(QStringLiteral("Name[fr]")).isEmpty(), qPrintable(action));
            // The line break and indent tie the match to the start of an option line, and the two
            // spaces after it to the whole name: "--done" would not be found in "--done-next".
            QVERIFY2(help.out.contains("\n  --" + action.toUtf8() + "  "), qPrintable(action));
        }
    }

    void desktop_entry_claims_every_format_the_program_opens()
    {
        const QStringList claimed =
            desktop_entry(at(QStringLiteral("share/applications/%1.desktop").arg(APP_ID)))
                .value(QStringLiteral("MimeType"))
                .toLower()
                .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QMimeDatabase db;
        for (const QString &ext : AUDIO_EXTENSIONS) {
            // Only the name is looked at, so the file need not exist.
            const QMimeType type =
                db.mimeTypeForFile(QStringLiteral("Rec1") + ext, QMimeDatabase::MatchExtension);
            // The default type is what the database returns for an extension it does not know.
            QVERIFY2(!type.isDefault(), qPrintable(ext));
            // The desktop entry may claim a format under an alias, so one match among all its
            // names is enough.
            QStringList names = type.aliases() << type.name();
            bool listed = false;
            for (const QString &name : names)
                listed = listed || claimed.contains(name.toLower());
            QVERIFY2(listed, qPrintable(ext + QStringLiteral(" is ") + type.name()));
        }
    }

    void dictation_types_are_known_by_name_and_content_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("type");
        // The literal is in two pieces because a hex escape takes in every hex digit after it: in
        // one piece, "\x02d" would become the single character 0x2D, a minus sign. The length of 4
        // counts the first byte and the three letters.
        QTest::newRow("DSS") << QByteArray("\x02"
                                           "dss",
                                           4)
                             << ".dss"
                             << "audio/x-dss";
        QTest::newRow("DSS, version 3") << QByteArray("\x03"
                                                      "dss",
                                                      4)
                                        << ".DSS"
                                        << "audio/x-dss";
        // The first byte is the same as in the row above, so the letters have to decide the type.
        QTest::newRow("DS2") << QByteArray("\x03"
                                           "ds2",
                                           4)
                             << ".ds2"
                             << "audio/x-ds2";
    }

    void dictation_types_are_known_by_name_and_content()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, ext);
        QFETCH(QString, type);
        QMimeDatabase db;
        QCOMPARE(db.mimeTypeForFile(QStringLiteral("dictée") + ext, QMimeDatabase::MatchExtension)
                     .name(),
                 type);
        // Without an extension, and with matching by content, the bytes alone can give the answer.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("sans-extension")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Four bytes of header and 1020 of padding make a file of 1024 bytes. It is closed before
        // the lookup so that the buffered bytes are on disk when the database opens it.
        file.write(head + QByteArray(1020, '\0'));
        file.close();
        QCOMPARE(db.mimeTypeForFile(file.fileName(), QMimeDatabase::MatchContent).name(), type);
    }

    void metainfo_validates()
    {
        const QString path = at(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(APP_ID));
        // --no-net keeps the validator from fetching the addresses in the file, so the result does
        // not depend on a connection.
        const Run validate = run(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
        QVERIFY2(validate.exit_code == 0, validate.out.constData());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        QVERIFY(xml.contains("<id>" + APP_ID.toUtf8() + "</id>"));
        QVERIFY(xml.contains("<release version=\"1.0.0\""));
        QVERIFY(xml.contains("<screenshot type=\"default\">"));
        // This element ties the metadata to the installed desktop file, so the id must match that
        // file's name.
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">" + APP_ID.toUtf8() + ".desktop<"));
    }

    void icons_have_their_pixel_sizes_data()
    {
        QTest::addColumn<int>("size");
        // The same sizes as in installed_files(); a size added to one list belongs in the other.
        for (const int size : {16, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    void icons_have_their_pixel_sizes()
    {
        QFETCH(int, size);
        const QImage png(
            at(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID)));
        // A missing or unreadable file loads as a null image of size 0 x 0 and stops here, before
        // any pixel is read.
        QCOMPARE(png.size(), QSize(size, size));
        QVERIFY(png.hasAlphaChannel());
        // Rounded corners: the corner pixel is (nearly) clear, the middle of the square is not.
        QVERIFY(qAlpha(png.pixel(0, 0)) < 40);
        // The point lies on the vertical centre line, an eighth of the way down: (8, 2) at size
        // 16, (128, 32) at 256.
        QCOMPARE(qAlpha(png.pixel(size / 2, size / 8)), 255);

        // The same drawing as the window's own icon, pixel for pixel, at the sizes it holds.
        const QList<QSize> held = _build_app_icon().availableSizes();
        // For a size the icon does not hold, pixmap() could return a picture of another size, so
        // those sizes are not compared.
        if (held.contains(QSize(size, size))) {
            const QImage window_icon = _build_app_icon().pixmap(size, size).toImage();
            QCOMPARE(png.convertToFormat(QImage::Format_ARGB32),
                     window_icon.convertToFormat(QImage::Format_ARGB32));
        }
    }

    void scalable_icon_draws_the_same_picture_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("256") << 256;
        QTest::newRow("128") << 128;
    }

    void scalable_icon_draws_the_same_picture()
    {
        QFETCH(int, size);
        const QString svg =
            at(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(APP_ID));
        const QImage png(
            at(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID)));
        const QImage drawn = render_svg(svg, size);
        // Edges of the bars fall a fraction of a pixel apart at smaller sizes; nothing more.
        QVERIFY2(mean_difference(drawn, png) < 6.0,
                 qPrintable(QString::number(mean_difference(drawn, png))));
        // Guards the check above, which two empty pictures would pass with a difference of 0.
        // Against clear pixels, all zero, the result is simply the mean channel value of the
        // drawing.
        QImage blank(size, size, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        QVERIFY(mean_difference(drawn, blank) > 60.0);
    }

    void pedal_rule_is_the_one_the_help_dialog_shows()
    {
        QFile file(at(QStringLiteral("lib/udev/rules.d/70-%1.rules").arg(APP_ID)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), expected_udev_rule_file());
        // These are the dialog's lines, but the exact comparison above makes the checks hold for
        // the installed file too.
        for (const QString &line : udev_rule_lines()) {
            // Never writable by every user: access comes from the group and the seat.
            QVERIFY(line.contains(QLatin1String("MODE=\"0660\"")));
            QVERIFY(line.contains(QLatin1String("TAG+=\"uaccess\"")));
        }
    }

    void manual_page_renders_and_lists_every_option()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The width and locale are fixed because the searches below need each text unbroken on one
        // output line.
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // man keeps bold and underline codes in piped output when this variable is not empty; an
        // empty value overrides one inherited from the caller.
        env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
        const Run man =
            run(QStringLiteral("man"),
                {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                 QStringLiteral("-l"), at(QStringLiteral("share/man/man1/quillory.1.gz"))},
                env);
        QCOMPARE(man.exit_code, 0);
        // --warnings sends formatter complaints to standard error, so this also requires a page
        // without any.
        QCOMPARE(man.err, QByteArray());
        const QString page = QString::fromUtf8(man.out);
        QVERIFY(page.contains(QStringLiteral("quillory - gestionnaire de transcription audio")));
        QVERIFY(page.contains(QStringLiteral("quillory [OPTION] [DOSSIER | FICHIER...]")));

        const Run help = run(at(QStringLiteral("bin/quillory")), {QStringLiteral("--help")},
                             headless_environment());
        QCOMPARE(help.exit_code, 0);
        const QString help_text = QString::fromUtf8(help.out);
        // If the heading is missing, section() returns an empty string, which the next check
        // catches before the loop could pass over nothing.
        const QString options = help_text.section(QStringLiteral("Options :\n"), 1);
        QVERIFY(!options.isEmpty());
        for (const QString &line : options.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Two spaces separate the columns, so single spaces inside the option names or the
            // description do not split them. A wider gap leaves extra spaces in front of the
            // description, which trimmed() removes.
            const QString names = line.trimmed().section(QStringLiteral("  "), 0, 0);
            const QString what = line.trimmed().section(QStringLiteral("  "), 1).trimmed();
            QVERIFY2(page.contains(names), qPrintable(names));
            QVERIFY2(page.contains(what), qPrintable(what));
        }
    }
};

// The icon checks create pixmaps, which need a GUI application object.
QTEST_MAIN(TestInstallTree)
#include "test_install_tree.moc"
