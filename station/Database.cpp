// SPDX-License-Identifier: GPL-3.0-or-later
#include "Database.h"

#include "SystemReason.h"

namespace navtex::station {

void FailDatabase(const std::string& path, const std::string& what, const std::string& reason)
{
    throw JournalError("Journal des émissions « " + path + " » : " + what + " : " + reason + ".");
}

std::string SqliteReason(int code, int systemError)
{
    // What the system said beneath SQLite's own word is the better reason:
    // a full disk, a folder one may not write in.
    if (systemError != 0 && ((code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_CANTOPEN ||
                             (code & 0xFF) == SQLITE_FULL))
        return SystemReason(systemError);
    switch (code & 0xFF) {
    case SQLITE_CANTOPEN:
        return "le fichier ne peut être ni ouvert ni créé";
    case SQLITE_READONLY:
        return "le fichier ou son dossier est en lecture seule";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "accès refusé";
    case SQLITE_FULL:
        return "le disque est plein";
    case SQLITE_NOTADB:
        return "le fichier n'est pas un journal (base SQLite) ou il est endommagé";
    case SQLITE_CORRUPT:
        return "le fichier est endommagé";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "un autre programme le garde occupé depuis trop longtemps";
    case SQLITE_IOERR:
        return "erreur de lecture ou d'écriture sur le disque";
    case SQLITE_NOMEM:
        return "mémoire insuffisante";
    default:
        return "erreur SQLite " + std::to_string(code);
    }
}

} // namespace navtex::station
