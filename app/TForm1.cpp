#include "TForm1.h"

#include "Ieee1284Port.h"
#include "TextCheck.h"
#include "WindowFont.h"
#include "ui_TForm1.h"

#include <QCloseEvent>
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

    connect(m_ui->edMessage, &QLineEdit::textChanged, this, [this] { Guarded([this] { edMessageChange(); }); });
    connect(m_ui->buVerification, &QPushButton::clicked, this, [this] { Guarded([this] { buVerificationClick(); }); });
    connect(m_ui->buEnvoi, &QPushButton::clicked, this, [this] { Guarded([this] { buEnvoiClick(); }); });
    connect(m_ui->buModif, &QPushButton::clicked, this, [this] { Guarded([this] { buModifClick(); }); });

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
    m_ui->meMessage->setPlainText(FromStd(navtex::HexEntries(check.ascii)));
    // The NAVTEX display follows what the memo already holds.
    const std::string navtexEntries = navtex::EncodeMessage(m_buffers, check.ascii);
    m_ui->meCodeNavtex->setPlainText(m_ui->meCodeNavtex->toPlainText() + FromStd(navtexEntries));
    navtex::AssembleMessage(m_buffers);
    m_ui->meModeB->setPlainText(FromStd(navtex::BuildModeB(m_buffers)));
    m_ui->buVerification->hide();
    m_ui->buEnvoi->show();
}

void TForm1::buEnvoiClick()
{
    if (m_sending)
        return;
    const long total = static_cast<long>(navtex::EmissionCharacters(m_buffers.ModeBBuffer).size());
    m_sending = true;
    // The text stays as it was generated until the send has ended.
    m_ui->edMessage->setReadOnly(true);
    m_worker->StartSend(m_buffers.ModeBBuffer);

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
            TransmissionEnded(ending->result);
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

void TForm1::TransmissionEnded(const navtex::TransmissionResult& result)
{
    m_sending = false;
    m_ui->edMessage->setReadOnly(false);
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
}
