/*
 * Keeps each control's default rectangle and growth shares as dynamic properties on the control
 * and computes its geometry from them. set writes both, setDesignHeight changes the stored height,
 * and apply reads them back. Since apply starts from the stored rectangle and not the present one,
 * its growth is the total beyond the default size, and repeated calls do not add up.
 */
#include "Anchors.h"

#include <QRect>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace Anchors {

namespace {
const char DesignProperty[] = "kijunDesignGeometry";
const char GrowthProperty[] = "kijunGrowth";
} // namespace

void set(QWidget *control, Growth growth)
{
    control->setProperty(DesignProperty, control->geometry());
    control->setProperty(GrowthProperty, QVariantList { growth.x, growth.y, growth.width, growth.height });
}

void setDesignHeight(QWidget *control, int height)
{
    const QVariant design = control->property(DesignProperty);
    if (!design.isValid()) {
        control->resize(control->width(), height);
        return;
    }
    const QRect at = design.toRect();
    control->setProperty(DesignProperty, QRect(at.x(), at.y(), at.width(), height));
    // The growth already given stays: a default height of 40 shown at 55 becomes 75 when the new
    // default is 60.
    control->resize(control->width(), control->height() + height - at.height());
}

QRect designGeometry(const QWidget *control) { return control->property(DesignProperty).toRect(); }

void apply(QWidget *root, QSize growth)
{
    // Rounds to whole pixels: half of a growth of 101 is 51.
    const auto share = [](double part, int whole) { return int(std::lround(part * whole)); };
    for (QWidget *control : root->findChildren<QWidget *>()) {
        const QVariant design = control->property(DesignProperty);
        if (!design.isValid())
            continue;
        const QRect at = design.toRect();
        const QVariantList g = control->property(GrowthProperty).toList();
        control->setGeometry(at.x() + share(g.at(0).toDouble(), growth.width()),
            at.y() + share(g.at(1).toDouble(), growth.height()), at.width() + share(g.at(2).toDouble(), growth.width()),
            at.height() + share(g.at(3).toDouble(), growth.height()));
    }
}

} // namespace Anchors
