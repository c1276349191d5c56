// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisparts.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>

namespace quintaro::ui {

QSpinBox* numberBox(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* pressed = new QPushButton(text, parent);
    pressed->setObjectName(QLatin1String(name));
    pressed->setAutoDefault(false);
    return pressed;
}

QComboBox* SettingsFields::riskChooser(QWidget* parent)
{
    auto* chooser = new QComboBox(parent);
    chooser->setObjectName(QStringLiteral("cbRischio"));
    chooser->addItems({QStringLiteral("Alto"), QStringLiteral("Basso")});
    return chooser;
}

void SettingsFields::show(const analysis::GameSettings& settings) const
{
    stopWin->setValue(std::max(1, settings.stopWin));
    stopLoss->setValue(std::max(1, settings.stopLoss));
    stakeCap->setValue(std::max(1, settings.stakeCap));
    risk->setCurrentIndex(settings.risk == RiskMode::Alto ? 0 : 1);
    spinLimit->setValue(static_cast<int>(std::clamp<std::int64_t>(settings.maxSpins, 1, INT_MAX)));
}

analysis::GameSettings SettingsFields::read() const
{
    analysis::GameSettings settings;
    settings.risk = risk->currentIndex() == 0 ? RiskMode::Alto : RiskMode::Basso;
    settings.stopWin = stopWin->value();
    settings.stopLoss = stopLoss->value();
    settings.stakeCap = stakeCap->value();
    settings.maxSpins = spinLimit->value();
    return settings;
}

}  // namespace quintaro::ui
