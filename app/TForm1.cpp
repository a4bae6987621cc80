// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm1.h"

#include "Ieee1284Port.h"
#include "SoundDevice.h"
#include "OutputMemory.h"
#include "ParallelOutput.h"
#include "StationOutputs.h"
#include "TextCheck.h"
#include "WindowFont.h"
#include "ui_TForm1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QComboBox>
#include <QSignalBlocker>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

constexpr int POLL_INTERVAL_MS = 100;

std::u32string Ucs4(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    return std::u32string(points.begin(), points.end());
}

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString French(long n)
{
    return QLocale(QLocale::French, QLocale::France).toString(static_cast<qlonglong>(n));
}

} // namespace

TForm1::TForm1(std::unique_ptr<navtex::port::PortIO> port, QWidget* owner)
    : QWidget(owner)
    , m_ui(std::make_unique<Ui::TForm1>())
{
    // Before the controls exist, so that every one of them takes it.
    setFont(WindowFont());
    m_ui->setupUi(this);
    if (!port)
        port = std::make_unique<navtex::port::Ieee1284Port>(property("portName").toString().toStdString());
    DLPortIO1 = port.get();
    m_output = navtex::MakeParallelOutput(std::move(port));
    SetUp();
}

TForm1::TForm1(std::unique_ptr<navtex::Output> output, QWidget* owner)
    : QWidget(owner)
    , m_ui(std::make_unique<Ui::TForm1>())
    , m_output(std::move(output))
{
    setFont(WindowFont());
    m_ui->setupUi(this);
    if (auto* parallel = dynamic_cast<navtex::ParallelOutput*>(m_output.get()))
        DLPortIO1 = &parallel->Port();
    SetUp();
}

void TForm1::SetUp()
{
    // The description holds the client size; the frame comes on top of it.
    move(385, 175);
    // Each memo starts with one empty line (uic drops a text made only of a
    // line break), so the first NAVTEX entries begin on the second line.
    for (QPlainTextEdit* memo : {m_ui->meCodeNavtex, m_ui->meModeB, m_ui->meMessage})
        memo->setPlainText(QStringLiteral("\n"));
    m_ui->laSortie->setText(QStringLiteral("Sortie : ") + FromStd(m_output->Name()));
    for (QLabel* label : findChildren<QLabel*>())
        if (label != m_ui->laSortie)
            label->resize(label->sizeHint().width(), label->height());
    // The layout as drawn is the smallest the window gets.
    m_baseSize = size();
    setMinimumSize(m_baseSize);
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        m_baseLayout.append({w, w->geometry()});

    showError = [this](const QString& message) {
        QMessageBox::critical(this, windowTitle(), message);
    };
    showWarning = [this](const QString& message) {
        QMessageBox::warning(this, windowTitle(), message);
    };
    ask = [this](const QString& message, const QStringList& answers, int defaultAnswer) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), message, QMessageBox::NoButton, this);
        QList<QPushButton*> buttons;
        for (const QString& answer : answers)
            buttons << box.addButton(answer, QMessageBox::AcceptRole);
        box.setDefaultButton(buttons.value(defaultAnswer));
        box.setEscapeButton(buttons.value(buttons.size() - 1));
        box.exec();
        return static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    };

    // The identity row and the off-air listening: small classes of their
    // own on the controls the description made.
    m_identity = std::make_unique<IdentityRow>(m_ui->cbStation, m_ui->cbObjet, m_ui->csNumero, m_station);
    m_listening = std::make_unique<OffAirListening>(m_ui->cbControle, m_ui->cbEntree, m_ui->laControle);
    m_identity->ask = [this](const QString& message, const QStringList& answers, int defaultAnswer) {
        return ask(message, answers, defaultAnswer);
    };
    m_identity->tell = [this](const QString& message) { showWarning(message); };
    m_identity->SetUp();
    // A damaged journal, or one set aside: said once the window is up.
    if (const std::string note = m_station.TakeOpeningNote(); !note.empty())
        QTimer::singleShot(0, this, [this, note] { showWarning(FromStd(note)); });
    m_listening->listInputs = [this] { return listInputs(); };
    m_listening->tell = [this](const QString& message) { showWarning(message); };

    connect(m_ui->edMessage, &QLineEdit::textChanged, this, [this] { Guarded([this] { edMessageChange(); }); });
    connect(m_ui->buVerification, &QPushButton::clicked, this, [this] { Guarded([this] { buVerificationClick(); }); });
    connect(m_ui->buEnvoi, &QPushButton::clicked, this, [this] { Guarded([this] { buEnvoiClick(); }); });
    connect(m_ui->buModif, &QPushButton::clicked, this, [this] { Guarded([this] { buModifClick(); }); });
    connect(m_ui->cbStation, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { cbStationChange(); }); });
    connect(m_ui->cbObjet, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { cbObjetChange(); }); });
    connect(m_ui->csNumero, &QSpinBox::valueChanged, this, [this] { Guarded([this] { csNumeroChange(); }); });
    connect(m_ui->buJournal, &QPushButton::clicked, this, [this] { Guarded([this] { buJournalClick(); }); });
    connect(m_ui->cbControle, &QCheckBox::toggled, this, [this] { Guarded([this] { cbControleClick(); }); });
    connect(m_ui->buMessages, &QPushButton::clicked, this, [this] { Guarded([this] { buMessagesClick(); }); });
    connect(m_ui->buSortie, &QPushButton::clicked, this, [this] { Guarded([this] { buSortieClick(); }); });
    connect(m_ui->buRecepteur, &QPushButton::clicked, this, [this] {
        if (m_openReceiver)
            m_openReceiver();
    });
    // A file or the simulated line is not on the air: there is nothing to listen to.
    m_listening->SetOutputOnAir(m_output->OnAir());
    m_choice.kind = navtex::OutputChoice::Kind::Parallel;
    m_choice.portName = property("portName").toString().toStdString();
    makeOutput = [](const navtex::OutputChoice& choice) { return navtex::MakeOutput(choice); };
    listOutputs = [] {
        OutputDialog::Lists lists;
        QStringList problems;
        try {
            // The name first: the choice takes the first word.
            for (const auto& p : navtex::port::ListPorts())
                lists.ports << FromStd(p.name) + (p.usable ? QString() : QStringLiteral(" (inutilisable)"));
        } catch (const std::exception& e) {
            problems << FromStd(e.what());
        }
        try {
            for (const auto& d : navtex::audio::ListOutputDevices())
                lists.cards << FromStd(d.name);
        } catch (const std::exception& e) {
            problems << FromStd(e.what());
        }
        lists.note = problems.join(QLatin1Char('\n'));
        return lists;
    };
    listInputs = [] {
        QStringList names;
        for (const auto& input : navtex::audio::ListInputDevices())
            names << QString::fromStdString(input.name);
        return names;
    };

    m_ui->edMessage->setFocus();

    m_worker = std::make_unique<navtex::station::SendWorker>(*m_output);
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [this] { Guarded([this] { Poll(); }); });
    // Opening a port or a device can block: the worker does it while the
    // window opens.
    m_worker->StartPrepare();
    m_poll->start(POLL_INTERVAL_MS);
}

void TForm1::setTimeSource(navtex::Transmitter::TimeSource now)
{
    if (auto* parallel = dynamic_cast<navtex::ParallelOutput*>(m_output.get()))
        parallel->SetTimeSource(std::move(now));
}

TForm1::~TForm1()
{
    // Ends a send at the next character, or at once if the clock is gone,
    // before the output and the port go.
    m_worker.reset();
    m_output.reset();
}

void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QStringLiteral("Une erreur inattendue, sans explication, a interrompu cette action. Rien d'autre "
                                 "n'a changé ; si elle revient, notez ce que vous faisiez et signalez-la."));
    }
}

bool TForm1::Generated() const
{
    return m_ui->buVerification->isHidden();
}

void TForm1::edMessageChange()
{
    // Counted in characters as the operator sees them, never clamped.
    const auto length = m_ui->edMessage->text().toUcs4().size();
    m_ui->csNbCarac->setValue(static_cast<int>(std::min<qsizetype>(length, m_ui->csNbCarac->maximum())));
    // What goes on air is always what the field shows: a changed text is a
    // new message, to be generated again.
    if (Generated() && !m_sending)
        buModifClick();
}

void TForm1::buVerificationClick()
{
    const navtex::TextCheck check = navtex::CheckText(Ucs4(m_ui->edMessage->text()));
    if (!check.Accepted()) {
        showWarning(FromStd(check.FrenchReason()));
        return;
    }
    const navtex::Identity id = m_identity->Identity();
    m_ui->meMessage->setPlainText(FromStd(navtex::HexEntries(check.ascii)));
    // The NAVTEX display follows what the memo already holds.
    const std::string navtexEntries = navtex::EncodeMessage(m_buffers, check.ascii);
    m_ui->meCodeNavtex->setPlainText(m_ui->meCodeNavtex->toPlainText() + FromStd(navtexEntries));
    navtex::AssembleMessage(m_buffers, id);
    m_ui->meModeB->setPlainText(FromStd(navtex::BuildModeB(m_buffers)));
    // What goes on the air is what the displays show: the buffers' own
    // stream, not encoded again.
    m_emission = navtex::MakeEmission(m_buffers, id, check.ascii, m_choice.PhasingCharacters());
    m_ui->buVerification->hide();
    m_ui->buEnvoi->show();
}

void TForm1::buEnvoiClick()
{
    if (m_sending || !m_emission || !ConfirmEmpty() || !ConfirmIdentity())
        return;
    // The phasing is the output's: chosen there after generating, it is
    // taken now.
    if (m_emission->phasing != m_choice.PhasingCharacters())
        m_emission = navtex::MakeEmission(m_buffers, m_emission->identity, m_emission->typed, m_choice.PhasingCharacters());
    std::optional<std::int64_t> entry;
    if (!Record(entry))
        return;
    m_sending = true;
    // The text and the identity stay as they were generated until the send has ended.
    m_ui->edMessage->setReadOnly(true);
    m_identity->Enable(false);
    const std::optional<navtex::audio::MonitorChoice> monitor = m_listening->Choice();
    m_listening->Freeze();
    m_ui->buSortie->setEnabled(false);
    m_worker->StartSend(*m_emission, entry ? &m_station : nullptr, entry, monitor);
    if (m_journalWindow)
        m_journalWindow->refresh();
    m_progress = new SendProgressDialog(this, m_emission->Total(), [this] { AskToCancel(); });
    m_progress->show();
    m_poll->start(POLL_INTERVAL_MS);
}

void TForm1::AskToCancel(bool thenClose)
{
    if (!m_sending || !m_progress)
        return;
    if (thenClose)
        m_closeOnYes = true;
    if (m_cancelQuestion) {
        m_cancelQuestion->raise();
        return;
    }
    // Asked without a nested event loop: the send goes on meanwhile and may
    // end while the question is open.
    auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), QStringLiteral("Interrompre l'émission ?"),
                                QMessageBox::Yes | QMessageBox::No, m_progress);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Oui"));
    box->button(QMessageBox::No)->setText(QStringLiteral("Non"));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_cancelQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box] {
        const bool close = m_closeOnYes;
        m_closeOnYes = false;
        if (box->clickedButton() != box->button(QMessageBox::Yes) || !m_sending || !m_progress)
            return;
        CancelNow(close);
    });
    box->open();
}

void TForm1::CancelNow(bool thenClose)
{
    m_closeWhenEnded = m_closeWhenEnded || thenClose;
    m_worker->RequestCancel();
    if (m_progress)
        m_progress->Cancelling();
}

void TForm1::endAndClose()
{
    m_silentEnd = true;
    if (!m_sending) {
        close();
        return;
    }
    if (m_cancelQuestion) {
        m_cancelQuestion->hide();
        m_cancelQuestion->deleteLater();
        m_cancelQuestion = nullptr;
    }
    CancelNow(true);
}

void TForm1::setReceiverOpener(std::function<void()> open)
{
    m_openReceiver = std::move(open);
    m_ui->buRecepteur->setVisible(static_cast<bool>(m_openReceiver));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!m_sending) {
        QWidget::closeEvent(event);
        return;
    }
    // What is on the air is not dropped by a click on the frame.
    event->ignore();
    if (!m_silentEnd)
        AskToCancel(true);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_baseLayout.isEmpty())
        return;
    // The three displays share the extra width and take the extra height;
    // what is beside or below them follows; the text and output lines widen.
    const int dw = std::max(0, width() - m_baseSize.width());
    const int dh = std::max(0, height() - m_baseSize.height());
    const QWidget* columns[] = {m_ui->meMessage, m_ui->meCodeNavtex, m_ui->meModeB};
    const QWidget* headings[] = {m_ui->Label3, m_ui->Label4, m_ui->Label5};
    const int share = dw / 3;
    for (const auto& [w, base] : m_baseLayout) {
        QRect r = base;
        for (int c = 0; c < 3; ++c) {
            if (w == columns[c]) {
                r.translate(c * share, 0);
                r.setWidth(base.width() + share);
                r.setHeight(base.height() + dh);
            } else if (w == headings[c]) {
                r.translate(c * share, 0);
            }
        }
        if (w == m_ui->edMessage || w == m_ui->laSortie)
            r.setWidth(base.width() + dw);
        else if (w == m_ui->buJournal || w == m_ui->buMessages || w == m_ui->buSortie)
            r.translate(dw, 0);
        if (base.top() > m_ui->meMessage->y() + 10 && !std::count(std::begin(columns), std::end(columns), w))
            r.translate(0, dh);
        w->setGeometry(r);
    }
}

bool TForm1::ConfirmEmpty()
{
    if (!m_emission || !m_emission->typed.empty())
        return true;
    const QString message =
        QStringLiteral("Le message est vide : les navires n'imprimeront que son en-tête « ZCZC %1 » et sa fin "
                       "« NNNN ».\n\nÉmettre ce message vide ?")
            .arg(FromStd(m_emission->identity.Text()));
    return ask(message, {QStringLiteral("Émettre le message vide"), QStringLiteral("Ne pas émettre")}, 1) == 0;
}

void TForm1::Poll()
{
    // Never re-entered: whatever a step below runs, the endings are taken
    // here only, once that step is over.
    if (m_polling)
        return;
    m_polling = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_polling};

    if (m_sending && m_progress) {
        const long sent = m_worker->CharactersSent();
        if (!m_progress->CancelAsked())
            m_progress->setLabelText(QStringLiteral("Émission du message : %1 caractères sur %2")
                                         .arg(French(sent), French(m_progress->Bar()->maximum())));
        m_progress->Bar()->setValue(static_cast<int>(sent));
    }
    while (auto ending = m_worker->TakeEnding()) {
        if (ending->kind == navtex::station::JobEnding::Kind::Prepared)
            PortPrepared(*ending);
        else
            TransmissionEnded(*ending);
    }
    if (!m_worker->Busy() && !m_sending)
        m_poll->stop();
}

void TForm1::PortPrepared(const navtex::station::JobEnding& ending)
{
    // A missing output must not keep the operator from preparing messages.
    if (!ending.ready)
        showError(FromStd(ending.reason) +
                  QStringLiteral("\n\nLa fenêtre reste utilisable pour préparer les messages. Choisissez "
                                 "une autre sortie avec « Autre sortie… », ou l'émission essaiera de nouveau "
                                 "d'ouvrir celle-ci."));
}

void TForm1::TransmissionEnded(const navtex::station::JobEnding& ending)
{
    const navtex::TransmissionResult& result = ending.result;
    m_sending = false;
    m_ui->edMessage->setReadOnly(false);
    m_identity->Enable(true);
    m_listening->Thaw(m_output->OnAir());
    m_ui->buSortie->setEnabled(true);
    if (result.outcome == navtex::Outcome::Completed && m_emission && m_emission->identity.serial != 0)
        m_serialUsed = true;
    if (m_journalWindow)
        m_journalWindow->refresh();
    if (!ending.journalError.empty())
        showWarning(FromStd(ending.journalError) +
                    QStringLiteral("\n\nLa fin de cette émission n'a pas pu être inscrite : le journal la "
                                   "montre interrompue."));
    // Hidden now, deleted once back in the main event loop: nothing that
    // runs at this moment may still be using them.
    if (m_cancelQuestion) {
        m_cancelQuestion->hide();
        m_cancelQuestion->deleteLater();
        m_cancelQuestion = nullptr;
    }
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    m_ui->buModif->show();
    ShowOffAirCheck(result);
    if (m_closeWhenEnded) {
        // Closed as asked once the send is over: the journal has its end.
        m_closeWhenEnded = false;
        QTimer::singleShot(0, this, &QWidget::close);
        if (m_silentEnd)
            return;
    }
    if (result.outcome == navtex::Outcome::Completed) {
        m_ui->laFinTransmission->show();
        if (result.offAir && !result.offAir->Conforming())
            showWarning(FromStd(result.offAir->Text()) + QStringLiteral(".") +
                        (result.offAir->heard.empty()
                             ? QString()
                             : QStringLiteral("\n\nEntendu :\n") + FromStd(result.offAir->heard)));
        return;
    }
    m_ui->laFinTransmission->hide();
    const QString reason = FromStd(result.reason);
    if (result.outcome == navtex::Outcome::Cancelled)
        showWarning(reason);
    else
        showError(reason);
}

void TForm1::buModifClick()
{
    m_ui->buEnvoi->hide();
    m_ui->buModif->hide();
    m_ui->buVerification->show();
    m_ui->laFinTransmission->hide();
    m_ui->meCodeNavtex->clear();
    m_ui->meMessage->clear();
    m_ui->meModeB->clear();
    // The number went out: the next message takes the station's next one.
    if (m_serialUsed) {
        m_serialUsed = false;
        m_identity->Sent(m_output->OnAir());
    }
}

navtex::Identity TForm1::identity() const
{
    return m_identity->Identity();
}

void TForm1::IdentityChange()
{
    if (Generated() && !m_sending)
        buModifClick();
}

void TForm1::cbStationChange()
{
    if (!m_identity->StationChosen())
        return;
    m_identity->ProposeSerial();
    IdentityChange();
}

void TForm1::cbObjetChange()
{
    m_identity->ProposeSerial();
    IdentityChange();
}

void TForm1::csNumeroChange()
{
    // The operator's own number: kept when the message is modified.
    m_serialUsed = false;
    IdentityChange();
}

bool TForm1::ConfirmIdentity()
{
    const auto repeated = m_station.CheckRepeat(*m_emission, *m_output);
    if (!repeated)
        return true;
    const navtex::Identity id = m_emission->identity;
    const QString nextText = QStringLiteral("%1").arg(repeated->nextFree, 2, 10, QLatin1Char('0'));
    const QString message =
        repeated->inForce
            ? QStringLiteral("Le message %1 est en vigueur dans la diffusion programmée, avec un autre texte :\n"
                             "« %2 »\n\nLes récepteurs qui ont imprimé l'un écarteront l'autre comme déjà reçu. "
                             "Le prochain numéro libre est %3.")
                  .arg(FromStd(id.Text()), FromStd(*repeated->inForce), nextText)
            : QStringLiteral("Le message %1 est déjà parti en entier le %2 UTC, avec un autre texte :\n« %3 »\n\n"
                             "Les récepteurs qui l'ont imprimé écarteront ce message-ci comme déjà reçu, pendant "
                             "72 heures. Le prochain numéro libre est %4.")
                  .arg(FromStd(id.Text()), FromStd(navtex::station::FormatTime(repeated->earlier.endedAt)),
                       FromStd(repeated->earlier.text), nextText);
    const int answer = ask(message,
                           {QStringLiteral("Émettre sous le numéro %1").arg(nextText),
                            QStringLiteral("Émettre quand même"), QStringLiteral("Ne pas émettre")},
                           0);
    if (answer == 1)
        return true;
    if (answer != 0)
        return false;
    // A new number is a new message: back to editing, then generated again.
    m_identity->SetSerial(repeated->nextFree);
    buVerificationClick();
    return Generated() && m_emission && m_emission->identity.serial == repeated->nextFree;
}

bool TForm1::Record(std::optional<std::int64_t>& entry)
{
    QString why;
    try {
        entry = m_station.Begin(*m_emission, *m_output);
        return true;
    } catch (const navtex::station::JournalError& e) {
        why = FromStd(e.what());
    }
    const int answer = ask(why + QStringLiteral("\n\nCette émission ne sera pas inscrite au journal des émissions."),
                           {QStringLiteral("Émettre sans l'inscrire"), QStringLiteral("Ne pas émettre")}, 1);
    return answer == 0;
}

void TForm1::buMessagesClick()
{
    if (!m_messagesWindow) {
        m_messagesWindow = new MessagesWindow(
            navtex::station::Journal::DefaultPath(),
            [] {
                return std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                    .count();
            },
            this);
        m_messagesWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_messagesWindow->refresh();
    }
    m_messagesWindow->show();
    m_messagesWindow->raise();
    m_messagesWindow->activateWindow();
}

void TForm1::setMonitorTones(double centreHz, bool reverse)
{
    m_listening->SetTones(centreHz, reverse);
}

void TForm1::listenWith(const QString& input)
{
    m_listening->ListenWith(input);
}

void TForm1::cbControleClick()
{
    m_listening->Toggled();
}

void TForm1::ShowOffAirCheck(const navtex::TransmissionResult& result)
{
    m_listening->Show(result);
}

void TForm1::buSortieClick()
{
    if (m_sending)
        return;
    if (m_outputDialog) {
        m_outputDialog->raise();
        return;
    }
    // Listed when asked: opening the sound system takes a moment.
    m_outputDialog = new OutputDialog(m_choice, FromStd(m_output->Name()), listOutputs(), this);
    m_outputDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_outputDialog, &QDialog::accepted, this, [this] {
        Guarded([this] {
            const navtex::OutputChoice chosen = m_outputDialog->choice();
            std::unique_ptr<navtex::Output> output;
            try {
                output = makeOutput(chosen);
            } catch (const std::exception& e) {
                showError(FromStd(e.what()) + QStringLiteral("\n\nLa station garde sa sortie : ") +
                          FromStd(m_output->Name()) + QStringLiteral("."));
                return;
            }
            if (!useOutput(std::move(output), chosen))
                showWarning(QStringLiteral("Une émission est en cours : la sortie ne change pas."));
            else
                RememberOutput(chosen);
        });
    });
    m_outputDialog->open();
}

bool TForm1::useOutput(std::unique_ptr<navtex::Output> output, const navtex::OutputChoice& choice)
{
    if (m_sending || !output)
        return false;
    // The old worker ends first: a preparation under way is waited for.
    m_worker.reset();
    DLPortIO1 = nullptr;
    m_output = std::move(output);
    if (auto* parallel = dynamic_cast<navtex::ParallelOutput*>(m_output.get()))
        DLPortIO1 = &parallel->Port();
    m_choice = choice;
    m_ui->laSortie->setText(QStringLiteral("Sortie : ") + FromStd(m_output->Name()));
    m_listening->Clear();
    // A file or the simulated line is not on the air: nothing to listen to.
    if (!m_output->OnAir())
        m_ui->cbControle->setChecked(false);
    m_listening->Thaw(m_output->OnAir());
    m_worker = std::make_unique<navtex::station::SendWorker>(*m_output);
    m_worker->StartPrepare();
    m_poll->start(POLL_INTERVAL_MS);
    return true;
}

void TForm1::buJournalClick()
{
    if (!m_journalWindow) {
        m_journalWindow = new JournalWindow([this] { return m_station.Entries(); }, this);
        m_journalWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_journalWindow->refresh();
    }
    m_journalWindow->show();
    m_journalWindow->raise();
    m_journalWindow->activateWindow();
}
