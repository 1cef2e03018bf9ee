// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/response_plot.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ondrava::check {

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 540;
const QRectF kArea(80, 60, kWidth - 80 - 30, kHeight - 60 - 110);

struct Axes {
    double lowHz, highHz, lowDb, highDb;
    QPointF At(double hz, double db) const {
        const double x = kArea.left() + (hz - lowHz) / (highHz - lowHz) * kArea.width();
        const double y = kArea.top() + (highDb - std::clamp(db, lowDb, highDb)) / (highDb - lowDb) *
                                           kArea.height();
        return {x, y};
    }
};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

bool SaveResponsePlot(const Response& response, const std::string& title, const std::string& path) {
    if (response.steps.empty()) return false;
    double lowestDb = -60.0;
    for (const StepLevel& step : response.steps)
        lowestDb = std::min({lowestDb, step.levelDb, step.floorDb});
    lowestDb = std::max(-120.0, lowestDb - 5.0);
    const double dbStep = lowestDb < -70.0 ? 20.0 : 10.0;
    const Axes axes{response.steps.front().hz - 500,
                    std::max(20500.0, response.steps.back().hz + 500),
                    std::floor(lowestDb / dbStep) * dbStep, 10.0};
    const double topLine = std::floor(axes.highDb / dbStep) * dbStep;

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);

    // Grid and scales.
    painter.setPen(QPen(QColor(225, 225, 225), 1));
    for (double db = topLine; db >= axes.lowDb; db -= dbStep)
        painter.drawLine(axes.At(axes.lowHz, db), axes.At(axes.highHz, db));
    for (double hz = std::ceil(axes.lowHz / 1000) * 1000; hz <= axes.highHz; hz += 1000)
        painter.drawLine(axes.At(hz, axes.lowDb), axes.At(hz, axes.highDb));
    painter.setPen(Qt::black);
    for (double db = topLine; db >= axes.lowDb; db -= dbStep)
        painter.drawText(QRectF(0, axes.At(0, db).y() - 9, kArea.left() - 8, 18),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0));
    for (double hz = std::ceil(axes.lowHz / 1000) * 1000; hz <= axes.highHz; hz += 1000)
        painter.drawText(QRectF(axes.At(hz, 0).x() - 40, kArea.bottom() + 4, 80, 18),
                         Qt::AlignCenter, QString::number(hz / 1000, 'f', 0) + " kHz");
    painter.drawRect(kArea);
    painter.save();
    painter.translate(18, kArea.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-150, -10, 300, 20), Qt::AlignCenter, "dB relative to 1 kHz");
    painter.restore();

    // The reference and the line 6 dB below it.
    painter.setPen(QPen(QColor(0, 140, 0), 1.5));
    painter.drawLine(axes.At(axes.lowHz, 0), axes.At(axes.highHz, 0));
    painter.drawText(axes.At(axes.lowHz, 0) + QPointF(6, -5), "1 kHz reference");
    painter.setPen(QPen(QColor(0, 140, 0), 1, Qt::DotLine));
    painter.drawLine(axes.At(axes.lowHz, -6), axes.At(axes.highHz, -6));

    const auto curve = [&](auto levelOf) {
        QPainterPath path;
        for (size_t i = 0; i < response.steps.size(); ++i) {
            const QPointF point = axes.At(response.steps[i].hz, levelOf(response.steps[i]));
            i == 0 ? path.moveTo(point) : path.lineTo(point);
        }
        return path;
    };
    painter.setPen(QPen(QColor(130, 130, 130), 1.5, Qt::DashLine));
    painter.drawPath(curve([](const StepLevel& s) { return s.floorDb; }));
    painter.setPen(QPen(QColor(20, 70, 190), 2.5));
    painter.drawPath(curve([](const StepLevel& s) { return s.levelDb; }));
    painter.setBrush(QColor(20, 70, 190));
    for (const StepLevel& step : response.steps)
        painter.drawEllipse(axes.At(step.hz, step.levelDb), 3.5, 3.5);

    // Title, legend and the verdicts.
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, 12, kWidth, 24), Qt::AlignCenter, Text(title));
    font.setPixelSize(13);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QPen(QColor(20, 70, 190), 2.5));
    painter.drawLine(QPointF(kArea.right() - 260, 46), QPointF(kArea.right() - 235, 46));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(kArea.right() - 228, 50), "level recorded");
    painter.setPen(QPen(QColor(130, 130, 130), 1.5, Qt::DashLine));
    painter.drawLine(QPointF(kArea.right() - 125, 46), QPointF(kArea.right() - 100, 46));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(kArea.right() - 93, 50), "noise floor");
    double y = kArea.bottom() + 42;
    for (const Band& band : response.bands) {
        painter.drawText(QPointF(kArea.left(), y), Text(band.verdict));
        y += 18;
    }
    painter.end();
    return image.save(QString::fromStdString(path), "PNG");
}

} // namespace ondrava::check
