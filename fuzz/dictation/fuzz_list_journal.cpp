#include "fuzz_support.h"
#include "list_journal.h"

// The recovery journal's reader on any file (one a crash or a full disk cut short, say):
// reading never fails badly; what it reads, written again as the next run writes it, reads
// back the same; and taking it in over a small list never fails either.

namespace {

const QString LIST = QStringLiteral("/srv/pool/.quillory.json");

QString described(const JournalChange &c)
{
    QString text = c.path + QChar(0) + QString::fromStdString(c.created.iso()) + QChar(0) +
                   QString::number(c.base) + QChar(0) + status_name(c.status) +
                   (c.removed ? QStringLiteral(" removed") : QString());
    if (c.added)
        text +=
            QStringLiteral(" added ") + QString::fromStdString(write_json(c.added->to_dict(), ""));
    return text;
}

QStringList described(const QList<JournalChange> &changes)
{
    QStringList out;
    for (const JournalChange &c : changes)
        out << described(c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QString file = fuzz_scratch_dir() + QStringLiteral("/journal.jsonl");
    fuzz_write_file(file, data, size);
    const QList<JournalChange> read = read_journal(file, LIST);

    // The next run writes what it took from the file anew: the same changes come back.
    {
        ListJournal journal;
        journal.begin(LIST, file);
        FUZZ_CHECK(described(journal.recovered()) == described(read));
        journal.resume(read);
        journal.flush();
        FUZZ_CHECK(described(read_journal(file, LIST)) == described(read));
    }

    QList<DictationFilePtr> current;
    for (const char *name : {"a.wav", "b.wav", "a.wav"})
        current << std::make_shared<DictationFile>(QStringLiteral("/srv/pool/") +
                                                       QString::fromLatin1(name),
                                                   DateTime{2026, 3, 5, 14, 7, 0, 0, {}});
    const ListMergeResult merged = replay_journal(current, read);
    FUZZ_CHECK(merged.from_disk <= read.size() + current.size());
    return 0;
}
