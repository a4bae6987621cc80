// The receiver window, fed with line bits as the simulated modulator hands
// them over (from another thread), and the station sending to it through a
// simulated line with a real-time clock.
#include "LineBits.h"
#include "ReceiverWindow.h"
#include "SimulatedLine.h"
#include "TForm1.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <thread>

namespace {

QString Framed(const QString& text)
{
    return QStringLiteral("ZCZC YA00\n") + text + QStringLiteral("\n\nNNNN\n");
}

} // namespace

class ReceiverWindowTest : public QObject {
    Q_OBJECT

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

    // Hands the bits over from another thread, as the modulator does, and
    // lets the window take them.
    void feed(const std::vector<int>& bits)
    {
        std::thread line([&] {
            for (int bit : bits)
                window->lineBit(bit != 0);
        });
        line.join();
        window->takeBits();
    }

private slots:
    void init()
    {
        window = std::make_unique<ReceiverWindow>();
        window->seedErrors(2026);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void printsTheMessageWithItsCounts()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Récepteur NAVTEX simulé"));
        QCOMPARE(label("laEtat"), QStringLiteral("En attente du phasage…"));
        std::vector<int> bits(123, 0); // the idle line before the emission
        const auto line = navtex::LineFor("Gale 8, \"rough\"");
        bits.insert(bits.end(), line.begin(), line.end());
        bits.insert(bits.end(), 500, 1); // D0 stays high after the closing character
        feed(bits);
        QCOMPARE(window->paper(), Framed("GALE 8, 'ROUGH'"));
        QCOMPARE(label("laEtat"), QStringLiteral("Message reçu jusqu'à NNNN. En attente du phasage…"));
        QVERIFY2(counts().startsWith("Caractères reçus : ") && counts().endsWith(" | corrigés : 0 | perdus : 0"),
                 qPrintable(counts()));
        QVERIFY(label("laRecus").section(' ', -1).toInt() >= 15 + 6);
    }

    void showsTheMessageAsItArrives()
    {
        const auto line = navtex::LineFor("FOG");
        feed(std::vector<int>(line.begin(), line.begin() + 7 * (40 + 10)));
        QCOMPARE(label("laEtat"), QStringLiteral("Phasage trouvé, en attente du début du message (ZCZC)…"));
        feed(std::vector<int>(line.begin() + 7 * (40 + 10), line.begin() + 7 * (40 + 40)));
        QCOMPARE(label("laEtat"), QStringLiteral("Réception en cours…"));
        QVERIFY2(window->paper().startsWith("ZCZC YA00\n"), qPrintable(window->paper()));
        feed(std::vector<int>(line.begin() + 7 * (40 + 40), line.end()));
        QCOMPARE(window->paper(), Framed("FOG"));
    }

    // Emissions follow one another on the paper; one cut short ends where
    // the signal went, and the next is printed after it.
    void messagesFollowOneAnother()
    {
        auto bits = navtex::LineFor("FIRST");
        const auto cut = navtex::LineFor("SECOND NEVER ENDS");
        bits.insert(bits.end(), 200, 1);
        bits.insert(bits.end(), cut.begin(), cut.begin() + 7 * 80);
        bits.insert(bits.end(), 7 * 40, 1);
        feed(bits);
        QCOMPARE(label("laEtat"), QStringLiteral("Signal perdu avant la fin du message. En attente du phasage…"));
        QCOMPARE(label("laPerdus"), QStringLiteral("perdus : 0"));
        const QString afterCut = window->paper();
        QVERIFY2(afterCut.startsWith(Framed("FIRST") + "\nZCZC YA00\nSECOND") && !afterCut.contains('*'),
                 qPrintable(afterCut));

        feed(navtex::LineFor("THIRD"));
        QCOMPARE(window->paper(), afterCut + "\n" + Framed("THIRD"));

        QTest::mouseClick(get<QPushButton>(window.get(), "buEffacer"), Qt::LeftButton);
        QCOMPARE(window->paper(), QString());
    }

    void nothingIsPrintedWithoutZczc()
    {
        auto line = navtex::LineFor("NOT PRINTED");
        // Both copies of the first Z: the DX in stream slot 0, the RX in slot 5.
        for (std::size_t slot : {0u, 5u})
            line[(40 + slot) * 7 + 3] ^= 1;
        line.insert(line.end(), 7 * 40, 1);
        feed(line);
        QCOMPARE(window->paper(), QString());
        QCOMPARE(label("laEtat"),
                 QStringLiteral("Aucun début de message (ZCZC) reçu : rien n'est imprimé. En attente du phasage…"));
    }

    void bitErrorsAreCorrectedByTheRepetition()
    {
        get<QDoubleSpinBox>(window.get(), "edTauxErreur")->setValue(0.5);
        QCOMPARE(window->errorRate(), 0.005);
        const QString text = QStringLiteral("STORM WARNING 10 NE, 55N 003W, VIS POOR");
        feed(navtex::LineFor(text.toStdString()));
        // With this seed the line flips a few bits, never both copies of a character.
        QCOMPARE(window->paper(), Framed(text));
        QVERIFY2(label("laCorriges") != QStringLiteral("corrigés : 0"), qPrintable(counts()));
        QCOMPARE(label("laPerdus"), QStringLiteral("perdus : 0"));
    }

    void aNoisyLineLosesCharacters()
    {
        get<QDoubleSpinBox>(window.get(), "edTauxErreur")->setValue(4);
        const QString text = QStringLiteral("STORM WARNING 10 NE, 55N 003W, VIS POOR");
        for (int i = 0; i < 4; ++i)
            feed(navtex::LineFor(text.toStdString()));
        QVERIFY2(label("laPerdus") != QStringLiteral("perdus : 0"), qPrintable(counts()));
        // The paper holds the messages one after the other, a blank line
        // between two; at least one came out damaged.
        const QStringList messages = window->paper().split(QStringLiteral("\n\nZCZC"));
        QVERIFY2(!messages.isEmpty() && messages.size() <= 4, qPrintable(window->paper()));
        int damaged = 0;
        for (int i = 0; i < messages.size(); ++i)
            damaged += (i == 0 ? messages[i] : QStringLiteral("ZCZC") + messages[i]) + (i + 1 < messages.size() ? "\n" : "") !=
                       Framed(text);
        QVERIFY2(damaged > 0, qPrintable(window->paper()));
    }

    // The same four messages on a clean line: the comparison above can fail.
    void aCleanLinePrintsEveryMessageAlike()
    {
        const QString text = QStringLiteral("STORM WARNING 10 NE, 55N 003W, VIS POOR");
        for (int i = 0; i < 4; ++i)
            feed(navtex::LineFor(text.toStdString()));
        const QStringList messages = window->paper().split(QStringLiteral("\n\nZCZC"));
        QCOMPARE(messages.size(), 4);
        QCOMPARE(window->paper(), QStringList(4, Framed(text)).join(QLatin1Char('\n')));
    }

    // Numbers as a French operator reads and types them.
    void errorRateTakesTheDecimalComma_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comma") << "0,5" << 0.005 << QStringLiteral("0,5\u00a0%");
        QTest::newRow("point") << "0.5" << 0.005 << QStringLiteral("0,5\u00a0%");
        QTest::newRow("whole") << "3" << 0.03 << QStringLiteral("3,0\u00a0%");
    }
    void errorRateTakesTheDecimalComma()
    {
        QFETCH(QString, typed);
        QFETCH(double, rate);
        QFETCH(QString, shown);
        auto* field = get<QDoubleSpinBox>(window.get(), "edTauxErreur");
        QCOMPARE(field->text(), QStringLiteral("0,0\u00a0%"));
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(window->errorRate(), rate);
        QCOMPARE(field->text(), shown);
    }

    // A long status wraps instead of widening the window.
    void longStatusWraps()
    {
        const int width = window->width();
        auto* state = get<QLabel>(window.get(), "laEtat");
        QVERIFY(state->wordWrap());
        feed(std::vector<int>(7 * 40, 1));
        state->setText(QString(300, QLatin1Char('x')).replace(QRegularExpression("(x{20})"), "\\1 "));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), width);
    }

    // Both windows stay on the screen, on a small one too.
    void receiverStaysOnTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QSize receiver(430, 341);
        // The station's frame as it opens: 385, 175, 644 x 368.
        QTest::newRow("wide screen: beside") << QRect(0, 0, 1920, 1080) << QRect(QPoint(1038, 175), receiver);
        QTest::newRow("1366 x 768: beside, narrower")
            << QRect(0, 0, 1366, 738) << QRect(1038, 175, 328, 341);
        QTest::newRow("1200 x 700: on the left, over the least of the station")
            << QRect(0, 0, 1200, 700) << QRect(QPoint(0, 175), receiver);
        QTest::newRow("tall screen: below") << QRect(0, 0, 1100, 1200) << QRect(QPoint(385, 552), receiver);
        QTest::newRow("tiny screen: shrunk") << QRect(0, 0, 400, 300) << QRect(0, 0, 400, 300);
    }
    void receiverStaysOnTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect placed = PlaceReceiver(QRect(385, 175, 644, 368), QSize(430, 341), available);
        QCOMPARE(placed, expected);
        QVERIFY(available.contains(placed));
    }

    // What navtex-station --simulate does, with a faster clock. On a busy
    // machine the sender may be stopped for longer than a clock phase: the
    // send then ends as a disturbed line, never as a completed send with
    // garbage on the paper.
    void theStationSendsToTheReceiverOnTheSimulatedLine()
    {
        constexpr double RATE_HZ = 250;
        const QString typed = QStringLiteral("Sea \"rough\"; vis 2NM");
        const QString printed = Framed(QStringLiteral("SEA 'ROUGH'  VIS 2NM"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            QStringList errors;
            TForm1 station(SimulatedLine(*window, RATE_HZ));
            station.showError = [&](const QString& m) { errors << m; };
            station.showWarning = station.showError;
            station.show();
            get<QLineEdit>(&station, "edMessage")->setText(typed);
            QTest::mouseClick(get<QPushButton>(&station, "buVerification"), Qt::LeftButton);
            QTest::mouseClick(get<QPushButton>(&station, "buEnvoi"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!station.isTransmitting(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(label("laEtat").contains(QStringLiteral("En attente du phasage")), true, 2000);
            if (!errors.isEmpty()) {
                QCOMPARE(errors.size(), 1);
                QVERIFY2(errors[0].contains(QStringLiteral("doit être émis de nouveau")), qPrintable(errors[0]));
                QVERIFY(!get<QLabel>(&station, "laFinTransmission")->isVisible());
                continue;
            }
            QVERIFY(get<QLabel>(&station, "laFinTransmission")->isVisible());
            QCOMPARE(window->paper().right(printed.size()), printed);
        }
    }
};

QTEST_MAIN(ReceiverWindowTest)
#include "receiver_window_test.moc"
