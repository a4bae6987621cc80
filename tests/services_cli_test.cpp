// SPDX-License-Identifier: GPL-3.0-or-later
// A station of two services run by navtex-broadcast as a script would:
// 518 kHz (letter A) in English and 490 kHz (letter E) in French, a week of
// warnings with their versions, some cancelled by later warnings and some
// by their own CANCEL THIS MSG, and the weekly bulletin; what went out is
// read back from the week's files and journal. Then the ship's view: a
// receiver on one frequency prints that service's messages only.
#include "Journal.h"
#include "MessageStore.h"
#include "RunProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace navtex;
using namespace navtex::station;

namespace {

constexpr std::int64_t MONDAY = 1797811200; // 2026-12-21T00:00Z, a Monday
constexpr std::int64_t H = 3600;

class TwoServiceStation : public testing::Test {
protected:
    TempFolder folder{"navtex-services"};
    std::string wav = folder / "wav";

    void SetUp() override { std::filesystem::create_directory(wav); }

    ProcessResult Broadcaster(const std::vector<std::string>& args)
    {
        return RunProcessWith(NAVTEX_BROADCAST, args,
                              {{"NAVTEX_STATION_FILE", folder / "station.sqlite"}, {"NAVTEX_LOCK_DIR", folder.Path()}});
    }
    std::string Ok(const std::vector<std::string>& args)
    {
        const ProcessResult r = Broadcaster(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    void TwoServices()
    {
        Ok({"station", "A"});
        Ok({"station", "E", "--frequency", "490"});
        Ok({"series", "CROSS ETEL"});
    }
};

std::string Utc(std::int64_t t)
{
    const auto time = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&time, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%MZ", &tm);
    return text;
}

// « 211000 UTC DEC 26 », as a warning writes it.
std::string Dtg(std::int64_t t)
{
    const auto time = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&time, &tm);
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d UTC %s %02d", tm.tm_mday, tm.tm_hour, tm.tm_min, months[tm.tm_mon],
                  tm.tm_year % 100);
    return text;
}

struct Written {
    std::int64_t start = 0;
    std::string frequency;
    std::string identity;
    std::string path;
};

// « 20261221T084000Z-490-EA01.wav »
std::vector<Written> Files(const std::string& folder)
{
    std::vector<Written> all;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".wav")
            continue;
        std::tm tm{};
        char frequency[8] = {};
        char identity[8] = {};
        EXPECT_EQ(std::sscanf(name.c_str(), "%4d%2d%2dT%2d%2d%2dZ-%7[0-9]-%4s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, frequency, identity),
                  8)
            << name;
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        all.push_back({static_cast<std::int64_t>(timegm(&tm)), frequency, identity, entry.path().string()});
    }
    std::sort(all.begin(), all.end(), [](const Written& a, const Written& b) { return a.path < b.path; });
    return all;
}

// Whether `t` falls in a published slot of `letter`: 10 minutes every 4
// hours, A at 00:00, E at 00:40.
bool InSlotOf(char letter, std::int64_t t)
{
    const std::int64_t first = (letter - 'A') * 10 * 60;
    const std::int64_t intoPeriod = ((t % (4 * H)) - first + 4 * H) % (4 * H);
    return intoPeriod < 10 * 60;
}

// 20 warnings, each in English on 518 kHz and in French on 490 kHz, one
// every 8 hours, each valid a day; the 3rd and 7th end by their own CANCEL
// THIS MSG ten hours in; the 18th, 19th and 20th cancel the 16th, 17th and
// 18th. The bulletin goes every Monday at the third slot. Read back from
// the week's files and its journal: every warning and version went out on
// its own service's slots, none after its end, and each bulletin listed
// the warnings in force as it went.
TEST_F(TwoServiceStation, AWeekOfWarningsInTwoLanguages)
{
    TwoServices();
    Ok({"bulletin", "--weekly", "lundi", "--slot", "3"});
    const std::map<int, int> cancels{{18, 16}, {19, 17}, {20, 18}};
    for (int k = 1; k <= 20; ++k) {
        const std::int64_t at = MONDAY + (k - 1) * 8 * H;
        std::string english = "BAY OF BISCAY.\nBUOY " + std::to_string(k) + " ADRIFT\n47-55.00N 005-10.00W.";
        std::string french = "CROSS ETEL " + std::to_string(k) + "/26\nGOLFE DE GASCOGNE.\nBOUEE " +
                             std::to_string(k) + " A LA DERIVE\n47-55.00N 005-10.00W.";
        std::vector<std::string> until{"--until", Utc(at + 24 * H)};
        if (k == 3 || k == 7) {
            english += "\nCANCEL THIS MSG\n" + Dtg(at + 10 * H);
            french += "\nCANCEL THIS MSG\n" + Dtg(at + 10 * H);
            until.clear();
        }
        if (const auto c = cancels.find(k); c != cancels.end()) {
            english += "\nCANCEL CROSS ETEL " + std::to_string(c->second) + "/26";
            french += "\nCANCEL CROSS ETEL " + std::to_string(c->second) + "/26";
        }
        std::vector<std::string> add{"add", "--series", "--at", Utc(at)};
        add.insert(add.end(), until.begin(), until.end());
        add.push_back(english);
        const std::string said = Ok(add);
        const std::string identity = said.substr(0, 4);
        ASSERT_EQ(identity.substr(0, 2), "AA") << said;
        Ok({"add", "--frequency", "490", "--version-of", identity, "--at", Utc(at), french});
    }
    const ProcessResult run = Broadcaster({"run", "--wav-dir", wav, "--rate", "8000", "--from", Utc(MONDAY),
                                           "--until", Utc(MONDAY + 7 * 24 * H + 12 * H)});
    ASSERT_EQ(run.status, 0) << run.err;

    Journal journal(wav + "/journal.sqlite", {}, JournalAccess::ReadOnly);
    const std::vector<Message> messages = MessageStore(journal).All();
    std::map<std::int64_t, const Message*> byId;
    for (const Message& m : messages)
        byId[m.id] = &m;
    const std::vector<JournalEntry> sends = journal.Entries();

    // Every file on its own service's slots, under its own letter.
    const std::vector<Written> files = Files(wav);
    ASSERT_EQ(files.size(), sends.size());
    for (const Written& f : files) {
        const char letter = f.frequency == "518" ? 'A' : 'E';
        EXPECT_TRUE(f.frequency == "518" || f.frequency == "490") << f.path;
        EXPECT_EQ(f.identity[0], letter) << f.path;
        EXPECT_TRUE(InSlotOf(letter, f.start)) << f.path << " is not in a slot of " << letter;
    }

    // None after its end; every warning and version went out.
    std::map<std::int64_t, int> sent;
    for (const JournalEntry& e : sends) {
        ASSERT_TRUE(e.message) << e.identity.Text();
        const Message& m = *byId.at(*e.message);
        ++sent[m.id];
        EXPECT_EQ(e.identity, m.identity);
        EXPECT_EQ(e.OutcomeText(), "terminée");
        if (m.cancelledAt) {
            EXPECT_LT(e.startedAt, *m.cancelledAt) << m.identity.Text() << " went after its cancellation";
        }
        if (m.until) {
            EXPECT_LT(e.startedAt, *m.until) << m.identity.Text() << " went after its end";
        }
    }
    int warnings = 0;
    int cancelledByAWarning = 0;
    int endedByThemselves = 0;
    for (const Message& m : messages) {
        if (m.bulletin)
            continue;
        ++warnings;
        EXPECT_GT(sent[m.id], 0) << m.identity.Text() << " never went out";
        const int k = std::stoi(m.series.substr(11, 3));
        EXPECT_EQ(m.versionOf.has_value(), m.frequency == Frequency::F490) << m.identity.Text();
        if (m.cancelledBy) {
            ++cancelledByAWarning;
            EXPECT_EQ(cancels.at(std::stoi(byId.at(*m.cancelledBy)->series.substr(11, 3))), k);
            // It stopped once its canceller first went out whole.
            EXPECT_LE(*m.cancelledAt, MONDAY + (k - 1) * 8 * H + 24 * H);
        }
        if (k == 3 || k == 7) {
            ++endedByThemselves;
            EXPECT_EQ(m.until, MONDAY + (k - 1) * 8 * H + 10 * H) << m.identity.Text();
        }
    }
    EXPECT_EQ(warnings, 40);
    EXPECT_EQ(cancelledByAWarning, 6) << "three warnings, each in two languages";
    EXPECT_EQ(endedByThemselves, 4);

    // Each bulletin, as ships print it, lists what was in force as it went.
    int bulletins = 0;
    for (const JournalEntry& e : sends) {
        const Message& m = *byId.at(*e.message);
        if (!m.bulletin)
            continue;
        ++bulletins;
        std::set<std::string> inForce;
        for (const Message& w : messages)
            if (!w.bulletin && w.InForce(e.startedAt))
                inForce.insert(w.series.substr(11));
        std::set<std::string> listed;
        const auto file = std::find_if(files.begin(), files.end(), [&](const Written& f) { return f.start == e.startedAt; });
        ASSERT_NE(file, files.end());
        const ProcessResult heard = RunProcess(NAVTEX_RECEIVE, {"--wav", file->path});
        std::istringstream lines(heard.out);
        std::string word;
        while (lines >> word)
            if (word.size() == 6 && word[3] == '/')
                listed.insert(word);
        EXPECT_EQ(listed, inForce) << heard.out;
        EXPECT_NE(heard.out.find(m.frequency == Frequency::F518 ? "NAVTEX WARNINGS IN FORCE" : "AVIS NAVTEX EN VIGUEUR"),
                  std::string::npos)
            << heard.out;
    }
    EXPECT_EQ(bulletins, 4) << "two Mondays, two services";
}

// What a ship hears on each frequency of the station's day: that service's
// messages only, each once.
TEST_F(TwoServiceStation, EachFrequencyPrintsItsOwnService)
{
    TwoServices();
    const std::string english = Ok({"add", "--at", Utc(MONDAY), "NAVAREA II 120/26\nGALE WARNING"});
    Ok({"add", "--frequency", "490", "--version-of", english.substr(0, 4), "--at", Utc(MONDAY),
        "NAVAREA II 120/26\nAVIS DE COUP DE VENT"});
    ASSERT_EQ(Broadcaster({"run", "--wav-dir", wav, "--rate", "8000", "--from", Utc(MONDAY), "--until",
                           Utc(MONDAY + 8 * H)})
                  .status,
              0);
    const ProcessResult on518 = RunProcess(NAVTEX_RECEIVE, {"--wav-dir", wav});
    EXPECT_EQ(on518.out, "ZCZC AA01\nNAVAREA II 120/26\nGALE WARNING\n\nNNNN\n");
    const ProcessResult on490 = RunProcess(NAVTEX_RECEIVE, {"--wav-dir", wav, "--frequency", "490"});
    EXPECT_EQ(on490.out, "ZCZC EA01\nNAVAREA II 120/26\nAVIS DE COUP DE VENT\n\nNNNN\n");
    const ProcessResult on4209 = RunProcess(NAVTEX_RECEIVE, {"--wav-dir", wav, "--frequency", "4209,5"});
    EXPECT_EQ(on4209.out, "");
    EXPECT_NE(on4209.err.find("aucune émission sur 4209,5 kHz"), std::string::npos) << on4209.err;
}

// A receiver keeps a number 72 hours: heard through a simulated week, the
// day's own times count, so a number used again four days later prints.
TEST_F(TwoServiceStation, AShipHearsTheWeekAtItsOwnTimes)
{
    Ok({"station", "A"});
    Ok({"add", "--subject", "B", "--at", Utc(MONDAY), "--until", Utc(MONDAY + 4 * H + 10 * 60), "GALE WARNING"});
    const std::string later =
        Ok({"add", "--subject", "B", "--at", Utc(MONDAY + 80 * H), "--until", Utc(MONDAY + 84 * H + 10 * 60),
            "STORM WARNING"});
    ASSERT_EQ(later.substr(0, 4), "AB01") << later;
    ASSERT_EQ(Broadcaster({"run", "--wav-dir", wav, "--rate", "8000", "--from", Utc(MONDAY), "--until",
                           Utc(MONDAY + 4 * 24 * H)})
                  .status,
              0);
    const ProcessResult heard = RunProcess(NAVTEX_RECEIVE, {"--wav-dir", wav});
    EXPECT_EQ(heard.out, "ZCZC AB01\nGALE WARNING\n\nNNNN\n\nZCZC AB01\nSTORM WARNING\n\nNNNN\n") << heard.err;
    EXPECT_NE(heard.err.find("AB01 déjà reçu"), std::string::npos) << "its repeat at 04:00 is not printed twice";
}

// The set-up and the text, refused with the reason; the checks said.
TEST_F(TwoServiceStation, RefusesWhatTwoServicesCannotDo)
{
    TwoServices();
    Ok({"output", "--port", "parport0"});
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"station", "B", "--frequency", "500"}, "518 (service international, en anglais), 490 ou 4209,5"},
        // A transmitter shared by two services whose slots meet.
        {{"output", "--frequency", "490", "--port", "parport0"}, ""},
        {{"add", "--frequency", "490", "--version-of", "AA99", "TEXTE"}, "n'est en vigueur sur aucun autre service"},
        {{"add", "--until", "2026-12-22T00:00Z", "NAVAREA II 1/26\nCANCEL THIS MSG 221200 UTC DEC 26"},
         "CANCEL THIS MSG le 2026-12-22 12:00 UTC, et la fin de validité donnée est le 2026-12-22 00:00 UTC"},
        {{"add", "AVIS DE GRAND FRAIS À FORT"}, "avec --replace-accents, les navires l'imprimeraient ainsi :\nAVIS DE GRAND FRAIS A FORT"},
        {{"run", "--port", "parport0"}, "la station a 2 services : une sortie nommée va avec --frequency"},
        {{"bulletin", "--weekly", "lundi", "--slot", "7"}, "n'a que 6 créneaux par jour"},
        {{"series", "CROSS 1"}, "sans chiffre à la fin"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Broadcaster(c.args);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(r.status, 0) << r.err << " (E at 00:40 never meets A at 00:00 on one transmitter)";
            continue;
        }
        EXPECT_EQ(r.status, 2) << c.reason << "\n" << r.out;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // The same letter on both frequencies keys one transmitter twice at once.
    const ProcessResult same = Broadcaster({"station", "A", "--frequency", "490"});
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("partagent l'émetteur « port parport0 » mais leurs créneaux se chevauchent"),
              std::string::npos)
        << same.err;
    // run without an output sends each service on its own, once both are kept.
    Ok({"output", "--reset", "--frequency", "490"});
    const ProcessResult missing = Broadcaster({"run"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("aucune sortie pour 490 kHz"), std::string::npos) << missing.err;

    // check says the manual's notes and the air time, and puts nothing in force.
    const ProcessResult checked = Broadcaster({"check", "WRECK 4755N 00510W\n161200 UTC DEC 26"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    for (const char* said : {"la première ligne doit être l'identifiant de la série",
                             "écrivez 47-55N 005-10W", "Sur l'air : ", "% d'un créneau de 10 minutes"})
        EXPECT_NE(checked.out.find(said), std::string::npos) << said << "\n" << checked.out;
    EXPECT_EQ(Ok({"list"}), "Aucun message en vigueur.\n");
}

} // namespace
