#include "TForm1.h"

#include "Ieee1284Port.h"
#include "TextCheck.h"
#include "WindowFont.h"
#include "ui_TForm1.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QSignalBlocker>
#include <QKeyEvent>
#include <QShortcut>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace {

constexpr int POLL_INTERVAL_MS = 100;

// The program's name in the journal.
constexpr const char* PROGRAM = "navtex-station";
// Where the station letter is kept between runs.
constexpr const char* STATION_SETTING = "station";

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

// A progress dialog that never ends a send by a key or its close button:
// Escape and closing ask, as "Annuler" does.
class SendProgressDialog : public QProgressDialog {
public:
    SendProgressDialog(QWidget* parent, std::function<void()> ask)
        : QProgressDialog(parent)
        , m_ask(std::move(ask))
    {
    }

    void reject() override { m_ask(); }

    // After setCancelButton: the dialog's own Escape shortcut would cancel
    // at once; Escape is taken here instead.
    void TakeEscape()
    {
        for (QShortcut* shortcut : findChildren<QShortcut*>())
            shortcut->setEnabled(false);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();
            m_ask();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QProgressDialog::keyPressEvent(event);
        }
    }

    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        m_ask();
    }

private:
    std::function<void()> m_ask;
};

} // namespace

TForm1::TForm1(std::unique_ptr<navtex::port::PortIO> port, QWidget* owner)
    : QWidget(owner)
    , DLPortIO1(std::move(port))
    , m_ui(std::make_unique<Ui::TForm1>())
{
    // Before the controls exist, so that every one of them takes it.
    setFont(WindowFont());
    m_ui->setupUi(this);
    if (!DLPortIO1)
        DLPortIO1 = std::make_unique<navtex::port::Ieee1284Port>(property("portName").toString().toStdString());
    auto parallel = std::make_unique<navtex::ParallelOutput>(*DLPortIO1);
    m_parallel = parallel.get();
    m_output = std::move(parallel);
    SetUp();
}

TForm1::TForm1(std::unique_ptr<navtex::Output> output, QWidget* owner)
    : QWidget(owner)
    , m_ui(std::make_unique<Ui::TForm1>())
    , m_output(std::move(output))
{
    setFont(WindowFont());
    m_ui->setupUi(this);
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

    SetUpIdentity();

    connect(m_ui->edMessage, &QLineEdit::textChanged, this, [this] { Guarded([this] { edMessageChange(); }); });
    connect(m_ui->buVerification, &QPushButton::clicked, this, [this] { Guarded([this] { buVerificationClick(); }); });
    connect(m_ui->buEnvoi, &QPushButton::clicked, this, [this] { Guarded([this] { buEnvoiClick(); }); });
    connect(m_ui->buModif, &QPushButton::clicked, this, [this] { Guarded([this] { buModifClick(); }); });
    connect(m_ui->cbStation, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { cbStationChange(); }); });
    connect(m_ui->cbObjet, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { cbObjetChange(); }); });
    connect(m_ui->csNumero, &QSpinBox::valueChanged, this, [this] { Guarded([this] { csNumeroChange(); }); });
    connect(m_ui->buJournal, &QPushButton::clicked, this, [this] { Guarded([this] { buJournalClick(); }); });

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
    if (m_parallel)
        m_parallel->SetTimeSource(std::move(now));
}

TForm1::~TForm1()
{
    // Ends a send at the next character, or at once if the clock is gone,
    // before the output and the port go.
    m_worker.reset();
    m_output.reset();
    m_journal.reset();
}

void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QString());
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
    const navtex::Identity id = identity();
    m_ui->meMessage->setPlainText(FromStd(navtex::HexEntries(check.ascii)));
    // The NAVTEX display follows what the memo already holds.
    const std::string navtexEntries = navtex::EncodeMessage(m_buffers, check.ascii);
    m_ui->meCodeNavtex->setPlainText(m_ui->meCodeNavtex->toPlainText() + FromStd(navtexEntries));
    navtex::AssembleMessage(m_buffers, id);
    m_generatedId = id;
    m_generatedText = check.ascii;
    m_ui->meModeB->setPlainText(FromStd(navtex::BuildModeB(m_buffers)));
    m_ui->buVerification->hide();
    m_ui->buEnvoi->show();
}

void TForm1::buEnvoiClick()
{
    if (m_sending || !ConfirmIdentity())
        return;
    std::optional<std::int64_t> entry;
    if (!Record(entry))
        return;
    const long total = static_cast<long>(navtex::EmissionCharacters(m_buffers.ModeBBuffer).size());
    m_sending = true;
    // The text and the identity stay as they were generated until the send has ended.
    m_ui->edMessage->setReadOnly(true);
    EnableIdentity(false);
    m_worker->StartSend(m_buffers.ModeBBuffer, entry ? m_journal.get() : nullptr, entry.value_or(0));
    if (m_journalWindow)
        m_journalWindow->refresh();

    // Window-modal: the window keeps repainting but takes no other input, so
    // the workflow moves stay those of a send that runs to its end.
    auto* dialog = new SendProgressDialog(this, [this] { AskToCancel(); });
    m_progress = dialog;
    dialog->setWindowTitle(windowTitle());
    dialog->setLabelText(QStringLiteral("Émission du message en cours…"));
    // The bar is ours and set directly: QProgressDialog::setValue of a modal
    // dialog runs the event loop, and with it anything, under the caller.
    m_progressBar = new QProgressBar(dialog);
    m_progressBar->setRange(0, static_cast<int>(total));
    m_progressBar->setValue(0);
    dialog->setBar(m_progressBar);
    auto* annuler = new QPushButton(QStringLiteral("Annuler"), dialog);
    // Enter must not stop a broadcast: no default button.
    annuler->setAutoDefault(false);
    annuler->setDefault(false);
    dialog->setCancelButton(annuler);
    dialog->TakeEscape();
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // The dialog stays until the modulator has had its closing character.
    disconnect(dialog, &QProgressDialog::canceled, dialog, &QProgressDialog::cancel);
    connect(dialog, &QProgressDialog::canceled, this, [this] { AskToCancel(); });
    dialog->show();
    m_poll->start(POLL_INTERVAL_MS);
}

void TForm1::AskToCancel()
{
    if (!m_sending || !m_progress)
        return;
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
        if (box->clickedButton() != box->button(QMessageBox::Yes) || !m_sending || !m_progress)
            return;
        m_worker->RequestCancel();
        m_progress->setLabelText(QStringLiteral("Annulation : fin du caractère en cours…"));
        if (auto* button = m_progress->findChild<QPushButton*>())
            button->setEnabled(false);
    });
    box->open();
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

    if (m_sending && m_progress && m_progressBar) {
        const long sent = m_worker->CharactersSent();
        auto* button = m_progress->findChild<QPushButton*>();
        if (button && button->isEnabled())
            m_progress->setLabelText(QStringLiteral("Émission du message : %1 caractères sur %2")
                                         .arg(French(sent), French(m_progressBar->maximum())));
        m_progressBar->setValue(static_cast<int>(sent));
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
                  QStringLiteral("\n\nLa fenêtre reste utilisable pour préparer les messages ; "
                                 "l'émission réessaiera d'ouvrir la sortie."));
}

void TForm1::TransmissionEnded(const navtex::station::JobEnding& ending)
{
    const navtex::TransmissionResult& result = ending.result;
    m_sending = false;
    m_ui->edMessage->setReadOnly(false);
    EnableIdentity(true);
    if (result.outcome == navtex::Outcome::Completed && m_generatedId.serial != 0)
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
        m_progressBar = nullptr;
    }
    m_ui->buModif->show();
    if (result.outcome == navtex::Outcome::Completed) {
        m_ui->laFinTransmission->show();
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
    // The number went out: the next message takes the next one.
    if (m_serialUsed) {
        m_serialUsed = false;
        ProposeSerial();
    }
}

navtex::Identity TForm1::identity() const
{
    const QString station = m_ui->cbStation->currentText();
    const QString subject = m_ui->cbObjet->currentData().toString();
    return {station.isEmpty() ? 'Y' : station[0].toLatin1(), subject.isEmpty() ? 'A' : subject[0].toLatin1(),
            m_ui->csNumero->value()};
}

void TForm1::SetUpIdentity()
{
    const QSignalBlocker blockStation(m_ui->cbStation);
    const QSignalBlocker blockSubject(m_ui->cbObjet);
    const QSignalBlocker blockSerial(m_ui->csNumero);
    for (char c = 'A'; c <= 'Z'; ++c)
        m_ui->cbStation->addItem(QString(QLatin1Char(c)));
    for (const navtex::Subject& subject : navtex::SUBJECTS)
        m_ui->cbObjet->addItem(
            QStringLiteral("%1 — %2").arg(QString(QLatin1Char(subject.letter)), QString::fromUtf8(subject.name)),
            QString(QLatin1Char(subject.letter)));
    // Until the station has its letter, every message goes out as YA00, as
    // it always did; once it has one, the numbers follow each other.
    const navtex::Identity unset;
    m_ui->cbStation->setCurrentText(QString(QLatin1Char(unset.station)));
    m_ui->cbObjet->setCurrentIndex(m_ui->cbObjet->findData(QString(QLatin1Char(unset.subject))));
    m_ui->csNumero->setValue(unset.serial);
    if (!OpenJournal())
        return;
    try {
        const auto letter = m_journal->Setting(STATION_SETTING);
        if (letter && letter->size() == 1 && (*letter)[0] >= 'A' && (*letter)[0] <= 'Z') {
            m_ui->cbStation->setCurrentText(FromStd(*letter));
            ProposeSerial();
        }
    } catch (const navtex::station::JournalError& e) {
        // Said at the first send, which cannot be recorded either.
        m_journalError = e.what();
    }
}

bool TForm1::OpenJournal()
{
    if (m_journal)
        return true;
    try {
        m_journal = std::make_unique<navtex::station::Journal>(navtex::station::Journal::DefaultPath());
        m_journalError.clear();
        return true;
    } catch (const navtex::station::JournalError& e) {
        m_journalError = e.what();
        return false;
    }
}

void TForm1::ProposeSerial()
{
    const navtex::Identity id = identity();
    int serial = navtex::FollowingSerial(0);
    if (OpenJournal()) {
        try {
            serial = m_journal->ProposedSerial(id.station, id.subject);
        } catch (const navtex::station::JournalError& e) {
            m_journalError = e.what();
        }
    }
    const QSignalBlocker block(m_ui->csNumero);
    m_ui->csNumero->setValue(serial);
}

void TForm1::IdentityChange()
{
    if (Generated() && !m_sending)
        buModifClick();
}

void TForm1::cbStationChange()
{
    if (OpenJournal()) {
        try {
            m_journal->SetSetting(STATION_SETTING, identity().Text().substr(0, 1));
        } catch (const navtex::station::JournalError& e) {
            m_journalError = e.what();
        }
    }
    ProposeSerial();
    IdentityChange();
}

void TForm1::cbObjetChange()
{
    ProposeSerial();
    IdentityChange();
}

void TForm1::csNumeroChange()
{
    // The operator's own number: kept when the message is modified.
    m_serialUsed = false;
    IdentityChange();
}

void TForm1::EnableIdentity(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(m_ui->cbStation), static_cast<QWidget*>(m_ui->cbObjet),
                       static_cast<QWidget*>(m_ui->csNumero)})
        w->setEnabled(enabled);
}

bool TForm1::ConfirmIdentity()
{
    std::optional<navtex::station::JournalEntry> earlier;
    int next = 0;
    try {
        if (!OpenJournal())
            return true; // Record says so next
        earlier = m_journal->RecentConflict(m_generatedId, m_generatedText);
        if (!earlier)
            return true;
        next = m_journal->ProposedSerial(m_generatedId.station, m_generatedId.subject);
    } catch (const navtex::station::JournalError&) {
        return true;
    }
    const QString nextText = QStringLiteral("%1").arg(next, 2, 10, QLatin1Char('0'));
    const QString message =
        QStringLiteral("Le message %1 est déjà parti en entier le %2 UTC, avec un autre texte :\n« %3 »\n\n"
                       "Les récepteurs qui l'ont imprimé écarteront ce message-ci comme déjà reçu, pendant "
                       "72 heures. Le prochain numéro libre est %4.")
            .arg(FromStd(m_generatedId.Text()), FromStd(navtex::station::FormatTime(earlier->endedAt)),
                 FromStd(earlier->text), nextText);
    const int answer = ask(message,
                           {QStringLiteral("Émettre sous le numéro %1").arg(nextText),
                            QStringLiteral("Émettre quand même"), QStringLiteral("Ne pas émettre")},
                           0);
    if (answer == 1)
        return true;
    if (answer != 0)
        return false;
    // A new number is a new message: back to editing, then generated again.
    m_ui->csNumero->setValue(next);
    buVerificationClick();
    return Generated() && m_generatedId.serial == next;
}

bool TForm1::Record(std::optional<std::int64_t>& entry)
{
    QString why;
    if (OpenJournal()) {
        try {
            const long total = static_cast<long>(navtex::EmissionCharacters(m_buffers.ModeBBuffer).size());
            entry = m_journal->Begin(m_generatedId, m_generatedText, m_output->Name(), PROGRAM, total);
            return true;
        } catch (const navtex::station::JournalError& e) {
            why = FromStd(e.what());
            // Opened afresh at the next send.
            m_journal.reset();
        }
    } else {
        why = FromStd(m_journalError);
    }
    const int answer = ask(why + QStringLiteral("\n\nCette émission ne sera pas inscrite au journal des émissions."),
                           {QStringLiteral("Émettre sans l'inscrire"), QStringLiteral("Ne pas émettre")}, 1);
    return answer == 0;
}

void TForm1::buJournalClick()
{
    if (!m_journalWindow) {
        m_journalWindow = new JournalWindow(
            [this] {
                if (!OpenJournal())
                    throw navtex::station::JournalError(m_journalError);
                return m_journal->Entries();
            },
            this);
        m_journalWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_journalWindow->refresh();
    }
    m_journalWindow->show();
    m_journalWindow->raise();
    m_journalWindow->activateWindow();
}
