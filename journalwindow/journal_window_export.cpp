// What the journal window writes: the selection as CSV, each plot as PNG,
// SVG or PDF with its title.
#include "journalwindow/journal_window.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <qcustomplot.h>

#include <cmath>

#include "journal/csv.h"
#include "journaltext/journal_text.h"
#include "journalwindow/journal_window_internal.h"
#include "runtime/runtime.h"
#include "ui/components.h"

namespace journalwindow {

bool JournalWindow::exportCsv(const QString& path, journal::CsvLayout layout, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // A journal of its own: the window's is read on the reader's thread.
    std::unique_ptr<journal::Journal> journal;
    try {
        journal = journal::Journal::Open(location_, journal::OpenMode::ReadOnly);
    } catch (const journal::Error& e) {
        return fail(journaltext::Sentence(journaltext::ErrorText(e)));
    }
    // By the rules of every file the program writes (rt::FileReplacer): a
    // failed export leaves no half file, a device is written, not replaced.
    try {
        journal::ExportCsvToFile(*journal, selectionQuery(), layout,
                                 QFile::encodeName(path).toStdString());
    } catch (const journal::Error& e) {
        return fail(journaltext::Sentence(journaltext::ErrorText(e)));
    } catch (const std::exception& e) {
        return fail(tr("Soubor %1 nelze zapsat (%2).").arg(path, QString::fromStdString(e.what())));
    }
    return true;
}

// The plot drawn into memory in the format its name asks for; empty when
// it cannot be drawn.
static QByteArray DrawnPlot(QCustomPlot* plot, const QString& suffix) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (suffix == QStringLiteral("png")) {
        // Twice the pixels on screen, so the picture stays sharp in print.
        const QPixmap picture = plot->toPixmap(plot->width(), plot->height(), 2.0);
        if (!picture.save(&buffer, "PNG")) return {};
    } else if (suffix == QStringLiteral("pdf")) {
        // One page the plot's size, in points, as a vector drawing.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(plot->size()), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(plot->objectName());
        QCPPainter painter;
        if (!painter.begin(&pdf)) return {};
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        plot->toPainter(&painter, plot->width(), plot->height());
        if (!painter.end()) return {};
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(plot->size());
        svg.setViewBox(QRect(QPoint(0, 0), plot->size()));
        svg.setTitle(plot->objectName());
        QCPPainter painter;
        if (!painter.begin(&svg)) return {};
        plot->toPainter(&painter, plot->width(), plot->height());
        if (!painter.end()) return {};
    }
    return bytes;
}

bool JournalWindow::savePlot(QCustomPlot* plot, const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("pdf") &&
        suffix != QStringLiteral("svg")) {
        if (error) *error = tr("Graf lze uložit jako PNG, SVG nebo PDF (%1).").arg(path);
        return false;
    }
    const QByteArray bytes = DrawnPlot(plot, suffix);
    if (bytes.isEmpty()) {
        if (error) *error = tr("Soubor %1 nelze zapsat.").arg(path);
        return false;
    }
    // By the rules of every file the program writes: replaced only when
    // complete, a device or a pipe written in place, only the links the
    // kernel would follow followed.
    try {
        rt::FileReplacer file(QFile::encodeName(path).toStdString());
        file.Commit(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
        if (error)
            *error = tr("Soubor %1 nelze zapsat (%2).").arg(path, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

QString JournalWindow::plotTitle(QCustomPlot* plot) const {
    const QString what = plot == heat_      ? tr("Tepelná mapa")
                         : plot == spectra_ ? tr("Spektra")
                                            : tr("Trendy");
    const QStringList colonies = selectedColonies();
    const QString who = colonies.size() == 1
                            ? tr("včelstvo %1").arg(colonies.front())
                            : tr("včelstva %1").arg(colonies.join(QStringLiteral(", ")));
    const auto ms = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1000.0)); };
    return tr("%1 – %2 – %3 až %4 (UTC)")
        .arg(what, who, TimeText(ms(timeLimits_.lower)), TimeText(ms(timeLimits_.upper)));
}

bool JournalWindow::exportPlot(QCustomPlot* plot, const QString& path, QString* error) {
    // The title is the picture's own, not the window's: added for the file only.
    QFont bold = font();
    bold.setBold(true);
    auto* title = new QCPTextElement(plot, plotTitle(plot), bold);
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, title);
    if (plot != heat_) fitLegend(plot);
    const bool ok = savePlot(plot, path, error);
    plot->plotLayout()->remove(title);
    plot->plotLayout()->simplify();
    plot->replot();
    return ok;
}

void JournalWindow::askExportCsv(journal::CsvLayout layout) {
    QString path = QFileDialog::getSaveFileName(this, tr("Export do CSV"),
                                                QStringLiteral("journal.csv"), tr("CSV (*.csv)"));
    if (path.isEmpty()) return;
    // A name typed without its suffix gets it, as the pictures get ".bmp".
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    QString error;
    if (exportCsv(path, layout, &error))
        showStatus(tr("Uloženo do %1.").arg(path));
    else
        ui::ShowMessage(windowTitle(), error, ui::Box::Warning, this);
}

void JournalWindow::askSavePlot(QCustomPlot* plot, const QString& name) {
    QString selected;
    QString path =
        QFileDialog::getSaveFileName(this, tr("Uložit graf"), name + QStringLiteral(".png"),
                                     tr("PNG (*.png);;SVG (*.svg);;PDF (*.pdf)"), &selected);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) {
        // The suffix of the filter chosen, "PNG (*.png)" giving ".png".
        const qsizetype star = selected.indexOf(QStringLiteral("*."));
        path += star >= 0 ? selected.mid(star + 1).chopped(1) : QStringLiteral(".png");
    }
    QString error;
    if (exportPlot(plot, path, &error))
        showStatus(tr("Uloženo do %1.").arg(path));
    else
        ui::ShowMessage(windowTitle(), error, ui::Box::Warning, this);
}

} // namespace journalwindow
