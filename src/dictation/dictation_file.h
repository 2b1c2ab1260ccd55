#pragma once

#include "date_time.h"
#include "json_layout.h"

#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <memory>
#include <optional>

enum class DictationStatus
{
    TODO,
    IN_PROGRESS,
    SUSPENDED,
    DONE
};

inline constexpr std::array<DictationStatus, 4> ALL_STATUSES = {
    DictationStatus::TODO, DictationStatus::IN_PROGRESS, DictationStatus::SUSPENDED,
    DictationStatus::DONE};

// "TODO", "IN_PROGRESS", ...: what the folder list file stores.
QString status_name(DictationStatus status);
// "À faire", "En cours", "Suspendu", "Terminé".
QString status_display(DictationStatus status);
// The palette key of the status colour ("warning", "accent", "text_dim", "success").
QString status_palette_key(DictationStatus status);
// The status with exactly this stored name.
std::optional<DictationStatus> status_from_name(std::string_view name);

// Counts per status, all four present.
using DictationStats = QMap<DictationStatus, int>;

// One audio file with its work data. Shared by std::shared_ptr between the table's list, its
// cells and whoever handles a pick, so a status set anywhere is seen everywhere.
//
// job_number, author, work_type, duration_s and notes keep the JSON value they were read
// with, whatever its type, so that opening and saving a list never alters them.
struct DictationFile
{
    explicit DictationFile(QString file_path);

    QString path;
    Json job_number = 0;
    Json author = "";
    Json work_type = "GENERAL";
    DictationStatus status = DictationStatus::TODO;
    DateTime created;
    std::optional<DateTime> completed;
    Json duration_s = 0.0;
    Json notes = "";

    // Last component of the path.
    QString filename() const;
    // Whole seconds as MM:SS, or HH:MM:SS from one hour up.
    QString duration_str() const;
    // The status colour in the current palette (defined with the widgets, it needs the theme).
    QString status_color() const;
    // What the table shows for the job number: empty for 0.
    QString job_number_text() const;

    Json to_dict() const;
    // A record from one element of a list file, or nullptr when the element is unusable.
    static std::shared_ptr<DictationFile> from_dict(const Json &value);

    bool operator==(const DictationFile &other) const;
};

using DictationFilePtr = std::shared_ptr<DictationFile>;

// What the list file reader puts in place of a number too large for a double (1e400), so
// that such a value spoils only its member, never the whole file: a text no member accepts
// as valid (a NUL starts it), which from_dict takes as an unusable value.
extern const std::string OVERFLOWING_NUMBER;
bool holds_overflowing_number(const Json &value);

// A JSON value as a cell shows it: texts as themselves, null as nothing, numbers in decimal,
// anything else in compact JSON.
QString json_display_text(const Json &value);
// The time text for a number of seconds, fraction dropped (05:07, 01:05:07).
QString time_text(long long seconds);
// The part of `name` from its last dot, when that dot is neither first nor last ("" if none).
QString last_extension(const QString &name);
// Last component of a path, ignoring trailing separators ("" for the root).
QString last_component(const QString &path);
// `folder` joined with an entry name.
QString join_path(const QString &folder, const QString &name);
// Whether something exists at `path`, following symbolic links (a broken link is missing).
bool path_exists(const QString &path);
