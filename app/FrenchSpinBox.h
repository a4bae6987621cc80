// A decimal field as a French operator types it: "0,5 %" is shown with the
// decimal comma, and both "0,5" and "0.5" are read as one half.
#pragma once

#include <QDoubleSpinBox>
#include <QLocale>

class FrenchDoubleSpinBox : public QDoubleSpinBox {
public:
    explicit FrenchDoubleSpinBox(QWidget* parent = nullptr)
        : QDoubleSpinBox(parent)
    {
        QLocale french(QLocale::French, QLocale::France);
        french.setNumberOptions(QLocale::OmitGroupSeparator);
        setLocale(french);
    }

    QValidator::State validate(QString& input, int& pos) const override
    {
        input.replace(QLatin1Char('.'), QLatin1Char(','));
        return QDoubleSpinBox::validate(input, pos);
    }

    double valueFromText(const QString& text) const override
    {
        QString comma = text;
        comma.replace(QLatin1Char('.'), QLatin1Char(','));
        return QDoubleSpinBox::valueFromText(comma);
    }

    void fixup(QString& input) const override
    {
        input.replace(QLatin1Char('.'), QLatin1Char(','));
        QDoubleSpinBox::fixup(input);
    }
};
