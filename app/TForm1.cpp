#include "TForm1.h"

#include "TextCheck.h"
#include "ui_TForm1.h"

#include <QLabel>
#include <QMessageBox>

#include <exception>

namespace {

// The layout was drawn for an 8-point font 11 pixels high; Liberation Sans
// has the metrics of the common Windows sans fonts, so captions fit their
// controls at the sizes given.
QFont WindowFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    return font;
}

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

TForm1::TForm1(QWidget* owner)
    : QWidget(owner)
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
}

TForm1::~TForm1() = default;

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
    showWarning(QStringLiteral("L'émission n'est pas encore disponible dans cette version : "
                               "le message est prêt mais ne peut pas être envoyé."));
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
