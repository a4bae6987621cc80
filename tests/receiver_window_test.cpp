// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver window on the simulated sound line: the station's sound
// sent into the line from another thread, as the send job does, noise added
// at the ratio set in the window, and the station sending to it as
// navtex-station --simulate does.
#include "FonctionsC.h"
#include "FrenchSpinBox.h"
#include "ReceiverWindow.h"
#include "SoundLine.h"
#include "TForm1.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

QString Framed(const QString& text, const QString& identity = QStringLiteral("YA00"))
{
    return QStringLiteral("ZCZC ") + identity + QStringLiteral("\n") + text + QStringLiteral("\n\nNNNN\n");
}

} // namespace

class ReceiverWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<navtex::audio::SoundLine> line;
    std::unique_ptr<ReceiverWindow> window;

    template <typename T>
    T* get(QWidget* w, const char* name)
    {
        T* child = w->findChild<T*>(QString::fromLatin1(name));
        if (!child)
            qFatal("no control %s", name);
        return child;
    }
    QString label(const char* name) { return get<QLabel>(window.get(), name)->text(); }
    QString counts() { return label("laRecus") + " | " + label("laCorriges") + " | " + label("laPerdus"); }
    void setField(const char* name, const QString& typed)
    {
        auto* field = get<QDoubleSpinBox>(window.get(), name);
        field->selectAll();
        // QTest types Latin-1 only: the typographic minus goes as its own key event.
        for (QChar c : typed) {
            if (c.unicode() < 0x100) {
                QTest::keyClick(field, c.toLatin1());
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        }
        // Enter ends the editing as leaving the field does.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Tab);
    }

    // Sends `text` into the line from another thread, as the send job does,
    // and lets the window take the line a piece at a time, whatever the
    // clock; then two seconds of the idle line.
    void send(const std::string& text, navtex::Identity identity = {})
    {
        const navtex::Emission emission = navtex::MakeEmission(identity, text);
        navtex::audio::LineOutput output(*line);
        navtex::SendControl control;
        output.Prepare();
        std::atomic<bool> done{false};
        navtex::TransmissionResult result;
        // From now on the window waits for the sound instead of hearing an
        // idle line, so that the noise falls on the same samples every run.
        line->SetSending(true);
        std::thread sender([&] {
            result = output.Send(emission, control);
            done = true;
        });
        while (!done)
            window->listenTo(400);
        sender.join();
        QCOMPARE(int(result.outcome), int(navtex::Outcome::Completed));
        for (int i = 0; i < 40; ++i)
            window->listenTo(400);
    }

private slots:
    void init()
    {
        line = std::make_unique<navtex::audio::SoundLine>();
        window = std::make_unique<ReceiverWindow>(*line);
        window->seedNoise(2026);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        window.reset();
        line.reset();
    }

    void printsTheMessageWithItsCounts()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Récepteur NAVTEX simulé"));
        QCOMPARE(label("laEtat"), QStringLiteral("En attente du phasage…"));
        QCOMPARE(window->snrDb(), 20.0);
        send("GALE 8");
        QCOMPARE(window->paper(), Framed(QStringLiteral("GALE 8")));
        QCOMPARE(label("laEtat"), QStringLiteral("Message reçu jusqu'à NNNN. En attente du phasage…"));
        QCOMPARE(label("laPerdus"), QStringLiteral("perdus : 0"));
        QVERIFY2(label("laRecus") != QStringLiteral("Caractères reçus : 0"), qPrintable(counts()));
    }

    // The ratio is in a 3 kHz band: at -10,5 dB (Eb/N0 4,3 dB at 100 baud)
    // characters are lost, counted, and printed as *.
    void aNoisyLineLosesCharacters()
    {
        setField("edRapport", QStringLiteral("-10,5"));
        QCOMPARE(window->snrDb(), -10.5);
        const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890";
        // A printed message with characters lost; at this ratio some sends
        // lose one of ZCZC, and print nothing.
        for (int i = 0; i < 6 && !window->paper().contains(QLatin1Char('*')); ++i)
            send(text);
        QVERIFY2(window->paper().contains(QLatin1Char('*')), qPrintable(counts() + "\n" + window->paper()));
        const QString latest = window->paper().section(QStringLiteral("ZCZC"), -1);
        const long stars = latest.count(QLatin1Char('*'));
        const long lost = label("laPerdus").section(QLatin1Char(' '), -1).toLong();
        QVERIFY2(lost >= stars, qPrintable(counts() + "\n" + latest));
    }

    void aCleanLinePrintsEveryMessageAlike()
    {
        for (int i = 0; i < 3; ++i)
            send("VIS 2NM");
        QCOMPARE(window->paper(), QStringList(3, Framed(QStringLiteral("VIS 2NM"))).join(QLatin1Char('\n')));
        QTest::mouseClick(get<QPushButton>(window.get(), "buEffacer"), Qt::LeftButton);
        QCOMPARE(window->paper(), QString());
    }

    // What a ship's receiver prints: each identity once, 00 every time, the
    // stations and subjects selected, A, B, D and L whatever the selection.
    void printsWhatAShipPrints_data()
    {
        QTest::addColumn<QString>("stations");
        QTest::addColumn<QString>("subjects");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("second");    // the second copy printed
        QTest::addColumn<QString>("refusal"); // why the first is not printed
        QTest::newRow("a repeat once") << "" << "" << "EB01" << false << "";
        QTest::newRow("00 every time") << "" << "" << "EB00" << true << "";
        QTest::newRow("another station") << "KT" << "" << "EB01" << false << "EB01 : station E non sélectionnée";
        QTest::newRow("the station selected, typed in small letters") << "ek" << "" << "EB01" << false << "";
        QTest::newRow("another subject") << "" << "E" << "EC01" << false << "EC01 : objet C non sélectionné";
        QTest::newRow("gale warnings whatever the subjects") << "" << "E" << "EB01" << false << "";
        QTest::newRow("search and rescue whatever the subjects") << "" << "E" << "ED01" << false << "";
    }
    void printsWhatAShipPrints()
    {
        QFETCH(QString, stations);
        QFETCH(QString, subjects);
        QFETCH(QString, identity);
        QFETCH(bool, second);
        QFETCH(QString, refusal);
        QTest::keyClicks(get<QLineEdit>(window.get(), "edStations"), stations);
        QTest::keyClicks(get<QLineEdit>(window.get(), "edObjets"), subjects);
        QCOMPARE(get<QLineEdit>(window.get(), "edStations")->text(), stations.toUpper());
        const navtex::Identity id{identity[0].toLatin1(), identity[1].toLatin1(), identity.right(2).toInt()};
        send("GALE 8", id);
        if (!refusal.isEmpty()) {
            QCOMPARE(window->paper(), QString());
            QCOMPARE(label("laEtat"), refusal + QStringLiteral(", non imprimé. En attente du phasage…"));
            QCOMPARE(label("laRecus"), QStringLiteral("Caractères reçus : 0"));
            return;
        }
        const QString once = Framed(QStringLiteral("GALE 8"), identity);
        QCOMPARE(window->paper(), once);
        const QString counts1 = counts();
        send("STORM 11", id);
        if (second) {
            QCOMPARE(window->paper(), once + QLatin1Char('\n') + Framed(QStringLiteral("STORM 11"), identity));
            return;
        }
        QCOMPARE(window->paper(), once);
        QCOMPARE(label("laEtat"), identity + QStringLiteral(" déjà reçu dans l'heure : non réimprimé. En attente du phasage…"));
        // The counts stay those of the message printed.
        QCOMPARE(counts(), counts1);
    }

    // The counts are those of the message printed: they do not move once it
    // ended, and "Effacer" clears them with the paper.
    void countsBelongToThePrintedMessage()
    {
        send("VIS 2NM");
        const QString after = counts();
        QVERIFY2(after.startsWith(QStringLiteral("Caractères reçus : ")) && !after.startsWith("Caractères reçus : 0 "),
                 qPrintable(after));
        for (int i = 0; i < 20; ++i)
            window->listenTo(400);
        QCOMPARE(counts(), after);
        QTest::mouseClick(get<QPushButton>(window.get(), "buEffacer"), Qt::LeftButton);
        QCOMPARE(window->paper(), QString());
        QCOMPARE(counts(), QStringLiteral("Caractères reçus : 0 | corrigés : 0 | perdus : 0"));
    }

    // A receiver's printer: 40 characters a line, a longer line carried on.
    void thePaperWrapsAtFortyCharacters()
    {
        send(std::string(95, 'X'));
        const QString expected = QStringLiteral("ZCZC YA00\n") + QString(40, 'X') + '\n' + QString(40, 'X') + '\n' +
                                 QString(15, 'X') + QStringLiteral("\n\nNNNN\n");
        QCOMPARE(window->paper(), expected);
    }

    void aLineOffFrequencyIsFollowed()
    {
        setField("edDecalage", QStringLiteral("-70"));
        QCOMPARE(line->OffsetHz(), -70.0);
        send("OFF TUNE");
        QCOMPARE(window->paper(), Framed(QStringLiteral("OFF TUNE")));
    }

    void ratioTakesTheDecimalComma_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comma") << QStringLiteral("7,5") << 7.5 << QStringLiteral("7,5\u00a0dB");
        QTest::newRow("point") << QStringLiteral("7.5") << 7.5 << QStringLiteral("7,5\u00a0dB");
        QTest::newRow("negative") << QStringLiteral("-3,5") << -3.5 << QStringLiteral("-3,5\u00a0dB");
        QTest::newRow("typographic minus") << QStringLiteral("\u221210,5") << -10.5 << QStringLiteral("-10,5\u00a0dB");
    }
    void ratioTakesTheDecimalComma()
    {
        QFETCH(QString, typed);
        QFETCH(double, ratio);
        QFETCH(QString, shown);
        auto* field = get<QDoubleSpinBox>(window.get(), "edRapport");
        QCOMPARE(field->text(), QStringLiteral("20,0\u00a0dB"));
        setField("edRapport", typed);
        QCOMPARE(window->snrDb(), ratio);
        QCOMPARE(field->text(), shown);
    }

    // A number out of the range is not cut to what fits: it is set to the
    // nearest bound, and the field says so.
    void outOfRangeIsSetToTheBoundVisibly_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("kept");
        QTest::addColumn<QString>("note");
        QTest::newRow("offset above") << "edDecalage" << "150" << 100.0
                                      << "150\u00a0Hz est hors de la plage, de -100\u00a0Hz à 100\u00a0Hz : 100\u00a0Hz retenu.";
        QTest::newRow("offset below") << "edDecalage" << "-250" << -100.0 << "";
        QTest::newRow("ratio above") << "edRapport" << "75,5" << 60.0 << "";
        QTest::newRow("ratio below, typographic minus") << "edRapport" << "\u221240" << -30.0 << "";
    }
    void outOfRangeIsSetToTheBoundVisibly()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(double, kept);
        QFETCH(QString, note);
        auto* box = dynamic_cast<FrenchDoubleSpinBox*>(get<QDoubleSpinBox>(window.get(), field.toLatin1().constData()));
        QVERIFY(box);
        setField(field.toLatin1().constData(), typed);
        QCOMPARE(box->value(), kept);
        QVERIFY2(box->correction().contains(QStringLiteral("hors de la plage")), qPrintable(box->correction()));
        if (!note.isEmpty())
            QCOMPARE(box->correction(), note);
    }

    // A long status wraps instead of widening the window.
    void longStatusWraps()
    {
        const int width = window->width();
        auto* state = get<QLabel>(window.get(), "laEtat");
        QVERIFY(state->wordWrap());
        state->setText(QString(300, QLatin1Char('x')).replace(QRegularExpression("(x{20})"), "\\1 "));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), width);
    }

    // Both windows stay on the screen, on a small one too.
    void receiverStaysOnTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<int>("minimumWidth");
        QTest::addColumn<QRect>("expected");
        const QSize receiver(430, 341);
        // The station's frame as it opens: 385, 175, 644 x 368.
        QTest::newRow("wide screen: beside") << QRect(0, 0, 1920, 1080) << 320 << QRect(QPoint(1038, 175), receiver);
        QTest::newRow("1366 x 768: narrower, on the side with most room")
            << QRect(0, 0, 1366, 738) << 320 << QRect(0, 175, 376, 341);
        QTest::newRow("1280 x 800: on the left, narrower") << QRect(0, 0, 1280, 770) << 320 << QRect(0, 175, 376, 341);
        QTest::newRow("controls wider than the room: over the least of the station")
            << QRect(0, 0, 1100, 700) << 400 << QRect(QPoint(0, 175), receiver);
        QTest::newRow("tall screen: below") << QRect(0, 0, 1100, 1200) << 320 << QRect(QPoint(385, 552), receiver);
        QTest::newRow("tiny screen: shrunk") << QRect(0, 0, 300, 300) << 320 << QRect(0, 0, 300, 300);
    }
    void receiverStaysOnTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(int, minimumWidth);
        QFETCH(QRect, expected);
        const QRect placed = PlaceReceiver(QRect(385, 175, 644, 368), QSize(430, 341), minimumWidth, available);
        QCOMPARE(placed, expected);
        QVERIFY(available.contains(placed));
    }

    // The real window takes the place given: its controls fit in it, so
    // that nothing ends off the screen (a window cannot be made narrower
    // than its controls).
    void theWindowFitsWhereItIsPlaced_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::newRow("1366 x 768") << QRect(0, 0, 1366, 738);
        QTest::newRow("1280 x 800") << QRect(0, 0, 1280, 770);
    }
    void theWindowFitsWhereItIsPlaced()
    {
        QFETCH(QRect, available);
        const int minimumWidth = window->minimumSizeHint().width();
        QVERIFY2(minimumWidth <= 376, qPrintable(QString::number(minimumWidth)));
        const QRect placed = PlaceReceiver(QRect(385, 175, 644, 368), window->size(), minimumWidth, available);
        QVERIFY(available.contains(placed));
        window->resize(placed.size());
        QCoreApplication::processEvents();
        QCOMPARE(window->size(), placed.size());
        for (const char* name : {"buEffacer", "edObjets", "edDecalage"}) {
            const auto* control = get<QWidget>(window.get(), name);
            const QRect onWindow(control->mapTo(window.get(), QPoint(0, 0)), control->size());
            QVERIFY2(window->rect().contains(onWindow), name);
        }
    }

    // What navtex-station --simulate does: the window's own clock sets the
    // pace of the line, the send job blocks on it, so a busy machine delays
    // the sound but cannot garble it.
    void theStationSendsToTheReceiverOnTheSimulatedLine()
    {
        const QString typed = QStringLiteral("Sea \"rough\"; vis 2NM");
        const QString printed = Framed(QStringLiteral("SEA 'ROUGH'  VIS 2NM"));
        QStringList errors;
        TForm1 station(std::make_unique<navtex::audio::LineOutput>(*line));
        station.showError = [&](const QString& m) { errors << m; };
        station.showWarning = station.showError;
        station.show();
        get<QLineEdit>(&station, "edMessage")->setText(typed);
        QTest::mouseClick(get<QPushButton>(&station, "buVerification"), Qt::LeftButton);
        QTest::mouseClick(get<QPushButton>(&station, "buEnvoi"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!station.isTransmitting(), 120000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QVERIFY(get<QLabel>(&station, "laFinTransmission")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(window->paper(), printed, 10000);
    }
};

QTEST_MAIN(ReceiverWindowTest)
#include "receiver_window_test.moc"
