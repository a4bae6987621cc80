// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageStore.h"

#include "Database.h"
#include "Emission.h"
#include "FrenchNumber.h"
#include "StationSettings.h"

#include <algorithm>

#include <mutex>
#include <set>

namespace navtex::station {

namespace {

// Read as an older layout stands, the plan's columns say what the older
// file meant: a VITAL or IMPORTANT message not yet sent at once is due.
std::string MessageColumns(std::int64_t version)
{
    const std::string plan =
        version >= 4 ? "at_once_due, failures_in_a_row, attempt_start, attempt_end, attempt_result, attempt_at_once "
                     : "CASE WHEN immediate_done = 0 AND priority <> 'routine' THEN in_force_from END, 0, NULL, NULL, "
                       "NULL, 0 ";
    return "SELECT id, station, subject, serial, priority, text, in_force_from, until, cancelled_at, broadcasts, "
           "last_broadcast, " +
           plan + "FROM message ";
}

constexpr std::pair<SendResult, const char*> RESULT_KEYS[] = {{SendResult::Whole, "whole"},
                                                               {SendResult::HeardWrong, "heard-wrong"},
                                                               {SendResult::Cut, "cut"},
                                                               {SendResult::Failed, "failed"}};

const char* ResultKey(SendResult result)
{
    for (const auto& [r, key] : RESULT_KEYS)
        if (r == result)
            return key;
    return "failed";
}

SendResult ParseResult(const std::string& key)
{
    for (const auto& [r, k] : RESULT_KEYS)
        if (key == k)
            return r;
    return SendResult::Failed;
}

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
    m.broadcasts = static_cast<long>(s.Int(9));
    if (!s.IsNull(10))
        m.lastBroadcast = s.Int(10);
    if (!s.IsNull(11))
        m.atOnceDue = s.Real(11);
    m.failuresInARow = static_cast<int>(s.Int(12));
    if (!s.IsNull(13))
        m.lastAttempt = Attempt{s.Real(13), s.IsNull(14) ? s.Real(13) : s.Real(14), ParseResult(s.Text(15)),
                                s.Int(16) != 0};
    return m;
}

void BindOptional(Statement& s, int index, const std::optional<std::int64_t>& value)
{
    if (value)
        s.Bind(index, *value);
    else
        s.BindNull(index);
}

void BindOptional(Statement& s, int index, const std::optional<double>& value)
{
    if (value)
        s.Bind(index, *value);
    else
        s.BindNull(index);
}

std::optional<double> AtOnceFrom(const NewMessage& m)
{
    if (m.priority == Priority::Routine)
        return std::nullopt;
    return static_cast<double>(m.inForceFrom);
}

} // namespace

MessageStore::MessageStore(Journal& journal)
    : m_journal(journal)
{
}

double MessageStore::Seconds(const Identity& identity, const std::string& text, int phasing) const
{
    const auto key = std::tuple(identity.Text(), text, phasing);
    {
        std::lock_guard lock(m_cacheMutex);
        if (const auto found = m_seconds.find(key); found != m_seconds.end())
            return found->second;
    }
    // A text the store accepted always encodes; one written by hand that
    // does not is held at no length, and never fits a slot wrongly.
    double seconds = 1e9;
    try {
        if (identity.Valid())
            seconds = MakeEmission(identity, text, phasing).Seconds();
    } catch (const std::exception&) {
    }
    std::lock_guard lock(m_cacheMutex);
    m_seconds.emplace(key, seconds);
    return seconds;
}

std::int64_t MessageStore::Add(const NewMessage& message)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement insert(m_journal.m_db, m_journal.m_path,
                     "INSERT INTO message (station, subject, serial, priority, text, in_force_from, until, at_once_due) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     "écriture impossible");
    insert.Bind(1, std::string(1, message.identity.station))
        .Bind(2, std::string(1, message.identity.subject))
        .Bind(3, message.identity.serial)
        .Bind(4, PriorityKey(message.priority))
        .Bind(5, message.text)
        .Bind(6, message.inForceFrom);
    BindOptional(insert, 7, message.until);
    BindOptional(insert, 8, AtOnceFrom(message));
    insert.Run();
    return sqlite3_last_insert_rowid(m_journal.m_db);
}

std::vector<Message> MessageStore::All() const
{
    const int phasing = StationPhasing(m_journal);
    std::vector<Message> all;
    {
        std::lock_guard lock(m_journal.m_mutex);
        // A file read as an older layout stands had no messages in force.
        if (m_journal.m_version < 3)
            return {};
        Statement select(m_journal.m_db, m_journal.m_path,
                         (MessageColumns(m_journal.m_version) + "ORDER BY in_force_from DESC, id DESC").c_str(),
                         "lecture impossible");
        while (select.Step())
            all.push_back(ReadMessage(select));
    }
    for (Message& m : all)
        m.seconds = Seconds(m.identity, m.text, phasing);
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

std::vector<Message> MessageStore::InForceOrToCome(std::int64_t t) const
{
    std::vector<Message> shown;
    for (Message& m : All())
        if (m.InForceOrToCome(t))
            shown.push_back(std::move(m));
    return shown;
}

std::optional<Message> MessageStore::Find(std::int64_t id) const
{
    for (Message& m : All())
        if (m.id == id)
            return std::move(m);
    return std::nullopt;
}

std::vector<Message> MessageStore::InForceAs(const Identity& identity, std::int64_t t) const
{
    std::vector<Message> found;
    for (Message& m : InForce(t))
        if (m.identity == identity)
            found.push_back(std::move(m));
    std::reverse(found.begin(), found.end()); // oldest first
    return found;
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
                     "in_force_from = ?, until = ?, at_once_due = ? WHERE id = ? AND cancelled_at IS NULL",
                     "écriture impossible");
    update.Bind(1, std::string(1, message.identity.station))
        .Bind(2, std::string(1, message.identity.subject))
        .Bind(3, message.identity.serial)
        .Bind(4, PriorityKey(message.priority))
        .Bind(5, message.text)
        .Bind(6, message.inForceFrom);
    BindOptional(update, 7, message.until);
    BindOptional(update, 8, AtOnceFrom(message));
    update.Bind(9, id);
    update.Run();
    const bool changed = sqlite3_changes(m_journal.m_db) > 0;
    transaction.Commit();
    return changed;
}

void MessageStore::SetPriorityAndValidity(std::int64_t id, Priority priority, std::optional<std::int64_t> until,
                                          std::int64_t now)
{
    std::lock_guard lock(m_journal.m_mutex);
    // A message raised to VITAL or IMPORTANT goes at once, as if new.
    Statement update(m_journal.m_db, m_journal.m_path,
                     "UPDATE message SET at_once_due = CASE WHEN priority = 'routine' AND ? <> 'routine' THEN ? "
                     "WHEN ? = 'routine' THEN NULL ELSE at_once_due END, priority = ?, until = ? WHERE id = ?",
                     "écriture impossible");
    const std::string key = PriorityKey(priority);
    update.Bind(1, key).Bind(2, now).Bind(3, key).Bind(4, key);
    BindOptional(update, 5, until);
    update.Bind(6, id);
    update.Run();
}

void MessageStore::AskCut(std::int64_t id)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path, "UPDATE message SET cut_asked = 1 WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, id);
    update.Run();
}

bool MessageStore::CutAsked(std::int64_t id) const
{
    std::lock_guard lock(m_journal.m_mutex);
    if (m_journal.m_version < 4)
        return false;
    Statement select(m_journal.m_db, m_journal.m_path, "SELECT cut_asked FROM message WHERE id = ?",
                     "lecture impossible");
    select.Bind(1, id);
    return select.Step() && select.Int(0) != 0;
}

void MessageStore::Renumber(std::int64_t id, const Identity& identity)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path,
                     "UPDATE message SET station = ?, subject = ?, serial = ? WHERE id = ?", "écriture impossible");
    update.Bind(1, std::string(1, identity.station))
        .Bind(2, std::string(1, identity.subject))
        .Bind(3, identity.serial)
        .Bind(4, id);
    update.Run();
}

void MessageStore::SendStarts(std::int64_t id, double start, bool atOnce)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path,
                     "UPDATE message SET attempt_start = ?, attempt_end = ?, attempt_result = 'cut', "
                     "attempt_at_once = ? WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, start).Bind(2, start).Bind(3, static_cast<std::int64_t>(atOnce ? 1 : 0)).Bind(4, id);
    update.Run();
}

void MessageStore::SendEnded(std::int64_t id, const Attempt& attempt)
{
    std::optional<Message> m = Find(id);
    if (!m)
        return;
    RecordAttempt(*m, attempt);
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path,
                     "UPDATE message SET at_once_due = ?, failures_in_a_row = ?, broadcasts = ?, last_broadcast = ?, "
                     "attempt_start = ?, attempt_end = ?, attempt_result = ?, attempt_at_once = ? WHERE id = ?",
                     "écriture impossible");
    BindOptional(update, 1, m->atOnceDue);
    update.Bind(2, static_cast<std::int64_t>(m->failuresInARow)).Bind(3, static_cast<std::int64_t>(m->broadcasts));
    BindOptional(update, 4, m->lastBroadcast);
    update.Bind(5, attempt.start)
        .Bind(6, attempt.end)
        .Bind(7, std::string(ResultKey(attempt.result)))
        .Bind(8, static_cast<std::int64_t>(attempt.atOnce ? 1 : 0))
        .Bind(9, id);
    update.Run();
}

void MessageStore::GiveUpAtOnce(std::int64_t id)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path, "UPDATE message SET at_once_due = NULL WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, id);
    update.Run();
}

std::optional<Identity> MessageStore::Propose(char station, char subject, std::int64_t now, bool overflow) const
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
                // One cancelled or expired before it went out never reached
                // ships: its number is used by no one.
                if (over)
                    continue;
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
    if (subject == 'A' && overflow)
        return proposeIn('L');
    return std::nullopt;
}

std::optional<JournalEntry> MessageStore::LastSend(std::int64_t id) const
{
    return m_journal.LatestSendOf(id);
}

namespace {

bool BlankText(const std::string& text)
{
    return text.find_first_not_of(" \n") == std::string::npos;
}

// The checks of a message put in force, or edited (`editing`, which its
// own number does not hold up): its identity taken or proposed, refused
// when in force under another message or on the air with another text in
// the last 72 hours; its length with the station's phasing.
PutInForce Checked(Journal& journal, MessageStore& store, const MessageRequest& request,
                   std::optional<std::int64_t> editing, std::optional<Identity> keep)
{
    if (request.until && *request.until <= request.from)
        throw MessageRefused("la fin de validité (" + FormatTime(*request.until) +
                             " UTC) doit venir après la mise en vigueur (" + FormatTime(request.from) + " UTC).");
    if (BlankText(request.text))
        throw MessageRefused(request.text.empty() ? "aucun texte : un message en vigueur a un texte."
                                                  : "le texte ne compte que des espaces : un message en vigueur a un "
                                                    "texte.");
    if (const std::string refusal = SubjectRefusal(journal, request.subject); !refusal.empty())
        throw MessageRefused(refusal);
    Identity identity{request.station, request.subject, 0};
    if (request.number) {
        identity.serial = *request.number;
    } else if (keep && keep->subject == request.subject && keep->station == request.station) {
        identity = *keep;
    } else if (request.priority != Priority::Vital) {
        const auto proposed = store.Propose(request.station, request.subject, request.from);
        if (!proposed)
            throw MessageRefused(std::string("aucun numéro libre pour ") + request.station + request.subject +
                                 " : les 99 sont en vigueur ou émis dans les 72 dernières heures.");
        identity = *proposed;
    }
    if (!identity.Valid())
        throw MessageRefused("identité " + identity.Text() + " refusée : deux lettres et deux chiffres.");
    const Emission emission = MakeEmission(identity, request.text, StationPhasing(journal));
    if (identity.serial != 0) {
        for (const Message& holder : store.InForceAs(identity, request.from))
            if (holder.id != editing)
                throw MessageRefused(identity.Text() + " est déjà en vigueur : annulez-le d'abord, ou prenez un "
                                     "autre numéro.");
        if (const auto earlier = journal.RecentConflict(identity, emission.onAir)) {
            const auto next = store.Propose(request.station, request.subject, request.from);
            throw MessageRefused(identity.Text() + " est parti le " + FormatTime(earlier->endedAt) +
                                 " UTC avec un autre texte : les récepteurs l'écarteraient pendant 72 heures." +
                                 (next ? " Prochain numéro libre : " + next->Text() + "." : std::string()));
        }
    }
    const double most = static_cast<double>(SLOT_SECONDS) - SLOT_MARGIN_SECONDS;
    if (!FitsBefore(0, emission.Seconds(), static_cast<double>(SLOT_SECONDS)))
        throw MessageRefused("le message dure " + FrenchNumber(emission.Seconds()) +
                             " s sur l'air, phasage compris : un créneau de 10 minutes en tient " + FrenchNumber(most) +
                             " au plus. Raccourcissez-le, ou partagez-le en plusieurs messages.");
    PutInForce put;
    put.identity = identity;
    put.overflowed = identity.subject != request.subject;
    put.seconds = emission.Seconds();
    return put;
}

} // namespace

PutInForce PutMessageInForce(Journal& journal, MessageStore& store, const MessageRequest& request)
{
    PutInForce put = Checked(journal, store, request, std::nullopt, std::nullopt);
    put.id = store.Add({put.identity, request.priority, request.text, request.from, request.until});
    return put;
}

PutInForce EditMessageInForce(Journal& journal, MessageStore& store, std::int64_t id, const MessageRequest& request)
{
    const auto was = store.Find(id);
    if (!was)
        throw MessageRefused("ce message n'est plus dans le fichier de la station.");
    MessageRequest edited = request;
    edited.from = was->inForceFrom;
    PutInForce put = Checked(journal, store, edited, id, was->identity);
    if (!store.Edit(id, {put.identity, request.priority, request.text, was->inForceFrom, request.until}))
        throw MessageRefused(was->identity.Text() + " est déjà parti : les navires l'ont peut-être imprimé, il reste "
                             "tel qu'il est parti. Annulez-le et mettez-en un autre en vigueur.");
    put.id = id;
    return put;
}

Changed ChangeMessageInForce(Journal& journal, MessageStore& store, std::int64_t id, const MessageRequest& request,
                             bool replace)
{
    const auto was = store.Find(id);
    if (!was)
        throw MessageRefused("ce message n'est plus dans le fichier de la station.");
    if (!store.LastSend(id))
        return {EditMessageInForce(journal, store, id, request), std::nullopt};
    const std::int64_t now = journal.Now();
    const bool sameIdentity = request.subject == was->identity.subject &&
                              (!request.number || *request.number == was->identity.serial);
    if (sameIdentity && request.text == was->text) {
        if (request.until && *request.until <= now)
            throw MessageRefused("la fin de validité (" + FormatTime(*request.until) +
                                 " UTC) est déjà passée : pour arrêter " + was->identity.Text() + ", annulez-le.");
        store.SetPriorityAndValidity(id, request.priority, request.until, now);
        PutInForce put;
        put.id = id;
        put.identity = was->identity;
        put.seconds = was->seconds;
        return {put, std::nullopt};
    }
    if (!replace)
        throw NeedsANewNumber(was->identity.Text() + " est déjà parti : les navires qui l'ont imprimé n'imprimeraient "
                              "pas un autre texte sous ce numéro. Il faut l'annuler et mettre le nouveau texte en "
                              "vigueur sous un nouveau numéro.");
    MessageRequest fresh = request;
    fresh.from = now;
    if (fresh.number && *fresh.number == was->identity.serial && fresh.subject == was->identity.subject)
        fresh.number.reset();
    PutInForce put = PutMessageInForce(journal, store, fresh);
    store.Cancel(id, now);
    return {put, was->identity};
}

std::vector<Renumbered> ChangeStationLetter(Journal& journal, MessageStore& store, char letter, bool renumber)
{
    const std::int64_t now = journal.Now();
    std::vector<Message> others;
    for (Message& m : store.InForceOrToCome(now))
        if (m.identity.station != letter)
            others.push_back(std::move(m));
    std::sort(others.begin(), others.end(), [](const Message& a, const Message& b) {
        return std::tuple(a.identity.subject, a.identity.serial, a.id) <
               std::tuple(b.identity.subject, b.identity.serial, b.id);
    });
    if (!others.empty() && !renumber) {
        std::string names;
        for (const Message& m : others)
            names += (names.empty() ? "" : ", ") + m.identity.Text();
        throw MessageRefused(std::string(others.size() > 1 ? "des messages sont en vigueur" : "un message est en "
                                                                                             "vigueur") +
                             " sous une autre lettre (" + names + ") : ils partiraient sous une lettre qui n'est plus "
                             "celle de la station. Annulez-les, ou renumérotez-les sous la lettre " +
                             std::string(1, letter) + ".");
    }
    std::vector<Renumbered> renumbered;
    for (const Message& m : others) {
        Identity next{letter, m.identity.subject, 0};
        if (m.identity.serial != 0) {
            const auto proposed = store.Propose(letter, m.identity.subject, now);
            if (!proposed)
                throw MessageRefused(std::string("aucun numéro libre sous ") + letter + m.identity.subject +
                                     " pour " + m.identity.Text() + ".");
            next = *proposed;
        }
        store.Renumber(m.id, next);
        renumbered.push_back({m.identity, next});
    }
    journal.SetSetting(STATION_LETTER_SETTING, std::string(1, letter));
    return renumbered;
}

} // namespace navtex::station
