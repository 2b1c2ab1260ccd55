#include "library_preload.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// A library's dependencies opened one at a time from the leaves up, on small libraries of the
// test's own (tests/playback/preload_fixtures), found through LD_LIBRARY_PATH as the system's
// are through its folders; the test opens them at run time as the engine opens libmpv.
class TestLibraryPreload : public QObject
{
    Q_OBJECT

private:
    static bool loaded(const char *soname)
    {
        void *handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }

    // The file names of the libraries in memory, in the order they were loaded.
    static std::vector<std::string> load_order()
    {
        std::vector<std::string> names;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *to) {
                const std::string path = info->dlpi_name ? info->dlpi_name : "";
                static_cast<std::vector<std::string> *>(to)->push_back(
                    path.substr(path.rfind('/') + 1));
                return 0;
            },
            &names);
        return names;
    }

    static qsizetype place(const std::vector<std::string> &order, const std::string &name)
    {
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] == name)
                return static_cast<qsizetype>(i);
        }
        return -1;
    }

    template<typename Fn> static Fn function(void *handle, const char *name)
    {
        return reinterpret_cast<Fn>(handle ? dlsym(handle, name) : nullptr);
    }

    // What `symbol` of the library `soname`, opened as the engine opens libmpv, returns; -1
    // when either is missing (the loader's reason is printed).
    static int value_from(const char *soname, const char *symbol)
    {
        void *handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            qWarning("%s", dlerror());
            return -1;
        }
        const auto call = function<int (*)()>(handle, symbol);
        return call ? call() : -1;
    }

    static QByteArray fixture(const char *name)
    {
        QFile file(qEnvironmentVariable("QPL_FIXTURES") + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // `bytes` as a file of its own, read back through read_library_needs.
    static std::optional<LibraryNeeds> needs_of(const QByteArray &bytes)
    {
        const int fd = memfd_create("library", MFD_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        std::optional<LibraryNeeds> needs;
        if (::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size())
            needs = read_library_needs(fd);
        ::close(fd);
        return needs;
    }

    static bool same(const std::optional<LibraryNeeds> &a, const std::optional<LibraryNeeds> &b)
    {
        return a && b && a->needed == b->needed && a->runpath == b->runpath && a->rpath == b->rpath;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("LD_LIBRARY_PATH").contains(QLatin1String("preload")),
                 "run through ctest, which points LD_LIBRARY_PATH at the fixtures");
        QVERIFY(!loaded("libqpl_leaf.so.1"));
        QVERIFY(!loaded("libqpl_root.so.1"));
    }

    void dependencies_are_opened_from_the_leaves_up()
    {
        preload_dependencies("libqpl_root.so.1");
        // Opened in one go from the library above, the leaf would come in after it.
        const std::vector<std::string> order = load_order();
        const qsizetype leaf = place(order, "libqpl_leaf.so.1");
        const qsizetype mid = place(order, "libqpl_mid.so.1");
        QVERIFY(leaf >= 0);
        QVERIFY(mid >= 0);
        QVERIFY(leaf < mid);
        // The library itself is its caller's to open.
        QVERIFY(!loaded("libqpl_root.so.1"));
        QCOMPARE(value_from("libqpl_root.so.1", "qpl_root_value"), 111);
    }

    void library_short_of_what_it_calls_waits_for_the_whole_set()
    {
        // "under" calls, from its constructor, a function of a library it does not name
        // among those it needs. Opened alone and bound lazily, the call would find nothing
        // and end the process; it is left to the whole set, which has its sibling.
        preload_dependencies("libqpl_parent.so.1");
        QVERIFY(loaded("libqpl_sibling.so.1"));
        QVERIFY(!loaded("libqpl_under.so.1"));
        QCOMPARE(value_from("libqpl_parent.so.1", "qpl_parent_value"), 55);
    }

    void dependency_in_a_library_own_folders_comes_from_there()
    {
        // libqpl_own.so.1 lies in the folder libqpl_runpath names for its dependencies, and a
        // decoy of the same name in one of the program's own folders: the loader takes the
        // first for libqpl_runpath, and so must what is opened before it.
        preload_dependencies("libqpl_runpath.so.1");
        QCOMPARE(value_from("libqpl_runpath.so.1", "qpl_runpath_value"), 7);
    }

    void definition_put_before_the_libraries_is_kept()
    {
        // In a process of its own, with a library preloaded that defines qpl_leaf_value:
        // libqpl_mid must call that one, as the loader has it, not the one of its own set.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("QPL_INTERPOSE"));
        environment.insert(QStringLiteral("QPL_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("152"));
    }

    void missing_library_opens_nothing()
    {
        const std::vector<std::string> before = load_order();
        preload_dependencies("libqpl_missing.so.1");
        preload_dependencies("");
        preload_dependencies(nullptr);
        QCOMPARE(load_order().size(), before.size());
    }

    void what_a_library_needs_is_read_from_its_file()
    {
        const std::optional<LibraryNeeds> mid = needs_of(fixture("libqpl_mid.so.1"));
        QVERIFY(mid);
        QVERIFY(!mid->needed.empty());
        QCOMPARE(mid->needed.front(), std::string("libqpl_leaf.so.1"));
        QVERIFY(mid->runpath.empty());
        const std::optional<LibraryNeeds> runpath = needs_of(fixture("libqpl_runpath.so.1"));
        QVERIFY(runpath);
        QCOMPARE(runpath->runpath, std::vector<std::string>{"$ORIGIN/own"});
        QVERIFY(!runpath->rpath);
        QVERIFY(!needs_of(QByteArray()));
        QVERIFY(!needs_of(QByteArray("#!/bin/sh\necho not a library\n")));
    }

    void damaged_library_files_are_read_without_harm()
    {
        const QByteArray whole = fixture("libqpl_parent.so.1");
        QVERIFY(whole.size() > 4096);
        const std::optional<LibraryNeeds> full = needs_of(whole);
        QVERIFY(full);
        // Cut anywhere: what is read is all of it or nothing.
        for (qsizetype size = 0; size < whole.size(); size += 13) {
            const std::optional<LibraryNeeds> cut = needs_of(whole.left(size));
            if (cut && !same(cut, full))
                QFAIL(qPrintable(QStringLiteral("cut at %1 read something else").arg(size)));
        }
        // A byte changed anywhere in the headers, the dynamic section and the string table.
        for (qsizetype at = 0; at < 4096; ++at) {
            for (const char bad : {'\xff', '\x00', '\x7f'}) {
                QByteArray damaged = whole;
                damaged[at] = bad;
                const std::optional<LibraryNeeds> read = needs_of(damaged);
                if (read) {
                    for (const std::string &name : read->needed)
                        QVERIFY(name.size() <= 4096);
                }
            }
        }
    }
};

// The child of definition_put_before_the_libraries_is_kept: the chain opened as the engine
// opens libmpv, and what it returns.
int run_child()
{
    preload_dependencies("libqpl_root.so.1");
    void *root = dlopen("libqpl_root.so.1", RTLD_LAZY | RTLD_LOCAL);
    const auto value = reinterpret_cast<int (*)()>(root ? dlsym(root, "qpl_root_value") : nullptr);
    if (!value)
        return 1;
    std::printf("%d\n", value());
    return 0;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("QPL_CHILD"))
        return run_child();
    QCoreApplication app(argc, argv);
    TestLibraryPreload test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_library_preload.moc"
