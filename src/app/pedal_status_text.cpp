/*
 * Takes the reason out of a disconnected status, translates it if it is a known one and puts it
 * back between the same prefix and bracket.
 */
#include "pedal_status_text.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>

namespace {

// hidapi puts strerror() in its open failures, in the language of the process's locale.
QString system_error_text(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Tests the fixed texts first, then the open failures, whose cause follows the device path. A
// reason that matches nothing is returned unchanged.
QString french_reason(const QString &reason)
{
    static const QString NOT_FOUND = QStringLiteral("aucun pédalier trouvé");
    static const QString UNPLUGGED = QStringLiteral("pédalier débranché");
#if defined(Q_OS_WIN)
    static const QString ACCESS = QStringLiteral("accès refusé");
#else
    static const QString ACCESS = QStringLiteral("accès refusé : voir Aide → Règle udev pédalier");
#endif
    if (reason.startsWith(QLatin1String("No HID devices")) ||
        reason.startsWith(QLatin1String("Device with requested VID/PID")))
        return NOT_FOUND;
    if (reason.endsWith(QLatin1String("unexpected poll error (device disconnected)")))
        return UNPLUGGED;
    // The path part is greedy, so a path that itself contains a quote and colon is passed over up
    // to the last such pair.
    static const QRegularExpression open_failure(
        QStringLiteral("^Failed to open a device with path '.*': (.*)$"));
    const QRegularExpressionMatch open = open_failure.match(reason);
    if (open.hasMatch()) {
        const QString why = open.captured(1);
        // The English texts are tested as well, for a message whose language differs from what
        // strerror() gives here.
        if (why == system_error_text(EACCES) || why == system_error_text(EPERM) ||
            why == QLatin1String("Permission denied") ||
            why == QLatin1String("Operation not permitted"))
            return ACCESS;
        if (why == system_error_text(ENOENT) || why == system_error_text(ENODEV) ||
            why == QLatin1String("No such file or directory") ||
            why == QLatin1String("No such device"))
            return UNPLUGGED;
    }
    return reason;
}

} // namespace

QString french_pedal_status(const QString &status)
{
    static const QString PREFIX = QStringLiteral("Pédalier déconnecté (");
    if (!status.startsWith(PREFIX) || !status.endsWith(QLatin1Char(')')))
        return status;
    // The prefix has 21 characters: for a status of 25 ending in "(abc)", this takes 25 - 21 - 1 =
    // 3 characters from position 21, "abc".
    const QString reason = status.mid(PREFIX.size(), status.size() - PREFIX.size() - 1);
    return PREFIX + french_reason(reason) + QLatin1Char(')');
}
