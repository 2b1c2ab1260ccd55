/*
 * Presents a list of shared dictation records as a sortable table without reordering the list
 * itself. `_order` maps each row to a list index and `_row` maps back; the two must stay inverse,
 * so code that changes one renumbers the other. Sorting compares seconds, creation times or
 * collated texts, depending on the column, with ties in list order. rebuild sets up rows, looks
 * and widths in one go, optionally from results computed beforehand by measure_rows and
 * order_rows. After that, record_changed and record_appended place a single record by binary
 * search, which relies on the other rows being in order.
 */
#include "dictation_model.h"

#include "list_file.h"
#include "palette.h"

#include <QBrush>
#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <tuple>

namespace {

// Qt tries the families in this order, so the generic "monospace" at the end is the fallback when
// no named font is installed.
QFont monospace_font()
{
    QFont font;
    font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("Fira Mono"),
                      QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Courier New"), QStringLiteral("monospace")});
    font.setPointSize(11);
    return font;
}

// Job number, duration and creation date: fixed-width digits line up from row to row.
bool is_mono_column(int column)
{
    return column == 2 || column == 5 || column == 6;
}

// Characters of the text a cell shows for this value, without building the text when the
// value is a text or a whole number.
int shown_length(const Json &value)
{
    if (value.is_string()) {
        int n = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é", stored as C3
        // A9, counts once.
        for (const char c : value.get_ref<const std::string &>())
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    }
    if (value.is_number_integer()) {
        long long v = value.get<long long>();
        // A minus sign takes one place: -12 starts at 2, one division leaves -1 and makes it 3,
        // the next gives 0 and ends the loop. Zero counts as one digit.
        int n = v < 0 ? 2 : 1;
        while (v /= 10)
            ++n;
        return n;
    }
    return int(json_display_text(value).size());
}

// Numeric mode puts "note 2" before "note 10". The locale is fixed to French, so the order does
// not depend on the system's language.
QCollator make_collator()
{
    QCollator made(QLocale(QLocale::French, QLocale::France));
    made.setNumericMode(true);
    made.setCaseSensitivity(Qt::CaseInsensitive);
    return made;
}

// The GUI thread's; another thread makes its own, since a collator sets itself up on first use.
const QCollator &collator()
{
    static const QCollator c = make_collator();
    return c;
}

// Filled by position in ALL_STATUSES but read by enum value, so that array must list the statuses
// in the order of the enumeration.
std::array<QString, 4> status_texts()
{
    std::array<QString, 4> texts;
    for (size_t i = 0; i < ALL_STATUSES.size(); ++i)
        texts[i] = status_display(ALL_STATUSES[i]);
    return texts;
}

// "MM:SS" or "HH:MM:SS" in seconds.
long long seconds_of(const QString &text)
{
    long long total = 0;
    // Each part shifts the total by a factor of 60: "01:05:07" gives 1, then 65, then 3907. A part
    // that is not a number counts as 0, so a free text in the duration sorts as zero.
    for (const QStringView part : QStringView(text).split(QLatin1Char(':')))
        total = total * 60 + part.toLongLong();
    return total;
}

// The UTC offset is left out, so records sort by the wall-clock time they were stored with. Tuple
// comparison goes from the year down to the microsecond.
std::tuple<int, int, int, int, int, int, int> time_key(const DateTime &t)
{
    return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond);
}

template<typename T> int three_way(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Whether a record whose key compared `c` (<0, 0, >0) with the one at `b` comes first.
bool comes_first(int c, int a, int b, Qt::SortOrder order)
{
    // Descending order flips the test on the keys instead of reversing a finished list, which
    // would also reverse the ties.
    if (c != 0)
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    return a < b; // equal keys keep list order, whichever the direction
}

// The one source of cell texts, used for display and for sort keys alike. Column 0 and unknown
// columns have no text.
QString column_text(const DictationFile &record, int column,
                    const std::array<QString, 4> &status_texts)
{
    switch (column) {
    case 1:
        return record.filename();
    case 2:
        return record.job_number_text();
    case 3:
        return json_display_text(record.author);
    case 4:
        return json_display_text(record.work_type);
    case 5:
        return record.duration_str();
    case 6:
        return record.created.short_text();
    case 7:
        return status_texts[size_t(record.status)];
    default:
        return {};
    }
}

// Threads that order a long list: each makes the keys of a run of records (a text and a
// collation key a record cost several times more than sorting them) and sorts that run.
constexpr size_t SORT_THREADS = 8;

// Sorts `rows`, the list indices 0 to n - 1, by `first`, a strict total order (ties go by
// index). `prepare(from, to)` first makes what `first` looks at for the records in [from, to).
// For a long list the runs are prepared and sorted on several threads, then merged.
template<typename First>
void sort_in_runs(std::vector<int> &rows, const std::function<void(size_t, size_t)> &prepare,
                  const First &first)
{
    // Guards `runs` only. The parts of `rows` need no lock, since each run touches its own range.
    std::mutex mutex;
    std::vector<std::pair<size_t, size_t>> runs;
    // The merging below relies on each run being finished when in_runs returns.
    in_runs(rows.size(), SORT_THREADS, [&](size_t from, size_t to) {
        prepare(from, to);
        // The run holds its own indices only: it compares nothing another thread makes.
        std::sort(rows.begin() + qsizetype(from), rows.begin() + qsizetype(to), first);
        const std::lock_guard lock(mutex);
        runs.emplace_back(from, to);
    });
    // Runs are recorded in the order they finish. Sorting them by start puts neighbours side by
    // side, as inplace_merge needs adjacent ranges.
    std::sort(runs.begin(), runs.end());
    // Each pass merges neighbours in pairs, so 8 runs become 4, then 2, then 1. A list handled as
    // a single run skips the loop.
    while (runs.size() > 1) {
        std::vector<std::pair<size_t, size_t>> merged;
        for (size_t k = 0; k + 1 < runs.size(); k += 2) {
            std::inplace_merge(rows.begin() + qsizetype(runs[k].first),
                               rows.begin() + qsizetype(runs[k + 1].first),
                               rows.begin() + qsizetype(runs[k + 1].second), first);
            merged.emplace_back(runs[k].first, runs[k + 1].second);
        }
        // A run without a partner passes unmerged to the next round: 5 runs become 3, then 2, then
        // 1.
        if (runs.size() % 2 != 0)
            merged.push_back(runs.back());
        runs = std::move(merged);
    }
}

// List indices in row order by `column` (list order when `sorted` is false). The records
// are only read, also by the helper threads, while this runs.
std::vector<int> ordered_rows(const QList<DictationFilePtr> &files, int column, bool sorted,
                              Qt::SortOrder order, const std::array<QString, 4> &texts,
                              const QCollator &by_text)
{
    const size_t n = size_t(files.size());
    std::vector<int> rows(n);
    // Starts as list order, which is also the result when no branch below sorts.
    std::iota(rows.begin(), rows.end(), 0);
    const auto record = [&](size_t i) -> const DictationFile & { return *files.at(qsizetype(i)); };
    // Each record's key once, then the sort compares keys.
    auto by_keys = [&](const auto &keys) {
        // The comparator refers to `keys`, which is still unfilled when the comparator is made.
        // The vector therefore has its full size from the start, and must outlive the sort.
        return [&keys, order](int a, int b) {
            return comes_first(three_way(keys[size_t(a)], keys[size_t(b)]), a, b, order);
        };
    };
    // Durations compare as seconds because their texts would not: "100:00:00" would come before
    // "99:59:59". The seconds come from the shown text, so 5.2 and 5.9 tie and keep list order.
    if (column == 5) {
        std::vector<long long> keys(n);
        sort_in_runs(
            rows,
            [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                    keys[i] = seconds_of(column_text(record(i), 5, texts));
            },
            by_keys(keys));
    } else if (column == 6) {
        // Uses the stored time, not the cell text, which begins with the day and stops at minutes.
        std::vector<std::tuple<int, int, int, int, int, int, int>> keys(n);
        sort_in_runs(
            rows,
            [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                    keys[i] = time_key(record(i).created);
            },
            by_keys(keys));
    } else if (sorted) {
        // QCollatorSortKey has no default constructor, so optional lets the vector be sized first
        // and each run fill its own slots.
        std::vector<std::optional<QCollatorSortKey>> keys(n);
        sort_in_runs(
            rows,
            [&](size_t from, size_t to) {
                // The run from 0 is the caller's own; the others each make a collator, since
                // one sets itself up on first use and is not to be shared between threads.
                std::optional<QCollator> own;
                const QCollator &c = from == 0 ? by_text : own.emplace(make_collator());
                for (size_t i = from; i < to; ++i)
                    keys[i].emplace(c.sortKey(column_text(record(i), column, texts)));
            },
            [&](int a, int b) {
                // Both keys exist by now: a run prepares its keys before sorting, and merging
                // starts after that.
                return comes_first(keys[size_t(a)]->compare(*keys[size_t(b)]), a, b, order);
            });
    }
    return rows;
}

// Columns whose width follows their texts (the name stretches, the colour cell is fixed).
constexpr std::array<int, 6> MEASURED_COLUMNS = {2, 3, 4, 5, 6, 7};

} // namespace

// Takes a snapshot of the palette, so cells are drawn without a lookup. A palette change shows
// once a new RowLook replaces this one, in rebuild or _follow_palette.
RowLook::RowLook() : mono(monospace_font())
{
    for (size_t i = 0; i < ALL_STATUSES.size(); ++i) {
        colors[i] = QColor(COLORS[status_palette_key(ALL_STATUSES[i])]);
        texts[i] = status_display(ALL_STATUSES[i]);
    }
}

// No row is set up here; the table stays empty until something fills `_order`, normally rebuild.
DictationModel::DictationModel(const QList<DictationFilePtr> &files, const QStringList &titles,
                               QObject *parent)
    : QAbstractTableModel(parent), _files(files), _titles(titles)
{}

// Counts the ordered rows, not the list, which may already have changed before the views are told.
// A valid parent has no children, as the table is flat.
int DictationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_order.size());
}

int DictationModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_titles.size());
}

QString DictationModel::text(const DictationFile &record, int column, const RowLook &look)
{
    return column_text(record, column, look.texts);
}

QVariant DictationModel::data(const QModelIndex &index, int role) const
{
    // An invalid index becomes row -1, for which record_at gives nullptr.
    const DictationFilePtr record = record_at(index.isValid() ? index.row() : -1);
    if (!record)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column > 0)
            return text(*record, column, _look);
        break;
    case Qt::UserRole:
        // Hands out the shared pointer itself, so whoever picks a row works on the same record the
        // table shows.
        if (column > 0)
            return QVariant::fromValue(record);
        break;
    case Qt::FontRole:
        if (is_mono_column(column))
            return _look.mono;
        break;
    case Qt::ForegroundRole:
        if (column == 7)
            return QBrush(_look.colors[size_t(record->status)]);
        // Testing for an empty set first spares a path lookup for each cell drawn in the usual
        // case. The path must match the record's exactly.
        if (column == 1 && !_missing.isEmpty() && _missing.contains(record->path))
            return QBrush(_look.colors[size_t(DictationStatus::SUSPENDED)]);
        break;
    case Qt::ToolTipRole:
        if (column == 1 && !_missing.isEmpty() && _missing.contains(record->path))
            return MISSING_TIP;
        break;
    case Qt::BackgroundRole:
        if (column == 0)
            return QBrush(_look.colors[size_t(record->status)]);
        break;
    default:
        break;
    }
    return {};
}

const QString DictationModel::MISSING_TIP =
    QStringLiteral("Fichier absent du dossier pour le moment : la ligne reste dans la liste.");

void DictationModel::set_missing(QSet<QString> paths)
{
    // An unchanged set causes no repaint, so this can be called repeatedly at little cost.
    if (paths == _missing)
        return;
    _missing = std::move(paths);
    // With no rows the last index would be row -1. The signal is limited to the name column and to
    // the two roles that depend on the set.
    if (!_order.empty())
        emit dataChanged(index(0, 1), index(int(_order.size()) - 1, 1),
                         {Qt::ForegroundRole, Qt::ToolTipRole});
}

QVariant DictationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < _titles.size() ? QVariant(_titles.at(section))
                                                        : QVariant();
    // The vertical header numbers the rows from 1 in their current order, whatever the record.
    return section + 1;
}

Qt::ItemFlags DictationModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The colour cell can be neither selected nor edited.
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Column 0, a negative column or one past the titles means list order, so no placing is done for
// it.
bool DictationModel::_sorted() const
{
    return _sort_column > 0 && _sort_column < _titles.size();
}

bool DictationModel::_first(int c, int a, int b) const
{
    return comes_first(c, a, b, _sort_order);
}

// Gives a function that compares another record with the fixed one: negative when the other's key
// is smaller. The fixed key is computed once, for the many calls of a binary search. The keys must
// be of the same kind as in ordered_rows, or a record placed alone would land elsewhere than a
// full sort puts it.
std::function<int(int)> DictationModel::_compare_with(int list_index) const
{
    const DictationFile &fixed = *_files.at(list_index);
    const int column = _sort_column;
    if (column == 5) {
        const long long key = seconds_of(text(fixed, 5, _look));
        return [this, key](int other) {
            return three_way(seconds_of(text(*_files.at(other), 5, _look)), key);
        };
    }
    if (column == 6) {
        const auto key = time_key(fixed.created);
        return
            [this, key](int other) { return three_way(time_key(_files.at(other)->created), key); };
    }
    // The key sits behind a shared pointer, so copies of the returned function share it.
    auto key = std::make_shared<QCollatorSortKey>(collator().sortKey(text(fixed, column, _look)));
    return [this, key, column](int other) {
        return collator().sortKey(text(*_files.at(other), column, _look)).compare(*key);
    };
}

// Finds the first position whose record does not come before the given one. `count` is the number
// of other rows, and `skip` is the record's own present row, or -1 when it has none. The result
// counts positions as if the skipped row were gone.
int DictationModel::_place(int list_index, int count, int skip) const
{
    const std::function<int(int)> compare = _compare_with(list_index);
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Steps over the skipped row: with skip = 2, positions 0, 1, 2, 3 read rows 0, 1, 3, 4.
        // Comparing the changed record with itself would mislead the search.
        const int other = _order[size_t(skip >= 0 && mid >= skip ? mid + 1 : mid)];
        if (_first(compare(other), other, list_index))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void DictationModel::_order_rows(const RowOrder *order)
{
    const int n = int(_files.size());
    // A prepared order is used only when its column, direction and length match the present state;
    // otherwise the rows are sorted here. The records themselves are not compared, so it must come
    // from this same list.
    if (order && _sorted() && order->column == _sort_column && order->direction == _sort_order &&
        order->rows.size() == size_t(n))
        _order = order->rows;
    else
        _order =
            ordered_rows(_files, _sort_column, _sorted(), _sort_order, _look.texts, collator());
    // The -1 entries are placeholders: _renumber over the full range overwrites them, as `_order`
    // holds each list index once.
    _row.assign(size_t(n), -1);
    _renumber(0, n);
}

void DictationModel::_order_all(const RowWidths *widths, const RowOrder *order)
{
    _order_rows(order);
    const int n = int(_files.size());
    // Prepared widths are taken when their record count matches the list, which saves measuring
    // each record.
    if (widths && widths->count == n) {
        _widths = *widths;
        return;
    }
    // Starts from fresh maxima, because _measure can raise a width but never lower it.
    _widths = RowWidths();
    for (int i = 0; i < n; ++i)
        _measure(i);
}

bool DictationModel::_measure(int list_index)
{
    return measure_record(*_files.at(list_index), list_index, _look.texts, _widths);
}

// Raises the per-column maxima with one record's text lengths and returns whether any column grew.
// A record whose text got shorter leaves the old maximum in place until a full measuring.
bool DictationModel::measure_record(const DictationFile &r, int list_index,
                                    const std::array<QString, 4> &status_texts, RowWidths &widths)
{
    bool grew = false;
    for (const int column : MEASURED_COLUMNS) {
        int length = 0;
        switch (column) {
        case 2:
            length = json_truth(r.job_number) ? shown_length(r.job_number) : 0;
            break;
        case 3:
            length = shown_length(r.author);
            break;
        case 4:
            length = shown_length(r.work_type);
            break;
        case 5:
            // A number below 3600 shows as MM:SS, five characters, without building the text.
            // Negative values fit too, as they show as 00:00; NaN fails the test and takes the
            // longer way.
            length = r.duration_s.is_number() && r.duration_s.get<double>() < 3600
                         ? 5
                         : int(r.duration_str().size());
            break;
        case 6:
            // DD/MM/YYYY HH:MM has 16 characters; a fifth digit or a minus sign in the year adds
            // one.
            length = r.created.year > 9999 || r.created.year < 0 ? 17 : 16;
            break;
        default:
            length = int(status_texts[size_t(r.status)].size());
            break;
        }
        // The strict test keeps the earliest measured record among equally long ones.
        if (length > widths.widest_len[size_t(column)]) {
            widths.widest_len[size_t(column)] = length;
            widths.widest[size_t(column)] = list_index;
            grew = true;
        }
    }
    return grew;
}

// Uses no model, so widths can be computed beforehand. `count` lets _order_all tell whether they
// still fit the list.
RowWidths DictationModel::measure_rows(const QList<DictationFilePtr> &files)
{
    const std::array<QString, 4> texts = status_texts();
    RowWidths widths;
    widths.count = files.size();
    for (qsizetype i = 0; i < files.size(); ++i)
        measure_record(*files.at(i), int(i), texts, widths);
    return widths;
}

int DictationModel::widest_row(int column) const
{
    if (column < 0 || column >= int(_widths.widest.size()))
        return -1;
    // The widest record is remembered by list index and translated here, so the answer stays right
    // after a sort.
    return row_of_index(_widths.widest[size_t(column)]);
}

// Restores `_row` for rows in [from, to) after `_order` changed there; rows outside the range must
// not have moved.
void DictationModel::_renumber(int from, int to)
{
    for (int r = from; r < to; ++r)
        _row[size_t(_order[size_t(r)])] = r;
}

// A reset makes views drop their selection and current cell, unlike sort, which carries them over.
// The look is renewed first because ordering and measuring read its status texts.
void DictationModel::rebuild(const RowWidths *widths, const RowOrder *order)
{
    beginResetModel();
    _look = RowLook();
    _order_all(widths, order);
    endResetModel();
}

// Makes its own texts and collator instead of using the shared one, so it can run on another
// thread. The result is meant for rebuild, which checks column and direction.
RowOrder DictationModel::order_rows(const QList<DictationFilePtr> &files, int column,
                                    Qt::SortOrder direction)
{
    RowOrder order;
    order.column = column;
    order.direction = direction;
    // Column 0 has no text: its order is the list's.
    order.rows =
        ordered_rows(files, column, column > 0, direction, status_texts(), make_collator());
    return order;
}

void DictationModel::sort(int column, Qt::SortOrder order)
{
    _sort_column = column;
    _sort_order = order;
    // Rows keep their records: the selection and the current cell follow them.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    records.reserve(size_t(before.size()));
    // Remembers which record each persistent index stands on. This must precede _order_rows, which
    // overwrites `_order`.
    for (const QModelIndex &i : before)
        records.push_back(i.row() < int(_order.size()) ? _order[size_t(i.row())] : -1);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The same records: the columns' widths stay.
    _order_rows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int li = records[size_t(k)];
        // The record leads to its new row: an index on record 4 moves to row 7 when `_row[4]` is
        // now 7. An index without a record becomes invalid.
        after.append(li >= 0 ? index(_row[size_t(li)], before.at(k).column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DictationModel::_follow_palette()
{
    const RowLook now;
    // Only the colours are compared, so an unchanged palette emits nothing.
    if (now.colors == _look.colors)
        return;
    _look = now;
    if (!_order.empty())
        emit dataChanged(index(0, 0), index(int(_order.size()) - 1, 0), {Qt::BackgroundRole});
    if (!_order.empty())
        emit dataChanged(index(0, 7), index(int(_order.size()) - 1, 7), {Qt::ForegroundRole});
}

bool DictationModel::record_changed(int list_index)
{
    // `_row` covers the records the table knows, so one added to the list but not yet announced is
    // refused.
    if (list_index < 0 || list_index >= int(_row.size()))
        return false;
    _follow_palette();
    const bool grew = _measure(list_index);
    const int n = int(_order.size());
    int row = _row[size_t(list_index)];
    if (_sorted()) {
        // Where the record goes among the other rows, which stay in order.
        const int target = _place(list_index, n - 1, row);
        if (target != row) {
            // Qt wants the destination in the numbering before the move, while `target` counts
            // without the moved row. Moving row 2 to 5 passes 6; moving row 5 to 2 passes 2. A
            // move onto itself would be rejected, hence the test above.
            beginMoveRows({}, row, row, {}, target > row ? target + 1 : target);
            _order.erase(_order.begin() + row);
            _order.insert(_order.begin() + target, list_index);
            // Only the rows between the two places shifted: for 2 to 5, rows 2 up to 5 are
            // renumbered.
            _renumber(std::min(row, target), std::max(row, target) + 1);
            endMoveRows();
            row = target;
        }
    }
    // Sent after any move, so the index names the row where the record now stands.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return grew;
}

bool DictationModel::records_changed(const std::vector<int> &list_indices)
{
    if (list_indices.size() == 1)
        return record_changed(list_indices.front());
    bool grew = false;
    // _measure stands first in the expression so that it runs for each record; after `grew ||` it
    // would be skipped once one column had grown.
    for (const int i : list_indices)
        if (i >= 0 && i < int(_row.size()))
            grew = _measure(i) || grew;
    if (list_indices.empty() || _order.empty())
        return grew;
    _follow_palette();
    // Several keys may have changed at once, so the remaining rows are no longer known to be in
    // order and _place cannot be used; a full sort is.
    if (_sorted())
        sort(_sort_column, _sort_order); // rows keep their records selected
    emit dataChanged(index(0, 0), index(int(_order.size()) - 1, columnCount() - 1));
    return grew;
}

bool DictationModel::record_appended()
{
    const int list_index = int(_files.size()) - 1;
    // Expects exactly one new record, already at the end of the list: with 3 known rows the list
    // must hold 4. Otherwise nothing changes and the result is false.
    if (list_index < 0 || list_index != int(_row.size()))
        return false;
    _follow_palette();
    const int n = int(_order.size());
    int target = n;
    if (_sorted())
        target = _place(list_index, n, -1);
    // Announced before `_order` grows, as Qt requires, so rowCount still gives the old number at
    // this point.
    beginInsertRows({}, target, target);
    _order.insert(_order.begin() + target, list_index);
    _row.push_back(-1);
    // The new row and those after it shift by one. This also replaces the -1 just added for the
    // new record.
    _renumber(target, n + 1);
    const bool grew = _measure(list_index);
    endInsertRows();
    return grew;
}

DictationFilePtr DictationModel::record_at(int row) const
{
    // The list may have been replaced a moment before the rebuild that follows.
    if (row < 0 || row >= int(_order.size()) || _order[size_t(row)] >= _files.size())
        return nullptr;
    return _files.at(_order[size_t(row)]);
}

// Gives -1 for an index the table does not know, which includes a "no record" index of -1.
int DictationModel::row_of_index(int list_index) const
{
    if (list_index < 0 || list_index >= int(_row.size()))
        return -1;
    return _row[size_t(list_index)];
}
