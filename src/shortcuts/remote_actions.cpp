/*
 * Holds the fixed table of remote actions and the two helpers that work from an action's name.
 * find_remote_action searches the table that remote_actions hands out, while
 * global_shortcut_settings_key only builds text and does not check that the name exists. The name
 * is the link between the table, the command line and the saved settings, so it has to stay stable
 * and unique; labels and descriptions are display text.
 */
#include "remote_actions.h"

const QList<RemoteAction> &remote_actions()
{
    // Built on the first call, which C++ makes safe across threads, and never changed afterwards,
    // so the returned reference stays valid while the program runs. Each row fills name, label and
    // description by position. Renaming an action would leave its saved shortcut behind under the
    // old settings key.
    static const QList<RemoteAction> list = {
        {QStringLiteral("play-pause"), QStringLiteral("Lecture / Pause"),
         QStringLiteral("lance ou met en pause la lecture")},
        {QStringLiteral("play"), QStringLiteral("Lecture"), QStringLiteral("lance la lecture")},
        {QStringLiteral("pause"), QStringLiteral("Pause"),
         QStringLiteral("met la lecture en pause")},
        {QStringLiteral("stop"), QStringLiteral("Stop"),
         QStringLiteral("arrête la lecture et revient au début")},
        {QStringLiteral("rewind"), QStringLiteral("Reculer"),
         QStringLiteral("recule de quelques secondes")},
        {QStringLiteral("forward"), QStringLiteral("Avancer"),
         QStringLiteral("avance de quelques secondes")},
        {QStringLiteral("slower"), QStringLiteral("Vitesse -"),
         QStringLiteral("ralentit la lecture d'un cran")},
        {QStringLiteral("faster"), QStringLiteral("Vitesse +"),
         QStringLiteral("accélère la lecture d'un cran")},
        {QStringLiteral("volume-up"), QStringLiteral("Volume +"),
         QStringLiteral("monte le volume")},
        {QStringLiteral("volume-down"), QStringLiteral("Volume -"),
         QStringLiteral("baisse le volume")},
        {QStringLiteral("mute"), QStringLiteral("Muet / Actif"),
         QStringLiteral("coupe ou rétablit le son")},
        {QStringLiteral("noise-reduction"), QStringLiteral("Réduction du bruit"),
         QStringLiteral("active ou coupe la réduction du bruit")},
        {QStringLiteral("steady-level"), QStringLiteral("Niveau de voix constant"),
         QStringLiteral("active ou coupe le niveau de voix constant")},
        {QStringLiteral("next-channel"), QStringLiteral("Canal suivant"),
         QStringLiteral("passe au canal suivant : les deux, gauche, droite, mono")},
        {QStringLiteral("previous"), QStringLiteral("Fichier précédent"),
         QStringLiteral("choisit la dictée précédente")},
        {QStringLiteral("next"), QStringLiteral("Fichier suivant"),
         QStringLiteral("choisit la dictée suivante")},
        {QStringLiteral("done-next"), QStringLiteral("Terminer et passer à la suivante"),
         QStringLiteral("termine la dictée, enregistre la liste, prend la suivante")},
        {QStringLiteral("mark-todo"), QStringLiteral("Marquer « À faire »"),
         QStringLiteral("marque la dictée courante À faire")},
        {QStringLiteral("mark-in-progress"), QStringLiteral("Marquer « En cours »"),
         QStringLiteral("marque la dictée courante En cours")},
        {QStringLiteral("mark-suspended"), QStringLiteral("Marquer « Suspendu »"),
         QStringLiteral("marque la dictée courante Suspendu")},
        {QStringLiteral("mark-done"), QStringLiteral("Marquer « Terminé »"),
         QStringLiteral("marque la dictée courante Terminé")},
        {QStringLiteral("timestamp"), QStringLiteral("Copier l'horodatage"),
         QStringLiteral("copie la position de lecture, « [00:12:34] »")},
    };
    return list;
}

std::optional<RemoteAction> find_remote_action(const QString &name)
{
    // The comparison is exact and case-sensitive: "mute" is found, "Mute" and "--mute" are not.
    // The result is a copy, so callers may keep or change it without touching the table.
    for (const RemoteAction &action : remote_actions())
        if (action.name == name)
            return action;
    return std::nullopt;
}

QString global_shortcut_settings_key(const QString &name)
{
    // "mute" gives "global_shortcuts.mute". An unknown name gives a key as well, so a name from
    // outside should go through find_remote_action first.
    return QStringLiteral("global_shortcuts.") + name;
}
