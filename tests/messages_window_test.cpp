// SPDX-License-Identifier: GPL-3.0-or-later
// "Messages en vigueur": warnings of several lines put in force with their
// priority, refused with the reason, edited while not yet sent, cancelled;
// the next broadcast of each and the day's strip, on a clock of the test's.
#include "Journal.h"
#include "MessageStore.h"
#include "MessagesWindow.h"
#include "OutputLock.h"
#include "SlotStrip.h"
#include "StationSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// 2026-12-16 10:00 UTC.
constexpr std::int64_t TEN = 1797379200 + 10 * 3600;

} // namespace

class MessagesWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::string path;
    std::int64_t now = TEN;
    std::unique_ptr<MessagesWindow> window;

    template <typename T>
    T* get(const char* name)
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void type(const QString& text) { get<QPlainTextEdit>("teTexte")->setPlainText(text); }
    void priority(const char* key)
    {
        auto* box = get<QComboBox>("cbPriorite");
        box->setCurrentIndex(box->findData(QString::fromLatin1(key)));
    }
    int rowOf(const QString& identity)
    {
        for (int row = 0; row < window->rowCount(); ++row)
            if (window->cell(row, 1) == identity)
                return row;
        return -1;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath(QStringLiteral("station.sqlite")).toStdString();
        now = TEN;
        navtex::station::Journal(path).SetSetting(navtex::station::STATION_LETTER_SETTING, "B");
        window = std::make_unique<MessagesWindow>(path, [this] { return now; });
        // A question no test expects fails it, rather than wait for a click.
        window->ask = [](const QString& message, const QStringList& answers, int) {
            qWarning("question inattendue : %s", qPrintable(message));
            return static_cast<int>(answers.size()) - 1;
        };
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void putsMessagesInForceWithTheirPriority()
    {
        QCOMPARE(window->rowCount(), 0);
        type(QStringLiteral("GALE WARNING\nSEA AREA ONE"));
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().startsWith(QStringLiteral("BA01 mis en vigueur (ROUTINE")), qPrintable(window->state()));
        type(QStringLiteral("MAYDAY RELAY"));
        priority("vital");
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().startsWith(QStringLiteral("BA00 mis en vigueur (VITAL")), qPrintable(window->state()));
        QCOMPARE(get<QPlainTextEdit>("teTexte")->toPlainText(), QString());
        QCOMPARE(window->rowCount(), 2);
        // VITAL first, and at once once a broadcaster runs; ROUTINE at B's
        // next slot.
        QCOMPARE(window->cell(0, 0), QStringLiteral("VITAL"));
        QCOMPARE(window->cell(0, 1), QStringLiteral("BA00"));
        QCOMPARE(window->cell(0, 3), QStringLiteral("dès qu'un diffuseur tournera"));
        QVERIFY2(window->broadcasterState().startsWith(QStringLiteral("Aucun diffuseur ne tourne")),
                 qPrintable(window->broadcasterState()));
        {
            std::string holder;
            const auto running = navtex::station::BroadcasterLock::TryTake(path, now, &holder);
            QVERIFY(running);
            window->refresh();
            QCOMPARE(window->cell(0, 3), QStringLiteral("tout de suite"));
            QVERIFY2(window->broadcasterState().startsWith(
                         QStringLiteral("Diffuseur en marche : navtex-broadcast (processus %1)").arg(::getpid())),
                     qPrintable(window->broadcasterState()));
        }
        QCOMPARE(window->cell(1, 1), QStringLiteral("BA01"));
        QCOMPARE(window->cell(1, 2), QStringLiteral("GALE WARNING …"));
        QCOMPARE(window->cell(1, 3), QStringLiteral("2026-12-16 12:10 UTC"));
        QCOMPARE(window->cell(1, 4), QStringLiteral("aucune"));
        // The day's strip: B's six slots, and what is planned.
        const auto& marks = get<SlotStrip>("wsJournee")->Marks();
        QVERIFY(!marks.empty());
        QVERIFY(std::all_of(marks.begin(), marks.end(),
                            [](const SlotStrip::Mark& m) { return m.kind == SlotStrip::Mark::Kind::Planned; }));
    }

    void refusesWhatCannotGoOutAndSaysWhy()
    {
        type(QStringLiteral("MER FORTE\nCÔTE OUEST"));
        // Its NAVTEX form is offered; the operator goes back to the text.
        QStringList asked;
        window->ask = [&](const QString& message, const QStringList&, int) {
            asked << message;
            return 1;
        };
        window->buMettreEnVigueurClick();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("MER FORTE\nCOTE OUEST")), qPrintable(asked[0]));
        QVERIFY2(window->state().contains(QStringLiteral("Ligne 2, position 2 : « Ô » est une lettre accentuée")),
                 qPrintable(window->state()));
        QCOMPARE(window->rowCount(), 0);
        QString tooLong;
        for (int i = 0; i < 130; ++i)
            tooLong += QStringLiteral("WRECK 47-30N 003-10W, BUOYS OFF STATION\n");
        type(tooLong);
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().contains(QStringLiteral("un créneau de 10 minutes en tient")), qPrintable(window->state()));
        QCOMPARE(window->rowCount(), 0);
        // The typed text stays, to be shortened; the refusal goes once it
        // changes.
        QCOMPARE(get<QPlainTextEdit>("teTexte")->toPlainText(), tooLong);
        type(QStringLiteral("WRECK 47-30N 003-10W"));
        QCOMPARE(window->state(), QString());
    }

    void editsAMessageOnceSentItsValidityUnderItsNumberOnly()
    {
        type(QStringLiteral("FOG"));
        window->buMettreEnVigueurClick();
        get<QTableWidget>("twMessages")->setCurrentCell(rowOf(QStringLiteral("BA01")), 0);
        window->buModifierClick();
        QCOMPARE(get<QPlainTextEdit>("teTexte")->toPlainText(), QStringLiteral("FOG"));
        QCOMPARE(get<QPushButton>("buMettreEnVigueur")->text(), QStringLiteral("Enregistrer"));
        type(QStringLiteral("DENSE FOG"));
        window->buMettreEnVigueurClick();
        QCOMPARE(window->state(), QStringLiteral("BA01 modifié."));
        QCOMPARE(window->cell(rowOf(QStringLiteral("BA01")), 2), QStringLiteral("DENSE FOG"));

        // Once a send of it began, ships may have printed it: its validity
        // changes under its number, another text only under a new one.
        std::int64_t id = 0;
        {
            navtex::station::Journal journal(path);
            navtex::station::MessageStore store(journal);
            const auto m = store.InForceAs({'B', 'A', 1}, now);
            QCOMPARE(m.size(), std::size_t{1});
            id = m[0].id;
            journal.Begin({m[0].identity, "DENSE FOG", {}, "port", "navtex-broadcast", 99, true, m[0].id});
        }
        window->refresh();
        get<QTableWidget>("twMessages")->setCurrentCell(rowOf(QStringLiteral("BA01")), 0);
        window->buModifierClick();
        QVERIFY2(window->state().contains(QStringLiteral("BA01 est déjà parti : sa priorité et sa fin de validité "
                                                         "changent sous le même numéro")),
                 qPrintable(window->state()));
        get<QCheckBox>("cbJusqua")->setChecked(true);
        get<QDateTimeEdit>("dtJusqua")->setDateTime(QDateTime::fromSecsSinceEpoch(TEN + 48 * 3600, Qt::UTC));
        window->buMettreEnVigueurClick();
        QCOMPARE(window->state(), QStringLiteral("BA01 : priorité et validité enregistrées, sous le même numéro."));
        {
            navtex::station::Journal journal(path);
            QCOMPARE(navtex::station::MessageStore(journal).Find(id)->until, std::optional<std::int64_t>(TEN + 48 * 3600));
        }

        QStringList asked;
        int answer = 1;
        window->ask = [&](const QString& message, const QStringList& answers, int) {
            asked << message + QStringLiteral(" | ") + answers.join(QStringLiteral(" / "));
            return answer;
        };
        get<QTableWidget>("twMessages")->setCurrentCell(rowOf(QStringLiteral("BA01")), 0);
        window->buModifierClick();
        type(QStringLiteral("DENSE FOG, VIS 100 M"));
        window->buMettreEnVigueurClick();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("n'imprimeraient pas un autre texte sous ce numéro")),
                 qPrintable(asked[0]));
        QCOMPARE(window->state(), QStringLiteral("Rien n'a changé."));
        QCOMPARE(window->cell(rowOf(QStringLiteral("BA01")), 2), QStringLiteral("DENSE FOG"));
        answer = 0;
        window->buMettreEnVigueurClick();
        QCOMPARE(window->state(), QStringLiteral("BA01 annulé ; le nouveau texte est en vigueur sous BA02."));
        QCOMPARE(rowOf(QStringLiteral("BA01")), -1);
        QCOMPARE(window->cell(rowOf(QStringLiteral("BA02")), 2), QStringLiteral("DENSE FOG, VIS 100 M"));
    }

    // An edit goes through the checks of putting in force: it cannot take a
    // number another message in force holds.
    void editRefusesANumberAlreadyInForce()
    {
        type(QStringLiteral("FOG"));
        window->buMettreEnVigueurClick();
        type(QStringLiteral("GALE"));
        window->buMettreEnVigueurClick();
        get<QTableWidget>("twMessages")->setCurrentCell(rowOf(QStringLiteral("BA02")), 0);
        window->buModifierClick();
        get<QSpinBox>("csNumero")->setValue(1);
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().contains(QStringLiteral("BA01 est déjà en vigueur")), qPrintable(window->state()));
        QCOMPARE(window->cell(rowOf(QStringLiteral("BA02")), 2), QStringLiteral("GALE"));
        QCOMPARE(window->cell(rowOf(QStringLiteral("BA01")), 2), QStringLiteral("FOG"));
    }

    // A relayed message pasted whole: NNNN and ZCZC would frame messages of
    // their own on board; the window offers to take its frame off.
    void offersToTakeARelayedMessagesFrameOff()
    {
        QStringList asked;
        int answer = 1;
        window->ask = [&](const QString& message, const QStringList& answers, int) {
            asked << message << answers.value(0);
            return answer;
        };
        type(QStringLiteral("ZCZC OA12\nGALE WARNING\nNNNN"));
        window->buMettreEnVigueurClick();
        QCOMPARE(asked.size(), 2);
        QVERIFY2(asked[0].contains(QStringLiteral("La ligne 1 « ZCZC OA12 » contient ZCZC")), qPrintable(asked[0]));
        QVERIFY2(window->state().contains(QStringLiteral("contient ZCZC")), qPrintable(window->state()));
        QCOMPARE(window->rowCount(), 0);
        answer = 0;
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().startsWith(QStringLiteral("BA01 mis en vigueur")), qPrintable(window->state()));
        QCOMPARE(window->cell(0, 2), QStringLiteral("GALE WARNING"));
        // NNNN inside a text with no frame to take off is refused, named.
        type(QStringLiteral("FIRST PART\nnnnn\nREST"));
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().contains(QStringLiteral("La ligne 2 « nnnn » contient NNNN")), qPrintable(window->state()));
        type(QStringLiteral("   \n  "));
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().contains(QStringLiteral("que des espaces")), qPrintable(window->state()));
    }

    void cancelsAfterAskingWithNoAsTheDefault()
    {
        type(QStringLiteral("GALE 8"));
        window->buMettreEnVigueurClick();
        QStringList asked;
        int answer = 1;
        window->ask = [&](const QString& message, const QStringList& answers, int defaultAnswer) {
            asked << message;
            asked << answers.value(defaultAnswer);
            return answer;
        };
        get<QTableWidget>("twMessages")->setCurrentCell(0, 0);
        window->buAnnulerMessageClick();
        QCOMPARE(asked, (QStringList{QStringLiteral("Annuler BA01 ? Il ne sera plus émis."), QStringLiteral("Non")}));
        QCOMPARE(window->rowCount(), 1); // Non keeps it
        answer = 0;
        window->buAnnulerMessageClick();
        QCOMPARE(asked.size(), 4);
        QCOMPARE(window->state(), QStringLiteral("BA01 annulé : il ne part plus."));
        QCOMPARE(window->rowCount(), 0);
    }

    // A station of two services: the French version of an English warning,
    // its accents replaced only once the operator saw the result, the
    // manual's checks as the text is written, and both cancelled together.
    void writesTheFrenchVersionOfAWarning()
    {
        {
            navtex::station::Journal journal(path);
            navtex::station::SetStationLetter(journal, 'E', navtex::station::Frequency::F490);
        }
        window->refresh();
        type(QStringLiteral("NAVAREA II 123/26\nWRECK 4755N 00510W"));
        QVERIFY2(window->checks().contains(QStringLiteral("écrivez 47-55N 005-10W")), qPrintable(window->checks()));
        type(QStringLiteral("NAVAREA II 123/26\nWRECK 47-55N 005-10W"));
        QVERIFY2(!window->checks().contains(QStringLiteral("ligne 2")), qPrintable(window->checks()));
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().startsWith(QStringLiteral("BA01 mis en vigueur sur 518 kHz")), qPrintable(window->state()));
        window->refresh();
        const std::int64_t english = navtex::station::MessageStore(*std::make_unique<navtex::station::Journal>(path))
                                         .InForce(now)
                                         .front()
                                         .id;

        window->selectService(navtex::station::Frequency::F490);
        window->selectVersionOf(english);
        type(QStringLiteral("NAVAREA II 123/26\nÉPAVE « DANGEREUSE »"));
        QVERIFY2(window->checks().contains(QStringLiteral("É → E")), qPrintable(window->checks()));
        QStringList asked;
        int answer = 1;
        window->ask = [&](const QString& message, const QStringList&, int) {
            asked << message;
            return answer;
        };
        window->buMettreEnVigueurClick();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("NAVAREA II 123/26\nEPAVE 'DANGEREUSE'")), qPrintable(asked[0]));
        QCOMPARE(window->rowCount(), 1); // « Revenir au texte » put nothing in force
        answer = 0;
        window->buMettreEnVigueurClick();
        QVERIFY2(window->state().startsWith(QStringLiteral("EA01 mis en vigueur sur 490 kHz")), qPrintable(window->state()));
        QVERIFY2(window->state().contains(QStringLiteral("Version de BA01")), qPrintable(window->state()));
        window->refresh();
        QCOMPARE(window->rowCount(), 2);
        QCOMPARE(window->cell(rowOf(QStringLiteral("EA01")), 5),
                 QStringLiteral("490 kHz, NAVAREA II 123/26, version de BA01"));
        QCOMPARE(window->cell(rowOf(QStringLiteral("EA01")), 2), QStringLiteral("EPAVE \"DANGEREUSE\""));

        get<QTableWidget>("twMessages")->setCurrentCell(rowOf(QStringLiteral("BA01")), 0);
        window->buAnnulerMessageClick();
        QVERIFY2(asked.last().contains(QStringLiteral("annulées avec lui : EA01 sur 490 kHz")), qPrintable(asked.last()));
        QCOMPARE(window->rowCount(), 0);
    }
};

QTEST_MAIN(MessagesWindowTest)
#include "messages_window_test.moc"
