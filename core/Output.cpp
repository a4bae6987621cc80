// SPDX-License-Identifier: GPL-3.0-or-later
#include "Output.h"

namespace navtex {

std::string HowFar(const Emission& emission, long sent)
{
    const std::string text = emission.TextSent(sent);
    return std::to_string(sent) + " caractères sur " + std::to_string(emission.Total()) +
           (text.empty() ? std::string() : " (" + text + ")");
}

std::string CancelledAfter(const Emission& emission, long sent)
{
    return "Émission annulée après " + HowFar(emission, sent) + ". Le caractère de fin a été envoyé.";
}

std::string Interrupted(const Emission& emission, long sent, const std::string& why)
{
    if (sent <= 0)
        return "Rien n'a été émis : " + why;
    return "Émission interrompue après " + HowFar(emission, sent) + ".\n" + why;
}

std::string DisturbedLine(const Emission& emission, long character, const std::string& cause)
{
    return "Émission interrompue : la ligne a été perturbée au caractère " + std::to_string(character) + " sur " +
           std::to_string(emission.Total()) + ". " + cause + "\nLe message doit être émis de nouveau.";
}

TransmissionResult CancelledBeforeStart(const Emission& emission)
{
    TransmissionResult result;
    result.outcome = Outcome::Cancelled;
    result.total = emission.Total();
    result.reason = "Rien n'a été émis : l'émission a été annulée avant son premier caractère.";
    return result;
}

} // namespace navtex
