#include "dictation_file.h"
#include "fuzz_support.h"
#include "list_file.h"

#include <cstring>

// The folder list file reader on any file, with its element rules: reading never fails
// badly; every element that makes a record gives, written and read back, the same record;
// the written list is valid JSON in the program's layout, with the nine members in order.

namespace {

const char *const MEMBERS[] = {"path",    "job_number", "author",     "work_type", "status",
                               "created", "completed",  "duration_s", "notes"};

void check_record(const DictationFile &rec)
{
    const Json d = rec.to_dict();
    FUZZ_CHECK(d.size() == 9);
    size_t i = 0;
    for (const auto &[key, value] : d.items())
        FUZZ_CHECK(key == MEMBERS[i++]);
    const DictationFilePtr back = DictationFile::from_dict(d);
    FUZZ_CHECK(back && *back == rec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QString dir = fuzz_scratch_dir();
    const QString list = dir + QStringLiteral("/.quillory.json");
    fuzz_write_file(list, data, size);

    // The reader the window uses: records only for paths that exist.
    const ListReadResult read = read_list_file(list);
    FUZZ_CHECK(read.ok || read.records.isEmpty());
    for (const DictationFilePtr &rec : read.records) {
        FUZZ_CHECK(path_exists(rec->path));
        check_record(*rec);
    }

    // The element rules on every element, whether its file exists or not.
    const JsonParseResult parsed =
        parse_json(std::string_view(reinterpret_cast<const char *>(data), size));
    // A NUL byte anywhere makes the file unreadable, though the JSON reader stops before it.
    const bool nul = std::memchr(data, 0, size) != nullptr;
    // A number too large for a double fails the JSON reader, while the list reader reads it as
    // a stand-in text (its unit tests hold those rules): no verdict to compare then.
    const bool overflow = parsed.error.find("number overflow") != std::string::npos;
    if (nul)
        FUZZ_CHECK(!read.ok);
    else if (!parsed.value)
        FUZZ_CHECK(overflow || !read.ok);
    else if (parsed.value->is_array() || parsed.value->is_object() || parsed.value->is_string())
        FUZZ_CHECK(read.ok);
    else
        FUZZ_CHECK(!read.ok);
    if (!parsed.value || !parsed.value->is_array())
        return 0;
    QList<DictationFilePtr> records;
    for (const Json &element : *parsed.value) {
        if (DictationFilePtr rec = DictationFile::from_dict(element)) {
            check_record(*rec);
            records.append(rec);
        }
    }

    // The whole list written and read back.
    const QString out = dir + QStringLiteral("/written.json");
    QString error;
    FUZZ_CHECK(write_list_file(out, records, &error));
    const QByteArray bytes = fuzz_read_file(out);
    FUZZ_CHECK(fuzz_layout_ok(std::string_view(bytes.constData(), size_t(bytes.size()))));
    const JsonParseResult again = parse_json(bytes.toStdString());
    FUZZ_CHECK(again.value && again.value->is_array());
    FUZZ_CHECK(again.value->size() == size_t(records.size()));
    for (size_t i = 0; i < again.value->size(); ++i) {
        const DictationFilePtr back = DictationFile::from_dict((*again.value)[i]);
        FUZZ_CHECK(back && *back == *records[qsizetype(i)]);
    }
    return 0;
}
