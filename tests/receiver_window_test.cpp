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
        QVERIFY(window->paper() != Framed(text).repeated(4));
    }

    // What navtex-station --simulate does, with a faster clock.
    void theStationSendsToTheReceiverOnTheSimulatedLine()
    {
        constexpr double RATE_HZ = 250;
        const QString typed = QStringLiteral("Sea \"rough\"; vis 2NM");
        const QString printed = Framed(QStringLiteral("SEA 'ROUGH'  VIS 2NM"));
        // The machine may stop the transmitter for longer than a clock
        // phase whatever the code does: the modulator then counts skipped
        // edges, and only such an emission is sent again.
        long skipped = 1;
        for (int attempt = 0; attempt < 10 && skipped > 0; ++attempt) {
            TForm1 station(SimulatedLine(*window, RATE_HZ));
            station.showError = [](const QString& m) { QFAIL(qPrintable(m)); };
            station.showWarning = station.showError;
            station.show();
            get<QLineEdit>(&station, "edMessage")->setText(typed);
            QTest::mouseClick(get<QPushButton>(&station, "buVerification"), Qt::LeftButton);
            QTest::mouseClick(get<QPushButton>(&station, "buEnvoi"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!station.isTransmitting(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(label("laEtat").contains(QStringLiteral("En attente du phasage")), true, 2000);
            skipped = static_cast<navtex::port::SimulatedModulator&>(*station.DLPortIO1).SkippedEdges();
        }
        QCOMPARE(skipped, 0L);
        QCOMPARE(window->paper().right(printed.size()), printed);
    }
};

QTEST_MAIN(ReceiverWindowTest)
#include "receiver_window_test.moc"
