// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisparts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>

#include "analysis/numbers.h"
#include "engine/rulesettings.h"

namespace quintaro::ui {

QSpinBox* numberBox(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range goes first: QSpinBox starts with a range of 0 to 99 and would clamp a value such
    // as 100000 that was set before it.
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QPushButton* layoutButton(QWidget* parent, const char* name, const QString& text)
{
    auto* pressed = new QPushButton(text, parent);
    pressed->setObjectName(QLatin1String(name));
    pressed->setAutoDefault(false);
    return pressed;
}

SettingsFields SettingsFields::build(QWidget* parent, Order order)
{
    SettingsFields fields;
    // A lambda, so that the limit box can be made either before the rule boxes or after them; each
    // order reaches exactly one of the two calls, so the box is made once.
    const auto spinLimit = [parent] { return numberBox(parent, "txtLimite", 1, INT_MAX, 100000); };
    if (order == Order::SpinLimitFirst) fields.spinLimit = spinLimit();
    const auto ruleBox = [parent](const char* name, RuleSetting setting) {
        // Each rule box takes its minimum, maximum and default from the rule setting's entry, so
        // the field's limits are the ones the engine's table declares.
        const RuleSettingInfo& info = ruleSetting(setting);
        return numberBox(parent, name, info.minimum, info.maximum, info.defaultValue);
    };
    fields.stopWin = ruleBox("txtStopWin", RuleSetting::StopWin);
    fields.stopLoss = ruleBox("txtStopLoss", RuleSetting::StopLoss);
    fields.stakeCap = ruleBox("txtMaxPuntata", RuleSetting::StakeCap);
    fields.risk = riskChooser(parent);
    if (order == Order::SpinLimitLast) fields.spinLimit = spinLimit();
    return fields;
}

void SettingsFields::addRows(QFormLayout* form) const
{
    const auto label = [](RuleSetting setting) {
        // The label is a string_view that need not end in a null, so it is converted with its
        // explicit length.
        const std::string_view text = ruleSetting(setting).formLabel;
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    };
    form->addRow(label(RuleSetting::StopWin), stopWin);
    form->addRow(label(RuleSetting::StopLoss), stopLoss);
    form->addRow(label(RuleSetting::StakeCap), stakeCap);
    form->addRow(label(RuleSetting::Risk), risk);
    // The limit row goes last whatever order build used; the & in "&boules" makes B its mnemonic.
    form->addRow(QStringLiteral("Limite di &boules per partita"), spinLimit);
}

QComboBox* SettingsFields::riskChooser(QWidget* parent)
{
    auto* chooser = new QComboBox(parent);
    chooser->setObjectName(QStringLiteral("cbRischio"));
    // Index 0 is Alto and index 1 is Basso; fill and read both rely on this order.
    chooser->addItems({QStringLiteral("Alto"), QStringLiteral("Basso")});
    return chooser;
}

void SettingsFields::fill(const analysis::GameSettings& settings) const
{
    // QSpinBox::setValue itself brings a value inside the box's range; the max with 1 also lifts a
    // stored 0 or a negative number to 1.
    stopWin->setValue(std::max(1, settings.stopWin));
    stopLoss->setValue(std::max(1, settings.stopLoss));
    stakeCap->setValue(std::max(1, settings.stakeCap));
    risk->setCurrentIndex(settings.risk == RiskMode::Alto ? 0 : 1);
    // maxSpins is 64-bit, so it is clamped before the narrowing to int, which then cannot wrap:
    // 5000000000 becomes 2147483647, and 0 becomes 1.
    spinLimit->setValue(static_cast<int>(std::clamp<std::int64_t>(settings.maxSpins, 1, INT_MAX)));
}

analysis::GameSettings SettingsFields::read() const
{
    analysis::GameSettings settings;
    // Any index other than 0, including -1 for an empty chooser, reads as Basso.
    settings.risk = risk->currentIndex() == 0 ? RiskMode::Alto : RiskMode::Basso;
    settings.stopWin = stopWin->value();
    settings.stopLoss = stopLoss->value();
    settings.stakeCap = stakeCap->value();
    settings.maxSpins = spinLimit->value();
    return settings;
}

void RunPanel::build(QWidget* parent, const char* startName, const QString& startText)
{
    start = layoutButton(parent, startName, startText);
    cancel = layoutButton(parent, "cmdAnnulla", QStringLiteral("A&nnulla"));
    bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("pbAvanzamento"));
    // With 1000 steps the bar moves in tenths of a percent.
    bar->setRange(0, kSteps);
    bar->setValue(0);
    bar->setAccessibleName(QStringLiteral("Avanzamento"));
    line = new QLabel(parent);
    line->setObjectName(QStringLiteral("lblAvanzamento"));
}

void RunPanel::begin(const QString& text)
{
    // elapsed and timeLeft measure from this moment, so begin must run at the start of each run,
    // before either is asked.
    started = std::chrono::steady_clock::now();
    bar->setValue(0);
    line->setText(text);
}

// The cast truncates: a fraction of 0.4567 sets the bar to 456 of 1000.
void RunPanel::setProgress(double fraction) const { bar->setValue(static_cast<int>(fraction * kSteps)); }

double RunPanel::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

QString RunPanel::timeLeft(double fraction) const
{
    // The negated test also turns away NaN; at or below 0.001 too little is done to extrapolate
    // from.
    if (!(fraction > 0.001 && fraction < 1)) return {};
    // Linear extrapolation: 30 s spent at 0.25 gives 30 * 0.75 / 0.25 = 90 s left.
    const double left = elapsed() * (1 - fraction) / fraction;
    return QString::fromStdString(analysis::duration(left)) + QStringLiteral(" rimanenti");
}

}  // namespace quintaro::ui
