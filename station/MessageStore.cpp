// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageStore.h"

#include "Database.h"
#include "Emission.h"
#include "FrenchNumber.h"
#include "StationSettings.h"
#include "WarningText.h"

#include <algorithm>
#include <limits>
#include <cmath>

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
    const std::string services = version >= 5 ? ", frequency, version_of, series, cancels, cancelled_by, bulletin "
                                              : ", 518, NULL, '', '', NULL, 0 ";
    return "SELECT id, station, subject, serial, priority, text, in_force_from, until, cancelled_at, broadcasts, "
           "last_broadcast, " +
           plan + services + "FROM message ";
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
    m.frequency = FrequencyFromCode(static_cast<int>(s.Int(17))).value_or(Frequency::F518);
    if (!s.IsNull(18))
        m.versionOf = s.Int(18);
    m.series = s.Text(19);
    m.cancels = s.Text(20);
    if (!s.IsNull(21))
        m.cancelledBy = s.Int(21);
    m.bulletin = s.Int(22) != 0;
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
                     "INSERT INTO message (station, subject, serial, priority, text, in_force_from, until, at_once_due, "
                     "frequency, version_of, series, cancels, bulletin) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     "écriture impossible");
    insert.Bind(1, std::string(1, message.identity.station))
        .Bind(2, std::string(1, message.identity.subject))
        .Bind(3, message.identity.serial)
        .Bind(4, PriorityKey(message.priority))
        .Bind(5, message.text)
        .Bind(6, message.inForceFrom);
    BindOptional(insert, 7, message.until);
    BindOptional(insert, 8, AtOnceFrom(message));
    insert.Bind(9, FrequencyCode(message.frequency));
    BindOptional(insert, 10, message.versionOf);
    insert.Bind(11, message.series).Bind(12, message.cancels).Bind(13, message.bulletin ? 1 : 0);
    insert.Run();
    return sqlite3_last_insert_rowid(m_journal.m_db);
}

std::vector<Message> MessageStore::All() const
{
    std::map<Frequency, int> phasing;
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
    for (Message& m : all) {
        if (!phasing.count(m.frequency))
            phasing[m.frequency] = StationPhasing(m_journal, m.frequency);
        m.seconds = Seconds(m.identity, m.text, phasing[m.frequency]);
    }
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

std::vector<Message> MessageStore::InForceAs(const Identity& identity, std::int64_t t, Frequency frequency) const
{
    std::vector<Message> found;
    for (Message& m : InForce(t))
        if (m.identity == identity && m.frequency == frequency)
            found.push_back(std::move(m));
    std::reverse(found.begin(), found.end()); // oldest first
    return found;
}

std::vector<Message> MessageStore::Versions(std::int64_t id) const
{
    const std::vector<Message> all = All();
    const auto self = std::find_if(all.begin(), all.end(), [id](const Message& m) { return m.id == id; });
    if (self == all.end())
        return {};
    const std::int64_t root = self->versionOf.value_or(self->id);
    std::vector<Message> versions{*self};
    for (const Message& m : all)
        if (m.id != id && (m.id == root || m.versionOf == root))
            versions.push_back(m);
    return versions;
}

bool MessageStore::Cancel(std::int64_t id, std::int64_t at, std::optional<std::int64_t> by)
{
    const std::vector<Message> versions = Versions(id);
    if (versions.empty() || !versions.front().InForce(at))
        return false;
    std::lock_guard lock(m_journal.m_mutex);
    WriteTransaction transaction(m_journal.m_db, m_journal.m_path, "écriture impossible");
    for (const Message& m : versions) {
        // A version already ended keeps its own end.
        if (m.id != id && !m.InForceOrToCome(at))
            continue;
        Statement update(m_journal.m_db, m_journal.m_path,
                         "UPDATE message SET cancelled_at = ?, cancelled_by = ? WHERE id = ?", "écriture impossible");
        update.Bind(1, at);
        BindOptional(update, 2, by);
        update.Bind(3, m.id);
        update.Run();
    }
    transaction.Commit();
    return true;
}

void MessageStore::TakeOverVersions(std::int64_t was, std::int64_t by)
{
    const auto old = Find(was);
    if (!old)
        return;
    std::lock_guard lock(m_journal.m_mutex);
    WriteTransaction transaction(m_journal.m_db, m_journal.m_path, "écriture impossible");
    Statement self(m_journal.m_db, m_journal.m_path, "UPDATE message SET version_of = ? WHERE id = ?",
                   "écriture impossible");
    BindOptional(self, 1, old->versionOf);
    self.Bind(2, by);
    self.Run();
    // The old one leaves the versions: cancelling it cancels it alone.
    Statement alone(m_journal.m_db, m_journal.m_path, "UPDATE message SET version_of = NULL WHERE id = ?",
                    "écriture impossible");
    alone.Bind(1, was);
    alone.Run();
    if (!old->versionOf) {
        Statement others(m_journal.m_db, m_journal.m_path, "UPDATE message SET version_of = ? WHERE version_of = ?",
                         "écriture impossible");
        others.Bind(1, by).Bind(2, was);
        others.Run();
    }
    transaction.Commit();
}

void MessageStore::SetVersionsValidity(std::int64_t id, std::optional<std::int64_t> until)
{
    for (const Message& m : Versions(id)) {
        if (m.id == id)
            continue;
        std::lock_guard lock(m_journal.m_mutex);
        Statement update(m_journal.m_db, m_journal.m_path, "UPDATE message SET until = ? WHERE id = ?",
                         "écriture impossible");
        BindOptional(update, 1, until);
        update.Bind(2, m.id);
        update.Run();
    }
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

bool MessageStore::EditWithVersions(std::int64_t id, const NewMessage& message)
{
    if (!Edit(id, message))
        return false;
    SetVersionsValidity(id, message.until);
    return true;
}

void MessageStore::SetPriorityAndValidity(std::int64_t id, Priority priority, std::optional<std::int64_t> until,
                                          std::int64_t now)
{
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
    SetVersionsValidity(id, until);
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
    const bool firstOut = m->broadcasts == 0 && (attempt.result == SendResult::Whole ||
                                                 attempt.result == SendResult::HeardWrong);
    RecordAttempt(*m, attempt);
    {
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
    if (firstOut && !m->cancels.empty())
        CancelNamed(*m, static_cast<std::int64_t>(std::ceil(attempt.end)));
}

void MessageStore::CancelNamed(const Message& by, std::int64_t at)
{
    std::set<std::string> named;
    for (std::size_t from = 0; from < by.cancels.size();) {
        const std::size_t end = std::min(by.cancels.find('\n', from), by.cancels.size());
        if (end > from)
            named.insert(by.cancels.substr(from, end - from));
        from = end + 1;
    }
    std::set<std::int64_t> own;
    for (const Message& v : Versions(by.id))
        own.insert(v.id);
    std::set<std::int64_t> done;
    for (const Message& m : All()) {
        if (own.count(m.id) || done.count(m.id) || m.series.empty() || !named.count(m.series) ||
            !m.InForceOrToCome(at))
            continue;
        std::string names;
        for (const Message& v : Versions(m.id)) {
            done.insert(v.id);
            if (v.InForceOrToCome(at))
                names += (names.empty() ? "" : ", ") + v.identity.Text() + " (" + FrequencyName(v.frequency) + ")";
        }
        if (Cancel(m.id, at, by.id))
            m_journal.Note("annulé par un avis",
                           m.series + " annulé par " + by.identity.Text() +
                               (by.series.empty() ? std::string() : " (" + by.series + ")") +
                               " à sa première émission : " + names,
                           m.id, at);
    }
}

void MessageStore::GiveUpAtOnce(std::int64_t id)
{
    std::lock_guard lock(m_journal.m_mutex);
    Statement update(m_journal.m_db, m_journal.m_path, "UPDATE message SET at_once_due = NULL WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, id);
    update.Run();
}

std::optional<Identity> MessageStore::Propose(char station, char subject, std::int64_t now, bool overflow,
                                              Frequency frequency) const
{
    const auto proposeIn = [&](char b2) -> std::optional<Identity> {
        std::set<int> used;
        int last = 0;
        std::int64_t lastAt = -1;
        {
            std::lock_guard lock(m_journal.m_mutex);
            const std::string b1s(1, station);
            const std::string b2s(1, b2);
            const std::int64_t code = FrequencyCode(frequency);
            // An older file knew one service, 518 kHz.
            const std::string onService = m_journal.m_version >= 5 ? "frequency = ?3" : "518 = ?3";
            const std::int64_t journalNow = m_journal.Now();
            // Numbers on the air in the last 72 hours, and the latest one.
            Statement sent(m_journal.m_db, m_journal.m_path,
                           ("SELECT serial, ended_at FROM emission WHERE station = ? AND subject = ? AND "
                            "outcome = 'completed' AND on_air = 1 AND serial <> 0 AND " +
                            onService + " ORDER BY ended_at, id")
                               .c_str(),
                           "lecture impossible");
            sent.Bind(1, b1s).Bind(2, b2s).Bind(3, code);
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
                           ("SELECT serial, in_force_from, until, cancelled_at FROM message WHERE station = ? AND "
                            "subject = ? AND serial <> 0 AND " +
                            onService + " ORDER BY in_force_from, id")
                               .c_str(),
                           "lecture impossible");
            held.Bind(1, b1s).Bind(2, b2s).Bind(3, code);
            while (held.Step()) {
                std::optional<std::int64_t> end;
                if (!held.IsNull(2))
                    end = held.Int(2);
                if (!held.IsNull(3))
                    end = std::min(end.value_or(held.Int(3)), held.Int(3));
                // One already over: what it sent is in the journal above,
                // and one cancelled or expired before it went out never
                // reached ships. One still to go out holds its number until
                // 72 hours after its end, which receivers would remember.
                if (end && (*end <= journalNow || *end <= now - REPEAT_MEMORY_SECONDS))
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
        const auto proposed = store.Propose(request.station, request.subject, request.from, true, request.frequency);
        if (!proposed)
            throw MessageRefused(std::string("aucun numéro libre pour ") + request.station + request.subject +
                                 " : les 99 sont en vigueur ou émis dans les 72 dernières heures.");
        identity = *proposed;
    }
    if (!identity.Valid())
        throw MessageRefused("identité " + identity.Text() + " refusée : deux lettres et deux chiffres.");
    // Receivers print 00 at every reception, never holding it as already
    // printed: a message in force under it would print at every slot.
    if (identity.serial == 0 && request.priority != Priority::Vital)
        throw MessageRefused("le numéro 00 est réservé aux messages VITAL : les récepteurs l'impriment à chaque "
                             "réception, et un message " + PriorityName(request.priority) +
                             " sous 00 s'imprimerait à chaque créneau. Prenez un autre numéro, ou laissez la station "
                             "le choisir.");
    const Emission emission = MakeEmission(identity, request.text, StationPhasing(journal, request.frequency));
    if (identity.serial != 0) {
        for (const Message& holder : store.InForceAs(identity, request.from, request.frequency))
            if (holder.id != editing)
                throw MessageRefused(identity.Text() + " est déjà en vigueur : annulez-le d'abord, ou prenez un "
                                     "autre numéro.");
        // Another message under this number, still to go out, within 72
        // hours of this one: receivers would discard the later of the two.
        const std::int64_t now = journal.Now();
        const std::int64_t newEnd = request.until.value_or(std::numeric_limits<std::int64_t>::max() / 2);
        for (const Message& m : store.All()) {
            if (m.id == editing || m.identity != identity || m.frequency != request.frequency || m.bulletin)
                continue;
            std::optional<std::int64_t> end = m.until;
            if (m.cancelledAt)
                end = std::min(end.value_or(*m.cancelledAt), *m.cancelledAt);
            if (end && (*end <= now || *end <= m.inForceFrom))
                continue;
            const std::int64_t mEnd = end.value_or(std::numeric_limits<std::int64_t>::max() / 2);
            if (request.from < mEnd + REPEAT_MEMORY_SECONDS && m.inForceFrom < newEnd + REPEAT_MEMORY_SECONDS) {
                const auto next = store.Propose(request.station, request.subject, request.from, true, request.frequency);
                throw MessageRefused(identity.Text() + " est en vigueur " +
                                     (end ? "jusqu'au " + FormatTime(*end).substr(0, 16) + " UTC"
                                          : std::string("sans fin")) +
                                     " sous un autre message, moins de 72 heures avant ou après celui-ci : les "
                                     "récepteurs écarteraient le second." +
                                     (next ? " Prochain numéro libre : " + next->Text() + "." : std::string()));
            }
        }
        if (const auto earlier = journal.RecentConflict(identity, emission.onAir, FrequencyCode(request.frequency))) {
            const auto next = store.Propose(request.station, request.subject, request.from, true, request.frequency);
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

// What the warning's text says of itself: its series, the end of validity
// of « CANCEL THIS MSG », the warnings it cancels.
struct TextSays {
    std::string series;
    std::string cancels;
};

TextSays ReadWarningText(MessageRequest& request)
{
    const WarningReview review = ReviewWarning(request.text);
    // A text that asks for an end the station cannot read would run on.
    if (review.cancelThisLine > 0 && !review.cancelThisAt) {
        const int line = review.cancelThisLine;
        std::string why;
        for (const WarningNote& note : review.notes)
            if (note.line == line || note.line == line + 1)
                why += "\n" + note.text;
        throw MessageRefused("le texte dit CANCEL THIS MSG, mais sa date-heure ne se lit pas : écrivez-la JJHHMM UTC "
                             "MMM AA, par exemple 181200 UTC DEC 26 ; sans elle, le message partirait sans fin." +
                             why);
    }
    if (review.cancelThisAt) {
        if (request.until && *request.until != *review.cancelThisAt)
            throw MessageRefused("le texte dit CANCEL THIS MSG le " + FormatTime(*review.cancelThisAt).substr(0, 16) +
                                 " UTC, et la fin de validité donnée est le " + FormatTime(*request.until).substr(0, 16) +
                                 " UTC : accordez-les, ou ne donnez pas de fin de validité, le texte la fixe.");
        request.until = review.cancelThisAt;
    }
    TextSays says;
    if (review.series)
        says.series = review.series->Text();
    for (const SeriesNumber& c : review.cancels)
        says.cancels += (says.cancels.empty() ? "" : "\n") + c.Text();
    return says;
}

} // namespace

namespace {

// The rules of PutMessageInForce; `replacing`, the message the new one
// replaces (its series number is the new one's to keep).
PutInForce PutReplacing(Journal& journal, MessageStore& store, const MessageRequest& given,
                        std::optional<std::int64_t> replacing)
{
    MessageRequest request = given;
    TextSays says = ReadWarningText(request);
    if (request.versionOf) {
        const auto original = store.Find(*request.versionOf);
        if (!original || !original->InForceOrToCome(request.from))
            throw MessageRefused("le message n° " + std::to_string(*request.versionOf) +
                                 " n'est pas en vigueur : une version dans une autre langue va avec un message en "
                                 "vigueur.");
        if (original->bulletin)
            throw MessageRefused(original->identity.Text() + " est un bulletin des avis en vigueur : chaque service "
                                 "compose le sien, dans sa langue (navtex-broadcast bulletin).");
        if (original->frequency == request.frequency)
            throw MessageRefused(original->identity.Text() + " part déjà sur " + FrequencyName(request.frequency) +
                                 " : sa version dans une autre langue va sur un autre service.");
        // One warning: the same subject and priority in every language.
        if (request.subject != original->identity.subject || request.priority != original->priority)
            throw MessageRefused(std::string("une version a l'objet et la priorité de son avis : ") +
                                 original->identity.Text() + " est " + PriorityName(original->priority) +
                                 ", objet " + original->identity.subject + ".");
        if (!says.series.empty() && !original->series.empty() && says.series != original->series)
            throw MessageRefused("une version porte le numéro de son avis : " + original->identity.Text() + " est " +
                                 original->series + ", et le texte dit " + says.series + ".");
        // Ships on each frequency read the warning's number on its first line.
        if (says.series.empty() && !original->series.empty() && SubjectHasSeries(request.subject))
            throw MessageRefused("une version porte le numéro de son avis en première ligne : " + original->series +
                                 " (navtex-broadcast add --series l'y met).");
        for (const Message& v : store.Versions(original->id))
            if (v.frequency == request.frequency && v.InForceOrToCome(request.from))
                throw MessageRefused(original->identity.Text() + " a déjà sa version sur " +
                                     FrequencyName(request.frequency) + " : " + v.identity.Text() + ".");
        // Both versions are valid as long as each other.
        const auto end = [](std::optional<std::int64_t> t) {
            return t ? FormatTime(*t).substr(0, 16) + " UTC" : std::string("sans fin");
        };
        if (request.until && request.until != original->until)
            throw MessageRefused("la version prend la validité de " + original->identity.Text() + " (" +
                                 end(original->until) + "), et la fin donnée est " + end(request.until) +
                                 " : ne donnez pas de fin, la version prend celle de son avis ; la fenêtre « Messages "
                                 "en vigueur » change la validité des deux ensemble.");
        request.until = original->until;
        request.versionOf = original->versionOf.value_or(original->id);
        if (says.series.empty())
            says.series = original->series;
        if (says.cancels.empty())
            says.cancels = original->cancels;
    } else if (!says.series.empty() && !request.bulletin) {
        // A series number names one warning; its versions share it.
        // Given once a year: never to two warnings, even once one is over.
        for (const Message& m : store.All()) {
            if (m.series != says.series || m.bulletin || (replacing && (m.id == *replacing || m.versionOf == *replacing)))
                continue;
            const auto root = m.versionOf ? store.Find(*m.versionOf) : std::optional<Message>(m);
            const Message& named = root ? *root : m;
            if (replacing && named.id == *replacing)
                continue;
            if (m.InForceOrToCome(request.from))
                throw MessageRefused(says.series + " est déjà en vigueur sous " + named.identity.Text() + " (" +
                                     FrequencyName(named.frequency) + ") : sa version dans une autre langue le dit "
                                     "avec --version-of " + named.identity.Text() + " ; un autre avis prend un autre "
                                     "numéro.");
            throw MessageRefused(says.series + " a déjà été donné à " + named.identity.Text() + " : un numéro de série "
                                 "ne sert qu'à un avis ; un autre avis prend le suivant.");
        }
    }
    PutInForce put = Checked(journal, store, request, std::nullopt, std::nullopt);
    NewMessage message{put.identity, request.priority, request.text, request.from, request.until};
    message.frequency = request.frequency;
    message.versionOf = request.versionOf;
    message.series = says.series;
    message.cancels = says.cancels;
    message.bulletin = request.bulletin;
    put.id = store.Add(message);
    return put;
}

} // namespace

PutInForce PutMessageInForce(Journal& journal, MessageStore& store, const MessageRequest& given)
{
    return PutReplacing(journal, store, given, std::nullopt);
}

PutInForce EditMessageInForce(Journal& journal, MessageStore& store, std::int64_t id, const MessageRequest& request)
{
    const auto was = store.Find(id);
    if (!was)
        throw MessageRefused("ce message n'est plus dans le fichier de la station.");
    MessageRequest edited = request;
    edited.from = was->inForceFrom;
    edited.frequency = was->frequency;
    const TextSays says = ReadWarningText(edited);
    PutInForce put = Checked(journal, store, edited, id, was->identity);
    NewMessage message{put.identity, request.priority, request.text, was->inForceFrom, edited.until};
    message.frequency = was->frequency;
    message.series = says.series;
    message.cancels = says.cancels;
    if (!store.EditWithVersions(id, message))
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
    if (sameIdentity && request.text == was->text && was->identity.serial == 0 && request.priority != Priority::Vital &&
        !replace)
        throw NeedsANewNumber(was->identity.Text() + " n'est plus VITAL : sous 00, les récepteurs l'imprimeraient à "
                              "chaque créneau. Il faut l'annuler et le mettre en vigueur sous un nouveau numéro.");
    if (sameIdentity && request.text == was->text && (was->identity.serial != 0 || request.priority == Priority::Vital)) {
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
    fresh.frequency = was->frequency;
    fresh.versionOf.reset();
    if (fresh.number && *fresh.number == was->identity.serial && fresh.subject == was->identity.subject)
        fresh.number.reset();
    PutInForce put = PutReplacing(journal, store, fresh, id);
    // The new text takes the old one's place among its other languages.
    store.TakeOverVersions(id, put.id);
    store.Cancel(id, now);
    return {put, was->identity};
}

std::vector<Renumbered> ChangeStationLetter(Journal& journal, MessageStore& store, char letter, bool renumber,
                                            Frequency frequency)
{
    const std::int64_t now = journal.Now();
    std::vector<Message> others;
    for (Message& m : store.InForceOrToCome(now))
        if (m.frequency == frequency && m.identity.station != letter)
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
            const auto proposed = store.Propose(letter, m.identity.subject, now, true, frequency);
            if (!proposed)
                throw MessageRefused(std::string("aucun numéro libre sous ") + letter + m.identity.subject +
                                     " pour " + m.identity.Text() + ".");
            next = *proposed;
        }
        store.Renumber(m.id, next);
        renumbered.push_back({m.identity, next});
    }
    SetStationLetter(journal, letter, frequency);
    return renumbered;
}

} // namespace navtex::station
