/*
 * Fills a tree with three top-level entries: the statuses with their counts, a blank spacer, and
 * the folders. Each folder entry carries its path under Qt::UserRole, which is what tells it from
 * the other entries when clicked. Clicks and Alt+Up only emit folder_changed; the tree changes its
 * folders when set_root_folder is called, which also remembers the path that go_to_parent climbs
 * from.
 */
#include "folder_tree.h"

#include "emoji_item_delegate.h"
#include "folder_scan.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

namespace {

struct StatusEntry
{
    DictationStatus status;
    const char *label;
};

// The tree's own order and plural words, not those of the status list.
const StatusEntry STATUS_ENTRIES[] = {
    {DictationStatus::TODO, "📥  À faire"},
    {DictationStatus::IN_PROGRESS, "🔵  En cours"},
    {DictationStatus::DONE, "✅  Terminées"},
    {DictationStatus::SUSPENDED, "⏸  Suspendues"},
};

// The label is UTF-8 in a plain char array, hence fromUtf8; a count of 3 gives "🔵  En cours (3)".
QString entry_text(const StatusEntry &entry, int count)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(entry.label)).arg(count);
}

} // namespace

FolderTree::FolderTree(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderLabel(QStringLiteral("Arbre de dictées"));
    setAccessibleName(QStringLiteral("Arbre de dictées"));
    setMinimumWidth(200);
    setMaximumWidth(280);
    // The entries' emoji, drawn from the parts kept of them once there are some.
    setItemDelegate(new EmojiItemDelegate(this));
    _build_default();
    connect(this, &QTreeWidget::itemClicked, this, &FolderTree::_on_clicked);
    // Up one folder from anywhere in the window, as file managers do.
    auto *up = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
    // Window context lets the shortcut fire while another widget of the same window has the focus.
    up->setContext(Qt::WindowShortcut);
    connect(up, &QShortcut::activated, this, &FolderTree::go_to_parent);
}

void FolderTree::_build_default()
{
    auto *status_root = new QTreeWidgetItem(this, {QStringLiteral("📋  Dictées")});
    for (const StatusEntry &entry : STATUS_ENTRIES) {
        auto *item = new QTreeWidgetItem(status_root, {entry_text(entry, 0)});
        // Appended in the order of STATUS_ENTRIES: update_stats pairs the two by index.
        _status_items.append({status_name(entry.status), item});
    }
    status_root->setExpanded(true);

    auto *blank = new QTreeWidgetItem(this, {QString()});
    // Without flags the spacer can be neither selected nor clicked as an enabled item.
    blank->setFlags(Qt::NoItemFlags);

    _folder_root = new QTreeWidgetItem(this, {QStringLiteral("📨  Répertoires")});
    _folder_root->setExpanded(true);
}

QTreeWidgetItem *FolderTree::status_item(const QString &name) const
{
    for (const auto &[key, item] : _status_items)
        if (key == name)
            return item;
    return nullptr;
}

void FolderTree::set_root_folder(const QString &path)
{
    // takeChildren hands ownership over, and _retired holds the entries until the timer below
    // frees them. Deleting them here could pull an item from under the click handler that led to
    // this call.
    for (QTreeWidgetItem *old : _folder_root->takeChildren())
        _retired.emplace_back(old);
    // One timer serves several calls made before the event loop runs again; it frees all that has
    // gathered by then.
    if (!_retire_pending && !_retired.empty()) {
        _retire_pending = true;
        QTimer::singleShot(0, this, [this] {
            _retired.clear();
            _retire_pending = false;
        });
    }

    // A folder that cannot be listed still gets its root entry; the caller reports why.
    if (auto entries = list_directory(path, nullptr, false, true)) {
        // The listing was asked for unsorted, so that hidden folders are dropped before the sort.
        std::vector<DirEntry> folders;
        for (DirEntry &e : *entries)
            if (e.is_dir && !e.name.startsWith(QLatin1Char('.')))
                folders.push_back(std::move(e));
        sort_by_name(folders);
        QList<QTreeWidgetItem *> children;
        for (const DirEntry &e : folders) {
            auto *item = new QTreeWidgetItem({QStringLiteral("📁  ") + e.name});
            item->setData(0, Qt::UserRole, join_path(path, e.name));
            children.append(item);
        }
        _folder_root->addChildren(children);
    }
    _folder_root->setExpanded(true);

    auto *root_entry =
        new QTreeWidgetItem({QStringLiteral("📂  %1 (racine)").arg(last_component(path))});
    root_entry->setData(0, Qt::UserRole, path);
    // Inserted in front of the subfolders; the parent entry then goes in at 1, giving root,
    // parent, subfolders.
    _folder_root->insertChild(0, root_entry);
    _root_path = path;

    // The tree would otherwise only lead downwards.
    const QString parent = parent_folder(path);
    if (!parent.isEmpty()) {
        auto *up = new QTreeWidgetItem({QStringLiteral("⬆  Dossier parent")});
        up->setData(0, Qt::UserRole, parent);
        up->setToolTip(0, QStringLiteral("Remonter au dossier parent  Alt+↑"));
        _folder_root->insertChild(1, up);
    }
}

// For "/home/a" this gives "/home"; for "/" or an empty path it gives an empty string, as it does
// when cdUp fails.
QString FolderTree::parent_folder(const QString &path)
{
    QDir dir(path);
    if (path.isEmpty() || dir.isRoot() || !dir.cdUp())
        return QString();
    return dir.absolutePath();
}

void FolderTree::go_to_parent()
{
    const QString parent = parent_folder(_root_path);
    // Checked at the time of use, since the parent may have vanished since the tree was filled.
    if (!parent.isEmpty() && QFileInfo(parent).isDir())
        emit folder_changed(parent); // last act: the receiver relists the tree
}

void FolderTree::update_stats(const DictationStats &stats)
{
    for (qsizetype i = 0; i < _status_items.size(); ++i) {
        const StatusEntry &entry = STATUS_ENTRIES[i];
        // A status missing from the stats shows 0.
        _status_items[i].second->setText(0, entry_text(entry, stats.value(entry.status, 0)));
    }
}

void FolderTree::_on_clicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    const QVariant data = item->data(0, Qt::UserRole);
    // Status entries, the spacer and the headings hold no path, so their variant is invalid and
    // the click ends here.
    if (data.typeId() != QMetaType::QString)
        return;
    const QString path = data.toString();
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    emit folder_changed(path); // last act: the receiver replaces every folder entry
}
