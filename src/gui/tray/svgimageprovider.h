#pragma once

#include <QLoggingCategory>
#include <QQuickImageProvider>

namespace ZAV::Ui {

Q_DECLARE_LOGGING_CATEGORY(lcSvgImageProvider)

// "image://svgimage-custom-color/<icon file>/<colour>": a built-in monochrome icon in the
// colour (opaque black without one), drawn at 64 x 64 unless QML asks for a size. Keeps no
// state, so the engine's loader threads may call it at the same time.
class SvgImageProvider : public QQuickImageProvider
{
public:
    SvgImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace ZAV::Ui
