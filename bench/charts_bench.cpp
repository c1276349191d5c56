// SPDX-License-Identifier: GPL-3.0-or-later
// The risk analysis's two charts, offscreen: what one refill and repaint costs,
// as a running analysis asks for twice a second, beside the summary that each
// refill needs anyway and beside charts built afresh for every refill.
//
// usage: quintaro_charts_bench [--rounds N] [--games G]
//
// The three take turns within each round, so that the noise of a shared
// machine falls on all of them alike; the figures are medians over the rounds.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/simulation.h"
#include "analysis/summary.h"
#include "ui/simulationcharts.h"

using namespace quintaro;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

constexpr int kRefills = 20;  // a round: ten seconds of a running analysis

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 7;
    std::uint64_t games = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--games") == 0) games = std::max(2ULL, std::strtoull(argv[i + 1], nullptr, 10));
    }

    // Two states of one run, so that every refill changes what is drawn.
    analysis::SimulationRequest request;
    request.games = games / 2;
    request.seed = 1;
    const analysis::Totals half = analysis::simulate(request).totals;
    request.games = games;
    const analysis::Totals whole = analysis::simulate(request).totals;
    const analysis::Totals* states[2] = {&half, &whole};

    ui::SimulationCharts kept;
    kept.resize(600, 560);
    kept.show();
    std::vector<double> summaries, refills, rebuilds;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kRefills; ++i) (void)analysis::summarize(*states[i % 2]);
        summaries.push_back(static_cast<double>(clock.nsecsElapsed()) / kRefills / 1e6);

        clock.restart();
        for (int i = 0; i < kRefills; ++i) {
            const analysis::Totals& totals = *states[i % 2];
            kept.fill(totals, analysis::summarize(totals));
            (void)kept.grab();
        }
        refills.push_back(static_cast<double>(clock.nsecsElapsed()) / kRefills / 1e6);

        clock.restart();
        for (int i = 0; i < kRefills; ++i) {
            const analysis::Totals& totals = *states[i % 2];
            auto fresh = std::make_unique<ui::SimulationCharts>();
            fresh->resize(600, 560);
            fresh->show();
            fresh->fill(totals, analysis::summarize(totals));
            (void)fresh->grab();
        }
        rebuilds.push_back(static_cast<double>(clock.nsecsElapsed()) / kRefills / 1e6);
    }

    const double summary = median(summaries), refill = median(refills), rebuild = median(rebuilds);
    std::printf("%llu games, %d rounds of %d refills (ms a refill, medians)\n", static_cast<unsigned long long>(games),
                rounds, kRefills);
    std::printf("summary alone                 %8.2f\n", summary);
    std::printf("refill and repaint, kept      %8.2f  (%.2f x the summary)\n", refill, refill / summary);
    std::printf("charts built afresh           %8.2f  (%.2f x the kept ones)\n", rebuild, rebuild / refill);
    return 0;
}
