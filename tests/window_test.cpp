// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedModulator.h"
#include "FileOutput.h"
#include "Journal.h"
#include "MessageStore.h"
#include "OutputMemory.h"
#include "TForm1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

// The off-air check opens PortAudio, which loads ALSA's pulse plugin and
// libpulse and unloads them at its end: what they keep for the life of the
// process then shows as leaked, named as ALSA's only with the slow unwinder.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:snd_dlopen\n"; }

namespace {

// Holds the send on the worker's thread at a chosen write until the test
// lets it go (or ten seconds pass, so that a failing test still ends).
class Gate {
public:
    void hold(int atWrite)
    {
        std::lock_guard lock(m_mutex);
        m_at = atWrite;
        m_writes = 0;
        m_open = false;
        m_reached = false;
    }
    void onWrite()
    {
        std::unique_lock lock(m_mutex);
        if (++m_writes != m_at)
            return;
        m_reached = true;
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_at = -1;
    int m_writes = 0;
    bool m_open = false;
    bool m_reached = false;
};

QString FromAscii(const QString& text)
{
    QString entries;
    for (QChar c : text)
        entries += QStringLiteral("%1 ").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return entries;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

    // Each case's own data folder, where the window keeps its journal.
    std::unique_ptr<QTemporaryDir> dataHome;
    std::unique_ptr<TForm1> form;
    navtex::port::SimulatedModulator* modulator = nullptr;
    QStringList warnings;
    QStringList errors;

    template <typename T>
    T* get(const char* name)
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QLineEdit* edMessage() { return get<QLineEdit>("edMessage"); }

    // The controls named in `names`, in the order Tab reaches them from the text field.
    QStringList FocusOrder(const QStringList& names)
    {
        QStringList order;
        QWidget* w = edMessage();
        do {
            if (names.contains(w->objectName()) && !order.contains(w->objectName()))
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != edMessage());
        return order;
    }
    QPlainTextEdit* memo(const char* name) { return get<QPlainTextEdit>(name); }
    bool visible(const char* name) { return get<QWidget>(name)->isVisible(); }

    // buVerification, buEnvoi, buModif, laFinTransmission
    QString state()
    {
        QString s;
        for (const char* n : {"buVerification", "buEnvoi", "buModif", "laFinTransmission"})
            s += visible(n) ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    void generate(const QString& text)
    {
        edMessage()->setText(text);
        click("buVerification");
    }
    QComboBox* station() { return get<QComboBox>("cbStation"); }
    QComboBox* subject() { return get<QComboBox>("cbObjet"); }
    QSpinBox* serial() { return get<QSpinBox>("csNumero"); }
    void chooseSubject(char letter) { subject()->setCurrentIndex(subject()->findData(QString(QLatin1Char(letter)))); }
    // The journal the window writes, as another program reads it.
    std::vector<navtex::station::JournalEntry> journal()
    {
        return navtex::station::Journal(navtex::station::Journal::DefaultPath()).Entries();
    }
    // Answers every question the window asks with `answer`, and keeps them.
    QStringList questions;
    void answerQuestions(int answer)
    {
        form->ask = [this, answer](const QString& message, const QStringList& answers, int) {
            questions << message + QStringLiteral(" | ") + answers.join(QStringLiteral(" / "));
            return answer;
        };
    }

    // Helpers, kept out of the slots: Qt Test runs every private slot
    // without arguments as a test case.
    void open(const std::function<void(navtex::port::SimulatedModulator&)>& setUp = {})
    {
        auto port = std::make_unique<navtex::port::SimulatedModulator>(0xE4);
        modulator = port.get();
        modulator->UseSteppedClock(true);
        modulator->RecordReads(true);
        if (setUp)
            setUp(*modulator);
        form = std::make_unique<TForm1>(std::move(port));
        // The port is opened and prepared on the worker's thread.
        QTRY_VERIFY(!form->portBusy());
        modulator->RecordReads(false);
        warnings.clear();
        errors.clear();
        form->showWarning = [this](const QString& m) { warnings << m; };
        form->showError = [this](const QString& m) { errors << m; };
        questions.clear();
        form->ask = [this](const QString& message, const QStringList&, int) {
            questions << message;
            return -1;
        };
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void send()
    {
        click("buEnvoi");
        waitForTheEnd();
    }
    void waitForTheEnd()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!form->isTransmitting(), 10000);
        QCoreApplication::processEvents();
    }
    // Answers the question asked before a send is cancelled.
    void answerCancel(bool yes)
    {
        QTRY_VERIFY(form->cancelQuestion());
        QMessageBox* box = form->cancelQuestion();
        QCOMPARE(box->text(), QStringLiteral("Interrompre l'émission ?"));
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
    }


private slots:
    void initTestCase()
    {
        // The off-air check opens the sound system: never a sound server of
        // the user's, nor one started for the test.
        qputenv("PULSE_SERVER", QByteArrayLiteral("unix:/nonexistent/navtex-test"));
        qputenv("PULSE_CLIENTCONFIG", QByteArrayLiteral("/nonexistent/navtex-test-client.conf"));
    }

    void init()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
        // The output kept between runs: the test's, never the user's.
        qputenv("XDG_CONFIG_HOME", dataHome->path().toUtf8());
        open();
    }

    void cleanup()
    {
        form.reset();
        dataHome.reset();
    }

    void startsInTheEditingState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Emission de message NAVTEX"));
        QCOMPARE(state(), QStringLiteral("1000"));
        QCOMPARE(get<QSpinBox>("csNbCarac")->value(), 0);
        for (const char* m : {"meMessage", "meCodeNavtex", "meModeB"})
            QCOMPARE(memo(m)->toPlainText(), QStringLiteral("\n"));
        QCOMPARE(QApplication::focusWidget(), edMessage());
        QCOMPARE(form->size(), QSize(636, 341));
        // The 11-pixel font of the layout reaches every control, the
        // green completion label with its style sheet included.
        for (QWidget* w : form->findChildren<QWidget*>())
            QVERIFY2(w->font().pixelSize() == 11, qPrintable(w->objectName()));
    }

    void controlsStandWhereTheLayoutPutsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("edMessage") << "edMessage" << QRect(16, 32, 601, 21) << "";
        QTest::newRow("csNbCarac") << "csNbCarac" << QRect(144, 72, 121, 22) << "";
        QTest::newRow("buVerification") << "buVerification" << QRect(344, 72, 121, 25) << "générer codes et trames";
        QTest::newRow("meCodeNavtex") << "meCodeNavtex" << QRect(224, 128, 185, 89) << "";
        QTest::newRow("meModeB") << "meModeB" << QRect(432, 128, 185, 89) << "";
        QTest::newRow("meMessage") << "meMessage" << QRect(16, 128, 185, 89) << "";
        QTest::newRow("buEnvoi") << "buEnvoi" << QRect(112, 264, 121, 25) << "Emission  du message";
        QTest::newRow("buModif") << "buModif" << QRect(376, 264, 137, 25) << "modification du message";
        QTest::newRow("Label1") << "Label1" << QRect(112, 8, 0, 13)
                                << "Message à transmettre,100 caractères au maximum: lettres non accentuées,chiffres,ponctuation";
        QTest::newRow("Label2") << "Label2" << QRect(24, 80, 0, 13) << "Nombre de carractères";
        QTest::newRow("Label3") << "Label3" << QRect(80, 112, 0, 13) << "Codes  ASCII";
        QTest::newRow("Label4") << "Label4" << QRect(288, 112, 0, 13) << "Codes Navtex";
        QTest::newRow("Label5") << "Label5" << QRect(464, 112, 0, 13) << "Codes Navtex en mode B";
        QTest::newRow("laFinTransmission") << "laFinTransmission" << QRect(248, 272, 0, 13) << "Transmission terminée";
    }
    void controlsStandWhereTheLayoutPutsThem()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QWidget* w = form->findChild<QWidget*>(name);
        QVERIFY(w);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Labels take the width of their caption, uncut.
            QCOMPARE(label->pos(), geometry.topLeft());
            QCOMPARE(label->text(), caption);
            QVERIFY(label->width() >= label->sizeHint().width());
        } else {
            QCOMPARE(w->geometry(), geometry);
            if (auto* button = qobject_cast<QPushButton*>(w)) {
                QCOMPARE(button->text(), caption);
                QVERIFY(!button->isDefault() && !button->autoDefault());
            }
        }
    }

    void tabOrderFollowsTheLayout()
    {
        const QStringList expected{"edMessage", "csNbCarac", "buVerification", "meCodeNavtex",
                                   "meModeB", "meMessage", "buEnvoi", "buModif"};
        QCOMPARE(FocusOrder(expected), expected);
    }

    void countFollowsTheText()
    {
        auto* count = get<QSpinBox>("csNbCarac");
        edMessage()->setFocus();
        QStringList seen;
        for (char c : {'A', 'B', 'C'}) {
            QTest::keyClick(edMessage(), c);
            seen << QString::number(count->value());
        }
        QCOMPARE(seen, QStringList({"1", "2", "3"}));
        edMessage()->clear();
        QCOMPARE(count->value(), 0);
        edMessage()->setText(QString(250, QLatin1Char('A')));
        QCOMPARE(count->value(), 250);
        edMessage()->setText(QStringLiteral("é😀"));
        QCOMPARE(count->value(), 2);
    }

    void generateFillsTheDisplaysAndSwapsTheButtons()
    {
        generate(QStringLiteral("GALE 8"));
        QCOMPARE(memo("meMessage")->toPlainText(), QStringLiteral("47 41 4C 45 20 38 "));
        // The NAVTEX entries follow the memo's first empty line.
        QCOMPARE(memo("meCodeNavtex")->toPlainText(), QStringLiteral("\n56 71 53 35 1D 36 59 2D "));
        QCOMPARE(memo("meModeB")->toPlainText(),
                 QStringLiteral("56 1B 71 2D 53 56 35 71 1D 53 36 35 59 1D 2D 36 0F 59 1B 2D 1B 0F "));
        QCOMPARE(state(), QStringLiteral("0100"));
        QVERIFY(warnings.isEmpty() && errors.isEmpty());
    }

    void generateEmptyText()
    {
        generate(QString());
        QCOMPARE(memo("meMessage")->toPlainText(), QString());
        QCOMPARE(memo("meModeB")->toPlainText(), QStringLiteral("0F 1B 1B 2D 1B 0F "));
        QCOMPARE(state(), QStringLiteral("0100"));
    }

    void refusedTextChangesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("accent") << "Côte" << "Position 2 : « ô » est une lettre accentuée, tapez O à la place.";
        QTest::newRow("at") << "A@B" << "Position 2 : « @ » n'existe pas en NAVTEX";
        QTest::newRow("too long") << QString(101, QLatin1Char('A')) << "Il compte 101 caractères, pour 100 au maximum.";
    }
    void refusedTextChangesNothing()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        memo("meMessage")->setPlainText(QStringLiteral("typed by the operator"));
        const navtex::WorkingBuffers before = form->buffers();
        generate(text);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(reason), qPrintable(warnings[0]));
        QCOMPARE(state(), QStringLiteral("1000"));
        QCOMPARE(memo("meMessage")->toPlainText(), QStringLiteral("typed by the operator"));
        QCOMPARE(memo("meCodeNavtex")->toPlainText(), QStringLiteral("\n"));
        QVERIFY(form->buffers().ModeBBuffer == before.ModeBBuffer);
    }

    void modifyEmptiesTheDisplaysAndKeepsTheText()
    {
        generate(QStringLiteral("SOS 1"));
        // Reach the sent state as a send would leave it.
        get<QWidget>("buModif")->show();
        get<QWidget>("laFinTransmission")->show();
        click("buModif");
        QCOMPARE(state(), QStringLiteral("1000"));
        for (const char* m : {"meMessage", "meCodeNavtex", "meModeB"})
            QCOMPARE(memo(m)->toPlainText(), QString());
        QCOMPARE(edMessage()->text(), QStringLiteral("SOS 1"));
        QCOMPARE(get<QSpinBox>("csNbCarac")->value(), 5);
        // The next generation's NAVTEX entries begin on the first line.
        click("buVerification");
        QCOMPARE(memo("meCodeNavtex")->toPlainText(), QStringLiteral("69 47 69 1D 36 3A 2D "));
        QCOMPARE(memo("meMessage")->toPlainText(), QStringLiteral("53 4F 53 20 31 "));
    }

    // What goes on air is always what the field shows.
    void changingTheTextAfterGeneratingReturnsToEditing_data()
    {
        QTest::addColumn<QString>("generated");
        QTest::addColumn<bool>("sent");
        QTest::newRow("generated") << "SOS" << false;
        QTest::newRow("sent") << "SOS" << true;
        QTest::newRow("empty text generated by mistake") << "" << false;
    }
    void changingTheTextAfterGeneratingReturnsToEditing()
    {
        QFETCH(QString, generated);
        QFETCH(bool, sent);
        generate(generated);
        if (sent)
            send();
        QCOMPARE(state(), sent ? QStringLiteral("0111") : QStringLiteral("0100"));
        edMessage()->setFocus();
        QTest::keyClick(edMessage(), Qt::Key_X);
        QCOMPARE(state(), QStringLiteral("1000"));
        for (const char* m : {"meMessage", "meCodeNavtex", "meModeB"})
            QCOMPARE(memo(m)->toPlainText(), QString());
        QCOMPARE(get<QSpinBox>("csNbCarac")->value(), static_cast<int>(generated.size()) + 1);
        // The next generation is of the text now in the field.
        click("buVerification");
        QCOMPARE(memo("meMessage")->toPlainText(), FromAscii(generated + "x"));
    }

    void portIsPreparedWhenTheWindowOpens()
    {
        using navtex::port::PortAccess;
        const std::vector<PortAccess> expected{{PortAccess::Read, 0x37A, 0x00E4}, {PortAccess::Write, 0x37A, 0x00C4}};
        QVERIFY(modulator->Accesses() == expected);
    }

    void sendShowsTheEndAndCanBeRepeated()
    {
        generate(QStringLiteral("GALE 8"));
        modulator->ClearRecord();
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        QVERIFY2(warnings.isEmpty() && errors.isEmpty(), qPrintable(warnings.join(errors.join(""))));
        const auto first = modulator->WrittenBits();
        QCOMPARE(first.size(), std::size_t{7 * (2 * 31 + 47)});
        QCOMPARE(form->progressDialog(), nullptr);
        modulator->ClearRecord();
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        QVERIFY(modulator->WrittenBits() == first);
        click("buModif");
        QCOMPARE(state(), QStringLiteral("1000"));
    }

    // The off-air check from the window: the input chosen is listened to
    // during the send, and the outcome shows beside the send's own. An
    // input that cannot be opened makes the check impossible, never the
    // send: the message still goes out whole.
    void offAirCheckShowsBesideTheOutcome()
    {
        form->listInputs = [] { return QStringList{QStringLiteral("navtex aucune entrée de ce nom")}; };
        auto* check = get<QCheckBox>("cbControle");
        auto* input = get<QComboBox>("cbEntree");
        QVERIFY(check->isEnabled());
        QVERIFY(!input->isEnabled());
        check->setChecked(true);
        QVERIFY(input->isEnabled());
        QCOMPARE(input->count(), 2);
        QCOMPARE(input->itemText(0), QStringLiteral("entrée par défaut"));
        input->setCurrentIndex(1);
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        const QString shown = get<QLabel>("laControle")->toolTip();
        QVERIFY2(shown.startsWith(QStringLiteral("Contrôle à l'écoute impossible : ")), qPrintable(shown));
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(journal().front().offAir, shown.toStdString());
        QCOMPARE(journal().front().offAirConforming, std::optional<bool>(false));
    }

    void lostClockIsReportedAndOffersBothButtons()
    {
        modulator->UseSteppedClock(true, 1, 50);
        modulator->SetReadDuration(std::chrono::milliseconds(1));
        form->setTimeSource([m = modulator] { return m->SteppedTime(); });
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0110"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("après 7 caractères sur 109")), qPrintable(errors[0]));
        QVERIFY(errors[0].contains(QStringLiteral("2 secondes")));
    }

    void cancelWhileTheClockIsMissingStopsAtOnce()
    {
        modulator->UseSteppedClock(true, 1, 0); // no clock at all
        // The sender's time stands still until the cancel, then has moved
        // on past the grace a cancel allows, not to the 2-second limit: the
        // test holds however slowly the machine clicks.
        // Shared with the sender, which may outlive this function if it fails.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        form->setTimeSource([cancelled] {
            return *cancelled ? std::chrono::nanoseconds(std::chrono::milliseconds(300)) : std::chrono::nanoseconds(0);
        });
        // However this function ends, the sender's time moves on, so that a
        // failed check cannot leave it waiting for ever.
        const auto release = qScopeGuard([cancelled] { *cancelled = true; });
        generate(QStringLiteral("GALE 8"));
        click("buEnvoi");
        QVERIFY(form->isTransmitting());
        QVERIFY(form->progressDialog());
        QVERIFY(QTest::qWaitForWindowExposed(form->progressDialog()));
        QCOMPARE(form->progressDialog()->windowModality(), Qt::WindowModal);
        auto* annuler = form->progressDialog()->findChild<QPushButton*>();
        QCOMPARE(annuler->text(), QStringLiteral("Annuler"));
        QTest::mouseClick(annuler, Qt::LeftButton);
        answerCancel(true);
        *cancelled = true;
        QTRY_VERIFY_WITH_TIMEOUT(!form->isTransmitting(), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(state(), QStringLiteral("0110"));
        QCOMPARE(warnings.size(), 1);
        // Whether the sender was still waiting for its first edge or had not
        // begun, nothing went out.
        QVERIFY2(warnings[0].contains(QStringLiteral("Émission annulée après 0 caractères")) ||
                     warnings[0].contains(QStringLiteral("Rien n'a été émis : l'émission a été annulée")),
                 qPrintable(warnings[0]));
        QVERIFY(modulator->WrittenBits().empty());
    }

    void portFailingDuringTheSendIsReported()
    {
        modulator->FailAfterAccesses(400);
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0110"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("ne répond plus")), qPrintable(errors[0]));
        // The next send prepares the port again and refuses while it is gone.
        send();
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[1].contains(QStringLiteral("ne répond plus")), qPrintable(errors[1]));
        QCOMPARE(state(), QStringLiteral("0110"));
    }

    void portThatCannotBeOpenedStillLetsMessagesBePrepared()
    {
        open([](navtex::port::SimulatedModulator& m) { m.FailOpen(QStringLiteral("Permission non accordée").toStdString()); });
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains(QStringLiteral("Permission non accordée")));
        QVERIFY(errors[0].contains(QStringLiteral("préparer les messages")));
        generate(QStringLiteral("GALE 8"));
        QCOMPARE(state(), QStringLiteral("0100"));
        send();
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors[1].contains(QStringLiteral("Permission non accordée")));
        // Like every failed send: send again, or change the message.
        QCOMPARE(state(), QStringLiteral("0110"));
        QVERIFY(modulator->Accesses().empty());
        click("buModif");
        QCOMPARE(state(), QStringLiteral("1000"));
    }

    // The end of a send arriving while the progress is being updated, with
    // the event loop run from inside the update: nothing that update still
    // uses may be destroyed under it.
    void endOfTheSendDuringAProgressUpdate()
    {
        Gate gate;
        modulator->onDataWrite = [&](std::uint16_t) { gate.onWrite(); };
        gate.hold(10); // in the second character
        generate(QStringLiteral("GALE 8"));
        click("buEnvoi");
        QTRY_VERIFY(gate.reached());
        QProgressBar* bar = form->progressBar();
        QVERIFY(bar);
        bool endedInside = false;
        connect(bar, &QProgressBar::valueChanged, this, [&] {
            gate.open();
            QTRY_VERIFY_WITH_TIMEOUT(!form->portBusy(), 10000);
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            endedInside = true;
        });
        waitForTheEnd();
        QVERIFY(endedInside);
        QCOMPARE(state(), QStringLiteral("0111"));
        QVERIFY2(warnings.isEmpty() && errors.isEmpty(), qPrintable(warnings.join(errors.join(""))));
        QCOMPARE(form->progressDialog(), nullptr);
        // The dialog goes once back in the event loop; the window goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        modulator->onDataWrite = nullptr;
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
    }

    // One key must not stop a broadcast: Enter does nothing, Escape and
    // "Annuler" ask first, and the send goes on while the question is open.
    void cancellingAsksFirst()
    {
        Gate gate;
        modulator->onDataWrite = [&](std::uint16_t) { gate.onWrite(); };
        generate(QStringLiteral("GALE 8"));

        gate.hold(1);
        click("buEnvoi");
        QTRY_VERIFY(gate.reached());
        QProgressDialog* dialog = form->progressDialog();
        QVERIFY(dialog);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(dialog, key);
        QCOMPARE(form->cancelQuestion(), nullptr);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(form->cancelQuestion());
        QVERIFY(form->isTransmitting());
        answerCancel(false);
        gate.open();
        waitForTheEnd();
        QCOMPARE(state(), QStringLiteral("0111"));
        QVERIFY2(warnings.isEmpty() && errors.isEmpty(), qPrintable(warnings.join(errors.join(""))));

        gate.hold(1);
        click("buEnvoi");
        QTRY_VERIFY(gate.reached());
        QTest::mouseClick(form->progressDialog()->findChild<QPushButton*>(), Qt::LeftButton);
        // Enter in the question takes its default answer: no.
        QTRY_VERIFY(form->cancelQuestion());
        QTest::keyClick(form->cancelQuestion(), Qt::Key_Return);
        QTRY_COMPARE(form->cancelQuestion(), nullptr);
        QVERIFY(form->isTransmitting());
        QTest::keyClick(form->progressDialog(), Qt::Key_Escape);
        answerCancel(true);
        gate.open();
        waitForTheEnd();
        QCOMPARE(state(), QStringLiteral("0110"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(QStringLiteral("Émission annulée")), qPrintable(warnings[0]));
    }

    // Closing the window during a send asks, as "Annuler" does; a yes
    // cancels the send and closes the window once it ended, a no keeps both.
    void closingDuringASendAsksFirst()
    {
        Gate gate;
        modulator->onDataWrite = [&](std::uint16_t) { gate.onWrite(); };
        generate(QStringLiteral("GALE 8"));
        gate.hold(20 * 7); // the gate counts bits: in the 20th character
        click("buEnvoi");
        QTRY_VERIFY(gate.reached());
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        answerCancel(false);
        QVERIFY(form->isTransmitting());
        QVERIFY(!form->close());
        answerCancel(true);
        gate.open();
        waitForTheEnd();
        QTRY_VERIFY(!form->isVisible());
        const auto entries = journal();
        QCOMPARE(entries.size(), std::size_t{1});
        QCOMPARE(entries[0].OutcomeText(), std::string("annulée"));
        QVERIFY2(entries[0].charactersSent >= 19 && entries[0].charactersSent < entries[0].total,
                 qPrintable(QString::number(entries[0].charactersSent)));
    }

    // What a stop signal does (SIGTERM, Ctrl-C): the send is cancelled as
    // "Annuler" does, with no question, journaled with the characters that
    // went out, and the window closes.
    void stopSignalCancelsCleanly()
    {
        Gate gate;
        modulator->onDataWrite = [&](std::uint16_t) { gate.onWrite(); };
        generate(QStringLiteral("GALE 8"));
        gate.hold(30 * 7);
        click("buEnvoi");
        QTRY_VERIFY(gate.reached());
        form->endAndClose();
        gate.open();
        waitForTheEnd();
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(questions.isEmpty());
        QVERIFY2(warnings.isEmpty() && errors.isEmpty(), qPrintable(warnings.join(errors.join(""))));
        const auto entries = journal();
        QCOMPARE(entries.size(), std::size_t{1});
        QCOMPARE(entries[0].OutcomeText(), std::string("annulée"));
        QVERIFY2(entries[0].charactersSent >= 29 && entries[0].charactersSent < entries[0].total,
                 qPrintable(QString::number(entries[0].charactersSent)));
        // The modulator was told the message ended: the closing character,
        // seven marks, after the last whole character.
        const std::vector<int> bits = modulator->WrittenBits();
        QCOMPARE(bits.size() % 7, std::size_t{0});
        QVERIFY(bits.size() >= 7 && std::all_of(bits.end() - 7, bits.end(), [](int b) { return b == 1; }));
    }

    // The window destroyed during a send (its program ending) still ends
    // the send cleanly and journals it.
    void destroyedDuringASendJournalsTheCancel()
    {
        Gate gate;
        modulator->onDataWrite = [&](std::uint16_t) { gate.onWrite(); };
        generate(QStringLiteral("GALE 8"));
        gate.hold(30 * 7);
        click("buEnvoi");
        QTRY_VERIFY(gate.reached());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            gate.open();
        });
        form.reset();
        release.join();
        const auto entries = journal();
        QCOMPARE(entries.size(), std::size_t{1});
        QCOMPARE(entries[0].OutcomeText(), std::string("annulée"));
        QVERIFY2(entries[0].charactersSent >= 29, qPrintable(QString::number(entries[0].charactersSent)));
    }

    // An empty message goes out only when the operator says so.
    void anEmptyMessageIsAskedAbout()
    {
        generate(QString());
        answerQuestions(1);
        click("buEnvoi");
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(QStringLiteral("Le message est vide")) &&
                     questions[0].contains(QStringLiteral("ZCZC YA00")),
                 qPrintable(questions[0]));
        QVERIFY(!form->isTransmitting());
        QVERIFY(journal().empty());
        answerQuestions(0);
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        QCOMPARE(journal().size(), std::size_t{1});
        // A text is not asked about.
        questions.clear();
        click("buModif");
        generate(QStringLiteral("GALE 8"));
        send();
        QVERIFY2(questions.isEmpty(), qPrintable(questions.join("")));
    }

    // The count is shown, not set: no arrows, no typing.
    void theCountIsReadOnly()
    {
        auto* count = get<QSpinBox>("csNbCarac");
        QVERIFY(count->isReadOnly());
        QCOMPARE(count->buttonSymbols(), QAbstractSpinBox::NoButtons);
        edMessage()->setText(QStringLiteral("GALE"));
        count->setFocus();
        QTest::keyClick(count, Qt::Key_Up);
        QTest::keyClicks(count, "9");
        QCOMPARE(count->value(), 4);
    }

    // A long stream scrolls, and an enlarged window gives its room to the
    // three displays; the layout as drawn is the smallest size.
    void theDisplaysScrollAndGrow()
    {
        generate(QString(100, QLatin1Char('A')));
        for (const char* name : {"meMessage", "meCodeNavtex", "meModeB"}) {
            QPlainTextEdit* m = memo(name);
            QVERIFY2(m->verticalScrollBar()->maximum() > 0, name);
            QVERIFY2(m->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff, name);
        }
        QCOMPARE(form->minimumSize(), QSize(636, 341));
        form->resize(936, 541);
        QCoreApplication::processEvents();
        QCOMPARE(memo("meMessage")->geometry(), QRect(16, 128, 285, 289));
        QCOMPARE(memo("meCodeNavtex")->geometry(), QRect(324, 128, 285, 289));
        QCOMPARE(memo("meModeB")->geometry(), QRect(632, 128, 285, 289));
        QCOMPARE(get<QWidget>("edMessage")->geometry(), QRect(16, 32, 901, 21));
        QCOMPARE(get<QWidget>("buEnvoi")->pos(), QPoint(112, 464));
        QCOMPARE(get<QWidget>("buJournal")->pos(), QPoint(796, 72));
        // Nothing overlaps: each control below the displays stays below them.
        for (const char* name : {"cbStation", "buEnvoi", "buModif", "cbControle", "laSortie", "buMessages"})
            QVERIFY2(get<QWidget>(name)->y() > memo("meModeB")->geometry().bottom(), name);
        form->resize(636, 341);
        QCoreApplication::processEvents();
        QCOMPARE(memo("meModeB")->geometry(), QRect(432, 128, 185, 89));
        QCOMPARE(get<QWidget>("buEnvoi")->pos(), QPoint(112, 264));
    }

    // A send the sender could not follow ends as a fault, never as
    // "Transmission terminée".
    void disturbedLineIsReportedAsAFault()
    {
        modulator->SetReadDuration(std::chrono::microseconds(100));
        std::atomic<long> writes{0};
        std::atomic<std::int64_t> jumpNs{0};
        // The machine stops the sender for a second after write 500.
        modulator->onDataWrite = [&](std::uint16_t) {
            if (++writes == 500)
                jumpNs = 1'000'000'000;
        };
        form->setTimeSource([&, m = modulator] { return m->SteppedTime() + std::chrono::nanoseconds(jumpNs.load()); });
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0110"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("perturbée au caractère 72 sur 109")), qPrintable(errors[0]));
        QVERIFY(errors[0].contains(QStringLiteral("doit être émis de nouveau")));
        modulator->onDataWrite = nullptr;
    }

    // Whatever the port throws ends the send with its reason, in the window.
    void unexpectedPortErrorEndsTheSend()
    {
        modulator->onDataWrite = [](std::uint16_t) { throw std::runtime_error("panne imprévue"); };
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0110"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("panne imprévue")), qPrintable(errors[0]));
        modulator->onDataWrite = nullptr;
    }

    // The identity group stands in the free band between the displays and
    // the buttons, over no control of the layout, and comes after them in
    // tab order; the journal's button in the free space beside "générer".
    void identityGroupUsesFreeSpaceOnly()
    {
        const QStringList layout{"edMessage", "csNbCarac", "buVerification", "meCodeNavtex", "meModeB", "meMessage",
                                 "buEnvoi",   "buModif",   "Label1",         "Label2",       "Label3",  "Label4",
                                 "Label5",    "laFinTransmission", "laSortie"};
        const QStringList added{"laStation", "cbStation", "laObjet", "cbObjet", "laNumero", "csNumero", "laNumeroZero"};
        for (const QString& name : added + QStringList{"buJournal"}) {
            QWidget* w = get<QWidget>(name.toLatin1().constData());
            QVERIFY2(w->isVisible(), qPrintable(name));
            QVERIFY2(QRect(QPoint(0, 0), form->size()).contains(w->geometry()), qPrintable(name));
            for (const QString& other : layout)
                QVERIFY2(!w->geometry().intersects(get<QWidget>(other.toLatin1().constData())->geometry()),
                         qPrintable(name + " over " + other));
            if (added.contains(name))
                QVERIFY2(w->geometry().top() >= 217 && w->geometry().bottom() < 264, qPrintable(name));
        }
        const QStringList expected{"edMessage", "csNbCarac", "buVerification", "meCodeNavtex", "meModeB", "meMessage",
                                   "buEnvoi",   "buModif",   "cbStation",      "cbObjet",      "csNumero", "buJournal"};
        QCOMPARE(FocusOrder(expected), expected);
    }

    // No two controls overlap, the receiver's button shown, all inside
    // the window at its base size.
    void noControlOverlapsAnother()
    {
        form->setReceiverOpener([] {});
        QVERIFY(visible("buRecepteur"));
        const QList<QWidget*> controls = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* w : controls) {
            QVERIFY2(QRect(QPoint(0, 0), form->size()).contains(w->geometry()), qPrintable(w->objectName()));
            for (QWidget* other : controls)
                QVERIFY2(w == other || !w->geometry().intersects(other->geometry()),
                         qPrintable(w->objectName() + " over " + other->objectName()));
        }
        // A button's caption fits it.
        for (const char* name : {"buSortie", "buRecepteur", "buMessages"}) {
            auto* button = get<QPushButton>(name);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(), name);
        }
    }

    // The simulated receiver, once closed, comes back with its button; the
    // button is there only with a simulated receiver.
    void theReceiverCanBeShownAgain()
    {
        QVERIFY(!visible("buRecepteur"));
        int shown = 0;
        form->setReceiverOpener([&shown] { ++shown; });
        QVERIFY(visible("buRecepteur"));
        click("buRecepteur");
        QCOMPARE(shown, 1);
    }

    // "Autre sortie…": the output changes without a restart, the choice
    // checked before it is taken, the cards by the system's names.
    void theOutputIsChosenInTheWindow()
    {
        QTemporaryDir dir;
        std::vector<navtex::OutputChoice> made;
        form->listOutputs = [] {
            OutputDialog::Lists lists;
            lists.ports = {QStringLiteral("parport0")};
            lists.cards = {QStringLiteral("Audio interne Stéréo analogique"), QStringLiteral("Emetteur NAVTEX")};
            return lists;
        };
        // Every output is a file here: no test opens a card.
        form->makeOutput = [&](const navtex::OutputChoice& c) -> std::unique_ptr<navtex::Output> {
            made.push_back(c);
            if (c.kind == navtex::OutputChoice::Kind::Parallel)
                throw std::runtime_error("Le port parallèle « parport9 » n'existe pas.");
            return std::make_unique<navtex::audio::FileOutput>(dir.filePath(QStringLiteral("sortie.wav")).toStdString(),
                                                               navtex::FskSettings{});
        };
        const auto dialogChild = [this]<typename T>(const char* name) {
            T* w = form->outputDialog()->findChild<T*>(QString::fromLatin1(name));
            if (!w)
                qFatal("no control %s", name);
            return w;
        };
        const auto ok = [&] {
            QVERIFY(QTest::qWaitForWindowExposed(form->outputDialog()));
            dialogChild.operator()<QDialogButtonBox>("boutons")->button(QDialogButtonBox::Ok)->click();
        };

        click("buSortie");
        QTRY_VERIFY(form->outputDialog());
        QVERIFY(dialogChild.operator()<QRadioButton>("rbPort")->isChecked());
        QVERIFY(!dialogChild.operator()<QRadioButton>("rbLigne")->isVisible());
        // A sound file with a name that would lie about its content: refused, the dialog stays.
        QTest::mouseClick(dialogChild.operator()<QRadioButton>("rbFichier"), Qt::LeftButton);
        dialogChild.operator()<QLineEdit>("edFichier")->setText(dir.filePath(QStringLiteral("x.mp3")));
        ok();
        QVERIFY(form->outputDialog() && form->outputDialog()->isVisible());
        QVERIFY2(dialogChild.operator()<QLabel>("laNote")->text().contains(QStringLiteral(".mp3")),
                 qPrintable(dialogChild.operator()<QLabel>("laNote")->text()));
        QVERIFY(made.empty());
        // A card by its name, with its PTT.
        QTest::mouseClick(dialogChild.operator()<QRadioButton>("rbCarte"), Qt::LeftButton);
        dialogChild.operator()<QComboBox>("cbCarte")->setCurrentText(QStringLiteral("Emetteur NAVTEX"));
        dialogChild.operator()<QLineEdit>("edPtt")->setText(QStringLiteral("rts:/dev/ttyUSB0"));
        ok();
        QTRY_VERIFY(!form->outputDialog());
        QCOMPARE(made.size(), std::size_t{1});
        QCOMPARE(int(made[0].kind), int(navtex::OutputChoice::Kind::Device));
        QCOMPARE(made[0].deviceName, std::string("Emetteur NAVTEX"));
        QCOMPARE(made[0].ptt, std::string("rts:/dev/ttyUSB0"));
        QCOMPARE(get<QLabel>("laSortie")->text(),
                 QStringLiteral("Sortie : fichier son « %1 »").arg(dir.filePath(QStringLiteral("sortie.wav"))));
        // Kept for the next start of the window.
        const auto kept = LastOutput();
        QVERIFY(kept);
        QCOMPARE(int(kept->kind), int(navtex::OutputChoice::Kind::Device));
        QCOMPARE(kept->deviceName, std::string("Emetteur NAVTEX"));
        QCOMPARE(kept->ptt, std::string("rts:/dev/ttyUSB0"));
        QTRY_VERIFY(!form->portBusy());
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("sortie.wav"))));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("")));

        // An output that cannot be made: said, and the station keeps its own.
        click("buSortie");
        QTRY_VERIFY(form->outputDialog());
        QVERIFY(dialogChild.operator()<QRadioButton>("rbCarte")->isChecked());
        QTest::mouseClick(dialogChild.operator()<QRadioButton>("rbPort"), Qt::LeftButton);
        dialogChild.operator()<QComboBox>("cbPort")->setCurrentText(QStringLiteral("parport9"));
        ok();
        QTRY_VERIFY(!form->outputDialog());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("parport9")) && errors[0].contains(QStringLiteral("garde sa sortie")),
                 qPrintable(errors[0]));
        QVERIFY(get<QLabel>("laSortie")->text().contains(QStringLiteral("sortie.wav")));
        // What failed is not kept.
        QCOMPARE(LastOutput()->deviceName, std::string("Emetteur NAVTEX"));
    }

    // No output changes under a send.
    void theOutputStaysDuringASend()
    {
        Gate gate;
        modulator->onDataWrite = [&](std::uint16_t) { gate.onWrite(); };
        generate(QStringLiteral("GALE 8"));
        gate.hold(7);
        click("buEnvoi");
        QTRY_VERIFY(gate.reached());
        QVERIFY(!get<QPushButton>("buSortie")->isEnabled());
        QVERIFY(!form->useOutput(std::make_unique<navtex::audio::FileOutput>("/tmp/never.wav", navtex::FskSettings{}),
                                 navtex::OutputChoice{}));
        gate.open();
        waitForTheEnd();
        QVERIFY(get<QPushButton>("buSortie")->isEnabled());
        QVERIFY(get<QLabel>("laSortie")->text().contains(QStringLiteral("parallèle")));
    }

    // A station that sets nothing goes on sending YA00.
    void startsAsYA00WithTheSubjectsNamed()
    {
        QCOMPARE(form->identity(), (navtex::Identity{'Y', 'A', 0}));
        QCOMPARE(serial()->text(), QStringLiteral("00"));
        QVERIFY(get<QLabel>("laNumeroZero")->text().contains(QStringLiteral("00 : message que les récepteurs impriment à chaque réception")));
        QCOMPARE(subject()->count(), 16);
        QCOMPARE(subject()->itemText(0), QStringLiteral("A — avertissements de navigation"));
        QCOMPARE(subject()->itemText(3), QStringLiteral("D — recherche et sauvetage, piraterie, tsunamis"));
        QCOMPARE(subject()->itemText(8), QStringLiteral("J — GNSS"));
        QCOMPARE(subject()->itemText(15), QStringLiteral("Z — pas de message (QRU)"));
        generate(QStringLiteral("GALE 8"));
        QVERIFY(std::equal(navtex::HeaderCodes.begin(), navtex::HeaderCodes.end(), form->buffers().MessageBuffer.begin()));
    }

    // ZCZC EA12 CR LF: E 0x35, A 0x71, then 1 0x3A and 2 0x72 in figure case.
    void identityGoesIntoTheHeader()
    {
        station()->setCurrentText(QStringLiteral("E"));
        chooseSubject('A');
        serial()->setValue(12);
        generate(QStringLiteral("GALE 8"));
        const std::vector<std::uint8_t> header{0x63, 0x5C, 0x63, 0x5C, 0x1D, 0x35, 0x71, 0x36, 0x3A, 0x72, 0x0F, 0x1B, 0x2D};
        QVERIFY(std::equal(header.begin(), header.end(), form->buffers().MessageBuffer.begin()));
        QCOMPARE(form->buffers().ModeBBuffer[2 * 5], std::uint8_t{0x35});
    }

    void changingTheIdentityReturnsToEditing_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("afterASend");
        for (const char* control : {"cbStation", "cbObjet", "csNumero"}) {
            QTest::newRow(control) << control << false;
            QTest::newRow((std::string(control) + " after a send").c_str()) << control << true;
        }
    }
    void changingTheIdentityReturnsToEditing()
    {
        QFETCH(QString, control);
        QFETCH(bool, afterASend);
        generate(QStringLiteral("GALE 8"));
        if (afterASend) {
            answerQuestions(-1);
            send();
            QCOMPARE(state(), QStringLiteral("0111"));
        }
        if (control == "cbStation")
            station()->setCurrentText(QStringLiteral("K"));
        else if (control == "cbObjet")
            chooseSubject('B');
        else
            serial()->setValue(42);
        QCOMPARE(state(), QStringLiteral("1000"));
        for (const char* m : {"meMessage", "meCodeNavtex", "meModeB"})
            QCOMPARE(memo(m)->toPlainText(), QString());
        QCOMPARE(edMessage()->text(), QStringLiteral("GALE 8"));
    }

    // The numbers follow each other once the station has its letter, a send
    // that did not go out whole keeps its number, and the letter is kept.
    void serialsFollowAndTheStationIsKept()
    {
        station()->setCurrentText(QStringLiteral("E"));
        QCOMPARE(form->identity(), (navtex::Identity{'E', 'A', 1}));
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        QCOMPARE(serial()->value(), 1); // the same stream may go out again
        click("buModif");
        QCOMPARE(serial()->value(), 2);

        modulator->FailAfterAccesses(400);
        generate(QStringLiteral("FOG"));
        send();
        QCOMPARE(state(), QStringLiteral("0110"));
        click("buModif");
        QCOMPARE(serial()->value(), 2); // a send that failed did not use its number

        chooseSubject('B');
        QCOMPARE(serial()->value(), 1);
        chooseSubject('A');
        QCOMPARE(serial()->value(), 2);

        open();
        QCOMPARE(form->identity(), (navtex::Identity{'E', 'A', 2}));

        const auto entries = journal();
        QCOMPARE(entries.size(), std::size_t{2});
        QCOMPARE(entries[0].identity.Text(), std::string("EA02"));
        QCOMPARE(entries[0].OutcomeText(), std::string("sortie en défaut"));
        QCOMPARE(entries[1].identity.Text(), std::string("EA01"));
        QCOMPARE(entries[1].text, std::string("GALE 8"));
        QCOMPARE(entries[1].OutcomeText(), std::string("terminée"));
        QCOMPARE(entries[1].program, std::string("navtex-station"));
        QVERIFY2(entries[1].output.rfind("port parallèle", 0) == 0, entries[1].output.c_str());
        QCOMPARE(entries[1].charactersSent, 109L);
    }

    // Messages in force under the station's letter would go out under a
    // letter no longer its own: the window asks before it changes it, keeps
    // the letter when told to, and renumbers them when told so.
    void theLetterChangesUnderMessagesInForceOnlyRenumbered()
    {
        station()->setCurrentText(QStringLiteral("E"));
        {
            navtex::station::Journal file(navtex::station::Journal::DefaultPath());
            navtex::station::MessageStore store(file);
            navtex::station::PutMessageInForce(file, store, {'E', 'A', std::nullopt, navtex::station::Priority::Routine,
                                                             "GALE 8", file.Now(), std::nullopt});
        }
        answerQuestions(1);
        station()->setCurrentText(QStringLiteral("F"));
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(QStringLiteral("EA01")), qPrintable(questions[0]));
        QVERIFY2(questions[0].endsWith(QStringLiteral("Renuméroter sous la lettre F / Garder la lettre E")),
                 qPrintable(questions[0]));
        QCOMPARE(station()->currentText(), QStringLiteral("E"));
        QCOMPARE(navtex::station::Journal(navtex::station::Journal::DefaultPath()).Setting("station"), "E");

        answerQuestions(0);
        station()->setCurrentText(QStringLiteral("F"));
        QCOMPARE(station()->currentText(), QStringLiteral("F"));
        QCOMPARE(warnings.value(0), QStringLiteral("Station F : EA01 devient FA01."));
        navtex::station::Journal file(navtex::station::Journal::DefaultPath());
        QCOMPARE(file.Setting("station"), "F");
        QCOMPARE(navtex::station::MessageStore(file).InForce(file.Now()).at(0).identity.Text(), std::string("FA01"));
    }

    // Off the air the station's numbers stay free, but whoever listens to
    // the file or the line keeps the one that went: the next message there
    // takes the number after it, and a new window starts from the free one.
    void offTheAirTheNextMessageTakesTheNextNumber()
    {
        QTemporaryDir dir;
        form = std::make_unique<TForm1>(std::make_unique<navtex::audio::FileOutput>(
            dir.filePath(QStringLiteral("essai.wav")).toStdString(), navtex::FskSettings{}));
        form->showWarning = [this](const QString& m) { warnings << m; };
        form->showError = [this](const QString& m) { errors << m; };
        form->show();
        QTRY_VERIFY(!form->portBusy());
        station()->setCurrentText(QStringLiteral("E"));
        QCOMPARE(serial()->value(), 1);
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        click("buModif");
        QCOMPARE(serial()->value(), 2);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("")));
        open();
        station()->setCurrentText(QStringLiteral("E"));
        QCOMPARE(serial()->value(), 1);
    }

    void repeatedNumberWithAnotherTextIsWarned_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("sentAs");
        QTest::newRow("take the next number") << 0 << "EA02";
        QTest::newRow("send all the same") << 1 << "EA01";
        QTest::newRow("do not send") << 2 << "";
    }
    void repeatedNumberWithAnotherTextIsWarned()
    {
        QFETCH(int, answer);
        QFETCH(QString, sentAs);
        station()->setCurrentText(QStringLiteral("E"));
        generate(QStringLiteral("GALE 8"));
        send();
        // The same message again is a repeat: no question.
        send();
        QVERIFY2(questions.isEmpty(), qPrintable(questions.join("")));
        click("buModif");
        serial()->setValue(1);
        generate(QStringLiteral("GALE 9"));
        answerQuestions(answer);
        send();
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(QStringLiteral("Le message EA01 est déjà parti en entier le ")), qPrintable(questions[0]));
        QVERIFY2(questions[0].contains(QStringLiteral("« GALE 8 »")), qPrintable(questions[0]));
        QVERIFY2(questions[0].contains(QStringLiteral("écarteront")), qPrintable(questions[0]));
        QVERIFY2(questions[0].contains(QStringLiteral("Émettre sous le numéro 02")), qPrintable(questions[0]));
        const auto entries = journal();
        if (sentAs.isEmpty()) {
            QCOMPARE(entries.size(), std::size_t{2});
            QCOMPARE(state(), QStringLiteral("0100"));
            return;
        }
        QCOMPARE(entries.size(), std::size_t{3});
        QCOMPARE(QString::fromStdString(entries[0].identity.Text()), sentAs);
        QCOMPARE(entries[0].text, std::string("GALE 9"));
        QCOMPARE(state(), QStringLiteral("0111"));
        QCOMPARE(serial()->value(), sentAs.right(2).toInt());
    }

    // A journal that cannot be opened: the operator is told, with the file
    // and why, before anything goes out, and chooses.
    void unusableJournalIsSaidBeforeTheSend()
    {
        QFile plain(dataHome->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        qputenv("XDG_DATA_HOME", plain.fileName().toUtf8());
        open();
        generate(QStringLiteral("GALE 8"));
        modulator->ClearRecord();
        send();
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(QStringLiteral("« %1/navtex-station/journal.sqlite »").arg(plain.fileName())),
                 qPrintable(questions[0]));
        QVERIFY2(questions[0].contains(QStringLiteral("n'est pas un dossier")), qPrintable(questions[0]));
        QVERIFY2(questions[0].contains(QStringLiteral("ne sera pas inscrite")), qPrintable(questions[0]));
        QCOMPARE(state(), QStringLiteral("0100"));
        QVERIFY(modulator->WrittenBits().empty());

        answerQuestions(0);
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        QVERIFY(!modulator->WrittenBits().empty());
    }

    void journalWindowShowsTheSendsAndExportsThem()
    {
        station()->setCurrentText(QStringLiteral("E"));
        generate(QStringLiteral("WIND 5, \"GUSTS\" 7"));
        send();
        click("buModif");
        generate(QStringLiteral("FOG"));
        send();
        click("buJournal");
        JournalWindow* window = form->journalWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Journal des émissions"));
        QCOMPARE(window->rowCount(), 2);
        QCOMPARE(window->cell(0, 1), QStringLiteral("EA02"));
        QCOMPARE(window->cell(0, 4), QStringLiteral("FOG"));
        // As ships printed it.
        QCOMPARE(window->cell(1, 4), QStringLiteral("WIND 5, 'GUSTS' 7"));
        QCOMPARE(window->cell(1, 2), QStringLiteral("terminée"));
        // The result is read at the window's own size, without scrolling.
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("twJournal"));
        QCOMPARE(window->size(), QSize(800, 360));
        QVERIFY(table->horizontalHeader()->sectionViewportPosition(3) + table->columnWidth(3) <=
                table->viewport()->width());

        QStringList windowErrors;
        window->showError = [&](const QString& m) { windowErrors << m; };
        const QString path = dataHome->filePath(QStringLiteral("export.csv"));
        window->askExportPath = [&] { return path; };
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("buExporter")), Qt::LeftButton);
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // French spreadsheets: the byte-order mark, then semicolons.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4); // header, two entries, and the end of the last line
        QVERIFY(lines[0].startsWith(QStringLiteral("début (UTC);fin (UTC);identité;texte;texte tapé;sortie;")));
        QVERIFY2(lines[2].contains(QStringLiteral(";EA01;WIND 5, 'GUSTS' 7;\"WIND 5, \"\"GUSTS\"\" 7\";")),
                 qPrintable(lines[2]));

        QVERIFY(!window->exportTo(dataHome->filePath(QStringLiteral("missing/export.csv"))));
        QCOMPARE(windowErrors.size(), 1);
        QVERIFY2(windowErrors[0].contains(QStringLiteral("ce fichier ou ce dossier n'existe pas")), qPrintable(windowErrors[0]));
    }

    // Any output: here a sound file. The window names it on its output
    // line, and a send writes the whole emission.
    void sendsOnAnotherOutputAndNamesIt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("emission.wav"));
        form = std::make_unique<TForm1>(std::make_unique<navtex::audio::FileOutput>(path.toStdString(), navtex::FskSettings{}));
        form->showWarning = [this](const QString& m) { warnings << m; };
        form->showError = [this](const QString& m) { errors << m; };
        form->show();
        QTRY_VERIFY(!form->portBusy());
        QCOMPARE(get<QLabel>("laSortie")->text(), QStringLiteral("Sortie : fichier son « %1 »").arg(path));
        QVERIFY2(!get<QCheckBox>("cbControle")->isEnabled(), "a file is not on the air: nothing to listen to");
        QVERIFY(get<QLabel>("laSortie")->geometry().top() >= 300); // below every control of the layout
        generate(QStringLiteral("GALE 8"));
        send();
        QCOMPARE(state(), QStringLiteral("0111"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("")));
        SF_INFO info{};
        SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
        QVERIFY(file);
        sf_close(file);
        QCOMPARE(info.frames, sf_count_t{7 * (2 * 31 + 47) * 480}); // 109 characters of 7 bits, 480 samples a bit
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
