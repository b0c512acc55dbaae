#pragma once

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A PDF's pages as poppler's tools read them: their text, and a page drawn as a picture.
namespace PdfPages {

// The text of page `page` (1-based), or of every page when it is 0.
inline QString text(const QString& pdf, int page = 0) {
    QStringList arguments = {QStringLiteral("-layout")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    arguments << pdf << QStringLiteral("-");
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/pdftotext"), arguments);
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Page `page` (1-based) drawn at `dpi`; a null image when it cannot be drawn.
inline QImage picture(const QString& pdf, int page, int dpi = 60) {
    QTemporaryDir out;
    const QString stem = out.filePath(QStringLiteral("page"));
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/pdftoppm"),
               {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-r"),
                QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                QStringLiteral("-l"), QString::number(page), pdf, stem});
    tool.waitForFinished(60000);
    return QImage(stem + QStringLiteral(".png"));
}

// How many pixels of `image` are within `tolerance` of `colour` in each channel.
inline int pixelsNear(const QImage& image, QColor colour, int tolerance = 40) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) <= tolerance &&
                qAbs(pixel.green() - colour.green()) <= tolerance &&
                qAbs(pixel.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace PdfPages
