#include "dictation_file.h"
#include "fuzz_support.h"
#include "list_file.h"
#include "list_merge.h"

#include <QFile>

// The partial reader of a changed list file (split into elements, each read alone or known
// from before) against the whole reader, on any text: the partial one reads only what the
// whole one reads, and then gives the same records; known elements give what they gave.

namespace {

// A list folder holding two recordings, so that elements naming them give records.
const QString &list_folder()
{
    static const QString dir = [] {
        const QString d = fuzz_scratch_dir();
        for (const char *name : {"/a.wav", "/b.wav"}) {
            QFile f(d + QLatin1String(name));
            FUZZ_CHECK(f.open(QIODevice::WriteOnly));
        }
        return d;
    }();
    return dir;
}

void check_same(const QList<DictationFilePtr> &a, const QList<DictationFilePtr> &b)
{
    FUZZ_CHECK(a.size() == b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        FUZZ_CHECK(*a.at(i) == *b.at(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString &folder = list_folder();
    QHash<quint64, DictationFilePtr> elements;
    const std::optional<QList<DictationFilePtr>> partial =
        read_list_changes(text, {}, folder, &elements);
    const std::optional<QList<QByteArray>> split = split_list_elements(text);
    // Every element read alone: the text was split.
    if (partial)
        FUZZ_CHECK(split);

    const ListReadResult whole = read_list_text(text.toStdString(), folder, ListReader::GENERAL);
    const ListReadResult fast = read_list_text(text.toStdString(), folder, ListReader::FASTEST);
    FUZZ_CHECK(whole.ok == fast.ok);
    if (whole.ok)
        check_same(whole.records, fast.records);
    if (!partial)
        return 0;
    FUZZ_CHECK(whole.ok);
    FUZZ_CHECK(whole.elements && *whole.elements == split->size());
    check_same(*partial, whole.records);

    // Read again with every element known: the same records, none read anew.
    const std::optional<QList<DictationFilePtr>> again = read_list_changes(text, elements, folder);
    FUZZ_CHECK(again);
    check_same(*again, whole.records);
    return 0;
}
