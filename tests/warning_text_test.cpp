// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextCheck.h"
#include "WarningText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace navtex;

namespace {

// The notes of a review, each checked to start with the line it names.
std::vector<std::string> ReviewNotes(const WarningReview& review)
{
    std::vector<std::string> notes;
    for (const WarningNote& note : review.notes) {
        if (note.line > 0) {
            EXPECT_EQ(note.text.rfind("ligne " + std::to_string(note.line) + " : ", 0), 0u) << note.text;
        }
        notes.push_back(note.text);
    }
    return notes;
}

// A warning whose second line is `line`, the first being its series.
std::vector<std::string> OnSecondLine(const std::string& line)
{
    return ReviewNotes(ReviewWarning("NAVAREA II 123/26\n" + line));
}

using Notes = std::vector<std::string>;

TEST(WarningText, ReadsAndWritesTheSeriesAndNumber)
{
    const struct {
        const char* line;
        std::optional<SeriesNumber> read;
        const char* written;
    } cases[] = {
        {"NAVAREA II 123/26", SeriesNumber{"NAVAREA II", 123, 26}, "NAVAREA II 123/26"},
        {"  cross  corsen 001/26 ", SeriesNumber{"CROSS CORSEN", 1, 26}, "CROSS CORSEN 001/26"},
        {"COASTAL WARNING 45/26", SeriesNumber{"COASTAL WARNING", 45, 26}, "COASTAL WARNING 045/26"},
        {"NAVAREA II 9999/05", SeriesNumber{"NAVAREA II", 9999, 5}, "NAVAREA II 9999/05"},
        {"NAVAREA II 123", std::nullopt, ""},
        {"NAVAREA II 0/26", std::nullopt, ""},
        {"NAVAREA II 12345/26", std::nullopt, ""},
        {"NAVAREA II 123/2026", std::nullopt, ""},
        {"123/26", std::nullopt, ""},
        {"CANCEL NAVAREA II 120/26", std::nullopt, ""},
        {"NAVAREA II 123/26 BAY", std::nullopt, ""},
        {"BAY OF BISCAY.", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto read = ParseSeriesNumber(c.line);
        EXPECT_EQ(read, c.read) << c.line;
        if (read) {
            EXPECT_EQ(read->Text(), c.written);
        }
    }
}

// The warning as the manual writes one; its cancellation does not fit in
// a line of 32 characters and goes on the next.
TEST(WarningText, AWarningWrittenAsTheManualAsksHasNoNote)
{
    const WarningReview review = ReviewWarning("161000 UTC DEC 26\n"
                                               "NAVAREA II 123/26\n"
                                               "BAY OF BISCAY.\n"
                                               "FRANCE WEST COAST.\n"
                                               "CHART FR 7068.\n"
                                               "DANGEROUS WRECK\n"
                                               "47-55.00N 005-10.00W.\n"
                                               "CANCEL NAVAREA II 120/26.\n"
                                               "CANCEL THIS MSG\n"
                                               "181200 UTC DEC 26.\n");
    EXPECT_EQ(ReviewNotes(review), Notes{});
    EXPECT_EQ(review.series, (SeriesNumber{"NAVAREA II", 123, 26}));
    EXPECT_EQ(review.cancels, std::vector<SeriesNumber>{(SeriesNumber{"NAVAREA II", 120, 26})});
    EXPECT_EQ(review.cancelThisAt, 1797595200); // 2026-12-18T12:00Z

    // On one line, the cancellation is 34 characters long.
    const WarningReview oneLine = ReviewWarning("NAVAREA II 123/26\n"
                                                "BAY OF BISCAY.\n"
                                                "FRANCE WEST COAST.\n"
                                                "CHART FR 7068.\n"
                                                "DANGEROUS WRECK\n"
                                                "47-55.00N 005-10.00W.\n"
                                                "CANCEL THIS MSG 181200 UTC DEC 26.");
    EXPECT_EQ(ReviewNotes(oneLine),
              Notes{"ligne 7 : 34 caractères ; certains récepteurs coupent les lignes après 32"});
    EXPECT_EQ(oneLine.cancelThisAt, 1797595200);
}

TEST(WarningText, StartsWithTheSeriesAfterAnOptionalTimeOfOrigin)
{
    const struct {
        const char* text;
        Notes notes;
    } cases[] = {
        {"NAVAREA II 123/26\nGALE", {}},
        {"161000 UTC DEC 26\nNAVAREA II 123/26\nGALE", {}},
        {"BAY OF BISCAY.\nNAVAREA II 123/26",
         {"ligne 1 : la première ligne doit être l'identifiant de la série avec son numéro et l'année, par "
          "exemple NAVAREA II 123/26"}},
        {"161000 UTC DEC 26\nBAY OF BISCAY.",
         {"ligne 2 : après l'heure d'origine vient l'identifiant de la série avec son numéro et l'année, par "
          "exemple NAVAREA II 123/26"}},
        {"161000 UTC DEC 26",
         {"ligne 2 : après l'heure d'origine vient l'identifiant de la série avec son numéro et l'année, par "
          "exemple NAVAREA II 123/26"}},
        {"NAVAREA II 123/2026\nGALE", {"ligne 1 : l'année s'écrit sur deux chiffres ; écrivez NAVAREA II 123/26"}},
        {"", {"le texte est vide ; il commence par l'identifiant de la série avec son numéro et l'année, par "
              "exemple NAVAREA II 123/26"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReviewNotes(ReviewWarning(c.text)), c.notes) << c.text;
    EXPECT_EQ(ReviewWarning("161000 UTC DEC 26\nCROSS CORSEN 001/26").series, (SeriesNumber{"CROSS CORSEN", 1, 26}));
    EXPECT_EQ(ReviewWarning("BAY\nNAVAREA II 123/26").series, std::nullopt);
}

TEST(WarningText, PositionsAreWrittenInDegreesDashMinutes)
{
    const struct {
        const char* line;
        Notes notes;
    } cases[] = {
        {"47-55N 005-10W", {}},
        {"47-55.00N 005-10.00W.", {}},
        {"47-55.5S 005-10.5E,", {}},
        {"(47-55N 005-10W)", {}},
        {"47-55N, 005-10W", {}},
        {"00-00N 000-00E", {}},
        {"90-00S 180-00W", {}},
        {"BETWEEN 47-55N 005-10W AND 47-56N 005-12W", {"ligne 2 : 41 caractères ; certains récepteurs coupent les "
                                                      "lignes après 32"}},
        {"SHIP 2N VHF 16 CHART 7068", {}},
        {"4755N 00510W",
         {"ligne 2 : « 4755N 00510W » : il manque le tiret entre les degrés et les minutes ; écrivez 47-55N "
          "005-10W"}},
        {"4755.5N 00510.5W",
         {"ligne 2 : « 4755.5N 00510.5W » : il manque le tiret entre les degrés et les minutes ; écrivez "
          "47-55.5N 005-10.5W"}},
        {"47-55N 5-10W",
         {"ligne 2 : « 47-55N 5-10W » : les degrés de longitude s'écrivent sur trois chiffres ; écrivez 47-55N "
          "005-10W"}},
        {"7-55N 005-10W",
         {"ligne 2 : « 7-55N 005-10W » : les degrés de latitude s'écrivent sur deux chiffres ; écrivez 07-55N "
          "005-10W"}},
        {"47-5N 005-10W",
         {"ligne 2 : « 47-5N 005-10W » : les minutes s'écrivent sur deux chiffres ; écrivez 47-05N 005-10W"}},
        {"47 55N 005 10W",
         {"ligne 2 : « 47 55N 005 10W » : un tiret, non une espace, sépare les degrés des minutes ; écrivez "
          "47-55N 005-10W"}},
        {"47-55 N 005-10 W",
         {"ligne 2 : « 47-55 N 005-10 W » : la lettre N, S, E ou W suit les minutes sans espace ; écrivez 47-55N "
          "005-10W"}},
        {"47-55,5N 005-10,5W",
         {"ligne 2 : « 47-55,5N 005-10,5W » : les décimales de minute suivent un point, non une virgule ; "
          "écrivez 47-55.5N 005-10.5W"}},
        {"47-55'N 005-10'W",
         {"ligne 2 : « 47-55'N 005-10'W » : le signe ' des minutes ne s'écrit pas ; écrivez 47-55N 005-10W"}},
        {"47-55.5N 005-10.25W",
         {"ligne 2 : « 47-55.5N 005-10.25W » : la latitude et la longitude s'écrivent avec autant de "
          "décimales ; écrivez 47-55.50N 005-10.25W"}},
        {"47-55.123N 005-10.125W",
         {"ligne 2 : « 47-55.123N 005-10.125W » : pas plus fin que le centième de minute (0,01 minute, environ "
          "18 m) ; écrivez 47-55.12N 005-10.13W"}},
        // Rounded up to the next degree.
        {"47-59.999N 005-10.000W",
         {"ligne 2 : « 47-59.999N 005-10.000W » : pas plus fin que le centième de minute (0,01 minute, environ "
          "18 m) ; écrivez 48-00.00N 005-10.00W"}},
        // A point after the degrees: 0,55 degree is 33 minutes, 0,10 degree 6.
        {"47.55N 005.10W",
         {"ligne 2 : « 47.55N » : une position s'écrit en degrés et minutes, 47-33.0N si 47,55 sont des degrés, "
          "47-55N si 55 sont des minutes",
          "ligne 2 : « 005.10W » : une position s'écrit en degrés et minutes, 005-06.0W si 5,10 sont des degrés, "
          "005-10W si 10 sont des minutes"}},
        // 0,5512 degree is 33,072 minutes.
        {"47.5512N 005-10.00W",
         {"ligne 2 : « 47.5512N » : une position s'écrit en degrés et minutes ; 47,5512 degrés s'écrivent "
          "47-33.07N"}},
        // 0,99992 degree is 59,9952 minutes: 60,00 rounded.
        {"47.99992N 005-10.00W",
         {"ligne 2 : « 47.99992N » : une position s'écrit en degrés et minutes ; 47,99992 degrés s'écrivent "
          "48-00.00N"}},
        {"95-10N 005-10W", {"ligne 2 : « 95-10N » : la latitude va de 00 à 90 degrés"}},
        {"90-01N 005-10W", {"ligne 2 : « 90-01N » : la latitude va de 00 à 90 degrés"}},
        {"47-60N 181-00W",
         {"ligne 2 : « 47-60N » : les minutes vont de 00 à 59",
          "ligne 2 : « 181-00W » : la longitude va de 000 à 180 degrés"}},
        {"005-10W 47-55N",
         {"ligne 2 : « 005-10W 47-55N » : la latitude vient avant la longitude ; écrivez 47-55N 005-10W"}},
        {"47-55N", {"ligne 2 : la latitude « 47-55N » n'est suivie d'aucune longitude sur sa ligne"}},
        {"WEST OF 005-10W", {"ligne 2 : la longitude « 005-10W » n'a pas de latitude devant elle sur sa ligne"}},
        {"4755N",
         {"ligne 2 : « 4755N » : il manque le tiret entre les degrés et les minutes ; écrivez 47-55N",
          "ligne 2 : la latitude « 4755N » n'est suivie d'aucune longitude sur sa ligne"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnSecondLine(c.line), c.notes) << c.line;
}

TEST(WarningText, DateTimeGroupsAreWrittenAndExist)
{
    const struct {
        const char* line;
        Notes notes;
    } cases[] = {
        {"FROM 161200 UTC DEC 26.", {}},
        {"311200 UTC DEC 26", {}},
        {"290000 UTC FEB 28", {}}, // 2028 is a leap year
        {"FROM 0800 UTC TO 1600 UTC", {}},
        {"CHART 123456 AND 654321", {}},
        {"290000 UTC FEB 27", {"ligne 2 : « 290000 UTC FEB 27 » : février 2027 n'a que 28 jours"}},
        {"311200 UTC NOV 26", {"ligne 2 : « 311200 UTC NOV 26 » : novembre 2026 n'a que 30 jours"}},
        {"321200 UTC DEC 26", {"ligne 2 : « 321200 UTC DEC 26 » : décembre 2026 n'a que 31 jours"}},
        {"001200 UTC DEC 26", {"ligne 2 : « 001200 UTC DEC 26 » : le jour 00 n'existe pas"}},
        {"162400 UTC DEC 26", {"ligne 2 : « 162400 UTC DEC 26 » : l'heure va de 00 à 23"}},
        {"161260 UTC DEC 26", {"ligne 2 : « 161260 UTC DEC 26 » : les minutes vont de 00 à 59"}},
        {"16120 UTC DEC 26",
         {"ligne 2 : « 16120 UTC DEC 26 » : le jour, l'heure et les minutes s'écrivent sur six chiffres, JJHHMM"}},
        {"1612 UTC DEC 26",
         {"ligne 2 : « 1612 UTC DEC 26 » : le jour, l'heure et les minutes s'écrivent sur six chiffres, JJHHMM"}},
        {"161200 DEC 26", {"ligne 2 : « 161200 DEC 26 » : il manque UTC après l'heure ; écrivez 161200 UTC DEC 26"}},
        {"161200Z DEC 26", {"ligne 2 : « 161200Z DEC 26 » : écrivez UTC et non Z ; écrivez 161200 UTC DEC 26"}},
        {"161200UTC DEC 26",
         {"ligne 2 : « 161200UTC DEC 26 » : une espace sépare l'heure de UTC ; écrivez 161200 UTC DEC 26"}},
        {"161200 UTC.", {"ligne 2 : « 161200 UTC » : il manque le mois et l'année, par exemple DEC 26"}},
        {"161200 UTC DECEMBER 26",
         {"ligne 2 : « 161200 UTC DECEMBER 26 » : le mois s'écrit en trois lettres, DEC ; écrivez 161200 UTC DEC "
          "26"}},
        {"161200 UTC DEC 2026",
         {"ligne 2 : « 161200 UTC DEC 2026 » : l'année s'écrit sur deux chiffres, 26 ; écrivez 161200 UTC DEC 26"}},
        {"161200 UTC DEC", {"ligne 2 : « 161200 UTC DEC » : il manque l'année, sur deux chiffres"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnSecondLine(c.line), c.notes) << c.line;
}

TEST(WarningText, LinesOfMoreThan32CharactersAreNoted)
{
    EXPECT_EQ(OnSecondLine(std::string(32, 'A')), Notes{});
    EXPECT_EQ(OnSecondLine(std::string(33, 'A')),
              Notes{"ligne 2 : 33 caractères ; certains récepteurs coupent les lignes après 32"});
    EXPECT_EQ(OnSecondLine(std::string(32, 'A') + "\r"), Notes{}) << "a CR ending a line is no character of it";
}

// Receivers are sized for messages of about 500 characters: a longer one is
// said, once, for the whole text.
TEST(WarningText, AMessageLongerThanReceiversKeepIsNoted)
{
    std::string text = "NAVAREA II 123/26";
    while (text.size() < 500)
        text += "\nWRECK";
    text.resize(500);
    EXPECT_TRUE(ReviewWarning(text).notes.empty()) << ReviewWarning(text).notes.front().text;
    text += "S";
    const auto notes = ReviewWarning(text).notes;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 0);
    EXPECT_EQ(notes[0].text, "le message compte 501 caractères ; les récepteurs sont prévus pour des messages "
                             "d'environ 500 : partagez-le si vous le pouvez");
}

TEST(WarningText, ReadsTheCancellations)
{
    const struct {
        const char* after; // the lines after NAVAREA II 123/26
        std::vector<SeriesNumber> cancels;
        std::optional<std::int64_t> end;
        Notes notes;
        int thisLine = 0; // where CANCEL THIS MSG stands, read or not
    } cases[] = {
        // 2026-12-18T12:00Z, 2028-02-29T00:00Z and 2099-12-31T23:59Z.
        {"CANCEL THIS MSG\n181200 UTC DEC 26.", {}, 1797595200, {}, 2},
        {"CANCEL THIS MSG\n290000 UTC FEB 28", {}, 1835395200, {}, 2},
        {"CANCEL THIS MSG\n312359 UTC DEC 99", {}, 4102444740, {}, 2},
        {"CANCEL THIS MSG 181200 UTC DEC 26",
         {},
         1797595200,
         {"ligne 2 : 33 caractères ; certains récepteurs coupent les lignes après 32"},
         2},
        {"CANCEL THIS MSG\nTOMORROW",
         {},
         std::nullopt,
         {"ligne 2 : après CANCEL THIS MSG vient la date-heure de fin du message, par exemple CANCEL THIS MSG "
          "181200 UTC DEC 26"},
         2},
        {"CANCEL THIS MSG\n181200Z DEC 26",
         {},
         std::nullopt,
         {"ligne 3 : « 181200Z DEC 26 » : écrivez UTC et non Z ; écrivez 181200 UTC DEC 26"},
         2},
        {"CANCEL THIS MSG\n290000 UTC FEB 27",
         {},
         std::nullopt,
         {"ligne 3 : « 290000 UTC FEB 27 » : février 2027 n'a que 28 jours"},
         2},
        {"CANCEL NAVAREA II 120/26.", {{"NAVAREA II", 120, 26}}, std::nullopt, {}},
        {"CANCEL NAVAREA II 120/26,\n121/26 AND 122/26.",
         {{"NAVAREA II", 120, 26}, {"NAVAREA II", 121, 26}, {"NAVAREA II", 122, 26}},
         std::nullopt,
         {}},
        {"CANCEL CROSS CORSEN 001/26\nCANCEL NAVAREA II 99/25",
         {{"CROSS CORSEN", 1, 26}, {"NAVAREA II", 99, 25}},
         std::nullopt,
         {}},
        {"CANCEL NAVAREA II 120/26 AND\nTHIS MSG 181200 UTC DEC 26", {{"NAVAREA II", 120, 26}}, 1797595200, {}, 3},
        {"CANCEL NAVAREA II 123/26",
         {{"NAVAREA II", 123, 26}},
         std::nullopt,
         {"ligne 2 : NAVAREA II 123/26 est ce message, qui s'annulerait lui-même ; pour fixer sa fin, écrivez "
          "par exemple CANCEL THIS MSG 181200 UTC DEC 26"}},
        {"CANCEL NAVAREA II 120/2026",
         {{"NAVAREA II", 120, 26}},
         std::nullopt,
         {"ligne 2 : « 120/2026 » : l'année s'écrit sur deux chiffres ; écrivez 120/26"}},
        {"CANCEL 120/26",
         {},
         std::nullopt,
         {"ligne 2 : écrivez la série devant le numéro du message annulé : CANCEL NAVAREA II 120/26"}},
        {"CANCEL WARNING ABOVE",
         {},
         std::nullopt,
         {"ligne 2 : après CANCEL viennent la série et le numéro du message annulé, par exemple CANCEL NAVAREA "
          "II 120/26, ou THIS MSG et la date-heure de fin, par exemple CANCEL THIS MSG 181200 UTC DEC 26"}},
    };
    for (const auto& c : cases) {
        const WarningReview review = ReviewWarning(std::string("NAVAREA II 123/26\n") + c.after);
        EXPECT_EQ(ReviewNotes(review), c.notes) << c.after;
        EXPECT_EQ(review.cancels, c.cancels) << c.after;
        EXPECT_EQ(review.cancelThisAt, c.end) << c.after;
        EXPECT_EQ(review.cancelThisLine, c.thisLine) << c.after;
    }
    // A message that would end before it began.
    EXPECT_EQ(ReviewNotes(ReviewWarning("181200 UTC DEC 26\nNAVAREA II 123/26\nCANCEL THIS MSG\n171200 UTC DEC 26")),
              Notes{"ligne 3 : la fin du message, CANCEL THIS MSG, ne vient pas après son heure d'origine"});
}

TEST(WarningTextForms, ReplacesWhatAFrenchKeyboardTypes)
{
    const NavtexForms sentence = ToNavtexForms(U"AVIS À LA NAVIGATION\u00A0: ÉPAVE DANGEREUSE SIGNALÉE…");
    EXPECT_EQ(sentence.text, "AVIS A LA NAVIGATION : EPAVE DANGEREUSE SIGNALEE...");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(sentence.replaced, (Pairs{{"À", "A"}, {"\u00A0", " "}, {"É", "E"}, {"…", "..."}}));
    EXPECT_TRUE(sentence.left.empty());

    const struct {
        const char32_t* typed;
        const char* navtex;
    } cases[] = {
        {U"L’EST", "L'EST"},
        {U"‘A’", "'A'"},
        {U"«\u00A0ÉPAVE\u00A0»", "\"EPAVE\""},
        {U"« EPAVE »", "\"EPAVE\""},
        {U"“EPAVE”", "\"EPAVE\""},
        {U"5–6 NM — VOIR…", "5-6 NM - VOIR..."},
        {U"47°55N", "47-55N"},
        {U"12°C", "12 C"},
        {U"Côte", "Cote"},
        {U"CÔTE", "COTE"},
        {U"nœud", "noeud"},
        {U"NŒUD", "NOEUD"},
        {U"Straße", "Strasse"},
        {U"A\tB", "A B"},
        {U"CAP\u202F: 270", "CAP : 270"},
        {U"A\r\nB\rC\nD", "A\nB\nC\nD"},
    };
    for (const auto& c : cases) {
        const NavtexForms forms = ToNavtexForms(c.typed);
        EXPECT_EQ(forms.text, c.navtex) << EncodeUtf8(c.typed[0]);
        EXPECT_TRUE(CheckText(*DecodeUtf8(forms.text), TextRules{true, 5000}).Accepted()) << forms.text;
    }

    const NavtexForms rest = ToNavtexForms(U"5 € ET 6 €\u00AD");
    EXPECT_EQ(rest.text, "5  ET 6 ");
    EXPECT_EQ(rest.left, (std::vector<char32_t>{U'€', char32_t{0xAD}}));
    EXPECT_TRUE(rest.replaced.empty());
}

// A position typed in French becomes one the review can read and correct.
TEST(WarningTextForms, APositionTypedInFrenchIsReviewed)
{
    const NavtexForms forms = ToNavtexForms(U"NAVAREA II 123/26\nÉPAVE\n47°55,00’N 005°10,00’W.");
    EXPECT_EQ(forms.text, "NAVAREA II 123/26\nEPAVE\n47-55,00'N 005-10,00'W.");
    EXPECT_EQ(ReviewNotes(ReviewWarning(forms.text)),
              Notes{"ligne 3 : « 47-55,00'N 005-10,00'W » : le signe ' des minutes ne s'écrit pas ; les décimales "
                    "de minute suivent un point, non une virgule ; écrivez 47-55.00N 005-10.00W"});
}

} // namespace
