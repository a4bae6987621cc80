// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputMemory.h"

#include <QSettings>
#include <QString>

namespace {

QSettings Settings()
{
    return QSettings(QStringLiteral("navtex-station"), QStringLiteral("station"));
}

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::optional<navtex::OutputChoice> LastOutput()
{
    using Kind = navtex::OutputChoice::Kind;
    QSettings settings = Settings();
    settings.beginGroup(QStringLiteral("sortie"));
    const QString kind = settings.value(QStringLiteral("genre")).toString();
    navtex::OutputChoice choice;
    if (kind == QStringLiteral("port"))
        choice.kind = Kind::Parallel;
    else if (kind == QStringLiteral("carte"))
        choice.kind = Kind::Device;
    else if (kind == QStringLiteral("fichier"))
        choice.kind = Kind::File;
    else
        return std::nullopt;
    choice.portName = settings.value(QStringLiteral("port")).toString().toStdString();
    choice.deviceName = settings.value(QStringLiteral("carte")).toString().toStdString();
    choice.filePath = settings.value(QStringLiteral("fichier")).toString().toStdString();
    choice.ptt = settings.value(QStringLiteral("ptt"), QStringLiteral("none")).toString().toStdString();
    choice.phasingSeconds = settings.value(QStringLiteral("phasage"), 0.0).toDouble();
    if (choice.kind == Kind::Parallel && choice.portName.empty())
        return std::nullopt;
    if (!choice.Check().empty())
        return std::nullopt;
    return choice;
}

void RememberOutput(const navtex::OutputChoice& choice)
{
    using Kind = navtex::OutputChoice::Kind;
    const char* kind = choice.kind == Kind::Parallel ? "port"
                       : choice.kind == Kind::Device ? "carte"
                       : choice.kind == Kind::File   ? "fichier"
                                                     : nullptr;
    if (!kind)
        return;
    QSettings settings = Settings();
    settings.beginGroup(QStringLiteral("sortie"));
    settings.setValue(QStringLiteral("genre"), QString::fromLatin1(kind));
    settings.setValue(QStringLiteral("port"), FromStd(choice.portName));
    settings.setValue(QStringLiteral("carte"), FromStd(choice.deviceName));
    settings.setValue(QStringLiteral("fichier"), FromStd(choice.filePath));
    settings.setValue(QStringLiteral("ptt"), FromStd(choice.ptt));
    settings.setValue(QStringLiteral("phasage"), choice.phasingSeconds);
}
