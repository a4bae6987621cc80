#include "MessageStore.h"

#include "Database.h"
#include "Emission.h"
#include "FrenchNumber.h"

#include <mutex>
#include <set>

namespace navtex::station {

namespace {

constexpr const char* MESSAGE_COLUMNS = "SELECT id, station, subject, serial, priority, text, in_force_from, until, "
                                        "cancelled_at, immediate_done, broadcasts, last_broadcast FROM message ";

Message ReadMessage(const Statement& s)
{
    Message m;
    m.id = s.Int(0);
    const std::string station = s.Text(1);
    const std::string subject = s.Text(2);
    m.identity = {station.empty() ? '?' : station[0], subject.empty() ? '?' : subject[0], static_cast<int>(s.Int(3))};
    m.priority = ParsePriority(s.Text(4)).value_or(Priority::Routine);
    m.text = s.Text(5);
    m.inForceFrom = s.Int(6);
    if (!s.IsNull(7))
        m.until = s.Int(7);
    if (!s.IsNull(8))
        m.cancelledAt = s.Int(8);
    m.immediateDone = s.Int(9) != 0;
    m.broadcasts = static_cast<long>(s.Int(10));
    if (!s.IsNull(11))
        m.lastBroadcast = s.Int(11);
    // A text the store accepted always encodes; one written by hand that
    // does not is held at no length, and never fits a slot wrongly.
    try {
        if (m.identity.Valid())
            m.seconds = MakeEmission(m.identity, m.text).Seconds();
    } catch (const std::exception&) {
        m.seconds = 1e9;
    }
    return m;
}

void BindOptional(Statement& s, int index, const std::optional<std::int64_t>& value)
{
    if (value)
        s.Bind(index, *value);
    else
        s.BindNull(index);
}

} // namespace

MessageStore::MessageStore(Journal& journal)
    : m_journal(journal)
{
}

std::int64_t MessageStore::Add(const NewMessage& message)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement insert(m_journal.m_db, m_journal.m_path,
                     "INSERT INTO message (station, subject, serial, priority, text, in_force_from, until) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)",
                     "écriture impossible");
    insert.Bind(1, std::string(1, message.identity.station))
        .Bind(2, std::string(1, message.identity.subject))
        .Bind(3, message.identity.serial)
        .Bind(4, PriorityKey(message.priority))
        .Bind(5, message.text)
        .Bind(6, message.inForceFrom);
    BindOptional(insert, 7, message.until);
    insert.Run();
    return sqlite3_last_insert_rowid(m_journal.m_db);
}

std::vector<Message> MessageStore::All() const
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement select(m_journal.m_db, m_journal.m_path,
                     (std::string(MESSAGE_COLUMNS) + "ORDER BY in_force_from DESC, id DESC").c_str(),
                     "lecture impossible");
    std::vector<Message> all;
    while (select.Step())
        all.push_back(ReadMessage(select));
    return all;
}

std::vector<Message> MessageStore::InForce(std::int64_t t) const
{
    std::vector<Message> inForce;
    for (Message& m : All())
        if (m.InForce(t))
            inForce.push_back(std::move(m));
    return inForce;
}

std::optional<Message> MessageStore::Find(std::int64_t id) const
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement select(m_journal.m_db, m_journal.m_path, (std::string(MESSAGE_COLUMNS) + "WHERE id = ?").c_str(),
                     "lecture impossible");
    select.Bind(1, id);
    if (!select.Step())
        return std::nullopt;
    return ReadMessage(select);
}

std::optional<Message> MessageStore::InForceAs(const Identity& identity, std::int64_t t) const
{
    for (Message& m : InForce(t))
        if (m.identity == identity)
            return std::move(m);
    return std::nullopt;
}

bool MessageStore::Cancel(std::int64_t id, std::int64_t at)
{
    const auto m = Find(id);
    if (!m || !m->InForce(at))
        return false;
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path, "UPDATE message SET cancelled_at = ? WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, at).Bind(2, id);
    update.Run();
    return true;
}

bool MessageStore::Edit(std::int64_t id, const NewMessage& message)
{
    std::lock_guard lock(m_journal.m_mutex);
    WriteTransaction transaction(m_journal.m_db, m_journal.m_path, "écriture impossible");
    // Once a send of it began, ships may have printed it: it stays as it went.
    Statement sent(m_journal.m_db, m_journal.m_path, "SELECT count(*) FROM emission WHERE message = ?",
                   "lecture impossible");
    sent.Bind(1, id);
    sent.Step();
    if (sent.Int(0) > 0)
        return false;
    Statement update(m_journal.m_db, m_journal.m_path,
                     "UPDATE message SET station = ?, subject = ?, serial = ?, priority = ?, text = ?, "
                     "in_force_from = ?, until = ? WHERE id = ? AND cancelled_at IS NULL",
                     "écriture impossible");
    update.Bind(1, std::string(1, message.identity.station))
        .Bind(2, std::string(1, message.identity.subject))
        .Bind(3, message.identity.serial)
        .Bind(4, PriorityKey(message.priority))
        .Bind(5, message.text)
        .Bind(6, message.inForceFrom);
    BindOptional(update, 7, message.until);
    update.Bind(8, id);
    update.Run();
    const bool changed = sqlite3_changes(m_journal.m_db) > 0;
    transaction.Commit();
    return changed;
}

void MessageStore::MarkBroadcast(std::int64_t id, std::int64_t start, bool immediate, bool whole)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path,
                     "UPDATE message SET immediate_done = immediate_done OR ?, broadcasts = broadcasts + ?, "
                     "last_broadcast = CASE WHEN ? THEN ? ELSE last_broadcast END WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, immediate ? 1 : 0).Bind(2, whole ? 1 : 0).Bind(3, whole ? 1 : 0).Bind(4, start).Bind(5, id);
    update.Run();
}

std::optional<Identity> MessageStore::Propose(char station, char subject, std::int64_t now) const
{
    const auto proposeIn = [&](char b2) -> std::optional<Identity> {
        std::set<int> used;
        int last = 0;
        std::int64_t lastAt = -1;
        {
            std::lock_guard lock(m_journal.m_mutex);
            const std::string b1s(1, station);
            const std::string b2s(1, b2);
            // Numbers on the air in the last 72 hours, and the latest one.
            Statement sent(m_journal.m_db, m_journal.m_path,
                           "SELECT serial, ended_at FROM emission WHERE station = ? AND subject = ? AND "
                           "outcome = 'completed' AND on_air = 1 AND serial <> 0 ORDER BY ended_at, id",
                           "lecture impossible");
            sent.Bind(1, b1s).Bind(2, b2s);
            while (sent.Step()) {
                if (sent.Int(1) > now - REPEAT_MEMORY_SECONDS)
                    used.insert(static_cast<int>(sent.Int(0)));
                if (sent.Int(1) >= lastAt) {
                    lastAt = sent.Int(1);
                    last = static_cast<int>(sent.Int(0));
                }
            }
            // Numbers of messages still in force, or to be.
            Statement held(m_journal.m_db, m_journal.m_path,
                           "SELECT serial, in_force_from, until, cancelled_at FROM message WHERE station = ? AND "
                           "subject = ? AND serial <> 0 ORDER BY in_force_from, id",
                           "lecture impossible");
            held.Bind(1, b1s).Bind(2, b2s);
            while (held.Step()) {
                const bool over = (!held.IsNull(2) && held.Int(2) <= now) || (!held.IsNull(3) && held.Int(3) <= now);
                if (!over)
                    used.insert(static_cast<int>(held.Int(0)));
                if (held.Int(1) >= lastAt) {
                    lastAt = held.Int(1);
                    last = static_cast<int>(held.Int(0));
                }
            }
        }
        int serial = FollowingSerial(last);
        for (int tried = 0; tried < LAST_SERIAL; ++tried, serial = FollowingSerial(serial))
            if (!used.count(serial))
                return Identity{station, b2, serial};
        return std::nullopt;
    };
    if (auto identity = proposeIn(subject))
        return identity;
    // Navigational warnings run over into L.
    if (subject == 'A')
        return proposeIn('L');
    return std::nullopt;
}

std::optional<JournalEntry> MessageStore::LastSend(std::int64_t id) const
{
    return m_journal.LatestSendOf(id);
}

PutInForce PutMessageInForce(Journal& journal, MessageStore& store, const MessageRequest& request)
{
    if (request.until && *request.until <= request.from)
        throw MessageRefused("la fin de validité (" + FormatTime(*request.until) +
                             " UTC) doit venir après la mise en vigueur (" + FormatTime(request.from) + " UTC).");
    if (request.text.empty())
        throw MessageRefused("aucun texte : un message en vigueur a un texte.");
    Identity identity{request.station, request.subject, 0};
    if (request.number) {
        identity.serial = *request.number;
    } else if (request.priority != Priority::Vital) {
        const auto proposed = store.Propose(request.station, request.subject, request.from);
        if (!proposed)
            throw MessageRefused(std::string("aucun numéro libre pour ") + request.station + request.subject +
                                 " : les 99 sont en vigueur ou émis dans les 72 dernières heures.");
        identity = *proposed;
    }
    if (!identity.Valid())
        throw MessageRefused("identité " + identity.Text() + " refusée : deux lettres et deux chiffres.");
    const Emission emission = MakeEmission(identity, request.text);
    if (identity.serial != 0) {
        if (const auto holder = store.InForceAs(identity, request.from))
            throw MessageRefused(identity.Text() + " est déjà en vigueur : annulez-le d'abord, ou prenez un autre "
                                 "numéro.");
        if (const auto earlier = journal.RecentConflict(identity, emission.onAir)) {
            const auto next = store.Propose(request.station, request.subject, request.from);
            throw MessageRefused(identity.Text() + " est parti le " + FormatTime(earlier->endedAt) +
                                 " UTC avec un autre texte : les récepteurs l'écarteraient pendant 72 heures." +
                                 (next ? " Prochain numéro libre : " + next->Text() + "." : std::string()));
        }
    }
    const double most = static_cast<double>(SLOT_SECONDS) - SLOT_MARGIN_SECONDS;
    if (emission.Seconds() > most)
        throw MessageRefused("le message dure " + FrenchNumber(emission.Seconds()) +
                             " s sur l'air, phasage compris : un créneau de 10 minutes en tient " + FrenchNumber(most) +
                             " au plus. Raccourcissez-le, ou partagez-le en plusieurs messages.");
    PutInForce put;
    put.identity = identity;
    put.overflowed = identity.subject != request.subject;
    put.seconds = emission.Seconds();
    put.id = store.Add({identity, request.priority, request.text, request.from, request.until});
    return put;
}

} // namespace navtex::station
