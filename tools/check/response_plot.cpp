// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/response_plot.h"

#include "check/plot_layout.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ondrava::check {

namespace {

// Paints a measured response into an image of fixed size and saves it as a PNG. LayOutPlot settles
// the scales, marks and runs; Axes turns their frequencies and levels into pixels inside kArea.
// The painting goes from back to front, from band shading through grid and lines to the levels,
// because later strokes cover earlier ones. Title, legend and verdicts go into the margins around
// the area.
constexpr int kWidth = 960;
constexpr int kHeight = 540;
// Margins of 80 left, 60 top, 30 right and 110 below leave 850 by 370 pixels, from y 60 to 430.
const QRectF kArea(80, 60, kWidth - 80 - 30, kHeight - 60 - 110);

struct Axes {
    // Only a reference: the layout must outlive the axes.
    const PlotLayout& layout;
    QPointF At(double hz, double db) const {
        const double x =
            kArea.left() + (hz - layout.lowHz) / (layout.highHz - layout.lowHz) * kArea.width();
        // Pixels count downwards, so highDb is at the top. On a scale from -70 to 10 dB, 0 dB
        // lands at 60 + 10 / 80 * 370 = 106.25. Levels are clamped to the scale, frequencies are
        // not.
        const double y =
            kArea.top() + (layout.highDb - std::clamp(db, layout.lowDb, layout.highDb)) /
                              (layout.highDb - layout.lowDb) * kArea.height();
        return {x, y};
    }
};

const QColor kLevelColor(20, 70, 190);
const QColor kFloorColor(130, 130, 130);
const QColor kLineColor(0, 140, 0);

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

bool SaveResponsePlot(const Response& response, const std::string& title, const std::string& path) {
    // Without steps the layout's axes have no extent, and Axes would divide by zero.
    if (response.steps.empty()) return false;
    const PlotLayout layout = LayOutPlot(response);
    const Axes axes{layout};
    const double dbStep = layout.dbStep;
    // The highest multiple of the step on the scale: with a top of 10 dB, a step of 10 gives 10
    // and a step of 20 gives 0, so 0 dB gets a grid line either way.
    const double topLine = std::floor(layout.highDb / dbStep) * dbStep;

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    // Sized in pixels, as the text rectangles are, so the fit does not hang on the screen's
    // resolution.
    font.setPixelSize(13);
    painter.setFont(font);

    // The bands, shaded by turns and named at the top of the area.
    for (size_t i = 0; i < layout.bands.size(); ++i) {
        // Neighbouring bands meet: one whose last step is 17500 Hz ends at 17750, where one
        // starting at 18000 begins.
        const PlotBand& band = layout.bands[i];
        const QPointF topLeft = axes.At(band.lowHz, layout.highDb);
        const QPointF bottomRight = axes.At(band.highHz, layout.lowDb);
        painter.fillRect(QRectF(topLeft, bottomRight),
                         i % 2 == 0 ? QColor(242, 246, 252) : QColor(250, 247, 238));
        painter.setPen(QColor(90, 90, 90));
        painter.drawText(QRectF(topLeft.x(), topLeft.y() + 2, bottomRight.x() - topLeft.x(), 18),
                         Qt::AlignCenter, Text(band.name));
    }

    // Grid and scales.
    painter.setPen(QPen(QColor(225, 225, 225), 1));
    for (double db = topLine; db >= layout.lowDb; db -= dbStep)
        painter.drawLine(axes.At(layout.lowHz, db), axes.At(layout.highHz, db));
    // Starts at the first whole kilohertz on the axis: 15000 for a lower end of 14500.
    for (double hz = std::ceil(layout.lowHz / 1000) * 1000; hz <= layout.highHz; hz += 1000)
        painter.drawLine(axes.At(hz, layout.lowDb), axes.At(hz, layout.highDb));
    painter.setPen(Qt::black);
    // Only the y of this point is used, so 0 Hz may lie off the axis; the kHz labels below
    // likewise use only x.
    for (double db = topLine; db >= layout.lowDb; db -= dbStep)
        painter.drawText(QRectF(0, axes.At(0, db).y() - 9, kArea.left() - 8, 18),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0));
    for (double hz = std::ceil(layout.lowHz / 1000) * 1000; hz <= layout.highHz; hz += 1000)
        painter.drawText(QRectF(axes.At(hz, 0).x() - 40, kArea.bottom() + 4, 80, 18),
                         Qt::AlignCenter, QString::number(hz / 1000, 'f', 0) + " kHz");
    painter.drawRect(kArea);
    // The shift and rotation serve the axis title alone and must be undone before anything else is
    // drawn.
    painter.save();
    painter.translate(18, kArea.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-150, -10, 300, 20), Qt::AlignCenter, "dB relative to 1 kHz");
    painter.restore();

    // The reference and the roll-off line, each labelled at its left end.
    for (const PlotLine& line : layout.lines) {
        // An exact comparison works because LayOutPlot stores the literal 0.0.
        const bool reference = line.db == 0.0;
        painter.setPen(
            QPen(kLineColor, reference ? 1.5 : 1, reference ? Qt::SolidLine : Qt::DotLine));
        painter.drawLine(axes.At(layout.lowHz, line.db), axes.At(layout.highHz, line.db));
        // One label goes above its line and the other below, to keep them apart: 6 dB is under 28
        // pixels on a scale of 80 dB.
        painter.drawText(axes.At(layout.lowHz, line.db) + QPointF(6, reference ? -5 : 14),
                         Text(line.label));
    }

    // The noise floor where it lies on the scale.
    painter.setPen(QPen(kFloorColor, 1.5, Qt::DashLine));
    for (const auto& run : layout.floorRuns) {
        QPainterPath path;
        for (size_t i = 0; i < run.size(); ++i) {
            const QPointF point = axes.At(run[i].hz, run[i].db);
            i == 0 ? path.moveTo(point) : path.lineTo(point);
        }
        // A path with only a starting point draws nothing, so a lone floor point gets a dash 100
        // Hz long.
        if (run.size() == 1) path.lineTo(axes.At(run[0].hz + 100, run[0].db));
        painter.drawPath(path);
    }

    // The levels: the line through those on the scale; a step below it is
    // marked at the bottom edge with an open triangle pointing down.
    painter.setPen(QPen(kLevelColor, 2.5));
    QPainterPath levels;
    bool drawing = false;
    for (const PlotPoint& point : layout.levels) {
        if (point.belowScale) {
            // The next step on the scale starts a new stretch, so no line bridges the gap.
            drawing = false;
            continue;
        }
        drawing ? levels.lineTo(axes.At(point.hz, point.db))
                : levels.moveTo(axes.At(point.hz, point.db));
        drawing = true;
    }
    painter.drawPath(levels);
    bool anyBelow = false;
    // A second pass puts the marks on top of the line. It also shows a step whose neighbours are
    // both below the scale, which the path alone leaves invisible.
    for (const PlotPoint& point : layout.levels) {
        const QPointF at = axes.At(point.hz, point.db);
        if (point.belowScale) {
            anyBelow = true;
            painter.setBrush(Qt::white);
            painter.drawPolygon(QPolygonF({at + QPointF(-6, -12), at + QPointF(6, -12), at}));
        } else {
            painter.setBrush(kLevelColor);
            painter.drawEllipse(at, 3.5, 3.5);
        }
    }
    // Otherwise the legend's triangle would be filled with the last mark's brush.
    painter.setBrush(Qt::NoBrush);

    // Title, legend and the verdicts.
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, 12, kWidth, 24), Qt::AlignCenter, Text(title));
    font.setPixelSize(13);
    font.setBold(false);
    painter.setFont(font);
    double x = kArea.left();
    // Each call moves x past its sample line and text, so the entries follow one another in call
    // order.
    const auto legend = [&](const QPen& pen, const QString& text) {
        painter.setPen(pen);
        painter.drawLine(QPointF(x, 46), QPointF(x + 25, 46));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x + 32, 50), text);
        x += 32 + painter.fontMetrics().horizontalAdvance(text) + 24;
    };
    legend(QPen(kLevelColor, 2.5), "level recorded");
    // No runs means that no floor point is on the scale; runs together with floorBelowScale mean
    // that only part of the floor is drawn.
    legend(QPen(kFloorColor, 1.5, Qt::DashLine),
           layout.floorRuns.empty() ? "noise floor: below the scale"
           : layout.floorBelowScale ? "noise floor (where on the scale)"
                                    : "noise floor");
    if (anyBelow) {
        painter.setPen(QPen(kLevelColor, 2.5));
        painter.drawPolygon(
            QPolygonF({QPointF(x + 6, 40), QPointF(x + 18, 40), QPointF(x + 12, 52)}));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x + 26, 50), "below the scale");
    }
    // Clear of the kHz labels, which end 22 pixels below the area. Three verdicts have their
    // baselines at 472, 490 and 508, within the height of 540.
    double y = kArea.bottom() + 42;
    for (const Band& band : response.bands) {
        painter.drawText(QPointF(kArea.left(), y), Text(band.verdict));
        y += 18;
    }
    // Painting must be finished before the image is saved.
    painter.end();
    // The format is given, so the path's extension does not choose it; false when the file cannot
    // be written.
    return image.save(QString::fromStdString(path), "PNG");
}

} // namespace ondrava::check
