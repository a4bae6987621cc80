// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemReason.h"

#include <cerrno>
#include <cstring>

namespace navtex {

std::string SystemReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "le disque est plein";
    case EFBIG:
        return "le fichier dépasse la taille permise";
    case EACCES:
    case EPERM:
        return "accès refusé";
    case ENOENT:
        return "ce fichier ou ce dossier n'existe pas";
    case ENOTDIR:
        return "un élément du chemin n'est pas un dossier";
    case EISDIR:
        return "c'est un dossier";
    case EROFS:
        return "le système de fichiers est en lecture seule";
    case EBUSY:
        return "le périphérique est occupé";
    case ENODEV:
    case ENXIO:
        return "le périphérique n'existe pas ou n'est pas branché";
    case EIO:
        return "erreur d'entrée-sortie";
    case EEXIST:
        return "il existe déjà";
    case ENAMETOOLONG:
        return "le nom est trop long";
    case EPIPE:
        return "le programme qui lisait s'est arrêté";
    case ENOMEM:
        return "mémoire insuffisante";
    default:
        return std::strerror(error);
    }
}

} // namespace navtex
