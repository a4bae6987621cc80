#include "TForm1.h"

#include "Ieee1284Port.h"
#include "TextCheck.h"
#include "WindowFont.h"
#include "ui_TForm1.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace {

std::u32string Ucs4(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    return std::u32string(points.begin(), points.end());
}

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TForm1::TForm1(std::unique_ptr<navtex::port::PortIO> port, QWidget* owner)
    : QWidget(owner)
    , DLPortIO1(std::move(port))
    , m_ui(std::make_unique<Ui::TForm1>())
{
    setFont(WindowFont());
    m_ui->setupUi(this);
    // The description holds the client size; the frame comes on top of it.
    move(385, 175);
    // Each memo starts with one empty line (uic drops a text made only of a
    // line break), so the first NAVTEX entries begin on the second line.
    for (QPlainTextEdit* memo : {m_ui->meCodeNavtex, m_ui->meModeB, m_ui->meMessage})
        memo->setPlainText(QStringLiteral("\n"));
    for (QLabel* label : findChildren<QLabel*>())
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

    if (!DLPortIO1)
        DLPortIO1 = std::make_unique<navtex::port::Ieee1284Port>(property("portName").toString().toStdString());
    // A missing port must not keep the operator from preparing messages:
    // say so once the window is up, and try again at the first send.
    QString reason;
    if (!PrepareThePort(&reason))
        QTimer::singleShot(0, this, [this, reason] {
            showError(reason + QStringLiteral("\n\nLa fenêtre reste utilisable pour préparer les messages ; "
                                              "l'émission réessaiera d'ouvrir le port."));
        });
}

TForm1::~TForm1()
{
    if (m_worker.joinable()) {
        // Ends at the next character, or at once if the clock is gone.
        m_transmitter->RequestCancel();
        m_worker.join();
    }
}

bool TForm1::PrepareThePort(QString* reason)
{
    try {
        navtex::PreparePort(*DLPortIO1);
        m_portReady = true;
    } catch (const navtex::port::PortError& e) {
        *reason = QString::fromUtf8(e.what());
    }
    return m_portReady;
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

void TForm1::edMessageChange()
{
    // Counted in characters as the operator sees them, never clamped.
    const auto length = m_ui->edMessage->text().toUcs4().size();
    m_ui->csNbCarac->setValue(static_cast<int>(std::min<qsizetype>(length, m_ui->csNbCarac->maximum())));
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
    if (m_worker.joinable())
        return;
    QString reason;
    if (!m_portReady && !PrepareThePort(&reason)) {
        showError(reason);
        return;
    }
    m_transmitter = std::make_unique<navtex::Transmitter>(*DLPortIO1, m_now);
    const long total = navtex::CharactersOnTheLine(m_buffers.ModeBBuffer);

    // Window-modal: the window keeps repainting but takes no other input, so
    // the workflow moves stay those of a send that runs to its end.
    m_progress = new QProgressDialog(this);
    m_progress->setWindowTitle(windowTitle());
    m_progress->setLabelText(QStringLiteral("Emission du message en cours…"));
    m_progress->setCancelButtonText(QStringLiteral("Annuler"));
    m_progress->setRange(0, static_cast<int>(total));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // The dialog stays until the modulator has had its closing character.
    disconnect(m_progress, &QProgressDialog::canceled, m_progress, &QProgressDialog::cancel);
    connect(m_progress, &QProgressDialog::canceled, this, [this] {
        m_transmitter->RequestCancel();
        m_progress->setLabelText(QStringLiteral("Annulation : fin du caractère en cours…"));
        if (auto* button = m_progress->findChild<QPushButton*>())
            button->setEnabled(false);
    });
    m_progressTimer = new QTimer(m_progress);
    connect(m_progressTimer, &QTimer::timeout, this, [this, total] {
        const long sent = m_transmitter->CharactersSent();
        m_progress->setValue(static_cast<int>(sent));
        auto* button = m_progress->findChild<QPushButton*>();
        if (button && button->isEnabled())
            m_progress->setLabelText(QStringLiteral("Emission du message : %1 caractères sur %2").arg(sent).arg(total));
    });
    m_progressTimer->start(100);
    m_progress->show();

    m_worker = std::thread([this, stream = m_buffers.ModeBBuffer] {
        const navtex::TransmissionResult result = m_transmitter->Send(stream);
        QMetaObject::invokeMethod(this, [this, result] { TransmissionEnded(result); }, Qt::QueuedConnection);
    });
}

void TForm1::TransmissionEnded(const navtex::TransmissionResult& result)
{
    m_worker.join();
    delete m_progress;
    m_progress = nullptr;
    m_progressTimer = nullptr;
    if (result.outcome == navtex::Outcome::Completed) {
        m_ui->laFinTransmission->show();
        m_ui->buModif->show();
        return;
    }
    m_ui->laFinTransmission->hide();
    m_ui->buModif->show();
    // A port that failed is prepared again before the next send, which then
    // refuses with the reason if the port is still gone.
    if (result.outcome == navtex::Outcome::PortFailed)
        m_portReady = false;
    const QString reason = QString::fromUtf8(result.reason.c_str());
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
